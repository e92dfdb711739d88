#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "filters/effects/Effects.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "settings/Preferences.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/EnvelopeTargets.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingSine{InMemorySamples::kSine, 0, 127, 1, 127, true};

// Renders `blocks` blocks of a held note and answers the left channel of the last one.
std::vector<float> LastBlock(EngineTestBench& bench, int blocks)
{
    bench.engine->Init();
    EXPECT_GE(bench.Play(69), 0);
    for (int b = 0; b < blocks; ++b)
        bench.Render();
    return bench.channels[0];
}

// One-bit reduction on the group leaves each voice three levels (times the steady voice gain).
TEST(EngineEffects, GroupLoFiQuantizesItsVoices)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    Group& group = *instrument->groups[0];
    group.lofi.executionOrder = 1;
    group.lofi.bits = 1.0f;
    ASSERT_TRUE(group.BuildInsertEffects());
    const std::vector<float> out = LastBlock(bench, 40);
    std::set<float> levels(out.begin(), out.end());
    EXPECT_LE(levels.size(), 3u);
    EXPECT_GE(levels.size(), 2u);
    ASSERT_NE(bench.ActiveVoice(0).moduleCopies[3], nullptr); // the lo-fi place
    EXPECT_NE(bench.ActiveVoice(0).moduleCopies[3], group.insertSlots[2].GetObject());
}

// Note-time modulation writes the group's distortion template: a voice started after the
// pass takes the new drive, a sounding voice keeps its own.
TEST(EngineEffects, VelocityOnDriveReachesLaterVoicesOnly)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    Group& group = *instrument->groups[0];
    group.distortion.executionOrder = 1;
    group.distortion.drive = 0.0f;
    ASSERT_TRUE(group.BuildInsertEffects());
    RoutingTable& entry = group.routingTable[0];
    entry.source = RoutingSource::kVelocity;
    entry.destination = 32;
    entry.intensity = 1.0f;
    bench.engine->Init();
    ASSERT_GE(bench.Play(60, 127), 0);
    bench.Render();
    auto* first = static_cast<DistortionEffect*>(bench.ActiveVoice(0).moduleCopies[7]);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->drive, 1.0f);
    ASSERT_GE(bench.Play(64, 64), 0);
    bench.Render();
    const float expected = 64.0f / 127.0f;
    EXPECT_FLOAT_EQ(group.insertSlots[6].Get<DistortionEffect>()->drive, expected);
    int later = 0;
    for (int position = 0; position < 2; ++position) {
        const auto* copy = static_cast<const DistortionEffect*>(bench.ActiveVoice(position).moduleCopies[7]);
        ASSERT_NE(copy, nullptr);
        later += copy->drive == expected ? 1 : 0;
        EXPECT_TRUE(copy->drive == expected || copy->drive == 1.0f) << copy->drive;
    }
    EXPECT_EQ(later, 1);
    EXPECT_EQ(group.distortion.drive, 0.0f);
}

// The instrument chain runs in execution order: swapping lo-fi and shaper changes the output.
TEST(EngineEffects, InstrumentChainRunsInOrder)
{
    std::vector<float> outputs[2];
    for (int swap = 0; swap < 2; ++swap) {
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingSine});
        instrument->lofi.executionOrder = swap == 0 ? 1 : 2;
        instrument->lofi.bits = 2.0f;
        instrument->shaper.executionOrder = swap == 0 ? 2 : 1;
        instrument->shaper.shape = 0.5f;
        bench.engine->UpdateInstrumentInserts(0);
        ASSERT_TRUE(instrument->insertSlots[2].IsAllocated());
        outputs[swap] = LastBlock(bench, 20);
        for (float v : outputs[swap])
            ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_NE(outputs[0], outputs[1]);
}

// Rendering with every send and insert active and the voice inserts modulated on all six
// destinations allocates nothing.
TEST(EngineEffects, SendsAndInsertsRenderWithoutAllocating)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    for (uint8_t* present : {&instrument->delay.present, &instrument->chorus.present,
                             &instrument->flanger.present, &instrument->phaser.present,
                             &instrument->reverb.present})
        *present = 1;
    int32_t order = 1;
    for (InsertSettingsHead* head : {static_cast<InsertSettingsHead*>(&instrument->compressor),
                                     static_cast<InsertSettingsHead*>(&instrument->inverter),
                                     static_cast<InsertSettingsHead*>(&instrument->lofi),
                                     static_cast<InsertSettingsHead*>(&instrument->shaper),
                                     static_cast<InsertSettingsHead*>(&instrument->stereo),
                                     static_cast<InsertSettingsHead*>(&instrument->fxFilter),
                                     static_cast<InsertSettingsHead*>(&instrument->distortion)})
        head->executionOrder = order++;
    instrument->fxFilter.filter.type = 6;
    Group& group = *instrument->groups[0];
    group.lofi.executionOrder = 1;
    group.distortion.executionOrder = 2;
    group.shaper.executionOrder = 3;
    group.stereo.executionOrder = 4;
    AddEnvelope(group, {{int16_t(32), 1.0f}, {int16_t(33), 1.0f}, {int16_t(34), 1.0f},
                        {int16_t(35), 1.0f}, {int16_t(36), 1.0f}, {int16_t(37), 1.0f}});
    ASSERT_TRUE(group.BuildInsertEffects());
    ASSERT_EQ(bench.engine->UpdateInstrumentSends(0, false), 0);
    bench.engine->UpdateInstrumentInserts(0);
    for (int k = 0; k < Instrument::kInserts; ++k)
        ASSERT_TRUE(instrument->insertSlots[k].IsAllocated()) << k;
    bench.engine->Init();
    ASSERT_GE(bench.Play(69), 0);
    bench.Render();
    int64_t count = 0;
    {
        AllocationAuditScope audit;
        for (int b = 0; b < 8; ++b)
            bench.Render();
        count = AllocationAudit::Count();
    }
    EXPECT_EQ(count, 0);
    for (float v : bench.channels[0])
        ASSERT_TRUE(std::isfinite(v));
}

