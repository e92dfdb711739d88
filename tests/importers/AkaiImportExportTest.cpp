// An AKAI program imported with streaming on import becomes a patch beside a folder of WAV files:
// the save dialog and folder, the WAV names (made safe, kept apart), the data against akaiextract,
// shared samples written once with every zone on them set alike, the patch checked and reloaded,
// and what each failure leaves behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "engine/core/SamplerEngine.h"
#include "importers/framework/ImportedSampleConverter.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"
#include "tests/importers/AkaiProgramFixture.h"
#include "tests/importers/ConversionFixture.h"

using namespace notara::test;

namespace {

std::string Sample(const std::string& name, int frames, int seed, const std::string& extra = "")
{
    return R"({"type": "s", "name": ")" + name + R"(", "frames": )" + std::to_string(frames) +
           R"(, "seed": )" + std::to_string(seed) + extra + "}";
}

// The bytes of a RIFF file's "data" chunk.
std::string WavData(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = uint32_t(uint8_t(bytes[at + 4])) | uint32_t(uint8_t(bytes[at + 5])) << 8 |
                              uint32_t(uint8_t(bytes[at + 6])) << 16 | uint32_t(uint8_t(bytes[at + 7])) << 24;
        if (bytes.compare(at, 4, "data") == 0)
            return bytes.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

class AkaiExport : public ConversionTest
{
protected:
    void SetUp() override
    {
        ConversionTest::SetUp();
        activateQBSOnLoad_AKAI = true;
    }

    void TearDown() override
    {
        activateQBSOnLoad_AKAI = false;
        disc.reset();
        ConversionTest::TearDown();
    }

    int32_t Import(int32_t slot = 0)
    {
        return engine->LoadPatch(slot, AkaiProgramLocation("GRAND"), false, false, false, true);
    }

    std::optional<AkaiDisc> disc;
};

// PIANO.C3 (looped) on two keygroups with different filters, the pair PIANO-L/-R, and PIANO-L
// alone, whose cleaned name is the pair's.
std::string GrandDisc()
{
    const std::string loop = R"(, "loops": [[2000, 0, 1500, 9999]])";
    AkaiKeygroupSpec low{0, 39, {{"PIANO.C3"}}, {}};
    AkaiKeygroupSpec lowFiltered{40, 59, {{"PIANO.C3"}}, {{4, 50}}};
    AkaiKeygroupSpec pair{60, 99, {{"PIANO-L"}, {"PIANO-R"}}, {}};
    AkaiKeygroupSpec single{100, 127, {{"PIANO-L"}}, {}};
    return AkaiDiscJson({Sample("PIANO.C3", 3000, 41, R"(, "start": 10, "end": 2989)" + loop),
                         Sample("PIANO-L", 2500, 42, loop), Sample("PIANO-R", 2500, 43, loop),
                         AkaiProgramJson("GRAND", {low, lowFiltered, pair, single})});
}

TEST_F(AkaiExport, ProgramBecomesAStreamingPatchWithWavSamples)
{
    disc.emplace(dir, GrandDisc());
    SaveAs("Grand.vpi");
    ASSERT_EQ(Import(), 0);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].mode, os::FileDialogMode::kSave);
    EXPECT_EQ(files.requests[0].initialName, "GRAND");

