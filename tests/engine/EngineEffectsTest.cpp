#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "filters/effects/Effects.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"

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

// A delay on the instrument adds its echo; rendering with every send and insert active and
// the voice inserts in place allocates nothing.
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

} // namespace
} // namespace notara::test
