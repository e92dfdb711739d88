#include "tests/importers/Sf2Fixture.h"

#include <fstream>

#include "tests/common/MappedTempDir.h"

namespace notara::test {

std::string InstalledTimGm6mb()
{
    std::string found = RunShell("dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\\.sf2$' | head -n 1");
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
        found.pop_back();
    return found;
}

std::vector<float> FluidsynthRender(const std::string& folder, const std::string& bank, const std::string& midi)
{
    std::vector<float> out;
    if (!HaveTool("fluidsynth") || !HaveTool("sox"))
        return out;
    int status = -1;
    RunShell("cd '" + folder + "' && rm -f fs.wav fs.f32 && fluidsynth -ni -R 0 -C 0 -g 1 -r 44100 -F fs.wav '" +
                 bank + "' '" + midi + "' >/dev/null 2>&1 && sox fs.wav -t f32 -c 1 fs.f32",
             &status);
    if (status != 0)
        return out;
    std::ifstream raw(folder + "/fs.f32", std::ios::binary);
    float value = 0.0f;
    while (raw.read(reinterpret_cast<char*>(&value), sizeof value))
        out.push_back(value);
    return out;
}

Sf2TestBank PianoBank()
{
    Sf2TestSample piano;
    piano.name = "Piano C4";
    piano.frames = RampFrames(10100);
    Sf2TestSample other;
    other.name = "Other";
    other.frames = RampFrames(500, 7);
    Sf2TestBank bank = SimpleBank({piano, other, other});
    bank.samples[2].name = "Partner";
    bank.SetField("shdr", kShdr, 0, kStart, 1000, 4);
    bank.SetField("shdr", kShdr, 0, kEnd, 5000, 4);
    bank.SetField("shdr", kShdr, 0, kLoopStart, 3000, 4);
    bank.SetField("shdr", kShdr, 0, kLoopEnd, 4900, 4);
    bank.SetField("shdr", kShdr, 0, kKey, 60, 1);
    bank.SetField("shdr", kShdr, 2, kStart, 6000, 4);
    bank.SetField("shdr", kShdr, 2, kEnd, 9990, 4);
    bank.SetField("shdr", kShdr, 2, kLoopStart, 6100, 4);
    bank.SetField("shdr", kShdr, 2, kLoopEnd, 6200, 4);
    return bank;
}

} // namespace notara::test
