// A Giga instrument imported with streaming on becomes a patch with its samples as WAV files:
// the save dialog and the sample folder, one WAV per wave with the frames of the file, colliding
// names, zones sharing a looped wave, the reload for streaming, the saved patch, and what each
// failure leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "os/HostPath.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"
#include "tests/common/BoundQbsExtension.h"
#include "tests/common/GigaTestFile.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/WavBytes.h"
#include "tests/importers/ContainerPlayer.h"
#include "tests/importers/ConversionFixture.h"
#include "tests/player_ui/DialogFixture.h"

using namespace notara::test;

namespace {

constexpr int32_t kFrames = 12000;

// The waves: names that collide once made safe ("Pad.1", "Pad_1") or compared ignoring case
// ("Pad", "pad"), and one looped wave that several dimension regions share.
struct TestWave {
    const char* name;
    double frequency;
};
constexpr TestWave kWaves[] = {{"Pad.1", 220.0}, {"Pad_1", 440.0}, {"Pad", 880.0}, {"pad", 1760.0}, {"Loop", 330.0}};

std::string Pcm(double frequency)
{
    std::string data;
    for (int32_t i = 0; i < kFrames; ++i) {
        const double v = std::sin(2.0 * M_PI * frequency * double(i) / kPlayerRate) * 12000.0;
        PutLe(data, uint16_t(int16_t(std::lround(v))), 2);
    }
    return data;
}

// A dimension region; its velocity response depth tells articulations apart.
std::string Cell(uint32_t velocityUpperLimit, uint8_t depth, bool loop)
{
    EwaBody body{};
    const uint32_t fourMs = uint32_t(-1200 * 65536 * 8);
    PutLe32(body, 28, fourMs);         // attack
    PutLe32(body, 36, 655360u * 100u); // sustain 100 %
    PutLe32(body, 40, fourMs);         // release
    PutLe32(body, 124, velocityUpperLimit);
    body[96] = depth;
    return RiffList("3ewl", WsmpChunk(69, 0, 0, loop, 1000, 2000) + EwaChunk(body));
}

std::string Region(uint16_t keyLow, uint16_t keyHigh, const std::vector<uint32_t>& waves,
                   const std::vector<std::string>& cells)
{
    std::array<GigaTestDimension, 5> dimensions{};
    if (waves.size() > 1)
        dimensions[0] = {0x82, 1, 0, 1}; // velocity, two zones
    std::string lists;
    for (const std::string& cell : cells)
        lists += cell;
    return RiffList("rgn ", RgnhChunk(keyLow, keyHigh) + WlnkChunk(waves[0]) +
                                LnkChunk(uint32_t(waves.size()), dimensions, waves) + RiffList("3prg", lists));
}

// Keys 0..47 play the four pads, a quarter each. The looped wave plays on keys 48..71 and 72..95
// in two regions of one articulation (the plain import merges the two zones into one), and on
// keys 96..127 split by velocity (two groups).
std::string GrandFile()
{
    std::string regions;
    for (uint32_t w = 0; w < 4; ++w)
        regions += Region(uint16_t(w * 12), uint16_t(w * 12 + 11), {w}, {Cell(0, 3, false)});
    regions += Region(48, 71, {4}, {Cell(0, 2, true)});
    regions += Region(72, 95, {4}, {Cell(0, 2, true)});
    regions += Region(96, 127, {4, 4}, {Cell(64, 4, true), Cell(127, 5, true)});
    const std::string ewg = RiffChunk("3ewg", std::string(10, '\0') + "\x30\x19");
    const std::string instruments =
        RiffList("lins", RiffList("ins ", InshChunk(7, 0, 0) + RiffList("lrgn", regions) + RiffList("lart", ewg) +
                                              InfoList({{"INAM", "Keys.v2"}})));
    std::string name("Default");
    name.resize(64, '\0');
    const std::string groups = RiffList("3gri", RiffList("3gnl", RiffChunk("3gnm", name)));
    std::string waves;
    for (const TestWave& wave : kWaves)
        waves += WaveList(wave.name, 1, 16, Pcm(wave.frequency));
    return GigaFile(1, instruments + groups + PtblChunk(5) + RiffList("wvpl", waves));
}

// Zones as keys, velocities, active loop, frames and group, in zone order: what the conversion
// must keep.
std::string Describe(const Instrument* instrument)
{
    if (instrument == nullptr)
        return "<none>";
    std::ostringstream out;
    for (int32_t z = 0; z < instrument->zoneCount; ++z) {
        const Zone& zone = *instrument->zones[z];
        out << int(zone.lowKey) << '-' << int(zone.highKey) << '/' << int(zone.lowVelocity) << '-'
            << int(zone.highVelocity);
        if (zone.loops[0].IsActive())
            out << " loop " << zone.loops[0].start << '+' << zone.loops[0].length << " m" << int(zone.loops[0].mode);
        out << " frames " << (zone.sample != nullptr ? zone.sample->frames : -1) << " playable "
            << int(zone.playable) << " group " << instrument->IndexOfGroup(zone.group) << " length "
            << (zone.group != nullptr ? zone.group->grain.noteValue_speed.factor : -1.0f) << "; ";
    }
    return out.str();
}


// The WAV of each wave, by its name in the sample folder.
const std::pair<const char*, size_t> kWavOfWave[] = {
    {"Pad_1.wav", 0}, {"Pad_1(1).wav", 1}, {"Pad.wav", 2}, {"pad(1).wav", 3}, {"Loop.wav", 4}};

class GigaPatchSamples : public dialogtest::DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        savedActivate = activateQBSOnLoad_Giga;
        savedBypass = bypassFilterGiga;
        bypassFilterGiga = true;
        player.emplace();
        dir.Put("Grand.gig", GrandFile());
    }

    void TearDown() override
    {
        activateQBSOnLoad_Giga = savedActivate;
        bypassFilterGiga = savedBypass;
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        player->engine->multi.Clear();
        player.reset();
        DialogTest::TearDown();
    }

    void SaveAs(const std::string& relative, const std::string& subFolder = "")
    {
        ScriptSaveAs(files, dir, relative, subFolder);
    }

    int32_t Import(bool convert, int32_t slot = 2)
    {
        activateQBSOnLoad_Giga = convert;
        ContentPath location;
        EXPECT_TRUE(location.MakeGigaLocation(dir.ContentPathOf("Grand.gig"), HeapString(""), HeapString("Keys.v2"),
                                              0, 0));
        return player->engine->LoadPatch(slot, location, false, false, true, true);
    }

    const Instrument* Slot(int32_t slot = 2) const { return player->engine->multi.GetInstrument(slot); }

    // Channels 0 and 1 of eight blocks of one note of slot 2, past the loop's end at the root
    // key; the note is released and dies away afterwards.
    std::vector<float> Render(uint8_t key, uint8_t velocity)
    {
        std::vector<float> left, right;
        const uint8_t channel = uint8_t(Slot()->midiChannel > 0 ? Slot()->midiChannel : 1);
        if (player->engine->NoteOn(channel, key, velocity, 0, 0, -1, 0) < 0)
            return left;
        player->Render(8, left, right);
        left.insert(left.end(), right.begin(), right.end());
        player->engine->NoteOff(channel, key, 0, 0, -1, -1, -1);
        std::vector<float> tail;
        player->Render(40, tail, tail);
        return left;
    }

    // The renders of a note in every region (and both velocities of the split ones).
    std::vector<std::vector<float>> RenderAll()
    {
        std::vector<std::vector<float>> renders;
        for (const uint8_t key : {uint8_t(5), uint8_t(17), uint8_t(29), uint8_t(41), uint8_t(60), uint8_t(84)})
            renders.push_back(Render(key, 100));
        for (const uint8_t velocity : {uint8_t(30), uint8_t(120)})
            renders.push_back(Render(100, velocity));
        return renders;
    }

    std::string Run(const std::string& command, int* status = nullptr) { return RunShell(command, status); }

    PrivateHeapScope heap;
    MappedTempDir dir{'T'};
    BoundQbsExtension streaming;
    std::optional<BankPlayer> player;
    bool savedActivate = false;
    bool savedBypass = true;
};

