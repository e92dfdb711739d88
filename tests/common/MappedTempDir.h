#pragma once

#include <string>

#include "platform/text/ContentPath.h"
#include "tests/common/TempDir.h"

namespace notara::test {

// A temporary folder mapped as a drive of the os path boundary, so that tests name their files
// as the system stores them ("T:\sub\a.wav"). The drive map is reset (NOTARA_DRIVE_MAP ignored,
// C mapped to "/") while it lives and reset again at the end.
class MappedTempDir : public TempDir {
public:
    explicit MappedTempDir(char letter = 'T');
    ~MappedTempDir();

    char Letter() const { return letter_; }
    // "T:\" followed by the relative name, with '/' turned into '\'.
    std::string Text(const std::string& relative) const;
    // The same as a plain file-system ContentPath (a trailing '/' or '\' makes it a folder).
    ContentPath ContentPathOf(const std::string& relative) const;

private:
    char letter_;
};

// A ContentPath parsed from a Windows text.
ContentPath ContentPathFromText(const std::string& windowsText);

// Runs a shell command; its standard output, and its exit status in status (-1 when it could
// not run).
std::string RunShell(const std::string& command, int* status = nullptr);
// A tool on PATH.
bool HaveTool(const std::string& name);
// The command that starts Debian's python3 (the one scripts/packages.txt installs), falling back
// to whatever "python3" is on PATH.
std::string Python3();

} // namespace notara::test
