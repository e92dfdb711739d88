#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "params/AutomationObjects.h"
#include "params/ParamCatalogue.h"
#include "settings/Preferences.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};
constexpr int32_t kMidi = AutObj::kTypeMidiController;
constexpr int32_t kHost = AutObj::kTypeHostAutomation;

// Lists, classes and refusals need no engine.
TEST(AutomationListRules, AddFindRemoveAndRefusals)
{
    AutomationList list;
    AutObj* first = list.Add(nullptr, 116, kMidi, 0, -1, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->modIdx, 0);
    EXPECT_EQ(first->midiCC, 0);
    EXPECT_EQ(first->delayMS, 0.0f);
    EXPECT_EQ(first->fedValue, 0.0f);
    EXPECT_EQ(first->takeoverDir, 0);
    EXPECT_EQ(first->Curve().paramId, 116);
    AutObj* second = list.Add(nullptr, 116, kMidi, 0, -1, 0);
    EXPECT_EQ(list.Find(116, kMidi, 0), second);
    EXPECT_EQ(list.Count(), 1);
    ASSERT_NE(list.Add(nullptr, 116, kHost, 0, -1, 0), nullptr);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.hasHostAutomation, 1);

    struct Refusal
    {
        int32_t id;
        int32_t group;
        int32_t module;
    };
    const Refusal refusals[] = {
        {0, 0, 0},    {1, -1, 0},   {28, 0, 0},  {57, -1, 0},  {159, 0, 0}, {1000, 0, 0}, // no class
        {30, -1, 0},  {112, -1, 0}, {123, -1, 0}, {158, -1, 0}, // group-only at instrument level
        {123, 0, 16}, {152, 0, 16}, {158, 0, 32},               // past the slots or entries
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(testing::Message() << "id " << r.id << " group " << r.group << " module " << r.module);
        EXPECT_EQ(list.Add(nullptr, r.id, kMidi, 0, r.group, r.module), nullptr);
        EXPECT_EQ(list.Count(), 2);
    }
    EXPECT_NE(list.Add(nullptr, 158, kMidi, 0, 0, 31), nullptr);

    // Remove of the highest entry lowers the count past the holes below it.
    AutomationList holes;
    for (int32_t m = 0; m < 4; ++m)
        ASSERT_NE(holes.Add(nullptr, 123, kMidi, 0, 0, m), nullptr);
    holes.Remove(123, kMidi, 1);
    holes.Remove(123, kMidi, 2);
    EXPECT_EQ(holes.Count(), 4);
    holes.Remove(123, kMidi, 3);
    EXPECT_EQ(holes.Count(), 1);
    // The first hole is reused.
    ASSERT_NE(holes.Add(nullptr, 124, kMidi, 0, 0, 0), nullptr);
    EXPECT_EQ(holes.objects[1]->paramId, 124);
}

TEST(AutomationListRules, FullListRefusesButStillReplacesAndTakesAfterARemove)
{
    AutomationList list;
    for (int32_t m = 0; m < AutomationList::kCapacity - 1; ++m)
        ASSERT_NE(list.Add(nullptr, 116, kMidi, 0, -1, m), nullptr) << m;
    EXPECT_EQ(list.Add(nullptr, 117, kMidi, 0, -1, 0), nullptr);
    EXPECT_EQ(list.Count(), AutomationList::kCapacity - 1);
    EXPECT_NE(list.Add(nullptr, 116, kMidi, 0, -1, 100), nullptr);
    list.Remove(116, kMidi, 7);
    EXPECT_NE(list.Add(nullptr, 117, kMidi, 0, -1, 0), nullptr);
    EXPECT_EQ(list.Count(), AutomationList::kCapacity - 1);
}