TEST_F(GigaPatchSamples, InstrumentBecomesAStreamingPatchWithWavSamples)
{
    // The plain import of the same instrument: what the converted one must play.
    ASSERT_EQ(Import(false), 0);
    const std::string plain = Describe(Slot());
    const std::vector<std::vector<float>> plainRenders = RenderAll();
    EXPECT_EQ(Slot()->zoneCount, 7) << plain; // the two regions of one articulation merged

    const ContentPath last = dir.ContentPathOf("Last/");
    ImportedSampleConverter::SetLastLoadSavePath(&last);
    SaveAs("Out/Piano.vpi");
    ASSERT_EQ(Import(true), 0);
    ImportedSampleConverter::SetLastLoadSavePath(nullptr);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].mode, os::FileDialogMode::kSave);
    EXPECT_EQ(files.requests[0].initialName, "Keys_v2");
    EXPECT_EQ(files.requests[0].initialFolder, os::ToHostPath(dir.Text("Last\\").c_str()));

    // One WAV per wave, named by the Giga file, holding the wave's frames.
    const std::filesystem::path folder = dir.Path() / "Out" / "Grand Samples";
    std::set<std::string> expectedFiles;
    for (const auto& [file, wave] : kWavOfWave)
        expectedFiles.insert(file);
    EXPECT_EQ(FolderFiles(folder), expectedFiles);
    for (const auto& [file, wave] : kWavOfWave) {
        const std::string bytes = ReadFileBytes((folder / file).string());
        const std::string pcm = Pcm(kWaves[wave].frequency);
        ASSERT_GE(bytes.size(), pcm.size()) << file;
        EXPECT_NE(bytes.find(pcm), std::string::npos) << file;
    }

    const Instrument* converted = Slot();
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->playable.load(), 1);
    EXPECT_EQ(Describe(converted), plain);
    for (int32_t g = 0; g < converted->groupCount; ++g)
        EXPECT_EQ(converted->groups[g]->grain.type, PlaybackMode::kStreaming) << g;
    std::set<const SampleData*> samples;
    for (int32_t z = 0; z < converted->zoneCount; ++z) {
        const SampleData* sample = converted->zones[z]->sample;
        ASSERT_NE(sample, nullptr);
        samples.insert(sample);
        EXPECT_EQ(sample->location.GetLocationKind(), kFileSystemLocation) << z;
        EXPECT_EQ(sample->preloadBytes, GetQbsBufferSize()) << z;
        EXPECT_NE(sample->formatCode, kSampleFormatNone) << z;
        EXPECT_TRUE(converted->zones[z]->loops[0].IsActive() == (converted->zones[z]->lowKey >= 48)) << z;
    }
    EXPECT_EQ(samples.size(), 5u);
    EXPECT_EQ(RenderAll(), plainRenders);

    // libgig's extraction of the same file gives the same frames.
    if (HaveTool("gigextract")) {
        const std::filesystem::path extracted = dir.Path() / "x";
        std::filesystem::create_directories(extracted);
        int status = -1;
        Run("gigextract '" + dir.File("Grand.gig") + "' '" + extracted.string() + "' >/dev/null 2>&1", &status);
        ASSERT_EQ(status, 0);
        const std::string script =
            "import wave,sys,os\n"
            "def data(f):\n"
            "    w=wave.open(f,'rb'); d=w.readframes(w.getnframes()); w.close(); return d\n"
            "ours=sorted(data(os.path.join(sys.argv[1],f)) for f in os.listdir(sys.argv[1]))\n"
            "theirs=sorted(data(os.path.join(sys.argv[2],f)) for f in os.listdir(sys.argv[2]))\n"
            "print(len(ours), len(theirs), 'same' if ours==theirs else 'differs')\n";
        std::ofstream(dir.File("check.py")) << script;
        EXPECT_EQ(Run(Python3() + " '" + dir.File("check.py") + "' '" + folder.string() + "' '" +
                      extracted.string() + "' 2>&1"),
                  "5 5 same\n")
            << Run("ls '" + extracted.string() + "'");
    }

    // The patch passes the outside checks and loads as the same instrument.
    const std::string tool = std::string(NOTARA_SOURCE_DIR) + "/tests/tools/patch_xml.py";
    int status = -1;
    const std::string report =
        Run(Python3() + " '" + tool + "' check '" + dir.File("Out/Piano.vpi") + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    if (HaveTool("xmllint")) {
        const std::string lint = Run(Python3() + " '" + tool + "' lint '" + dir.File("Out/Piano.vpi") + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << lint;
    }
    ASSERT_EQ(player->engine->LoadPatch(3, dir.ContentPathOf("Out/Piano.vpi"), false, false, true, true), 0);
    EXPECT_EQ(Describe(Slot(3)), plain);
}

// The sample sub-folder typed into the dialog names the folder.
TEST_F(GigaPatchSamples, TypedSubFolderNamesTheSampleFolder)
{
    SaveAs("Lib/Piano.vpi", "Strings");
    ASSERT_EQ(Import(true), 0);
    EXPECT_EQ(FolderFiles(dir.Path() / "Lib" / "Strings Samples").size(), 5u);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "Lib" / "Piano.vpi"));
}

