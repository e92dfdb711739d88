#pragma once

#include <string>
#include <vector>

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

// Sample header record size and field offsets, for damaging a written bank's headers.
inline constexpr int kShdr = 46;
inline constexpr int kStart = 20, kEnd = 24, kLoopStart = 28, kLoopEnd = 32, kRate = 36, kKey = 40,
                     kType = 44;

// "Piano C4": 4000 frames from frame 1000 of the data (a ramp), key 60, loop 3000..4900;
// "Partner": 3990 frames from 6000; "Other": 500 frames after them.
Sf2TestBank PianoBank();

// The TimGM6mb bank of the Debian package, found through dpkg; empty when it is not installed.
std::string InstalledTimGm6mb();

// Rising zero crossings, interpolated, over [from, to): cycles per second.
inline double EstimateFrequency(const std::vector<float>& x, size_t from, size_t to, double rate)
{
    double first = -1.0;
    double last = -1.0;
    int cycles = 0;
    for (size_t i = from + 1; i < to && i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            else
                ++cycles;
            last = at;
        }
    }
    return cycles > 0 ? cycles * rate / (last - first) : 0.0;
}

// fluidsynth's render of a MIDI file with a bank, both in the folder (reverb and chorus off,
// gain 1, 44100 Hz), mixed to mono; empty when a tool is missing or fails.
std::vector<float> FluidsynthRender(const std::string& folder, const std::string& bank, const std::string& midi);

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
