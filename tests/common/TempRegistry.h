#pragma once

#include <string>

#include "tests/common/TempDir.h"

namespace notara::test {

// Points the registry's two hives at files in a fresh temporary folder for its lifetime (the
// files themselves do not exist until something is written). Every test that touches the
// registry uses one, so no test reads or writes the user's preferences.
class TempRegistry {
public:
    explicit TempRegistry(bool machineReadOnly = false);
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // Re-applies the files with another read-only switch for the machine hive.
    void SetMachineReadOnly(bool readOnly);

    const std::string& UserFile() const { return userFile_; }
    const std::string& MachineFile() const { return machineFile_; }
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    std::string userFile_;
    std::string machineFile_;
};

} // namespace notara::test