// On the audio side the updates apply records to the existing processors only: a missing one is
// reported, nothing is allocated and every holder keeps its object.
TEST(EngineEffects, UpdatesInsideAnAudioScopeCreateNothing)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    instrument->reverb.present = 1;
    instrument->lofi.executionOrder = 1;
    ASSERT_EQ(bench.engine->UpdateInstrumentSends(0, false), 0);
    bench.engine->UpdateInstrumentInserts(0);
    instrument->delay.present = 1; // no processor yet
    instrument->compressor.executionOrder = 2;
    instrument->lofi.bits = 3.0f;
    instrument->reverb.roomsize = 0.2f;
    void* before[Instrument::kInserts];
    for (int k = 0; k < Instrument::kInserts; ++k)
        before[k] = instrument->insertSlots[k].GetObject();
    int32_t failed = 0;
    int64_t count = 0;
    {
        AudioScope scope(bench.engine->renderGate);
        ASSERT_TRUE(scope.Entered());
        AllocationAuditScope audit;
        failed = bench.engine->UpdateInstrumentSends(0, false);
        bench.engine->UpdateInstrumentInserts(0);
        count = AllocationAudit::Count();
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(instrument->sendSlots[0].IsAllocated());
    for (int k = 0; k < Instrument::kInserts; ++k)
        EXPECT_EQ(instrument->insertSlots[k].GetObject(), before[k]) << k;
    EXPECT_EQ(instrument->insertSlots[2].Get<LoFiEffect>()->bits, 3.0f);
    EXPECT_FLOAT_EQ(instrument->sendSlots[4].Get<ReverbEffect>()->roomFeedback, 0.3f * 0.2f + 0.65f);
}

// A delay of 10 ms with feedback 0.5 (feedback 0 adds silence), no damping or cross-feed,
// returned at 1.
void UseShortDelay(Instrument& instrument)
{
    instrument.delay.present = 1;
    instrument.delay.time = 10.0f;
    instrument.delay.feedback = 0.5f;
    instrument.delay.damping = 0.0f;
    instrument.delay.panning = 0.0f;
    instrument.delay.returnLevel = 1.0f;
}

// Channel `channel` of the fourth block of a DC note, from `build`'s instrument (set up after the
// engine's start) with or without the short delay; answers the echo (with delay minus without).
template <class Build>
std::vector<float> Echo(Build&& build, uint8_t key, int channel)
{
    std::vector<float> runs[2];
    for (int delay = 0; delay < 2; ++delay) {
        EngineTestBench bench;
        bench.engine->Init();
        Instrument* instrument = bench.Build(0, {{InMemorySamples::kDc, 0, 63, 1, 127, false}});
        build(bench, *instrument);
        if (delay != 0)
            UseShortDelay(*instrument);
        EXPECT_EQ(bench.engine->UpdateInstrumentSends(0, false), 0);
        EXPECT_GE(bench.Play(key), 0);
        for (int b = 0; b < 4; ++b)
            bench.Render();
        runs[delay] = bench.channels[channel];
    }
    std::vector<float> echo(runs[0].size());
    for (size_t i = 0; i < echo.size(); ++i)
        echo[i] = runs[1][i] - runs[0][i];
    return echo;
}

