#include "tests/common/TempDir.h"

#include <stdexcept>
#include <stdlib.h>

namespace notara::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "notara-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace notara::test