    const std::filesystem::path folder = dir.Path() / "Grand Samples";
    EXPECT_EQ(FolderFiles(folder), (std::set<std::string>{"PIANO_C3.wav", "PIANO-L.wav", "PIANO-L(1).wav"}));
    const Instrument* imported = Slot();
    ASSERT_NE(imported, nullptr);
    ASSERT_EQ(imported->zoneCount, 4);
    for (int32_t g = 0; g < imported->groupCount; ++g)
        EXPECT_EQ(imported->groups[g]->grain.type, PlaybackMode::kStreaming) << g;
    for (int32_t z = 0; z < imported->zoneCount; ++z) {
        const SampleData* sample = imported->zones[z]->sample;
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->location.GetLocationKind(), kFileSystemLocation) << z;
        EXPECT_NE(sample->formatCode, kSampleFormatNone) << z;
    }
    // The shared sample: written once, and the later zone set as the first (its loop kept, its
    // range from the frames the sample had).
    const Zone& first = *imported->zones[0];
    const Zone& shared = *imported->zones[1];
    EXPECT_EQ(first.sample, shared.sample);
    EXPECT_NE(first.group, shared.group);
    EXPECT_EQ(shared.sample->frames, 2980);
    EXPECT_GT(first.loops[0].length, 0);
    EXPECT_EQ(first.loops[0].start, 475) << DescribeConverted(imported);
    EXPECT_EQ(first.loops[0].length, 1500);
    EXPECT_EQ(shared.loops[0].start, first.loops[0].start);
    EXPECT_EQ(shared.loops[0].length, first.loops[0].length);
    EXPECT_EQ(shared.loops[0].mode, first.loops[0].mode);
    EXPECT_EQ(shared.sampleStart, first.sampleStart);
    EXPECT_EQ(shared.sampleEnd, first.sampleEnd);
    EXPECT_EQ(imported->zones[2]->sample->channels, 2);

    // The WAV data against akaiextract's files, from their start markers.
    const std::string out = dir.File("x");
    std::filesystem::create_directories(out);
    const std::string listing = RunShell("echo y | akaiextract '" + disc->image + "' '" + out + "' 2>&1");
    const auto extracted = [&](const std::string& name) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            if (entry.path().filename() == name + ".wav")
                return WavData(entry.path());
        return std::string();
    };
    // akaiextract spells '.' and '-' as spaces.
    const std::string tone = extracted("PIANO C3");
    ASSERT_GE(tone.size(), size_t(10 + 2980) * 2) << listing;
    EXPECT_TRUE(WavData(folder / "PIANO_C3.wav") == tone.substr(20, 2980 * 2));
    const std::string left = extracted("PIANO L"), right = extracted("PIANO R");
    ASSERT_EQ(left.size(), 5000u) << listing;
    ASSERT_EQ(right.size(), 5000u);
    std::string interleaved;
    for (size_t i = 0; i < left.size(); i += 2)
        interleaved += left.substr(i, 2) + right.substr(i, 2);
    EXPECT_TRUE(WavData(folder / "PIANO-L.wav") == interleaved);
    EXPECT_TRUE(WavData(folder / "PIANO-L(1).wav") == left);
    const std::string info = RunShell("sndfile-info '" + (folder / "PIANO_C3.wav").string() + "' 2>&1");
    EXPECT_NE(info.find("Frames      : 2980"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;

    // The patch passes the outside checks and loads as the same instrument.
    const std::string tool = std::string(NOTARA_SOURCE_DIR) + "/tests/tools/patch_xml.py";
    int status = -1;
    const std::string report = RunShell(Python3() + " '" + tool + "' check '" + dir.File("Grand.vpi") + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    const std::string lint = RunShell(Python3() + " '" + tool + "' lint '" + dir.File("Grand.vpi") + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << lint;
    ASSERT_EQ(LoadPatchFile("Grand.vpi", 1), 0);
    EXPECT_EQ(DescribeConverted(Slot(1)), DescribeConverted(imported));
}

TEST_F(AkaiExport, FailuresAreReportedAndLoseNothing)
{
    // Two samples in one group: the second one's progress line comes after the first is written.
    AkaiKeygroupSpec keygroup{0, 127, {{"A"}, {"C"}}, {}};
    keygroup.zones[1].lowVelocity = 64;
    keygroup.zones[0].highVelocity = 63;
    const std::string json = AkaiDiscJson({Sample("A", 2000, 51), Sample("C", 1000, 52),
                                           AkaiProgramJson("GRAND", {keygroup}), Sample("B", 500, 53),
                                           AkaiProgramJson("OTHER", {{0, 127, {{"B"}}, {}}})});
    disc.emplace(dir, json);
    const std::filesystem::path samples = dir.Path() / "P Samples";
    const struct
    {
        const char* what;
        std::function<void()> arrange;
        int32_t result;
        const char* message;
        bool slotReplaced;
        bool patchSaved;
        bool sampleOnDisc; // the first zone's sample still reads from the AKAI disc
    } cases[] = {
        {"the sample folder cannot be made", [&] { std::ofstream(samples.string()) << "a file"; }, 10,
         "could not be made", false, false, true},
        {"a WAV that cannot be written", [&] { std::filesystem::create_directories(samples / "A.wav"); }, 0,
         "1 sample could not", true, true, true},
        {"a WAV gone before the reload",
         [&] { ProgressDialog::SetUpdateHook(&DeleteWrittenWavs, const_cast<std::filesystem::path*>(&samples)); },
         0, "1 sample could not", true, true, true},
        {"a folder where the patch goes", [&] { std::filesystem::create_directories(dir.Path() / "P.vpi"); }, 0,
         "could not be saved", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(samples);
        std::filesystem::remove_all(dir.Path() / "P.vpi");
        // The slot's previous instrument: the plain import of another program.
        activateQBSOnLoad_AKAI = false;
        ASSERT_EQ(engine->LoadPatch(0, AkaiProgramLocation("OTHER"), false, false, false, true), 0);
        const std::string previous = DescribeConverted(Slot());
        activateQBSOnLoad_AKAI = true;

        c.arrange();
        SaveAs("P.vpi");
        messages.shown.clear();
        EXPECT_EQ(Import(), c.result);
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_NE(messages.shown[0].text.find(c.message), std::string::npos) << messages.shown[0].text;
        const Instrument* slot = Slot();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->playable.load(), 1);
        if (!c.slotReplaced) {
            EXPECT_EQ(DescribeConverted(slot), previous);
            continue;
        }
        ASSERT_EQ(slot->zoneCount, 2);
        const SampleData* sample = slot->zones[0]->sample;
        ASSERT_NE(sample, nullptr);
        EXPECT_NE(sample->formatCode, kSampleFormatNone);
        EXPECT_EQ(sample->frames, 2000);
        EXPECT_EQ(sample->location.GetLocationKind(), c.sampleOnDisc ? kAkaiLocation : kFileSystemLocation);
        // A group holding a sample from the disc plays from memory, its other samples whole.
        if (c.sampleOnDisc) {
            EXPECT_EQ(slot->groups[0]->grain.type, PlaybackMode::kSampler);
            EXPECT_NE(slot->zones[1]->sample->formatCode, kSampleFormatNone);
        }
        EXPECT_EQ(std::filesystem::is_regular_file(dir.Path() / "P.vpi"), c.patchSaved);
        if (c.patchSaved) {
            ASSERT_EQ(LoadPatchFile("P.vpi", 1), 0);
            ASSERT_NE(Slot(1), nullptr);
            EXPECT_EQ(Slot(1)->zones[0]->sample->frames, 2000);
        }
    }

    // A cancelled save dialog leaves the slot as it was, with nothing written.
    const std::string previous = DescribeConverted(Slot());
    SaveAs("");
    std::filesystem::remove_all(samples);
    EXPECT_EQ(Import(), 10);
    EXPECT_EQ(DescribeConverted(Slot()), previous);
    EXPECT_FALSE(std::filesystem::exists(samples));
}

} // namespace
