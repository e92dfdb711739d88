#include "tests/importers/Sf2Fixture.h"

#include "tests/common/MappedTempDir.h"

namespace notara::test {

std::string InstalledTimGm6mb()
{
    std::string found = RunShell("dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\\.sf2$' | head -n 1");
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
        found.pop_back();
    return found;
}

} // namespace notara::test