// The smoothing of one list without an engine: the amp class finds no target and applies
// nothing, so only the curve moves.
TEST(AutomationListRules, SmoothingSteps)
{
    AutomationList list;
    AutObj* object = list.Add(nullptr, 116, kMidi, 0, -1, 0);
    ASSERT_NE(object, nullptr);
    object->Curve().normalized = 0.0f;
    list.OnSourceValue(0, kMidi, 1.0f, false);
    int steps = 1;
    while (list.moving != 0 && steps < 1000) {
        list.Tick();
        ++steps;
    }
    // The first step in OnSourceValue, then 191 ticks; the last one still applies.
    EXPECT_EQ(steps, 192);
    EXPECT_FALSE(object->Curve().moving);
    EXPECT_NEAR(object->Curve().normalized, 0.9923f, 1e-4f);
    EXPECT_LT(object->Curve().normalized, 1.0f);
    EXPECT_EQ(object->applied, 1);

    // Delay 0: the target in one step.
    object->SetDelayMs(0.0f);
    list.OnSourceValue(0, kMidi, 0.25f, false);
    EXPECT_EQ(object->Curve().normalized, 0.25f);
    EXPECT_FALSE(object->Curve().moving);

    // A host object keeps moving until within 1/32768.
    AutObj* host = list.Add(nullptr, 117, kHost, 0, -1, 0);
    host->smoothing = 0.5f;
    host->Curve().normalized = 0.0f;
    list.OnSourceValue(0, kHost, 1.0f, false);
    int hostSteps = 1;
    while (host->Curve().moving) {
        list.Tick();
        ++hostSteps;
    }
    EXPECT_EQ(hostSteps, 15); // 2^-15 is the first distance at most 1/32768
    // Nothing moves: a tick changes nothing.
    list.Tick();
    EXPECT_EQ(list.moving, 0);
}

TEST(AutomationListRules, SoftTakeoverAndLevels)
{
    AutomationList list;
    AutObj* object = list.Add(nullptr, 116, kMidi, 0, -1, 0);
    object->SetDelayMs(0.0f);
    object->softTakeOver = 1;
    object->fedValue = 0.5f;
    object->takeoverDir = 1;
    object->Curve().normalized = 0.5f;
    for (const float ignored : {0.6f, 0.55f, 0.5f, 0.4995f}) {
        list.OnSourceValue(0, kMidi, ignored, false);
        EXPECT_EQ(object->Curve().normalized, 0.5f) << ignored;
        EXPECT_EQ(object->takeoverDir, 1);
    }
    list.OnSourceValue(0, kMidi, 0.49f, false);
    EXPECT_EQ(object->Curve().normalized, 0.49f);
    EXPECT_EQ(object->takeoverDir, 0);
    list.OnSourceValue(0, kMidi, 0.9f, false);
    EXPECT_EQ(object->Curve().normalized, 0.9f);

    object->fedValue = 0.995f;
    object->takeoverDir = 2;
    list.OnSourceValue(0, kMidi, 0.99f, false);
    EXPECT_EQ(object->Curve().normalized, 0.99f);
    EXPECT_EQ(object->takeoverDir, 0);

    // An instrument-level object takes no value from a group call, nor a disabled one any.
    list.OnSourceValue(0, kMidi, 0.1f, true);
    EXPECT_EQ(object->Curve().normalized, 0.99f);
    object->enabled = 0;
    list.OnSourceValue(0, kMidi, 0.1f, false);
    EXPECT_EQ(object->Curve().normalized, 0.99f);
    EXPECT_EQ(list.FindBySource(0, kMidi), object);

    AutomationList group;
    AutObj* inGroup = group.Add(nullptr, 116, kMidi, 0, 0, 0);
    inGroup->SetDelayMs(0.0f);
    group.OnSourceValue(0, kMidi, 0.3f, false);
    EXPECT_NE(inGroup->Curve().normalized, 0.3f);
    group.OnSourceValue(0, kMidi, 0.3f, true);
    EXPECT_EQ(inGroup->Curve().normalized, 0.3f);
}

