// A voice's modulators drive its own copies of the group's inserts: drive, spread, shape, bits,
// downsample and noise level take one value per 32 frames from the voice's control buffers,
// while the group's templates and the instrument's inserts stay unmodulated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "filters/effects/Effects.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/EnvelopeTargets.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingSine{InMemorySamples::kSine, 0, 127, 1, 127, true};

// The four modulated inserts of a group, all in use.
void UseModulatedInserts(Group& group)
{
    group.distortion.executionOrder = 1;
    group.distortion.drive = 0.2f;
    group.stereo.executionOrder = 2;
    group.shaper.executionOrder = 3;
    group.lofi.executionOrder = 4;
    group.lofi.bits = 8.0f;
    group.lofi.downSample = 8000.0f;
}

// The six modulation inputs of a voice's copies, in destination order 32..37.
std::vector<const float*> InputsOf(const Voice& voice)
{
    const auto* distortion = static_cast<const DistortionEffect*>(voice.moduleCopies[1 + GroupInsertSlot::kDistortion]);
    const auto* stereo = static_cast<const StereoEffect*>(voice.moduleCopies[1 + GroupInsertSlot::kStereo]);
    const auto* shaper = static_cast<const ShaperEffect*>(voice.moduleCopies[1 + GroupInsertSlot::kShaper]);
    const auto* lofi = static_cast<const LoFiEffect*>(voice.moduleCopies[1 + GroupInsertSlot::kLoFi]);
    if (distortion == nullptr || stereo == nullptr || shaper == nullptr || lofi == nullptr)
        return {};
    return {distortion->driveInput, stereo->spreadInput, shaper->shapeInput,
            lofi->bitsInput,        lofi->downSampleInput, lofi->noiseInput};
}

Voice* VoiceOfKey(EngineTestBench& bench, uint8_t key)
{
    for (int position = 0; position < bench.Active(); ++position)
        if (bench.ActiveVoice(position).key == key)
            return &bench.ActiveVoice(position);
    return nullptr;
}

// Each destination reaches exactly its own input, which reads the voice's control buffer; the
// templates keep null inputs.
TEST(VoiceInsertModulation, EachDestinationFeedsItsOwnInput)
{
    for (int16_t destination = 32; destination <= 37; ++destination) {
        SCOPED_TRACE(destination);
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingSine});
        Group& group = *instrument->groups[0];
        UseModulatedInserts(group);
        AddEnvelope(group, {{destination, 1.0f}});
        ASSERT_TRUE(group.BuildInsertEffects());
        bench.engine->Init();
        ASSERT_GE(bench.Play(60), 0);
        for (int b = 0; b < 3; ++b)
            bench.Render();
        ASSERT_EQ(bench.Active(), 1);
        const std::vector<const float*> inputs = InputsOf(bench.ActiveVoice(0));
        ASSERT_EQ(inputs.size(), 6u);
        const VoiceScratch& scratch = bench.engine->renderScratch;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(inputs[size_t(i)], i == destination - 32 ? scratch.insertControls[i] : nullptr) << i;
            EXPECT_EQ(scratch.insertControlWritten[i], i == destination - 32) << i;
        }
        EXPECT_EQ(group.insertSlots[GroupInsertSlot::kDistortion].Get<DistortionEffect>()->driveInput, nullptr);
        EXPECT_EQ(group.insertSlots[GroupInsertSlot::kStereo].Get<StereoEffect>()->spreadInput, nullptr);
        EXPECT_EQ(group.insertSlots[GroupInsertSlot::kShaper].Get<ShaperEffect>()->shapeInput, nullptr);
        EXPECT_FALSE(group.insertSlots[GroupInsertSlot::kLoFi].Get<LoFiEffect>()->HasModulation());
        for (float v : bench.channels[0])
            ASSERT_TRUE(std::isfinite(v));
    }
}

// An envelope on the shape moves each voice's copy as base + 0.5 × value, from that voice's own
// envelope: a voice in its sustain and one in its attack shape differently, the template keeps
// its base, the instrument's shaper has no input, and the output differs from an unmodulated
// group's.
TEST(VoiceInsertModulation, AnEnvelopeShapesEachVoiceOnItsOwn)
{
    std::vector<float> outputs[2];
    for (int modulated = 0; modulated < 2; ++modulated) {
        SCOPED_TRACE(modulated);
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingSine});
        Group& group = *instrument->groups[0];
        group.shaper.executionOrder = 1;
        group.shaper.shape = -0.1f;
        if (modulated != 0)
            AddEnvelope(group, {{int16_t(34), 1.0f}});
        ASSERT_TRUE(group.BuildInsertEffects());
        instrument->shaper.executionOrder = 1;
        bench.engine->UpdateInstrumentInserts(0);
        ASSERT_TRUE(instrument->insertSlots[3].IsAllocated()); // the instrument's shaper
        bench.engine->Init();
        ASSERT_GE(bench.Play(60), 0);
        const float* control = bench.engine->renderScratch.insertControls[2];
        std::vector<float> shapes;
        for (int b = 0; b < 20; ++b) { // past the attack and decay: the sustain holds 0.5
            bench.Render();
            const auto* copy = static_cast<const ShaperEffect*>(VoiceOfKey(bench, 60)->moduleCopies[1 + GroupInsertSlot::kShaper]);
            ASSERT_NE(copy, nullptr);
            if (modulated == 0) {
                EXPECT_EQ(copy->shapeInput, nullptr);
                EXPECT_EQ(copy->shape, -0.1f);
                continue;
            }
            // A whole block takes its sixteenth value last.
            EXPECT_EQ(copy->shapeInput, control);
            EXPECT_FLOAT_EQ(copy->shape, std::clamp(-0.1f + 0.5f * control[15], -0.5f, 0.5f));
            shapes.push_back(copy->shape);
        }
        outputs[modulated] = bench.channels[0];
        EXPECT_EQ(group.insertSlots[GroupInsertSlot::kShaper].Get<ShaperEffect>()->shape, -0.1f);
        EXPECT_EQ(instrument->insertSlots[3].Get<ShaperEffect>()->shapeInput, nullptr);
        if (modulated == 0)
            continue;
        EXPECT_LT(shapes.front(), 0.0f); // early in the attack
        EXPECT_NEAR(shapes.back(), -0.1f + 0.25f, 1e-3f);

        ASSERT_GE(bench.Play(64), 0);
        bench.Render();
        const auto* early = static_cast<const ShaperEffect*>(VoiceOfKey(bench, 60)->moduleCopies[1 + GroupInsertSlot::kShaper]);
        const auto* late = static_cast<const ShaperEffect*>(VoiceOfKey(bench, 64)->moduleCopies[1 + GroupInsertSlot::kShaper]);
        ASSERT_NE(late, nullptr);
        EXPECT_NEAR(early->shape, 0.15f, 1e-3f);
        EXPECT_LT(late->shape, 0.0f);
    }
    double difference = 0.0;
    for (size_t i = 0; i < outputs[0].size(); ++i)
        difference = std::max(difference, double(std::fabs(outputs[0][i] - outputs[1][i])));
    EXPECT_GT(difference, 0.01);
}

} // namespace
} // namespace notara::test
