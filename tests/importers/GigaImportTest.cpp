// Giga instruments imported into a slot: dimension regions become zones of groups with their key
// and velocity ranges and start criteria, samples load from inside the file, and locations or
// files that cannot be imported leave the slot as it was.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/RoutingEntry.h"
#include "model/Zone.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/GigaTestFile.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/Sf2TestWriter.h"
#include "tests/common/WavBytes.h"
#include "tests/importers/ContainerPlayer.h"

using namespace notara::test;

namespace {

std::string Sine(double frequency)
{
    std::string data;
    for (int16_t v : SineFrames(44100, frequency, kPlayerRate))
        PutLe(data, uint16_t(v), 2);
    return data;
}

std::string Cell(uint32_t velocityUpperLimit, uint8_t releaseDecay = 0)
{
    EwaBody body{};
    const uint32_t fourMs = uint32_t(-1200 * 65536 * 8);
    PutLe32(body, 28, fourMs);            // attack
    PutLe32(body, 36, 655360u * 100u);    // sustain 100 %
    PutLe32(body, 40, fourMs);            // release
    PutLe32(body, 124, velocityUpperLimit);
    body[96] = 4;                         // velocity response depth 4: a third of the range
    body[128] = releaseDecay;
    return RiffList("3ewl", WsmpChunk(69, 0, 0, false) + EwaChunk(body));
}

std::string Region(uint16_t keyLow, uint16_t keyHigh, const GigaTestDimension& dimension,
                   const std::vector<uint32_t>& waves, const std::vector<uint32_t>& limits,
                   uint8_t releaseDecay = 0)
{
    std::array<GigaTestDimension, 5> dimensions{};
    dimensions[0] = dimension;
    std::string cells;
    for (uint32_t limit : limits)
        cells += Cell(limit, releaseDecay);
    return RiffList("rgn ", RgnhChunk(keyLow, keyHigh) + WlnkChunk(waves[0]) +
                                LnkChunk(uint32_t(waves.size()), dimensions, waves) + RiffList("3prg", cells));
}

// Keys 0..59: a key switch of one bit over the dimension keys 24..25 (220 and 440 Hz).
// Keys 60..127: a velocity split at 64 (880 and 1760 Hz).
std::string SplitFile(const std::string& regions = "")
{
    const std::string body =
        regions.empty() ? Region(0, 59, {0x85, 1, 0, 1}, {0, 1}, {0, 0}) +
                              Region(60, 127, {0x82, 1, 0, 1}, {2, 3}, {64, 127})
                        : regions;
    const std::string ewg = RiffChunk("3ewg", std::string(10, '\0') + "\x30\x19");
    const uint32_t regionCount = regions.empty() ? 2 : 1;
    const std::string instruments =
        RiffList("lins", RiffList("ins ", InshChunk(regionCount, 0, 0) + RiffList("lrgn", body) +
                                              RiffList("lart", ewg) + InfoList({{"INAM", "Keys"}})));
    std::string name("Default");
    name.resize(64, '\0');
    const std::string groups = RiffList("3gri", RiffList("3gnl", RiffChunk("3gnm", name)));
    const std::string waves =
        PtblChunk(4) + RiffList("wvpl", WaveList("A", 1, 16, Sine(220.0)) + WaveList("B", 1, 16, Sine(440.0)) +
                                            WaveList("C", 1, 16, Sine(880.0)) + WaveList("D", 1, 16, Sine(1760.0)));
    return GigaFile(1, instruments + groups + waves);
}

class GigaImport : public ::testing::Test
{
protected:
    GigaImport() : saved(activateQBSOnLoad_Giga) { activateQBSOnLoad_Giga = false; }
    ~GigaImport() override
    {
        activateQBSOnLoad_Giga = saved;
        player.engine->multi.Clear();
    }

    ContentPath Program(const std::string& file, int32_t index = 0, const char* name = "Keys")
    {
        ContentPath location;
        EXPECT_TRUE(location.MakeGigaLocation(dir.ContentPathOf(file), HeapString(""), HeapString(name), 0, index));
        return location;
    }

    int32_t Import(const ContentPath& location, int32_t slot = 2)
    {
        return player.engine->LoadPatch(slot, location, false, false, true, true);
    }

    const Instrument* Slot(int32_t slot = 2) const { return player.engine->multi.GetInstrument(slot); }