TEST(AutomationListRules, GrainModeEnables)
{
    AutomationList list;
    for (int32_t id = 30; id <= 36; ++id)
        ASSERT_NE(list.Add(nullptr, id, kMidi, 0, 0, 0), nullptr);
    list.Find(36, kMidi, 0)->enabled = 0;
    list.SetGrainModeEnables(4);
    const uint8_t expected[] = {0, 0, 1, 0, 1, 1, 0};
    for (int32_t id = 30; id <= 36; ++id)
        EXPECT_EQ(list.Find(id, kMidi, 0)->enabled, expected[id - 30]) << id;
}

// An engine with one instrument of two groups in slot 0, one voice playing.
class AutomationEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = bench.Build(0, {kLoopingDc});
        ASSERT_NE(instrument, nullptr);
        ASSERT_NE(instrument->AddGroup(-1, 44100.0f, 120.0f), nullptr);
        bench.engine->Init();
        bench.engine->midiOutPortCount = 1;
        ASSERT_GE(bench.Play(60), 0);
        bench.Render();
    }

    Group& GroupAt(int32_t g) { return *instrument->groups[g]; }

    // Applies normalized n through a zero-delay controller assignment, inside the audio scope.
    AutObj* Move(AutomationList& list, int32_t id, int32_t group, int32_t module, float n)
    {
        AutObj* object = list.Add(bench.engine.get(), id, kMidi, 0, group, module);
        if (object == nullptr)
            return nullptr;
        object->SetDelayMs(0.0f);
        object->midiCC = 20;
        AudioScope scope(bench.engine->renderGate);
        list.OnSourceValue(20, kMidi, n, group >= 0);
        return object;
    }

    const MidiMessage& Sent(int k) const { return bench.host.sent[k]; }

    EngineTestBench bench;
    Instrument* instrument = nullptr;
};

TEST_F(AutomationEngine, FeedbackGoesOutAsAValidControlChangeOrToTheHost)
{
    AutObj* object = instrument->automation.Add(bench.engine.get(), 116, kMidi, 0, -1, 0);
    object->midiCC = 11;
    struct Case
    {
        int8_t instrumentChannel;
        int8_t groupChannel;
        int32_t group;
        float value;
        uint8_t status;
        uint8_t data;
    };
    const Case cases[] = {
        {3, 0, -1, 0.5f, 0xB2, 63},    {-1, 5, -1, 0.5f, 0xB0, 63}, {-1, 5, 0, 0.5f, 0xB4, 63},
        {20, 0, -1, 1.5f, 0xB3, 127},  {1, 0, -1, 1.0f, 0xB0, 127}, {1, 0, -1, 0.999f, 0xB0, 126},
        {1, 0, -1, -0.5f, 0xB0, 0},    {1, 0, -1, std::numeric_limits<float>::quiet_NaN(), 0xB0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.instrumentChannel) << " " << c.value);
        instrument->midiChannel = c.instrumentChannel;
        GroupAt(0).midiChannel = c.groupChannel;
        object->groupIdx = c.group;
        const int before = bench.host.sentCount;
        object->SendFeedback(c.value);
        ASSERT_EQ(bench.host.sentCount, before + 1);
        EXPECT_EQ(Sent(before).bytes[0], c.status);
        EXPECT_EQ(Sent(before).bytes[1], 11);
        EXPECT_EQ(Sent(before).bytes[2], c.data);
    }

    const int before = bench.host.sentCount;
    object->midiCC = 200;
    object->SendFeedback(0.5f);
    EXPECT_EQ(bench.host.sentCount, before);

    AutObj* host = instrument->automation.Add(bench.engine.get(), 117, kHost, 0, -1, 0);
    host->midiCC = 9;
    host->SendFeedback(0.5f);
    EXPECT_EQ(bench.host.lastAutomatedIndex, 9);
    EXPECT_EQ(std::bit_cast<float>(bench.host.lastAutomatedValue), 0.5f);
    EXPECT_EQ(host->fedValue, 0.5f);
    EXPECT_EQ(host->takeoverDir, host->Curve().normalized < 0.5f ? 2 : (host->Curve().normalized > 0.5f ? 1 : 0));
}

