#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Whether this process is the re-run of a death test: it keeps the stores of the test that
// started it.
bool IsDeathTestChild(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return true;
    return false;
}

// Preference stores of this run's own, in a fresh folder: no test reads or writes the user's or
// the machine's preferences, nor a store that the environment names, and no test sees what an
// earlier run left. The folder goes when the tests have run.
class PrivateStores
{
public:
    // False when no folder could be made.
    bool Make()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "notara-stores-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return false;
        folder_ = pattern;
        setenv("NOTARA_REGISTRY_USER", (folder_ + "/user.reg").c_str(), 1);
        setenv("NOTARA_REGISTRY_MACHINE", (folder_ + "/machine.reg").c_str(), 1);
        return true;
    }
    PrivateStores() = default;
    ~PrivateStores()
    {
        if (folder_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateStores(const PrivateStores&) = delete;
    PrivateStores& operator=(const PrivateStores&) = delete;

private:
    std::string folder_;
};

} // namespace

int main(int argc, char** argv)
{
    const bool deathTestChild = IsDeathTestChild(argc, argv);
    // Death tests fork and re-run the test in a fresh process, so threads the
    // library started in the parent never hold a lock in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleMock(&argc, argv);
    if (deathTestChild)
        return RUN_ALL_TESTS();
    PrivateStores stores;
    if (!stores.Make()) {
        std::fprintf(stderr, "cannot make a folder for the tests' preference stores\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
