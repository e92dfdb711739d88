// Notes under a pitch envelope far stronger than any tuning needs (what a Giga import makes of a
// large EG3 depth: intensity 17, and beyond, where the factor's series saturates near 10^8),
// rendered through the engine, a note high above the sample's root among them: every read stays
// inside the sample and every output frame is a finite value of the sample's range. Without a
// bound on the per-frame step, intensity 100 on key 127 steps past 2^31 frames in one frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/RenderedWav.h"

namespace notara::test {
namespace {

// Slot 0 of the instrument's only group becomes an AHDSR on pitch at the intensity.
void ShapePitch(Instrument& instrument, float intensity)
{
    Group& group = *instrument.groups[0];
    ModSlot& slot = group.modulators[0];
    slot.kind = ModKind::kEnvelope;
    slot.retrigger = 1;
    slot.Envelope.type = 0;
    slot.Envelope.attack = 5.0f;
    slot.Envelope.hold = 20.0f;
    slot.Envelope.decay = 100.0f;
    slot.Envelope.sustain = 0.5f;
    slot.Envelope.release = 50.0f;
    slot.Envelope.atkCurving = 0.0f;
    slot.targetCount = 1;
    slot.targets[0].target = ModTarget::kPitch;
    slot.targets[0].intensity = intensity;
    group.RouteModulation(true, true, true, true, true);
    group.BuildAllModulators();
    group.BuildAllRoutingSources();
}

TEST(StrongPitchModulation, EnvelopeOfAnyIntensityReadsInsideTheSample)
{
    for (bool looping : {false, true}) {
        for (float intensity : {4.0f, 12.0f, 17.0f, 64.0f, 100.0f}) {
            SCOPED_TRACE(testing::Message() << "intensity " << intensity << (looping ? " looping" : ""));
            EngineTestBench bench;
            Instrument* instrument =
                bench.Build(0, {ZoneSpec{InMemorySamples::kSine, 0, 127, 1, 127, looping}});
            ASSERT_NE(instrument, nullptr);
            ShapePitch(*instrument, intensity);
            bench.engine->Init();
            // Two notes: the second, high above the sample's root, starts while the first one's
            // envelope holds.
            ASSERT_GE(bench.Play(60), 0);
            std::vector<float> out;
            RenderInto(bench, 2, out);
            ASSERT_GE(bench.Play(127), 0);
            double noteOff = 0.0;
            RenderHeldAndReleased(bench, 40, out, noteOff);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i]) && std::fabs(out[i]) <= 4.0f) << "frame " << i << ": " << out[i];
        }
    }
}

} // namespace
} // namespace notara::test
