// The per-read log of module settings that are loaded and saved but have no object to play them.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "model/Model.h"
#include "os/DebugOutput.h"
#include "platform/text/ContentPath.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/patch/EveryModulatorKind.h"
#include "tests/patch/KeptLinesCapture.h"

namespace {

struct Engine
{
    Engine()
    {
        pool.fromDisk = false;
        engine.samplePool = &pool;
    }
    notara::test::FakeSampleProvider pool;
    SamplerEngine engine;
};

Group& AddGroupWithZone(Engine& t, Instrument& instrument)
{
    Group* group = instrument.AddGroup(-1, 44100.0f, 120.0f);
    Zone* zone = instrument.AddZone(instrument.groupCount - 1);
    ContentPath location;
    location.SetFromText(HeapString(("C:/Samples/k" + std::to_string(instrument.groupCount) + ".wav").c_str()),
                         kSlashSyntax);
    bool loaded = false;
    zone->sample = t.pool.Acquire(location, false, 0, 0, &loaded, true);
    return *group;
}

void SetSlot(ModSlot& slot, int32_t kind, int32_t type, int16_t target)
{
    slot.kind = kind;
    slot.LFO.type = kind == ModKind::kLfo ? type : 0;
    slot.Envelope.type = kind == ModKind::kEnvelope ? type : 0;
    slot.targets[0].target = target;
}

void SetEntry(RoutingEntry& entry, uint8_t source, int16_t target)
{
    entry.active = 1;
    entry.source = source;
    entry.targets[0].target = target;
}

// The "kept but not played" lines of one state-chunk load of the engine's multi.
std::vector<std::string> KeptLinesOfReload(Engine& source)
{
    uint8_t* bytes = nullptr;
    const int32_t size = source.engine.SaveStateChunk(-1, &bytes);
    EXPECT_GT(size, 36);
    const std::string chunk(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    Engine target;
    std::vector<std::string> lines = notara::test::CaptureKeptLines(
        [&] { target.engine.LoadStateChunk(chunk.data(), static_cast<int32_t>(chunk.size())); });
    EXPECT_NE(target.engine.multi.GetInstrument(0), nullptr);
    return lines;
}

class KeptNotPlayedTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
    notara::test::ScriptedPresenter boxes;
};

// The counts come from the holders that stay empty, in the order sends, instrument inserts, then
// per group filter, inserts, modulator slots and routing entries. Here every holder has its
// object, and the pitch_grain mode plays: no line.
TEST_F(KeptNotPlayedTest, HoldersInUseAndAGrainModeGiveNoLine)
{
    Engine source;
    Instrument& instrument = *source.engine.multi.GetOrCreateInstrument(0, &source.pool, true);
    // The filter insert over no filter type is not in use.
    instrument.fxFilter.executionOrder = 2;
    instrument.fxFilter.filter.type = 0;
    Group& group = AddGroupWithZone(source, instrument);
    group.filter.type = 15; // every group filter type plays: not listed
    for (int i = 0; i < 3; ++i)
        SetSlot(group.modulators[i], ModKind::kLfo, 0, ModTarget::kPitch);
    SetSlot(group.modulators[3], ModKind::kEnvelope, 1, ModTarget::kVolume);
    SetSlot(group.modulators[4], ModKind::kEnvelope, 0, ModTarget::kVolume); // played
    SetSlot(group.modulators[5], ModKind::kLfo, 0, ModTarget::kNone);        // no target
    SetEntry(group.routings[0], RoutingSource::kPitchBend, ModTarget::kVolume);
    SetEntry(group.routings[1], RoutingSource::kPitchBend, int16_t{2});
    SetEntry(group.routings[2], RoutingSource::kVelocity, ModTarget::kVolume); // fixed per note
    group.grain.type = PlaybackMode::kPitchGrain;

    EXPECT_TRUE(KeptLinesOfReload(source).empty());
}

// One group per LFO shape, each LFO on volume and pitch: every shape plays, so no line.
TEST_F(KeptNotPlayedTest, TheSixLfoShapesGiveNoLine)
{
    Engine source;
    Instrument& instrument = *source.engine.multi.GetOrCreateInstrument(0, &source.pool, true);
    for (int32_t shape = 0; shape < 6; ++shape) {
        Group& group = AddGroupWithZone(source, instrument);
        SetSlot(group.modulators[0], ModKind::kLfo, shape, ModTarget::kVolume);
        group.modulators[0].targetCount = 2;
        group.modulators[0].targets[1].target = ModTarget::kPitch;
    }
    EXPECT_TRUE(KeptLinesOfReload(source).empty());
}

TEST_F(KeptNotPlayedTest, AnAhdsrAloneGivesNoLine)
{
    Engine source;
    Instrument& instrument = *source.engine.multi.GetOrCreateInstrument(0, &source.pool, true);
    Group& group = AddGroupWithZone(source, instrument);
    SetSlot(group.modulators[0], ModKind::kEnvelope, 0, ModTarget::kVolume);
    EXPECT_TRUE(KeptLinesOfReload(source).empty());
}

// Every group filter type loads into a template of its kind with the patch's settings applied
// (cutoff and resonance; the versatile filter's stage fields; the EQs' bands), and the log does
// not list it.
TEST_F(KeptNotPlayedTest, FilterTypesLoadIntoTemplates)
{
    Engine source;
    Instrument* instrument = source.engine.multi.GetOrCreateInstrument(0, &source.pool);
    ASSERT_NE(instrument, nullptr);
    instrument->fxFilter.filter.type = 0;
    for (int32_t type = 1; type <= 18; ++type) {
        Group& group = AddGroupWithZone(source, *instrument);
        FilterSettings& f = group.filter;
        f.type = type;
        f.cutoff = 0.05f * float(type);
        f.resonance = 0.04f * float(type);
        f.shiftB = 0.25f;
        f.resC = 0.7f;
        f.typeB = 0.75f;
        f.bypA = 0.8f;
        f.gain = 0.9f;
        f.freq_1 = 440.0f;
        f.gain_2 = 2.0f;
        f.bandWidth_3 = 1.25f;
    }
    EXPECT_TRUE(KeptLinesOfReload(source).empty());

    uint8_t* bytes = nullptr;
    const int32_t size = source.engine.SaveStateChunk(-1, &bytes);
    ASSERT_GT(size, 36);
    Engine target;
    target.engine.LoadStateChunk(reinterpret_cast<const char*>(bytes), size);
    const Instrument* loaded = target.engine.multi.GetInstrument(0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->groupCount, 18);
    for (int32_t type = 1; type <= 14; ++type) {
        SCOPED_TRACE(type);
        const FilterProcessor* filter = loaded->groups[type - 1]->filterSlot.Get<FilterProcessor>();
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->kind, FilterKindOfType(type));
        EXPECT_FLOAT_EQ(filter->currentCutoff, 0.05f * float(type));
        EXPECT_FLOAT_EQ(filter->resonance, 0.04f * float(type));
        if (type != 11) { // the phaser has no display frequency
            EXPECT_NE(filter->displayFrequency, 0.0f); // the coefficients were computed
        }
    }
    const auto* versatile = loaded->groups[14]->filterSlot.Get<VersatileFilter>();
    ASSERT_NE(versatile, nullptr);
    EXPECT_EQ(versatile->kind, FilterKind::kVersatile);
    EXPECT_FLOAT_EQ(versatile->currentCutoff, 0.75f);
    EXPECT_FLOAT_EQ(versatile->stageResonance[0], 0.6f);
    EXPECT_FLOAT_EQ(versatile->shiftB, 20.0f);
    EXPECT_FLOAT_EQ(versatile->stageResonance[2], 0.7f);
    EXPECT_FLOAT_EQ(versatile->typeBase[1], 0.75f);
    EXPECT_FLOAT_EQ(versatile->amount[0], 0.8f);
    EXPECT_NEAR(versatile->level, std::pow(10.0, 0.4 * 3.0), 1e-4);
    for (int32_t count = 1; count <= 3; ++count) {
        SCOPED_TRACE(count);
        const auto* eq = loaded->groups[14 + count]->filterSlot.Get<EqFilter>();
        ASSERT_NE(eq, nullptr);
        EXPECT_EQ(eq->kind, FilterKind::kEq1Band + (count - 1));
        EXPECT_EQ(eq->bandCount, count);
        EXPECT_EQ(eq->bands[0].position, eq->PositionOf(440.0f));
        if (count >= 2) {
            EXPECT_EQ(eq->bands[1].gain, 2.0f);
        }
        if (count == 3) {
            EXPECT_EQ(eq->bands[2].bandWidth, 1.25f);
        }
    }
}

// Every modulator kind and sub-type in one group, with routing entries of every source: only the
// type-B envelope follower is kept without an object.
TEST_F(KeptNotPlayedTest, EveryModulatorKindButTheTypeBFollowerPlays)
{
    Engine source;
    Instrument& instrument = *source.engine.multi.GetOrCreateInstrument(0, &source.pool, true);
    Group& group = AddGroupWithZone(source, instrument);
    int i = 0;
    for (const notara::test::ModulatorKindCase& k : notara::test::kEveryModulatorKind) {
        ModSlot& slot = group.modulators[i];
        notara::test::SetKind(slot, k);
        slot.targets[0].target = i % 2 == 0 ? ModTarget::kVolume : ModTarget::kPitch;
        slot.targetCount = 1;
        ++i;
    }
    for (uint8_t source = RoutingSource::kPitchBend; source <= RoutingSource::kRlsTrigCounter; ++source) {
        RoutingEntry& entry = group.routings[source];
        SetEntry(entry, source, source % 2 ? ModTarget::kVolume : ModTarget::kPitch);
        entry.targetCount = 1;
    }

    const std::vector<std::string> lines = KeptLinesOfReload(source);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "module settings kept but not played in this build: EnvFollow(typeB) 1\n");
}

} // namespace
