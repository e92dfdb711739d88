// Tempo-synced two-decay envelopes and glides follow a tempo change: the engine's resync
// rebuilds the group's modulators in place, with no allocation.
#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "modulation/core/DbdEnvelope.h"
#include "modulation/core/GlideModulator.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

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

    bench.engine->tempo.store(60.0f);
    int64_t allocations = 0;
    {
        AllocationAuditScope audit;
        bench.engine->ResyncTempoModulationNow();
        allocations = audit.Stop();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(group.moduleSlots[0].Get<DbdEnvelope>(), envelope);
    EXPECT_EQ(group.moduleSlots[1].Get<GlideModulator>(), slide);
    EXPECT_FLOAT_EQ(envelope->displayDecay1, 1000.0f);
    EXPECT_EQ(envelope->stageLength[0], 2 * lengthAt120);
    EXPECT_FLOAT_EQ(slide->glideTime, 1000.0f);
}

} // namespace
} // namespace notara::test
