// The parser's actions of PatchTextReader called directly, on a reader whose open program and
// group are prepared in code: what each element does to the model and to the string stack.

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Model.h"
#include "patch/NameValueList.h"
#include "patch/PatchTextReader.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"

namespace {

using Kind = int;

NameValueList* MakeList(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    NameValueList* list = nullptr;
    for (const auto& [name, value] : pairs) {
        auto* pair = new NameValuePair{HeapString(name), HeapString(value)};
        list = list == nullptr ? NewNameValueList(pair) : AppendNameValuePair(list, pair);
    }
    return list;
}

class ElementDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<SamplerEngine>();
        reader = std::make_unique<PatchTextReader>(engine.get());
        reader->targetSlot = 3;
    }
    void TearDown() override
    {
        enableQBS = false;
        activateQBSOnLoad_Plexon = true;
        reader.reset();
        engine.reset();
    }

    // Opens a program in slot 3 and one group in it, as the begin actions would.
    Group& OpenGroup()
    {
        Push({"3", "Test", "0.80"});
        reader->BeginProgramElement();
        Push({"0", "g", "0.80"});
        reader->BeginGroupElement();
        return *reader->currentGroup;
    }

    void Push(std::initializer_list<const char*> texts)
    {
        for (const char* text : texts)
            reader->context.PushString(text);
    }

    int Depth() const { return reader->context.StringStackDepth(); }

    int Skipped(const std::string& name) const
    {
        for (const auto& skipped : reader->skippedElements)
            if (skipped.name == name)
                return skipped.count;
        return 0;
    }

    notara::test::PrivateHeapScope heap;
    notara::test::ScriptedPresenter boxes;
    std::unique_ptr<SamplerEngine> engine;
    std::unique_ptr<PatchTextReader> reader;
};

TEST_F(ElementDispatchTest, StreamingAdjustmentAfterGrain)
{
    struct Case
    {
        const char* what;
        bool streamingOn;
        bool fromMemory;
        int32_t savedMode;
        int32_t loadedMode;
    };
    const Case cases[] = {
        {"sampler group from a file, streaming on", true, false, PlaybackMode::kSampler, PlaybackMode::kStreaming},
        {"sampler group from the state chunk", true, true, PlaybackMode::kSampler, PlaybackMode::kSampler},
        {"streaming group, streaming off", false, false, PlaybackMode::kStreaming, PlaybackMode::kSampler},
        {"pitch grain group stays", true, false, PlaybackMode::kPitchGrain, PlaybackMode::kPitchGrain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enableQBS = c.streamingOn;
        reader->fromMemory = c.fromMemory;
        Group& group = OpenGroup();
        group.grain.type = c.savedMode;
        Push({"0.70"});
        // Also without value lines.
        reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::Grain, nullptr);
        EXPECT_EQ(group.grain.type, c.loadedMode);
        EXPECT_EQ(Depth(), 0);
    }
}

TEST_F(ElementDispatchTest, ArpeggiatorStepsOfOldElementsOnVolumeAreNegated)
{
    struct Case
    {
        const char* kindVersion;
        int targets;
        int16_t target;
        bool negated;
    };
    const Case cases[] = {
        {"0.50", 1, ModTarget::kVolume, true},
        {"0.60", 1, ModTarget::kVolume, false},
        {"0.50", 2, ModTarget::kVolume, false},
        {"0.50", 1, ModTarget::kPitch, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kindVersion) + " targets " + std::to_string(c.targets));
        Group& group = OpenGroup();
        ModSlot& slot = group.modulators[4];
        slot.kind = ModKind::kArpegg;
        slot.targetCount = c.targets;
        slot.targets[0].target = c.target;
        slot.Arpegg.steps[0] = 0.25f;
        slot.Arpegg.steps[31] = -0.5f;
        // index, modulator version, kind keyword, kind type, kind version (last pushed on top).
        Push({"4", "0.60", "Arpegg", "_32step", c.kindVersion});
        // The element's own assignment lines set the targets the conversion looks at.
        const char* keyword = c.target == ModTarget::kVolume ? "volume" : "pitch";
        reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::IntMod,
                                    c.targets == 1 ? MakeList({{"target", keyword}})
                                                   : MakeList({{"target", keyword}, {"target_1", "pan"}}));
        EXPECT_EQ(Depth(), 0);
        EXPECT_EQ(slot.targetCount, c.targets);
        EXPECT_FLOAT_EQ(slot.Arpegg.steps[0], c.negated ? -0.25f : 0.25f);
        EXPECT_FLOAT_EQ(slot.Arpegg.steps[31], c.negated ? 0.5f : -0.5f);
        EXPECT_EQ(Skipped("VuRU_IntMod"), 0);
    }
}