float Peak(const std::vector<float>& values)
{
    float peak = 0.0f;
    for (float v : values)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// Two groups: levels that differ feed the delay per voice (mode 2) and each group's echo carries
// its own level; equal levels go through the buses at the common level (mode 1) and the echoes
// of both groups match.
TEST(EngineEffects, PerGroupDelayLevelsScaleEachGroupsEcho)
{
    for (const float second : {0.5f, 1.0f}) {
        SCOPED_TRACE(second);
        auto build = [second](EngineTestBench& bench, Instrument& instrument) {
            Group* group = instrument.AddGroup(-1, 44100.0f, 120.0f);
            Zone* zone = instrument.AddZone(1);
            zone->sample = bench.engine->voicePool.Acquire(InMemorySamples::Location(InMemorySamples::kDc), true, 0, 0,
                                                           nullptr, true);
            zone->lowKey = 64;
            zone->highKey = 127;
            zone->lowVelocity = 1;
            zone->highVelocity = 127;
            zone->rootKey = 60;
            zone->playable = 1;
            instrument.groups[0]->sendLevels.delay = 1.0f;
            group->sendLevels.delay = second;
        };
        const std::vector<float> first = Echo(build, 40, 0);
        const std::vector<float> other = Echo(build, 90, 0);
        ASSERT_GT(Peak(first), 1e-3f);
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_NEAR(other[i], second * first[i], 1e-5f + 1e-4f * std::fabs(first[i])) << i;
    }
    // The mode the levels chose.
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    instrument->AddGroup(-1, 44100.0f, 120.0f);
    UseShortDelay(*instrument);
    for (const float second : {0.5f, 1.0f}) {
        instrument->groups[1]->sendLevels.delay = second;
        ASSERT_EQ(bench.engine->UpdateInstrumentSends(0, false), 0);
        EXPECT_EQ(instrument->SendModeOf(0), second == 1.0f ? 1 : 2);
    }
}

// On a mono output both channels of the send read the one bus and return into the one channel:
// the echo there is twice the left echo of a stereo output.
TEST(EngineEffects, MonoOutputGetsTheSendTwice)
{
    const int32_t stereo = numOutStereo;
    const int32_t mono = numOutMono;
    // Two stereo outputs, then the mono one: channel 4.
    auto output = [](int8_t code) {
        return [code](EngineTestBench&, Instrument& instrument) {
            numOutStereo = 2;
            numOutMono = 1;
            instrument.output = code;
        };
    };
    const std::vector<float> left = Echo(output(0), 60, 0);
    const std::vector<float> single = Echo(output(64), 60, 4);
    numOutStereo = stereo;
    numOutMono = mono;
    ASSERT_GT(Peak(left), 1e-3f);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_NEAR(single[i], 2.0f * left[i], 1e-5f + 1e-4f * std::fabs(left[i])) << i;
}

// On the audio side the group's templates take their records in place: nothing is made or
// released (a record whose template is missing is skipped) and nothing is allocated, also for a
// holder that an allocation failure left empty.
TEST(EngineEffects, AudioSideBuildsOnlyApplyRecords)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    Group& group = *instrument->groups[0];
    group.lofi.executionOrder = 1;
    group.shaper.executionOrder = 2;
    group.distortion.executionOrder = 3;
    // The distortion template and the instrument's compressor cannot be made.
    bench.heap.failRequestSize = sizeof(DistortionEffect) + ModuleBlock().GetAlignment();
    EXPECT_FALSE(group.BuildInsertEffects());
    bench.heap.failRequestSize = sizeof(CompressorEffect) + ModuleBlock().GetAlignment();
    instrument->compressor.executionOrder = 1;
    bench.engine->UpdateInstrumentInserts(0);
    bench.heap.failRequestSize = 0;
    ASSERT_FALSE(group.insertSlots[GroupInsertSlot::kDistortion].IsAllocated());
    ASSERT_FALSE(instrument->insertSlots[0].IsAllocated());
    ASSERT_TRUE(group.insertSlots[GroupInsertSlot::kShaper].IsAllocated());

    group.lofi.bits = 4.0f;               // applied
    group.shaper.executionOrder = 0;      // would release
    group.stereo.executionOrder = 4;      // would make
    instrument->compressor.threshold = 0.5f;
    void* groupBefore[Group::kInsertSlots];
    for (int k = 0; k < Group::kInsertSlots; ++k)
        groupBefore[k] = group.insertSlots[k].GetObject();
    void* instrumentBefore[Instrument::kInserts];
    for (int k = 0; k < Instrument::kInserts; ++k)
        instrumentBefore[k] = instrument->insertSlots[k].GetObject();
    int64_t count = -1;
    {
        AudioScope scope(bench.engine->renderGate);
        ASSERT_TRUE(scope.Entered());
        AllocationAuditScope audit;
        EXPECT_TRUE(group.BuildInsertEffects());
        bench.engine->UpdateInstrumentInserts(0);
        bench.engine->UpdateInstrumentSends(0, false);
        count = AllocationAudit::Count();
    }
    EXPECT_EQ(count, 0);
    for (int k = 0; k < Group::kInsertSlots; ++k)
        EXPECT_EQ(group.insertSlots[k].GetObject(), groupBefore[k]) << k;
    for (int k = 0; k < Instrument::kInserts; ++k)
        EXPECT_EQ(instrument->insertSlots[k].GetObject(), instrumentBefore[k]) << k;
    EXPECT_EQ(group.insertSlots[GroupInsertSlot::kLoFi].Get<LoFiEffect>()->bits, 4.0f);

    // Back on the GUI side the build catches up.
    EXPECT_TRUE(group.BuildInsertEffects());
    EXPECT_FALSE(group.insertSlots[GroupInsertSlot::kShaper].IsAllocated());
    EXPECT_TRUE(group.insertSlots[GroupInsertSlot::kStereo].IsAllocated());
    EXPECT_TRUE(group.insertSlots[GroupInsertSlot::kDistortion].IsAllocated());
}

} // namespace
} // namespace notara::test