TEST_F(AutomationEngine, FeedbackParameterReachesItsAssignments)
{
    instrument->midiChannel = 1;
    AutObj* object = instrument->automation.Add(bench.engine.get(), 116, kMidi, 0, -1, 0);
    object->midiCC = 7;
    instrument->changed = 0;
    int before = bench.host.sentCount;
    bench.engine->SetParameter(0, ParamId::kAutomationFeedback, ParamValue::Float(0.5f), -1, -1, 116);
    ASSERT_EQ(bench.host.sentCount, before + 1);
    EXPECT_EQ(Sent(before).bytes[1], 7);
    EXPECT_EQ(Sent(before).bytes[2], 63);
    EXPECT_NE(instrument->changed, 0);

    instrument->changed = 0;
    before = bench.host.sentCount;
    bench.engine->SetParameter(0, ParamId::kAutomationFeedback, ParamValue::Float(0.5f), -1, -1, 117);
    EXPECT_EQ(bench.host.sentCount, before);
    EXPECT_NE(instrument->changed, 0);
}

// One row per class: the field the value lands in, at the group and (where the class acts
// there) at the instrument level.
TEST_F(AutomationEngine, EveryClassWritesItsFieldAtItsLevel)
{
    Group& g = GroupAt(0);
    Instrument& i = *instrument;
    g.modulators[2].targetCount = 2;
    g.routings[3].targetCount = 3;
    using Field = std::function<float*(bool group)>;
    struct Row
    {
        int32_t id;
        int32_t module;
        bool instrumentLevel;
        Field field;
    };
    const Row rows[] = {
        {2, 0, true, [&](bool gr) { return gr ? &g.filter.cutoff : &i.fxFilter.filter.cutoff; }},
        {32, 0, false, [&](bool) { return &g.grain.speed; }},
        {40, 0, true, [&](bool gr) { return gr ? &g.distortion.drive : &i.distortion.drive; }},
        {45, 0, true, [&](bool gr) { return gr ? &g.lofi.bits : &i.lofi.bits; }},
        {52, 0, true, [&](bool gr) { return gr ? &g.stereo.spread : &i.stereo.spread; }},
        {56, 0, true, [&](bool gr) { return gr ? &g.inverter.outLevel : &i.inverter.outLevel; }},
        {59, 0, true, [&](bool gr) { return gr ? &g.shaper.shape : &i.shaper.shape; }},
        {66, 0, true, [&](bool gr) { return gr ? &g.compressor.ratio : &i.compressor.ratio; }},
        {72, 0, true, [&](bool) { return &i.chorus.depth; }},
        {81, 0, true, [&](bool) { return &i.flanger.feedback; }},
        {87, 0, true, [&](bool) { return &i.phaser.speed; }},
        {98, 0, true, [&](bool) { return &i.reverb.returnLevel; }},
        {101, 0, true, [&](bool) { return &i.delay.time; }},
        {112, 0, false, [&](bool) { return &g.sendLevels.reverb; }},
        {116, 0, true, [&](bool gr) { return gr ? &g.volume : &i.masterVolume; }},
        {123, 2, false, [&](bool) { return &g.modulators[2].Envelope.attack; }},
        {131, 2, false, [&](bool) { return &g.modulators[2].Envelope.breakLevel; }},
        {135, 2, false, [&](bool) { return &g.modulators[2].Glide.coef; }},
        {140, 2, false, [&](bool) { return &g.modulators[2].LFO.levelRectangle; }},
        {148, 2, false, [&](bool) { return &g.modulators[2].EnvFollow.gain; }},
        {152, 2, false, [&](bool) { return &g.modulators[2].targets[1].intensity; }},
        {158, 3, false, [&](bool) { return &g.routings[3].targets[2].intensity; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "id " << row.id);
        const bool groupOnly = AutClassNeedsGroup(AutClassOf(row.id));
        const bool sendClass = row.id >= 72 && row.id <= 105;
        for (const bool atGroup : {true, false}) {
            if (atGroup && sendClass)
                continue;
            if (!atGroup && groupOnly)
                continue;
            AutomationList& list = atGroup ? g.automation : i.automation;
            float* field = row.field(atGroup);
            float* other = row.instrumentLevel && !sendClass ? row.field(!atGroup) : nullptr;
            const float otherBefore = other != nullptr ? *other : 0.0f;
            for (const float n : {0.2f, 0.8f}) {
                AutObj* object = Move(list, row.id, atGroup ? 0 : -1, row.module, n);
                ASSERT_NE(object, nullptr);
                EXPECT_EQ(*field, object->value);
                EXPECT_EQ(object->value, object->Curve().GetValue());
            }
            // A smoothed move: the step on which the smoothing stops is applied too.
            {
                AutObj* object = list.Find(row.id, kMidi, row.module);
                ASSERT_NE(object, nullptr);
                object->SetDelayMs(20.0f);
                AudioScope scope(bench.engine->renderGate);
                list.OnSourceValue(20, kMidi, 0.5f, atGroup);
                int ticks = 0;
                while (list.moving != 0 && ++ticks < 10000)
                    list.Tick();
                EXPECT_FALSE(object->Curve().moving);
                EXPECT_NE(object->Curve().normalized, 0.5f);
                EXPECT_EQ(*field, object->Curve().GetValue());
            }
            if (other != nullptr) {
                EXPECT_EQ(*other, otherBefore);
            }
        }
    }
    // Every target of the intensity rows, not only the one checked.
    EXPECT_EQ(g.modulators[2].targets[0].intensity, g.modulators[2].targets[1].intensity);
    EXPECT_EQ(g.routings[3].targets[0].intensity, g.routings[3].targets[2].intensity);
}

TEST_F(AutomationEngine, AmpAndSendLevelsReachThePlayingVoice)
{
    Voice& voice = bench.ActiveVoice(0);
    const int32_t group = voice.groupIndex.load();
    ASSERT_GE(group, 0);
    const float before = voice.gainLeft;
    AutObj* object = Move(GroupAt(group).automation, 116, group, 0, 0.0f);
    ASSERT_NE(object, nullptr);
    bench.Render();
    EXPECT_LT(voice.gainLeft, before);

    Move(GroupAt(group).automation, 110, group, 0, 0.25f);
    EXPECT_EQ(voice.sendLevels[2], GroupAt(group).sendLevels.flanger);
}

// Fault: objects of later groups keep pointing at their own group after a removal, and an
// object whose group is gone applies nothing.
TEST_F(AutomationEngine, RemovedGroupMovesLaterObjectsAndStrandsNone)
{
    Group& second = GroupAt(1);
    AutObj* object = second.automation.Add(bench.engine.get(), 116, kMidi, 0, 1, 0);
    object->SetDelayMs(0.0f);
    object->midiCC = 30;
    AutObj* stranded = GroupAt(0).automation.Add(bench.engine.get(), 116, kMidi, 0, 1, 0);
    ASSERT_NE(stranded, nullptr);
    stranded->groupIdx = 5; // no such group
    stranded->SetDelayMs(0.0f);
    stranded->midiCC = 30;
    {
        AudioScope scope(bench.engine->renderGate);
        GroupAt(0).automation.OnSourceValue(30, kMidi, 0.7f, true); // no crash, nothing written
    }
    ASSERT_TRUE(instrument->RemoveGroup(0));
    EXPECT_EQ(object->groupIdx, 0);
    instrument->playable.store(1);
    {
        AudioScope scope(bench.engine->renderGate);
        instrument->OnControllerAutomation(30, 0.1f);
    }
    EXPECT_EQ(GroupAt(0).volume, object->value);
}

// The audio-thread paths allocate nothing, for every class, also with holders that an earlier
// failure left empty.
TEST_F(AutomationEngine, ApplyAllocatesNothing)
{
    Group& g = GroupAt(0);
    g.filter.type = 3;
    g.lofi.executionOrder = 1;
    g.modulators[0].kind = ModKind::kEnvelope;
    g.BuildAllModulators();
    g.BuildInsertEffects();
    instrument->chorus.present = 1;
    bench.engine->UpdateInstrumentSends(0, false);
    for (int32_t id = 2; id <= 158; ++id) {
        const AutClass c = AutClassOf(id);
        if (c == AutClass::kNone)
            continue;
        const bool groupOnly = AutClassNeedsGroup(c);
        for (const int32_t group : {0, -1}) {
            if (group < 0 && groupOnly)
                continue;
            AutomationList& list = group >= 0 ? g.automation : instrument->automation;
            AutObj* object = list.Add(bench.engine.get(), id, kMidi, 0, group, 0);
            ASSERT_NE(object, nullptr) << id;
            object->midiCC = 40;
            object->SetDelayMs(5.0f);
        }
    }
    g.filterSlot.Release(); // a failed re-creation left it empty
    instrument->playable.store(1);
    int64_t allocations = 0;
    {
        AudioScope scope(bench.engine->renderGate);
        AllocationAuditScope audit;
        instrument->OnControllerAutomation(40, 0.9f);
        instrument->TickAutomation();
        instrument->TickAutomation();
        allocations = audit.Stop();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(g.filterSlot.GetObject(), nullptr);
    for (AutomationList* list : {&g.automation, &instrument->automation})
        for (int32_t k = 0; k < list->count; ++k)
            EXPECT_EQ(list->objects[k]->applied, 1) << list->objects[k]->paramId;
}

} // namespace
} // namespace notara::test

