// notara-collection on SoundFont banks it must refuse in part: presets a collection cannot number
// and presets whose name an earlier one has are listed and left out with the reason, and the
// others are still made.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/common/Sf2TestWriter.h"
#include "tests/common/TempDir.h"

namespace notara::test {
namespace {

struct ToolRun
{
    int status = -1;
    std::string output;
};

ToolRun RunTool(const std::string& arguments)
{
    ToolRun run;
    FILE* pipe = popen((std::string(NOTARA_COLLECTION_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Bank and program are 16-bit fields: 65535/65535 once numbered past the end of the table of
// numbers, and a program above 127 would take a number of the next bank.
TEST(CollectionTool, PresetsBeyondWhatACollectionNumbersAreLeftOutWithTheReason)
{
    TempDir dir;
    Sf2TestBank bank = SimpleBank({Sf2TestSample{"tone", SineFrames(4410, 440.0, 44100.0)}});
    Sf2TestPreset preset = bank.presets[0];
    bank.presets.clear();
    const struct
    {
        const char* name;
        uint16_t bank;
        uint16_t program;
    } presets[] = {{"Piano", 0, 0}, {"Far", 65535, 65535}, {"Over", 0, 128}, {"Piano", 0, 1}, {"Kit", 128, 0}};
    for (const auto& p : presets) {
        preset.name = p.name;
        preset.bank = p.bank;
        preset.preset = p.program;
        bank.presets.push_back(preset);
    }
    const std::string file = (dir.Path() / "bank.sf2").string();
    ASSERT_TRUE(WriteSf2(bank, file));

    const ToolRun list = RunTool("list '" + file + "'");
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("1\tSoundFont\tbank 0 program 0\tPiano\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("-\tSoundFont\tbank 65535 program 65535\tFar\tleft out (program 65535 lies beyond 127"),
              std::string::npos)
        << list.output;
    EXPECT_NE(list.output.find("16385\tSoundFont\tbank 128 program 0\tKit\n"), std::string::npos) << list.output;

    // The presets that fit are still written, and the make fails for those left out.
    const ToolRun make = RunTool("make '" + file + "' --folder '" + dir.Path().string() + "'");
    EXPECT_EQ(make.status, 4) << make.output;
    EXPECT_NE(make.output.find("- Far: left out (program 65535 lies beyond 127"), std::string::npos) << make.output;
    EXPECT_NE(make.output.find("- Over: left out (program 128 lies beyond 127"), std::string::npos) << make.output;
    EXPECT_NE(make.output.find("2 Piano: left out (its name is an earlier preset's)"), std::string::npos)
        << make.output;
    EXPECT_NE(make.output.find("2 patches in "), std::string::npos) << make.output;
    const std::filesystem::path patches = dir.Path() / "instruments" / "GM";
    EXPECT_TRUE(std::filesystem::exists(patches / "1.vpi"));
    EXPECT_TRUE(std::filesystem::exists(patches / "16385.vpi"));
    EXPECT_FALSE(std::filesystem::exists(patches / "2.vpi"));
}

} // namespace
} // namespace notara::test
