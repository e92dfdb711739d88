// Tempo-synced two-decay and breakpoint envelopes, glides and step rates follow a tempo change:
// the engine's resync rebuilds the group's modulators in place, with no allocation.
#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "modulation/core/ArpeggModulator.h"
#include "modulation/core/DbdEnvelope.h"
#include "modulation/core/Ev8Envelope.h"
#include "modulation/core/GlideModulator.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

// The engine's resync at a new tempo; the allocations it made.
int64_t ResyncAt(EngineTestBench& bench, float tempo)
{
    bench.engine->tempo.store(tempo);
    AllocationAuditScope audit;
    bench.engine->ResyncTempoModulationNow();
    return audit.Stop();
}

TEST(TempoSyncedModulatorsTest, ResyncRewritesTimesInPlaceWithoutAllocating)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {ZoneSpec{.looping = true}});
    ASSERT_NE(instrument, nullptr);
    Group& group = *instrument->groups[0];
    for (int i : {0, 1}) {
        ModSlot& slot = group.modulators[i];
        slot.targetCount = 1;
        slot.targets[0].target = ModTarget::kPitch;
        slot.targets[0].intensity = 0.5f;
    }
    ModSlot& dbd = group.modulators[0];
    dbd.kind = ModKind::kEnvelope;
    dbd.Envelope.type = 2;
    dbd.Envelope.decay1 = 1.0f; // one beat
    dbd.Envelope.notevalue_decay1.enabled = 1;
    dbd.Envelope.notevalue_decay1.noteValue = 1.0f;
    ModSlot& glide = group.modulators[1];
    glide.kind = ModKind::kGlide;
    glide.Glide.type = 1;
    glide.Glide.coef = 2.0f; // two eighths
    glide.Glide.notevalue_coef.enabled = 1;
    glide.Glide.notevalue_coef.noteValue = 0.5f;
    group.tempo = 120.0f;
    group.BuildAllModulators();
    auto* envelope = group.moduleSlots[0].Get<DbdEnvelope>();
    auto* slide = group.moduleSlots[1].Get<GlideModulator>();
    ASSERT_NE(envelope, nullptr);
    ASSERT_NE(slide, nullptr);
    EXPECT_FLOAT_EQ(envelope->displayDecay1, 500.0f);
    EXPECT_FLOAT_EQ(slide->glideTime, 500.0f);
    const uint32_t lengthAt120 = envelope->stageLength[0];

    EXPECT_EQ(ResyncAt(bench, 60.0f), 0) << "allocations";
    EXPECT_EQ(group.moduleSlots[0].Get<DbdEnvelope>(), envelope);
    EXPECT_EQ(group.moduleSlots[1].Get<GlideModulator>(), slide);
    EXPECT_FLOAT_EQ(envelope->displayDecay1, 1000.0f);
    EXPECT_EQ(envelope->stageLength[0], 2 * lengthAt120);
    EXPECT_FLOAT_EQ(slide->glideTime, 1000.0f);
}

// Samples until the envelope's output first reaches 0.99 (its stage 0 rises from 0 to 1).
int SamplesToTop(Ev8Envelope& e)
{
    float audio[512];
    for (int done = 0; done < 10 * 44100; done += 512) {
        for (float& v : audio)
            v = 1.0f;
        e.ModulateMono(audio, 512);
        for (int i = 0; i < 512; ++i)
            if (audio[i] >= 0.99f)
                return done + i;
    }
    return -1;
}

// A breakpoint stage of one beat lasts 500 ms at 120 bpm and 1000 ms at 60 bpm; a step rate of
// one step per beat follows too. The resync keeps the objects and allocates nothing.
TEST(TempoSyncedModulatorsTest, OneBeatStageAt120And60Bpm)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {ZoneSpec{.looping = true}});
    ASSERT_NE(instrument, nullptr);
    Group& group = *instrument->groups[0];
    ModSlot& ev8 = group.modulators[0];
    ev8.kind = ModKind::kEnvelope;
    ev8.Envelope.type = 1;
    ev8.Envelope.notevalue_grid.enabled = 1;
    ev8.Envelope.notevalue_grid.noteValue = 1.0f;
    ev8.Envelope.releaseEnd = 1;
    ev8.Envelope.loopStart = 0;
    ev8.Envelope.loopEnd = 1;
    ev8.Envelope.time[0] = 1.0f; // one beat up to 1
    ev8.Envelope.level[0] = 1.0f;
    ev8.Envelope.time[1] = 8.0f; // a long way back to 0
    ev8.Envelope.level[1] = 0.0f;
    ModSlot& steps = group.modulators[1];
    steps.kind = ModKind::kArpegg;
    steps.frequency = 1.0f; // one step per beat
    steps.noteValue_frequency.enabled = 1;
    steps.noteValue_frequency.noteValue = 1.0f;
    for (int i : {0, 1}) {
        group.modulators[i].targetCount = 1;
        group.modulators[i].targets[0].target = ModTarget::kVolume;
        group.modulators[i].targets[0].intensity = 1.0f;
    }
    group.tempo = 120.0f;
    group.BuildAllModulators();
    auto* envelope = group.moduleSlots[0].Get<Ev8Envelope>();
    auto* sequence = group.moduleSlots[1].Get<ArpeggModulator>();
    ASSERT_NE(envelope, nullptr);
    ASSERT_NE(sequence, nullptr);
    EXPECT_FLOAT_EQ(envelope->stages[0].time, 0.5f);
    EXPECT_NEAR(SamplesToTop(*envelope) / 44.1, 500.0, 10.0);
    ArpeggModulator at2Hz;
    at2Hz.SetSampleRate(44100.0f);
    at2Hz.SetFrequency(2.0f);
    EXPECT_EQ(sequence->increment, at2Hz.increment);

    EXPECT_EQ(ResyncAt(bench, 60.0f), 0) << "allocations";
    EXPECT_EQ(group.moduleSlots[0].Get<Ev8Envelope>(), envelope);
    EXPECT_EQ(group.moduleSlots[1].Get<ArpeggModulator>(), sequence);
    EXPECT_FLOAT_EQ(envelope->stages[0].time, 1.0f);
    EXPECT_NEAR(SamplesToTop(*envelope) / 44.1, 1000.0, 10.0);
    EXPECT_NEAR(double(sequence->increment), at2Hz.increment / 2.0, 1.0);
}

} // namespace
} // namespace notara::test
