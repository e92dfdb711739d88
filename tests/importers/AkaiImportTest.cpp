// AKAI programs on written disc images import into a slot: the group settings of a keygroup and
// zone, the play range from the markers, outputs, stereo pairs, merged groups, the results of
// locations that name no program, stops, damaged media, and an import that plays the disc's
// frames as akaiextract reads them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "importers/akai/AkaiAccessLayer.h"
#include "importers/akai/AkaiImporter.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/text/ContentPathElement.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/importers/CommandOutput.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/importers/AkaiProgramFixture.h"
#include "tests/importers/ContainerPlayer.h"

using namespace notara::test;

namespace {

std::string Text(const HeapString& text)
{
    return text.GetText() != nullptr ? text.GetText() : "";
}

// ---- The group of a keygroup and zone ----

struct Converted
{
    PrivateHeapScope heap;
    Instrument instrument;
    Group* group = nullptr;
    bool named = false;

    Converted(const std::vector<std::pair<int, int>>& params, const AkaiZoneSpec& z = {}, int programOutput = 255)
    {
        AkaiProgramInfo program;
        program.params1[7] = uint8_t(programOutput);
        AkaiKeygroupInfo keygroup;
        keygroup.params[4] = 99;
        for (const auto& [index, value] : params)
            keygroup.params[index] = uint8_t(value);
        AkaiKeygroupZone zone;
        zone.zoneParams[5] = uint8_t(z.filterOffset);
        zone.zoneByte1 = uint8_t(z.constantPitch);
        zone.zoneByte2 = uint8_t(z.outputOffset);
        group = instrument.AddGroup(-1, 44100.0f, 120.0f);
        named = AkaiKeygroupToGroup(*group, program, keygroup, zone);
    }
};

TEST(AkaiKeygroupToGroup, EnvelopesInMilliseconds)
{
    const struct
    {
        std::vector<std::pair<int, int>> params;
        double attack, decay, sustain, release;          // volume envelope
        double filterAttack, filterSustain;              // filter envelope (when params[8] is set)
    } cases[] = {
        {{{9, 0}, {10, 0}, {11, 99}, {12, 0}}, 1.8363, 4.2112, 1.0, 4.2112, -1, -1},
        {{{9, 99}, {10, 99}, {11, 50}, {12, 99}}, 7508.2, 23636.7, 0.0042333, 23636.7, -1, -1},
        {{{4, 50}, {8, 10}, {17, 16}, {19, 50}}, -1, -1, -1, -1, 0.0, 50.0 / 99.0},
        {{{4, 50}, {8, 10}, {17, 17}}, -1, -1, -1, -1, 7.658, 0.0},
    };
    for (const auto& c : cases) {
        Converted converted(c.params);
        const ModSlot& volume = converted.group->modulators[0];
        EXPECT_EQ(volume.kind, ModKind::kEnvelope);
        EXPECT_EQ(volume.targets[0].target, ModTarget::kVolume);
        if (c.attack >= 0) {
            EXPECT_NEAR(volume.Envelope.attack, c.attack, c.attack * 1e-4);
            EXPECT_NEAR(volume.Envelope.decay, c.decay, c.decay * 1e-4);
            EXPECT_NEAR(volume.Envelope.sustain, c.sustain, c.sustain * 1e-4);
            EXPECT_NEAR(volume.Envelope.release, c.release, c.release * 1e-4);
            EXPECT_EQ(volume.Envelope.hold, 0.0f);
        }
        if (c.filterAttack >= 0) {
            const ModSlot& filter = converted.group->modulators[1];
            EXPECT_EQ(filter.kind, ModKind::kEnvelope);
            EXPECT_EQ(filter.targets[0].target, ModTarget::kFilterCutoff);
            EXPECT_FLOAT_EQ(filter.targets[0].intensity, 10 * 0.02f);
            EXPECT_NEAR(filter.Envelope.attack, c.filterAttack, 1e-3);
            EXPECT_NEAR(filter.Envelope.sustain, c.filterSustain, 1e-6);
        }
    }
}

TEST(AkaiKeygroupToGroup, FilterAndItsModulation)
{
    // Filter modulation bytes set in every row: velocity, key, envelope 2, velocity to envelope 2.
    const std::vector<std::pair<int, int>> modulation = {{5, 12}, {6, 0xF6}, {8, 25}, {25, 50}};
    const struct
    {
        int frequency, offset;
        int type;
        float cutoff;
    } cases[] = {{99, 0, 0, 0.0f}, {97, 0, 3, 97.0f / 99.0f}, {10, -20, 3, 0.0f}, {90, 60, 0, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        std::vector<std::pair<int, int>> params = modulation;
        params.push_back({4, c.frequency});
        AkaiZoneSpec zone;
        zone.filterOffset = c.offset & 0xFF;
        Converted converted(params, zone);
        const Group& g = *converted.group;
        EXPECT_EQ(g.filter.type, c.type);
        if (c.type == 0) {
            EXPECT_EQ(g.modulators[1].kind, ModKind::kNone);
            for (int r = 1; r <= 3; ++r)
                EXPECT_EQ(g.routings[r].active, 0) << r;
            continue;
        }
        EXPECT_FLOAT_EQ(g.filter.cutoff, c.cutoff);
        EXPECT_EQ(g.filter.resonance, 0.0f);
        EXPECT_EQ(g.routings[1].source, RoutingSource::kVelocity);
        EXPECT_FLOAT_EQ(g.routings[1].targets[0].intensity, -10 * 0.02f);
        EXPECT_EQ(g.routings[2].source, RoutingSource::kKeyPos);
        EXPECT_FLOAT_EQ(g.routings[2].targets[0].intensity, 12 * (1.0f / 24.0f));
        EXPECT_EQ(g.routings[3].targets[0].target, ModTarget::kIntensity);
        EXPECT_EQ(g.routings[3].targets[0].targetModIdx, 1);
        EXPECT_FLOAT_EQ(g.routings[3].targets[0].intensity, 50 * 0.02f);
    }
    // Pitch bend always, a semitone a twelfth; unit volume, key tracking from the zone.
    Converted plain({});
    EXPECT_EQ(plain.group->routings[4].source, RoutingSource::kPitchBend);
    EXPECT_EQ(plain.group->routings[4].targets[0].target, ModTarget::kPitch);
    EXPECT_FLOAT_EQ(plain.group->routings[4].targets[0].intensity, 1.0f / 12.0f);
    EXPECT_EQ(plain.group->routings[0].active, 0);
    EXPECT_FLOAT_EQ(plain.group->volume, 0.25f);
    EXPECT_EQ(plain.group->keyTracking, 1);
    AkaiZoneSpec constant;
    constant.constantPitch = 1;
    EXPECT_EQ(Converted({}, constant).group->keyTracking, 0);
}

TEST(AkaiKeygroupToGroup, TuneAndOutputs)
{
    EXPECT_FLOAT_EQ(Converted({{3, 12}}).group->tune, 2.0f);
    EXPECT_NEAR(1200.0 * std::log2(double(Converted({{2, 0x80}}).group->tune)), -50.0, 0.01);

    const int stereo = numOutStereo.load(), mono = numOutMono.load();
    numOutStereo = 8;
    numOutMono = 4;
    AkaiZoneSpec none, one;
    one.outputOffset = 1;
    Converted unnamed({}, none, 255);
    EXPECT_FALSE(unnamed.named);
    EXPECT_EQ(unnamed.group->output, 0);
    Converted three({}, one, 2);
    EXPECT_TRUE(three.named);
    EXPECT_EQ(three.group->output, 3);
    numOutStereo = stereo;
    numOutMono = mono;

    // The sum of program output and zone offset can pass every output there is.
    const struct
    {
        int32_t sum, stereo, mono;
        int8_t output;
    } cases[] = {{3, 8, 4, 3}, {12, 8, 4, 7}, {66, 8, 4, 66}, {510, 8, 4, 67}, {510, 8, 0, 0},
                 {5, 0, 4, 0},  {-3, 8, 4, 0}, {200, 64, 64, 127}, {63, 64, 0, 63}};
    for (const auto& c : cases)
        EXPECT_EQ(AkaiGroupOutput(c.sum, c.stereo, c.mono), c.output) << c.sum << " " << c.stereo << " " << c.mono;
}

TEST(AkaiMarkersToRange, StartAndEndOffset)
{
    const struct
    {
        uint32_t start, end;
        int32_t frames;
        double scale;
        int32_t sampleStart, sampleEnd;
    } cases[] = {
        {100, 999, 1000, 1.0, 100, -1},
        {100, 5000, 1000, 1.0, 100, 0},
        {500, 100, 1000, 1.0, 500, -499},
        {200, 1999, 1000, 2.0, 100, 0},
        // A start beyond the data leaves an end past the sample, which the zone's fit takes back.
        {5000, 6000, 1000, 1.0, 5000, 4001},
        {0xFFFFFFFF, 0xFFFFFFFF, 0, 1.0, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        const AkaiZoneRange range = AkaiMarkersToRange(c.start, c.end, c.frames, c.scale);
        EXPECT_EQ(range.sampleStart, c.sampleStart) << c.start << "/" << c.end;
        EXPECT_EQ(range.sampleEnd, c.sampleEnd) << c.start << "/" << c.end;
    }
}

// ---- Imports from written images ----

std::string Sample(const std::string& name, int frames, int seed, const std::string& extra = "")
{
    return R"({"type": "s", "name": ")" + name + R"(", "frames": )" + std::to_string(frames) +
           R"(, "seed": )" + std::to_string(seed) + extra + "}";
}

class AkaiImport : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        autoCombineImportedSamples = true;
    }

    // Writes the disc and imports the program into the slot.
    int32_t Import(const std::string& json, const char* program = "PROG", int32_t slot = 0)
    {
        disc.reset();
        disc.emplace(dir, json);
        return ImportAgain(program, slot);
    }
    int32_t ImportAgain(const char* program = "PROG", int32_t slot = 0)
    {
        return player.engine->LoadPatch(slot, AkaiProgramLocation(program), false, false, false, true);
    }
    const Instrument* Slot(int32_t slot = 0) const { return player.engine->multi.GetInstrument(slot); }

    PrivateHeapScope heap;
    TempDir dir;
    ScriptedPresenter boxes;
    BankPlayer player;
    std::optional<AkaiDisc> disc;
};

TEST_F(AkaiImport, LocationsThatNameNoProgram)
{
    const std::string json =
        AkaiDiscJson({Sample("KICK", 1000, 1), AkaiProgramJson("PROG", {{0, 127, {{"KICK"}}}}),
                      AkaiProgramJson("EMPTY", {})});
    disc.emplace(dir, json);
    ContentPath volume, sample, missing, otherDrive;
    ASSERT_TRUE(volume.MakeAkaiLocation(0, 0, 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(sample.MakeAkaiLocation(0, 0, 0, "KICK", nullptr, nullptr));
    ASSERT_TRUE(missing.MakeAkaiLocation(0, 0, 0, nullptr, nullptr, "NONE"));
    const struct
    {
        const char* what;
        ContentPath location;
        int32_t result;
    } cases[] = {
        {"a volume", volume, 10},
        {"a sample", sample, 9},
        {"a program not on the volume", missing, 9},
        // The disc layer does not read a program without keygroups.
        {"a program without keygroups", AkaiProgramLocation("EMPTY"), 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(player.engine->LoadPatch(0, c.location, false, false, false, true), c.result) << c.what;
    EXPECT_EQ(Slot(), nullptr);

    // A drive whose image holds no partitions.
    disc.reset();
    disc.emplace(dir, R"({"partitions": [{"size": 4, "volumes": []}], "table_count": 0})", "empty.img");
    EXPECT_EQ(ImportAgain(), 9);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(AkaiImport, EveryZoneOfEveryKeygroupGetsAGroup)
{
    AkaiZoneSpec a{"A1"}, b{"B1"}, c{"A2"}, d{"B2"};
    a.highVelocity = 63;
    b.lowVelocity = 64;
    b.pan = 50;
    c.highVelocity = 63;
    c.pan = 0xCE; // -50
    d.lowVelocity = 64;
    d.semitones = 12;
    AkaiKeygroupSpec low{0, 59, {a, b}, {}}, high{60, 127, {c, d}, {{4, 60}}};
    const std::string json = AkaiDiscJson({Sample("A1", 800, 1, R"(, "root": 48)"), Sample("B1", 900, 2),
                                           Sample("A2", 1000, 3), Sample("B2", 1100, 4),
                                           AkaiProgramJson("PROG", {low, high}, {{65, 0}, {66, 12}})});
    ASSERT_EQ(Import(json), 0);
    const Instrument* instrument = Slot();
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(Text(instrument->name), "PROG");
    EXPECT_EQ(instrument->masterVolume, 1.0f);
    // Pan and tune of a velocity zone are zone values: the zones of each keygroup come out with
    // equal group settings and share a group; the filter of keygroup 2 keeps its groups apart.
    ASSERT_EQ(instrument->zoneCount, 4);
    ASSERT_EQ(instrument->groupCount, 2);
    EXPECT_EQ(Text(instrument->groups[0]->name), "AKAI imported #1");
    EXPECT_EQ(Text(instrument->groups[1]->name), "AKAI imported #2");
    const struct
    {
        int lowKey, highKey, lowVelocity, highVelocity, root, group;
        float pan, tune;
        int frames;
    } expected[] = {
        {0, 59, 1, 63, 48, 0, 0.5f, 1.0f, 800},
        {0, 59, 64, 127, 60, 0, 1.0f, 1.0f, 900},
        {60, 127, 1, 63, 60, 1, 0.0f, 1.0f, 1000},
        {60, 127, 64, 127, 60, 1, 0.5f, 2.0f, 1100},
    };
    for (int z = 0; z < 4; ++z) {
        SCOPED_TRACE(z);
        const Zone& zone = *instrument->zones[z];
        EXPECT_EQ(zone.lowKey, expected[z].lowKey);
        EXPECT_EQ(zone.highKey, expected[z].highKey);
        EXPECT_EQ(zone.lowVelocity, expected[z].lowVelocity);
        EXPECT_EQ(zone.highVelocity, expected[z].highVelocity);
        EXPECT_EQ(zone.rootKey, expected[z].root);
        EXPECT_EQ(zone.group, instrument->groups[expected[z].group]);
        EXPECT_FLOAT_EQ(zone.zonePan, expected[z].pan);
        EXPECT_FLOAT_EQ(zone.zoneTune, expected[z].tune);
        ASSERT_NE(zone.sample, nullptr);
        EXPECT_EQ(zone.sample->frames, expected[z].frames);
    }
    // The program's twelve semitones on every group.
    EXPECT_FLOAT_EQ(instrument->groups[0]->tune, 2.0f);

    // Four different group settings give four groups, numbered in order.
    AkaiKeygroupSpec first{0, 59, {a, b}, {}}, second{60, 127, {c, d}, {{4, 60}}};
    first.zones[1].outputOffset = 1;
    second.zones[1].constantPitch = 1;
    ASSERT_EQ(Import(AkaiDiscJson({Sample("A1", 800, 1), Sample("B1", 900, 2), Sample("A2", 1000, 3),
                                   Sample("B2", 1100, 4), AkaiProgramJson("PROG", {first, second})})),
              0);
    ASSERT_EQ(Slot()->groupCount, 4);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(Text(Slot()->groups[g]->name), "AKAI imported #" + std::to_string(g + 1));
        EXPECT_EQ(Slot()->zones[g]->group, Slot()->groups[g]);
    }
    EXPECT_EQ(Slot()->output, -1);
    EXPECT_EQ(Slot()->groups[1]->output, 1);
}

TEST_F(AkaiImport, StereoPartners)
{
    const std::string loops = R"(, "loops": [[900, 0, 400, 9999]])";
    const std::string other = R"(, "loops": [[980, 0, 400, 9999]])";
    const struct
    {
        const char* what;
        const char* left;
        const char* right;
        bool rightLoopDiffers;
        bool combine;
        int zones;
    } cases[] = {
        {"a pair", "STRINGS-L", "STRINGS-R", false, true, 1},
        {"a pair named right first", "STRINGS-R", "STRINGS-L", false, true, 1},
        {"different loops", "STRINGS-L", "STRINGS-R", true, true, 2},
        {"the preference off", "STRINGS-L", "STRINGS-R", false, false, 2},
        {"three characters", "X-L", "X-R", false, true, 1},
        {"two characters", "-L", "-R", false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        autoCombineImportedSamples = c.combine;
        AkaiZoneSpec left{c.left}, right{c.right};
        left.pan = 0xCE;
        right.pan = 50;
        const std::string json = AkaiDiscJson(
            {Sample(c.left, 1000, 5, loops), Sample(c.right, 1000, 6, c.rightLoopDiffers ? other : loops),
             AkaiProgramJson("PROG", {{0, 127, {left, right}, {}}})});
        ASSERT_EQ(Import(json), 0);
        const Instrument* instrument = Slot();
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->zoneCount, c.zones);
        if (c.zones == 1) {
            const Zone& zone = *instrument->zones[0];
            EXPECT_EQ(zone.zonePan, 0.5f);
            ASSERT_NE(zone.sample, nullptr);
            EXPECT_EQ(zone.sample->channels, 2);
            const ContentPath& location = zone.sample->location;
            ASSERT_GT(location.GetCount(), 0);
            const ContentPathElement& file = location.GetElement(location.GetCount() - 1);
            EXPECT_EQ(Text(file.name), c.left);
            EXPECT_EQ(Text(file.secondName), c.right);
        } else {
            EXPECT_EQ(instrument->zones[0]->zonePan, 0.0f);
            EXPECT_EQ(instrument->zones[1]->zonePan, 1.0f);
            EXPECT_EQ(instrument->zones[0]->sample->channels, 1);
        }
    }
}

TEST_F(AkaiImport, PlayRangeAndDamagedEntries)
{
    // The disc layer loads the frames from the start marker to the end marker; the range then
    // starts that many frames further and is fitted to the loaded sample.
    const struct
    {
        const char* what;
        std::string sample;
        int32_t frames, sampleStart, sampleEnd;
    } cases[] = {
        {"whole", Sample("S", 1000, 7), 1000, 0, -1},
        {"markers 100/999", Sample("S", 1000, 7, R"(, "start": 100, "end": 999)"), 900, 100, 0},
        {"end before start", Sample("S", 1000, 7, R"(, "start": 500, "end": 100)"), -1, -1, -1},
        {"start beyond the data", Sample("S", 1000, 7, R"(, "start": 5000, "end": 6000)"), -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t result = Import(AkaiDiscJson({c.sample, AkaiProgramJson("PROG", {{0, 127, {{"S"}}, {}}})}));
        ASSERT_EQ(result, 0);
        const Instrument* instrument = Slot();
        ASSERT_NE(instrument, nullptr);
        if (instrument->zoneCount == 0)
            continue; // the sample did not load: the zone is gone, the group stays
        const Zone& zone = *instrument->zones[0];
        ASSERT_NE(zone.sample, nullptr);
        const int32_t n = zone.sample->frames;
        if (c.frames >= 0) {
            EXPECT_EQ(n, c.frames);
            EXPECT_EQ(zone.sampleStart, c.sampleStart);
            EXPECT_EQ(zone.sampleEnd, c.sampleEnd);
        }
        // Never a range outside the loaded frames.
        EXPECT_GE(zone.sampleStart, 0);
        EXPECT_LE(zone.sampleStart, std::max(n - 1, 0));
        EXPECT_LE(zone.sampleEnd, 0);
        EXPECT_GE(zone.sampleEnd, -n);
    }

    // Zone entries naming no sample, and a sample whose header is damaged, are passed over.
    const std::string damaged = Sample("BAD", 1000, 8, R"(, "raw_header_name": "ffffffffffffffffffffffff")");
    const std::string json = AkaiDiscJson(
        {Sample("GOOD", 1000, 9), damaged,
         AkaiProgramJson("PROG", {{0, 59, {{"NOWHERE"}, {"BAD"}}, {}}, {60, 127, {{"GOOD"}}, {}}})});
    ASSERT_EQ(Import(json), 0);
    ASSERT_NE(Slot(), nullptr);
    ASSERT_EQ(Slot()->zoneCount, 1);
    EXPECT_EQ(Slot()->zones[0]->lowKey, 60);
}

TEST_F(AkaiImport, OccupiedSlotCancelAndStop)
{
    std::vector<std::string> files;
    std::vector<AkaiKeygroupSpec> keygroups;
    for (int k = 0; k < 5; ++k) {
        const std::string name = "S" + std::to_string(k);
        files.push_back(Sample(name, 500, k + 1));
        keygroups.push_back({k * 10, k * 10 + 9, {{name}}, {{4, 10 * k}}});
    }
    files.push_back(AkaiProgramJson("PROG", keygroups));
    files.push_back(AkaiProgramJson("ONE", {{0, 127, {{"S0"}}, {}}}));
    disc.emplace(dir, AkaiDiscJson(files));
    ASSERT_EQ(ImportAgain("ONE"), 0);
    const Instrument* before = Slot();
    ASSERT_NE(before, nullptr);

    // The occupied slot's instrument is cleared and reused.
    ASSERT_EQ(ImportAgain(), 0);
    EXPECT_EQ(Slot(), before);
    EXPECT_EQ(Slot()->zoneCount, 5);
    EXPECT_EQ(Text(Slot()->name), "PROG");

    // Cancel in the progress dialog after the third sample empties the slot.
    int updates = 0;
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog& dialog, void* context) {
            if (++*static_cast<int*>(context) == 3)
                dialog.cancelled = true;
        },
        &updates);
    EXPECT_EQ(ImportAgain(), 1);
    EXPECT_EQ(Slot(), nullptr);
    EXPECT_EQ(updates, 3);
}

// The imported zones play the disc's frames between the markers, as akaiextract writes them.
TEST_F(AkaiImport, ImportedFramesEqualAkaiextractsAndPlay)
{
    ASSERT_FALSE(CommandOutput("command -v akaiextract").empty()) << "akaiextract (gigtools) is missing";
    const std::string json = AkaiDiscJson(
        {Sample("TONE", 20000, 31, R"(, "start": 40, "end": 19000, "root": 60)"),
         Sample("PAIR-L", 20000, 32, R"(, "loops": [[9000, 0, 5000, 9999]])"),
         Sample("PAIR-R", 20000, 33, R"(, "loops": [[9000, 0, 5000, 9999]])"),
         AkaiProgramJson("PROG", {{0, 59, {{"TONE"}}, {}}, {60, 127, {{"PAIR-L"}, {"PAIR-R"}}, {}}})});
    ASSERT_EQ(Import(json), 0);
    const Instrument* instrument = Slot();
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->zoneCount, 2);

    const std::string out = dir.File("extracted");
    std::filesystem::create_directory(out);
    const std::string listing = CommandOutput("echo y | akaiextract '" + disc->image + "' '" + out + "'");
    const struct
    {
        int zone;
        const char* name;
        int channel;
        uint32_t startMarker;
    } parts[] = {{0, "TONE", 0, 40}, {1, "PAIR L", 0, 0}, {1, "PAIR R", 1, 0}}; // akaiextract's names
    for (const auto& p : parts) {
        SCOPED_TRACE(p.name);
        const SampleData* sample = instrument->zones[p.zone]->sample;
        ASSERT_NE(sample, nullptr);
        std::string wav;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            if (entry.path().filename().string().rfind(p.name, 0) == 0 && entry.path().extension() == ".wav")
                wav = entry.path().string();
        ASSERT_FALSE(wav.empty()) << listing;
        std::ifstream in(wav, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        const size_t at = data + 8 + size_t(p.startMarker) * 2;
        ASSERT_GE(bytes.size(), at + size_t(sample->frames) * 2);
        ASSERT_EQ(sample->formatCode, kSampleFormat16);
        const std::string ours(reinterpret_cast<const char*>(sample->buffers16[p.channel].DataStart()),
                               size_t(sample->frames) * 2);
        EXPECT_TRUE(ours == bytes.substr(at, ours.size()));
    }

    // A note on each keygroup sounds.
    for (const uint8_t key : {uint8_t(40), uint8_t(80)}) {
        ASSERT_GE(player.engine->NoteOn(1, key, 100, 0, 0, -1, 0), 0);
        std::vector<float> left, right;
        player.Render(8, left, right);
        EXPECT_GT(Peak(left), 0.01) << int(key);
        player.engine->NoteOff(1, key, 0, 0, -1, -1, 0);
        player.Render(40, left, right);
    }
}

} // namespace