    bool saved;
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
    BankPlayer player;
};

TEST_F(GigaImport, DimensionRegionsBecomeZonesOfTheirGroups)
{
    dir.Put("keys.gig", SplitFile());
    ASSERT_EQ(Import(Program("keys.gig")), 0);
    const Instrument* instrument = Slot();
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->groupCount, 4);
    ASSERT_EQ(instrument->zoneCount, 4);
    EXPECT_STREQ(instrument->groups[0]->name.GetText(), "Giga #1 (key)");
    EXPECT_STREQ(instrument->groups[1]->name.GetText(), "Giga #2 (key)");
    EXPECT_STREQ(instrument->groups[2]->name.GetText(), "Giga #3 ");
    EXPECT_STREQ(instrument->groups[3]->name.GetText(), "Giga #4 unsupported dimension");
    EXPECT_EQ(instrument->groups[3]->dimensionMark, 1);
    for (int g = 0; g < 2; ++g) {
        const StartCriteria& criteria = instrument->groups[g]->startCriteria[0];
        EXPECT_EQ(criteria.mode, StartCriteria::kOnKey);
        EXPECT_EQ(criteria.key_min, 24 + g);
        EXPECT_EQ(criteria.key_max, 24 + g);
    }
    struct Expected {
        int lowKey, highKey, lowVelocity, highVelocity;
    };
    const Expected expected[4] = {{0, 59, 1, 127}, {0, 59, 1, 127}, {60, 127, 1, 64}, {60, 127, 65, 127}};
    for (int z = 0; z < 4; ++z) {
        const Zone* zone = instrument->zones[z];
        EXPECT_EQ(zone->lowKey, expected[z].lowKey) << z;
        EXPECT_EQ(zone->highKey, expected[z].highKey) << z;
        EXPECT_EQ(zone->lowVelocity, expected[z].lowVelocity) << z;
        EXPECT_EQ(zone->highVelocity, expected[z].highVelocity) << z;
        EXPECT_EQ(zone->rootKey, 69) << z;
        EXPECT_EQ(zone->group, instrument->groups[z]) << z;
        ASSERT_NE(zone->sample, nullptr) << z;
        EXPECT_EQ(zone->sample->frames, 44100) << z;
    }
    EXPECT_STREQ(instrument->name.GetText(), "Keys");
    EXPECT_EQ(instrument->playable.load(), 1);
}

TEST_F(GigaImport, VelocitiesPlayTheirZones)
{
    dir.Put("keys.gig", SplitFile());
    ASSERT_EQ(Import(Program("keys.gig"), 2), 0);
    const Instrument* instrument = Slot();
    ASSERT_NE(instrument, nullptr);
    const uint8_t channel = uint8_t(instrument->midiChannel > 0 ? instrument->midiChannel : 1);
    for (const auto& [velocity, frequency] : {std::pair{40, 880.0}, std::pair{100, 1760.0}}) {
        ASSERT_GE(player.engine->NoteOn(channel, 69, uint8_t(velocity), 0, 0, -1, 0), 0);
        std::vector<float> left, right;
        player.Render(40, left, right);
        ASSERT_GT(Peak(left), 0.01) << velocity;
        EXPECT_NEAR(EstimateFrequency(left, 2048, 12000, kPlayerRate), frequency, frequency * 0.01) << velocity;
        player.engine->NoteOff(channel, 69, 0, 0, -1, -1, -1);
        player.Render(40, left, right);
    }
}

TEST_F(GigaImport, LocationsAndFilesThatAreNotImported)
{
    // A plain DLS instrument: its region carries no dimension data.
    const std::string plain = RiffList("rgn ", RgnhChunk(0, 127) + WsmpChunk(60, 0, 0, false) + WlnkChunk(0));
    dir.Put("keys.gig", SplitFile());
    dir.Put("plain.gig", SplitFile(plain));
    ContentPath sample;
    ASSERT_TRUE(sample.MakeGigaLocation(dir.ContentPathOf("keys.gig"), HeapString("A"), HeapString(""), 0, -1));
    struct Row {
        const char* what;
        ContentPath location;
        int32_t result;
    };
    const Row rows[] = {
        {"a sample location", sample, 9},
        {"an index beyond the instruments", Program("keys.gig", 5), 9},
        {"a plain DLS instrument", Program("plain.gig"), 8},
        {"a missing file", Program("none.gig"), 10},
    };
    dir.Put("old.gig", SplitFile());
    for (const Row& row : rows) {
        ASSERT_EQ(Import(Program("old.gig"), 2), 0) << row.what;
        const Instrument* before = Slot();
        EXPECT_EQ(Import(row.location, 2), row.result) << row.what;
        EXPECT_EQ(Slot(), before) << row.what;
        ASSERT_NE(Slot(), nullptr) << row.what;
        EXPECT_EQ(Slot()->zoneCount, 4) << row.what;
    }
}

TEST_F(GigaImport, AnInstrumentWithoutRegionsHasOneEmptyGroup)
{
    const std::string instruments = RiffList(
        "lins", RiffList("ins ", InshChunk(0, 0, 0) + RiffList("lrgn", "") + InfoList({{"INAM", "None"}})));
    const std::string waves = PtblChunk(1) + RiffList("wvpl", WaveList("A", 1, 16, Sine(220.0)));
    dir.Put("empty.gig", GigaFile(1, instruments + waves));
    ASSERT_EQ(Import(Program("empty.gig", 0, "None")), 0);
    ASSERT_NE(Slot(), nullptr);
    ASSERT_EQ(Slot()->groupCount, 1);
    EXPECT_EQ(Slot()->zoneCount, 0);
    EXPECT_STREQ(Slot()->groups[0]->name.GetText(), "Giga imported <empty>");
}