namespace notara::test {
namespace {

// From a saved patch to the sound: controller 74 moves a group's low-pass cutoff, controller 1
// the bits of the instrument's lo-fi insert; the standard controllers move the master volume
// and never reach the saved patch.
TEST(AutomationEndToEnd, ControllersFromAPatchChangeTheSound)
{
    std::string chunk;
    {
        EngineTestBench source;
        Instrument* instrument = source.Build(0, {kLoopingDc});
        ASSERT_NE(instrument, nullptr);
        Group& group = *instrument->groups[0];
        group.filter.type = 3; // lp2pole
        instrument->lofi.executionOrder = 1;
        instrument->lofi.bits = 0.0f; // off
        AutObj* cutoff = group.automation.Add(source.engine.get(), 2, kMidi, 0, 0, 0);
        cutoff->midiCC = 74;
        cutoff->SetDelayMs(0.0f);
        AutObj* bits = instrument->automation.Add(source.engine.get(), 45, kMidi, 0, -1, 0);
        bits->midiCC = 1;
        bits->SetDelayMs(20.0f);
        uint8_t* bytes = nullptr;
        const int32_t size = source.engine->SaveStateChunk(-1, &bytes);
        ASSERT_GT(size, 36);
        chunk.assign(reinterpret_cast<const char*>(bytes), size_t(size));
    }

    EngineTestBench bench;
    useStdCCs = true;
    bench.engine->LoadStateChunk(chunk.data(), int32_t(chunk.size()));
    useStdCCs = false;
    bench.engine->Init();
    Instrument* instrument = bench.engine->multi.GetInstrument(0);
    ASSERT_NE(instrument, nullptr);
    ASSERT_NE(instrument->automation.FindBySource(7, kMidi), nullptr);
    ASSERT_NE(instrument->automation.FindBySource(1, kMidi), nullptr);
    ASSERT_NE(instrument->groups[0]->automation.FindBySource(74, kMidi), nullptr);

    ASSERT_GE(bench.Play(60), 0);
    bench.Render();
    const std::vector<float> before = bench.channels[0];
    const float cutoffBefore = instrument->groups[0]->filter.cutoff;
    const float volumeBefore = instrument->masterVolume;

    for (const auto& [controller, value] : {std::pair{74, 20}, std::pair{1, 10}, std::pair{7, 30}})
        bench.engine->HandleMidiEvent(0xB0, uint8_t(controller), uint8_t(value), 0, 1);
    bench.engine->HandleMidiEvent(0, 0, 0, 0, 1);
    for (int b = 0; b < 40; ++b)
        bench.Render();
    EXPECT_NE(instrument->groups[0]->filter.cutoff, cutoffBefore);
    EXPECT_GT(instrument->lofi.bits, 1.0f);
    EXPECT_LT(instrument->lofi.bits, 15.0f);
    EXPECT_NE(instrument->masterVolume, volumeBefore);
    EXPECT_NE(bench.channels[0], before);
    // A few bits leave few distinct levels in a block of a looping DC through a filter.
    std::vector<float> levels(bench.channels[0].begin(), bench.channels[0].end());
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    EXPECT_LE(levels.size(), 64u);

    // Saved: the patch's own assignments, never the standard controllers.
    uint8_t* bytes = nullptr;
    const int32_t size = bench.engine->SaveStateChunk(0, &bytes);
    ASSERT_GT(size, 36);
    std::vector<uint8_t> text(1 << 22);
    uLongf length = uLongf(text.size());
    ASSERT_EQ(uncompress(text.data(), &length, bytes + 36, uLong(size - 36)), Z_OK);
    const std::string xml(reinterpret_cast<const char*>(text.data()), size_t(length));
    EXPECT_NE(xml.find("<V name=\"targetTag\" value=\"bits\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<V name=\"targetTag\" value=\"cutoff\"/>"), std::string::npos);
    EXPECT_EQ(xml.find("<V name=\"targetTag\" value=\"volume\"/>"), std::string::npos);
    EXPECT_EQ(xml.find("<V name=\"targetTag\" value=\"pan\"/>"), std::string::npos);
}

} // namespace
} // namespace notara::test