TEST(RoutingEntryTableTest, ConvertLegacyTable)
{
    struct Case
    {
        const char* what;
        uint16_t version;
        uint8_t source;
        float intensity;
        int16_t target;
        bool converted;
    };
    const Case cases[] = {
        {"velocity on pitch, 0.50", 0x50, RoutingSource::kVelocity, -0.5f, ModTarget::kPitch, true},
        {"release velocity", 0x50, RoutingSource::kReleaseVelocity, -0.5f, ModTarget::kPitch, true},
        {"aimed at pan", 0x50, RoutingSource::kVelocity, -0.5f, 2, false},
        {"aimed at play position", 0x50, RoutingSource::kVelocity, -0.5f, 39, false},
        {"positive amount", 0x50, RoutingSource::kVelocity, 0.5f, ModTarget::kPitch, false},
        {"version 0.60", 0x60, RoutingSource::kVelocity, -0.5f, ModTarget::kPitch, false},
        {"key position", 0x50, RoutingSource::kKeyPos, -0.5f, ModTarget::kPitch, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoutingEntry entry;
        entry.active = 1;
        entry.version = c.version;
        entry.source = c.source;
        entry.targets[0].intensity = c.intensity;
        entry.targets[0].target = c.target;
        entry.ConvertLegacyTable();
        EXPECT_EQ(entry.hasTable, c.converted ? 1 : 0);
        EXPECT_EQ(entry.tableBuilt, c.converted ? 1 : 0);
        if (c.converted) {
            for (int i = 0; i < RoutingEntry::kTableSize; ++i)
                EXPECT_FLOAT_EQ(entry.table[i], 1.0f - i / 128.0f);
            EXPECT_EQ(entry.tableMask[0], 1u);
            EXPECT_EQ(entry.tableMask[3], 0x80000000u);
        } else {
            EXPECT_FLOAT_EQ(entry.table[5], 0.0f);
        }
    }
    // A table that was filled already is inverted as it stands.
    RoutingEntry filled;
    filled.active = 1;
    filled.version = 0x50;
    filled.source = RoutingSource::kVelocity;
    filled.targets[0].intensity = -1.0f;
    filled.targets[0].target = ModTarget::kPitch;
    filled.tableBuilt = 1;
    filled.table[0] = 0.25f;
    filled.ConvertLegacyTable();
    EXPECT_FLOAT_EQ(filled.table[0], 0.75f);
    EXPECT_FLOAT_EQ(filled.table[1], 1.0f);

    RoutingEntry bipolar;
    bipolar.FillDefaultTable(true);
    EXPECT_FLOAT_EQ(bipolar.table[0], -1.0f);
    EXPECT_FLOAT_EQ(bipolar.table[127], 0.984375f);
}

TEST_F(ElementDispatchTest, GroupInsertTargetFollowsTheVersion)
{
    Group& group = OpenGroup();
    Push({"0.50"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::FXCompressor, MakeList({{"ratio", "0.5"}}));
    Push({"0.60"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::FXCompressor, MakeList({{"ratio", "1"}}));
    Push({"0.60"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::FXCompressor, MakeList({{"ratio", "0.75"}}));
    // FXFilter inside a group is dropped without a trace; both its versions are popped.
    Push({"0.60", "0.70"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::FXFilter, MakeList({{"type", "lp"}}));
    const Instrument& instrument = *reader->currentInstrument;
    EXPECT_EQ(instrument.compressor.ratio, 0.5f);
    EXPECT_EQ(instrument.compressor.version, 0x50);
    EXPECT_EQ(group.compressor.ratio, 0.75f);
    EXPECT_EQ(group.compressor.version, 0x60);
    EXPECT_EQ(Skipped("FXFilter (group)"), 0);
    EXPECT_EQ(Depth(), 0);
}

TEST_F(ElementDispatchTest, ModTableWaitsForItsEntryAndIsFreedOnce)
{
    Group& group = OpenGroup();
    // A table, then an entry without values: the table waits.
    Push({"0.80"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::ModTable, MakeList({{"t0", "0.5"}}));
    ASSERT_NE(reader->pendingModTable, nullptr);
    Push({"2", "0.80"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::ExtMod, nullptr);
    ASSERT_NE(reader->pendingModTable, nullptr);
    // A second table replaces the first (which is freed), then an entry with values takes it.
    Push({"0.60"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::ModTable, MakeList({{"t1", "0.5"}}));
    EXPECT_EQ(reader->pendingModTableVersion, 0x60);
    Push({"3", "0.80"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::StatMod, MakeList({{"source", "velocity"}}));
    EXPECT_EQ(reader->pendingModTable, nullptr);
    // The second table is applied to entry 3, after the entry's own values.
    EXPECT_EQ(group.routings[3].source, RoutingSource::kVelocity);
    EXPECT_EQ(group.routings[3].hasTable, 1);
    EXPECT_EQ(group.routings[3].table[1], 0.5f);
    EXPECT_EQ(group.routings[2].hasTable, 0);
    // Entry 32 is outside the table: ignored with the table that came with it.
    Push({"0.80"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::ModTable, MakeList({{"t2", "0.5"}}));
    Push({"32", "0.80"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::ExtMod, MakeList({{"source", "velocity"}}));
    EXPECT_EQ(reader->pendingModTable, nullptr);
    EXPECT_EQ(reader->ignoredElements, 1);
    // One still pending when the reader goes is freed by it (the sanitizer build checks).
    Push({"0.80"});
    reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::ModTable, MakeList({{"t3", "0.5"}}));
    EXPECT_EQ(Depth(), 0);
}

// Every action pops its element's strings even when its container could not be made: the
// 4097th group and zone, and the elements inside them.
TEST_F(ElementDispatchTest, StackStaysBalancedPastTheGroupAndZoneLimits)
{
    Push({"3", "Big", "0.80"});
    reader->BeginProgramElement();
    Instrument& instrument = *reader->currentInstrument;
    for (int i = 0; i <= Instrument::kMaxGroups; ++i) {
        Push({"0", "g", "0.80"});
        reader->BeginGroupElement();
        Push({"1", "0.70"});
        reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::StartCriteria, nullptr);
        Push({"4", "0.60", "LFO", "sine", "0.60"});
        reader->SetElementParameter(PatchElementKind::Group, PatchParameterCode::IntMod, MakeList({{"x", "1"}}));
        reader->EndGroupElement();
        ASSERT_EQ(Depth(), 0) << i;
    }
    EXPECT_EQ(instrument.groupCount, Instrument::kMaxGroups);
    for (int i = 0; i <= Instrument::kMaxZones; ++i) {
        Push({"0", "0", "0.80"});
        reader->BeginZoneElement();
        Push({"6", "0.60"});
        reader->SetElementParameter(PatchElementKind::Zone, PatchParameterCode::Loop, MakeList({{"start", "5"}}));
        reader->EndZoneElement();
        ASSERT_EQ(Depth(), 0) << i;
    }
    EXPECT_EQ(instrument.zoneCount, Instrument::kMaxZones);
    // The program-level elements after them still find their strings.
    Push({"63", "0.60"});
    reader->SetElementParameter(PatchElementKind::Program, PatchParameterCode::VoiceGroup,
                                MakeList({{"name", "last"}, {"mode", "kill_any"}}));
    EXPECT_STREQ(instrument.voiceGroups[63].name.GetText(), "last");
    EXPECT_EQ(instrument.voiceGroups[63].mode, 0);
    EXPECT_EQ(Depth(), 0);
}

TEST_F(ElementDispatchTest, VoiceGroupReaderGetsTheElementVersion)
{
    Push({"3", "P", "0.80"});
    reader->BeginProgramElement();
    Instrument& instrument = *reader->currentInstrument;
    Push({"5", "0.50"});
    reader->SetElementParameter(PatchElementKind::Program, PatchParameterCode::VoiceGroup, MakeList({{"mode", "kill_any"}}));
    Push({"6", "0.60"});
    reader->SetElementParameter(PatchElementKind::Program, PatchParameterCode::VoiceGroup, MakeList({{"mode", "kill_any"}}));
    EXPECT_EQ(instrument.voiceGroups[5].mode, 1);
    EXPECT_EQ(instrument.voiceGroups[6].mode, 0);
}

TEST_F(ElementDispatchTest, ProgramWithoutGroupsGetsTheDefaultGroup)
{
    Push({"3", "P", "0.80"});
    reader->BeginProgramElement();
    Instrument& instrument = *reader->currentInstrument;
    Push({"0", "7", "0.80"});
    reader->BeginZoneElement();
    reader->EndZoneElement();
    Push({"1", "2", "0.80"});
    reader->BeginZoneElement();
    reader->EndZoneElement();
    reader->FinishLoadedInstrument();
    ASSERT_EQ(instrument.groupCount, 1);
    EXPECT_STREQ(instrument.groups[0]->name.GetText(), "default group");
    for (int i = 0; i < instrument.zoneCount; ++i)
        EXPECT_EQ(instrument.zones[i]->group, instrument.groups[0]);
    EXPECT_EQ(instrument.zoneCount, 2);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "ERROR: the loaded instrument contains no groups!\ncreating default group");
    EXPECT_EQ(instrument.playable.load(), 1);
    EXPECT_EQ(reader->currentSlot, -1);
}

// Streaming groups that cannot stream fall back to sampler mode and say why in their name, once.
TEST_F(ElementDispatchTest, StreamingGroupsThatCannotStream)
{
    SampleData soundFontSample;
    ContentPath bank;
    bank.ParseNative(HeapString("C:\\Banks\\piano.sf2"), kWindowsSyntax);
    ASSERT_TRUE(soundFontSample.location.MakeSoundFontLocation(bank, "C4", "", ""));
    SampleData fileSample;
    fileSample.location.ParseNative(HeapString("C:\\Samples\\a.wav"), kWindowsSyntax);

    struct Case
    {
        const char* what;
        SampleData* sample;
        int8_t loopMode;
        int32_t crossfade;
        int16_t modTarget;
        const char* reason; // null: stays streaming
    };
    const Case cases[] = {
        {"sample in a SoundFont bank", &soundFontSample, 0, 0, 0, kNoQbsNonFileSamples},
        {"loop until release with a crossfade", &fileSample, 4, 100, 0, kNoQbsLoopCrossfades},
        {"loop until release without a crossfade", &fileSample, 4, 0, 0, nullptr},
        {"loop start modulated", &fileSample, 0, 0, 9, kNoQbsLoopModulation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int load = 0; load < 2; ++load) {
            Group& group = OpenGroup();
            if (load == 1 && c.reason != nullptr)
                group.name = (std::string("g") + c.reason).c_str();
            group.grain.type = PlaybackMode::kStreaming;
            reader->EndGroupElement();
            // The assignment is made after the group end, as an edit would, so the finishing
            // check alone decides.
            group.modulators[0].kind = c.modTarget != 0 ? ModKind::kLfo : ModKind::kNone;
            group.modulators[0].targets[0].target = c.modTarget;
            group.modulators[0].targetCount = c.modTarget != 0 ? 1 : 0;
            Instrument& instrument = *reader->currentInstrument;
            Zone* zone = instrument.AddZone(0);
            zone->sample = c.sample;
            zone->loops[1].mode = c.loopMode;
            zone->loops[1].crossfade = c.crossfade;
            reader->FinishLoadedInstrument();
            EXPECT_EQ(group.grain.type, c.reason != nullptr ? PlaybackMode::kSampler : PlaybackMode::kStreaming);
            EXPECT_EQ(std::string(group.name.GetText()), c.reason != nullptr ? std::string("g") + c.reason : "g");
            zone->sample = nullptr; // not the pool's
        }
    }
}

TEST_F(ElementDispatchTest, CancelledProgramIsRemovedAtItsEnd)
{
    OpenGroup();
    reader->aborted = true;
    reader->context.aborted = true;
    reader->EndGroupElement();
    reader->FinishLoadedInstrument();
    EXPECT_EQ(engine->multi.GetInstrument(3), nullptr);
}

} // namespace