// A progress update that deletes the looped wave's WAV once it is written, before the reload.
void DeleteLoopWav(ProgressDialog&, void* context)
{
    std::filesystem::remove(*static_cast<const std::filesystem::path*>(context) / "Loop.wav");
}

// A progress update that puts the full device where the patch goes, once the dialog has chosen it.
void PatchOnFullDevice(ProgressDialog&, void* context)
{
    const auto& patch = *static_cast<const std::filesystem::path*>(context);
    std::error_code error;
    if (!std::filesystem::is_symlink(patch, error))
        std::filesystem::create_symlink("/dev/full", patch, error);
}

// Each failure leaves a slot that plays as the plain import does, shows one message (none for a
// cancelled dialog), and a saved patch still loads.
TEST_F(GigaPatchSamples, FailuresAreReportedAndLoseNothing)
{
    const std::filesystem::path samples = dir.Path() / "Grand Samples";
    const std::filesystem::path patch = dir.Path() / "P.vpi";
    const struct {
        const char* what;
        std::function<void()> arrange;
        const char* patch;
        int32_t result;
        const char* message; // a part of the one message box; null: none
        bool slotReplaced;   // the slot holds the new import
        bool patchSaved;
        int lowKey;          // the zones from this key up to highKey keep their sample inside the
        int highKey;         // Giga file (-1: none)
    } cases[] = {
        {"the dialog cancelled", [] {}, "", 10, nullptr, false, false, -1, -1},
        {"a file where the sample folder goes", [&] { std::ofstream(samples.string()) << "a file"; }, "P.vpi", 10,
         "could not be made", false, false, -1, -1},
        {"a WAV that cannot be written", [&] { std::filesystem::create_directories(samples / "Pad.wav"); }, "P.vpi",
         0, "1 sample could not", true, true, 24, 35},
        {"a WAV gone before the reload",
         [&] { ProgressDialog::SetUpdateHook(&DeleteLoopWav, const_cast<std::filesystem::path*>(&samples)); },
         "P.vpi", 0, "1 sample could not", true, true, 48, 127},
        {"a patch on a full device",
         [&] { ProgressDialog::SetUpdateHook(&PatchOnFullDevice, const_cast<std::filesystem::path*>(&patch)); },
         "P.vpi", 0,
         "could not be saved", true, false, -1, -1},
    };
    ASSERT_EQ(Import(false), 0);
    const std::string plain = Describe(Slot());
    const std::vector<std::vector<float>> plainRenders = RenderAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(samples);
        std::filesystem::remove(patch);
        ASSERT_EQ(Import(false), 0);
        c.arrange();
        SaveAs(c.patch);
        messages.shown.clear();
        EXPECT_EQ(Import(true), c.result);
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_NE(messages.shown[0].text.find(c.message), std::string::npos) << messages.shown[0].text;
        }
        const Instrument* slot = Slot();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->playable.load(), 1);
        EXPECT_EQ(Describe(slot), plain);
        EXPECT_EQ(RenderAll(), plainRenders);
        if (!c.slotReplaced) {
            EXPECT_EQ(slot->zones[0]->sample->location.GetLocationKind(), kGigaLocation);
            continue;
        }
        // A sample left inside the Giga file plays from memory, and so does its group.
        for (int32_t z = 0; z < slot->zoneCount; ++z) {
            const Zone& zone = *slot->zones[z];
            const bool inGiga = zone.lowKey >= c.lowKey && zone.lowKey <= c.highKey;
            EXPECT_NE(zone.sample->formatCode, kSampleFormatNone) << z;
            EXPECT_EQ(zone.sample->location.GetLocationKind(), inGiga ? kGigaLocation : kFileSystemLocation) << z;
        }
        for (int32_t g = 0; g < slot->groupCount; ++g) {
            bool holdsInGiga = false;
            for (int32_t z = 0; z < slot->zoneCount; ++z)
                holdsInGiga |= slot->zones[z]->group == slot->groups[g] &&
                               slot->zones[z]->sample->location.GetLocationKind() == kGigaLocation;
            EXPECT_EQ(slot->groups[g]->grain.type, holdsInGiga ? PlaybackMode::kSampler : PlaybackMode::kStreaming)
                << g;
        }
        EXPECT_EQ(std::filesystem::is_regular_file(dir.Path() / "P.vpi"), c.patchSaved);
        if (c.patchSaved) {
            ASSERT_EQ(player->engine->LoadPatch(3, dir.ContentPathOf("P.vpi"), false, false, true, true), 0);
            EXPECT_EQ(Describe(Slot(3)), plain);
        }
    }
}

} // namespace
