#pragma once

#include <string>

#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/Sf2TestWriter.h"
#include "tests/common/TempDir.h"

namespace notara::test {

inline ContentPath HostPath(const std::string& hostPath)
{
    ContentPath path;
    path.ParseNative(HeapString(hostPath.c_str()), kSlashSyntax);
    return path;
}

// The kind-2 location of a sample (and its right partner) in a bank.
inline ContentPath SampleLocation(const ContentPath& bank, const std::string& name,
                                  const std::string& partner = "")
{
    ContentPath location;
    location.MakeSoundFontLocation(bank, HeapString(name.c_str()), HeapString(partner.c_str()), HeapString());
    return location;
}

// The TimGM6mb bank of the Debian package, found through dpkg; empty when it is not installed.
std::string InstalledTimGm6mb();

class Sf2Files
{
public:
    ContentPath Write(const Sf2TestBank& bank, const std::string& name = "bank.sf2")
    {
        WriteSf2(bank, dir.File(name));
        return HostPath(dir.File(name));
    }

    PrivateHeapScope heap;
    TempDir dir;
};

} // namespace notara::test