TEST_F(GigaImport, ReleaseTriggerCounters)
{
    struct Row {
        uint8_t decay;
        int32_t counter;  // 0: the group's default and no counter routing
    };
    const Row rows[] = {{0, 400}, {1, 730}, {7, 26719}, {8, 0}, {31, 2147483647}};
    for (const Row& row : rows) {
        const std::string name = "rls" + std::to_string(row.decay) + ".gig";
        dir.Put(name, SplitFile(Region(0, 127, {0x84, 1, 0, 1}, {0, 1}, {0, 0}, row.decay)));
        ASSERT_EQ(Import(Program(name)), 0) << int(row.decay);
        const Instrument* instrument = Slot();
        ASSERT_EQ(instrument->groupCount, 2) << int(row.decay);
        const Group& normal = *instrument->groups[0];
        const Group& release = *instrument->groups[1];
        EXPECT_EQ(normal.releaseTrigger, 0);
        EXPECT_EQ(release.releaseTrigger, 1);
        EXPECT_STREQ(release.name.GetText(), "Giga #2 (rls.trig. )");
        EXPECT_EQ(instrument->zones[1]->lowVelocity, 1);
        EXPECT_EQ(instrument->zones[1]->highVelocity, 127);
        const Group defaults;
        EXPECT_EQ(release.rlsTrigCounter, row.counter != 0 ? row.counter : defaults.rlsTrigCounter) << int(row.decay);
        // Velocity, velocity to cutoff and pitch bend take entries 0..2; the release counter 3.
        EXPECT_EQ(release.routings[3].active, row.counter != 0 ? 1 : 0) << int(row.decay);
        EXPECT_EQ(release.routings[4].active, 0);
        if (row.counter != 0) {
            EXPECT_EQ(release.routings[3].source, RoutingSource::kRlsTrigCounter);
        }
    }
}

TEST_F(GigaImport, ControllerDimensionsAndUnsupportedWidths)
{
    dir.Put("cc.gig", SplitFile(Region(0, 127, {0x01, 2, 0, 3}, {0, 1, 2, 3}, {0, 0, 0, 0})));
    ASSERT_EQ(Import(Program("cc.gig")), 0);
    ASSERT_EQ(Slot()->groupCount, 4);
    for (int g = 0; g < 4; ++g) {
        const Group& group = *Slot()->groups[g];
        EXPECT_EQ(group.name.GetText(), "Giga #" + std::to_string(g + 1) + " (CC#1)");
        EXPECT_EQ(group.startCriteria[0].mode, StartCriteria::kOnController);
        EXPECT_EQ(group.startCriteria[0].controller, 1);
        EXPECT_EQ(group.startCriteria[0].cc_min, 32 * g);
        EXPECT_EQ(group.startCriteria[0].cc_max, 32 * g + 31);
    }
    // Seven bits would address more dimension regions than a region holds.
    dir.Put("wide.gig", SplitFile(Region(0, 127, {0x01, 7, 0, 1}, {0, 1}, {0, 0})));
    ASSERT_EQ(Import(Program("wide.gig")), 0);
    ASSERT_EQ(Slot()->groupCount, 2);
    EXPECT_EQ(Slot()->groups[0]->startCriteria[0].mode, StartCriteria::kNone);
    EXPECT_EQ(Slot()->groups[1]->dimensionMark, 1);
    EXPECT_STREQ(Slot()->groups[1]->name.GetText(), "Giga #2 unsupported dimension");
}

TEST_F(GigaImport, CancelRemovesTheInstrument)
{
    dir.Put("keys.gig", SplitFile());
    int updates = 0;
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog& dialog, void* context) {
            if (++*static_cast<int*>(context) == 2)
                dialog.cancelled = true;
        },
        &updates);
    const int32_t result = Import(Program("keys.gig"));
    ProgressDialog::SetUpdateHook(nullptr, nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Slot(), nullptr);
}

TEST_F(GigaImport, DamagedRegionsSkipTheirCells)
{
    // Cell 1 names a wave beyond the pool; cell 2 has no articulation; cell 0's attenuation
    // makes a gain of 3276 dB, which stops at the top of the volume range, +12 dB.
    std::array<GigaTestDimension, 5> dimensions{};
    dimensions[0] = {0x01, 2, 0, 3};
    const std::string cells = RiffList("3ewl", WsmpChunk(69, 0, int32_t(0x80000001), false) +
                                                   EwaChunk(EwaBody{})) +
                              Cell(0) + RiffList("3ewl", WsmpChunk(69, 0, 0, false));
    const std::string region =
        RiffList("rgn ", RgnhChunk(0, 127) + WlnkChunk(0) + LnkChunk(4, dimensions, {0, 99, 1, 2}) +
                             RiffList("3prg", cells));
    dir.Put("damaged.gig", SplitFile(region));
    ASSERT_EQ(Import(Program("damaged.gig")), 0);
    const Instrument* instrument = Slot();
    ASSERT_EQ(instrument->zoneCount, 1);
    EXPECT_EQ(instrument->zones[0]->zoneVolume, 4.0f);
}

} // namespace