namespace notara::test {
namespace {

// Host values reach the host assignments of the slot asked for (or of every slot), from the
// audio side.
TEST(AutomationHostValues, ReachTheSlotsAskedFor)
{
    EngineTestBench bench;
    Instrument* first = bench.Build(0, {kLoopingDc});
    Instrument* second = bench.Build(1, {kLoopingDc});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    bench.engine->Init();
    AutObj* objects[2] = {};
    for (int32_t slot : {0, 1}) {
        Instrument* instrument = slot == 0 ? first : second;
        objects[slot] = instrument->automation.Add(bench.engine.get(), 117, kHost, slot, -1, 0);
        objects[slot]->midiCC = 3;
        objects[slot]->SetDelayMs(0.0f);
        instrument->playable.store(1);
    }
    {
        AudioScope scope(bench.engine->renderGate);
        bench.engine->SetAutomationValue(3, 0.25f, 1);
    }
    EXPECT_EQ(second->masterPan, objects[1]->value);
    EXPECT_EQ(objects[1]->Curve().normalized, 0.25f);
    EXPECT_NE(objects[0]->Curve().normalized, 0.25f);
    {
        AudioScope scope(bench.engine->renderGate);
        bench.engine->SetAutomationValue(3, 0.75f, -1);
    }
    EXPECT_EQ(objects[0]->Curve().normalized, 0.75f);
    EXPECT_EQ(objects[1]->Curve().normalized, 0.75f);
    EXPECT_EQ(bench.engine->FindAutomationTarget(3, 0), nullptr); // no host parameters published
}

} // namespace
} // namespace notara::test
