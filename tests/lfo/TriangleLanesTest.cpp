// The triangle LFO's steps made in vector lanes against the steps of its own render, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "modulation/lfo/TriangleLanes.h"
#include "tests/lfo/LfoTestSupport.h"

namespace {

using lfotest::Place;
using lfotest::Shape;

// A state anywhere in the wave and the fade: positions and fade counters near their wraps,
// increments from a few wraps per block to a wrap every other step, smoothing up to 1.
TriangleLfo::StepState RandomState(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> word;
    TriangleLfo::StepState s;
    s.fadeGain = 0.3f + 0.5f * (unit(random) + 1.0f);
    s.fadePhase = random() % 3 == 0 ? 0x80000000u - (word(random) & 0xFFFFu) : word(random);
    s.fadeStep[0] = 1.0f + 0.002f * (unit(random) + 1.0f);
    s.fadeStep[1] = 1.0f;
    s.fadeIncrement[0] = word(random) >> (8 + random() % 16);
    s.fadeIncrement[1] = 0;
    s.value = unit(random);
    s.slope = 0.05f * unit(random);
    s.output = unit(random);
    s.smoothing = random() % 4 == 0 ? 1.0f : 0.5f * (unit(random) + 1.0f);
    s.position = random() % 3 == 0 ? 0x80000000u - (word(random) & 0xFFFu) : word(random) & 0x7FFFFFFFu;
    s.increment = (word(random) >> (1 + random() % 24)) | 1u;
    return s;
}

void Apply(TriangleLfo& o, const TriangleLfo::StepState& s)
{
    o.fadeGain = s.fadeGain;
    o.fadePhase = s.fadePhase;
    o.fadeStep[0] = s.fadeStep[0];
    o.fadeStep[1] = s.fadeStep[1];
    o.fadeIncrement[0] = s.fadeIncrement[0];
    o.fadeIncrement[1] = s.fadeIncrement[1];
    o.value = s.value;
    o.slope = s.slope;
    o.output = s.output;
    o.smoothing = s.smoothing;
    o.position = s.position;
    o.increment = s.increment;
}

bool SameBits(const TriangleLfo::StepState& a, const TriangleLfo::StepState& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Steps of the render at depth 0, storing its pairs into a cache of its own.
TriangleLfo::StepState RenderSteps(const TriangleLfo::StepState& from, int steps, std::vector<float>& pairs)
{
    Place place;
    auto& o = static_cast<TriangleLfo&>(*place.Make(Shape::kTriangle));
    o.SetIntensity(0.0f, false);
    Apply(o, from);
    pairs.assign(Modulator::kBufferFloats, 0.0f);
    o.mode = 1;
    o.cache = pairs.data();
    o.BeginVoiceBlock(0);
    float control[Modulator::kBufferSamples];
    o.MultiplyControl(control, steps, true);
    return o.CurrentStepState();
}

} // namespace

class TriangleLanesTest : public ::testing::TestWithParam<bool>
{
};

// Batches of up to sixteen states with step counts from 0 to 512 (lanes of one batch differ in
// their counts, so that some stand still under the mask while others move): every end state
// and every stored pair is the render's, four lanes per register and eight.
TEST_P(TriangleLanesTest, LanesStepAsTheRenderDoes)
{
    const bool avx2 = GetParam();
    if (avx2 && !lfo::TriangleLanesUseAvx2())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(70);
    int moved = 0;
    for (int batch = 0; batch < 300; ++batch) {
        const int count = 1 + int(random() % lfo::kTriangleLanes);
        TriangleLfo::StepState states[lfo::kTriangleLanes];
        TriangleLfo::StepState starts[lfo::kTriangleLanes];
        int32_t steps[lfo::kTriangleLanes];
        std::vector<float> areas[lfo::kTriangleLanes];
        float* pairs[lfo::kTriangleLanes];
        const bool sameSteps = batch % 3 == 0;
        const int32_t shared = int32_t(random() % 513);
        for (int i = 0; i < count; ++i) {
            starts[i] = states[i] = RandomState(random);
            steps[i] = sameSteps ? shared : int32_t(random() % 513);
            areas[i].assign(Modulator::kBufferFloats, -7.0f);
            pairs[i] = i % 4 == 3 ? nullptr : areas[i].data();
        }
        lfo::StepTriangleLanes(states, steps, pairs, count, avx2);
        for (int i = 0; i < count; ++i) {
            std::vector<float> rendered;
            const TriangleLfo::StepState expected = RenderSteps(starts[i], steps[i], rendered);
            ASSERT_TRUE(SameBits(states[i], expected)) << "batch " << batch << " lane " << i << " steps " << steps[i];
            if (pairs[i] == nullptr)
                continue;
            for (int k = 0; k < steps[i]; ++k) {
                ASSERT_EQ(std::memcmp(&areas[i][k], &rendered[k], sizeof(float)), 0)
                    << "value " << k << " batch " << batch << " lane " << i;
                const int g = Modulator::kPlaneStride + k;
                ASSERT_EQ(std::memcmp(&areas[i][g], &rendered[g], sizeof(float)), 0)
                    << "fade " << k << " batch " << batch << " lane " << i;
            }
            moved += steps[i] > 0 && !SameBits(starts[i], expected);
        }
    }
    EXPECT_GT(moved, 500);
}

INSTANTIATE_TEST_SUITE_P(Registers, TriangleLanesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avx2" : "Sse2"; });

namespace {

struct Mismatch
{
    const char* name;
    int count;    // the render's samples (the record holds 512 steps)
    bool trigger; // the note restarts the LFO after the steps were made
    bool rate;    // a rate input is attached
    bool taken;
};

class PreparedStepsTest : public ::testing::TestWithParam<Mismatch>
{
};

} // namespace

// A render takes steps made ahead only where they are its own steps: from its very state, for
// its count, with no rate input whose ticks change them. The record here ends on a marked
// output, so that a render that takes it shows; one that does not ends where the render
// without a record ends.
TEST_P(PreparedStepsTest, AreTakenOnlyWhereTheyAreTheRendersSteps)
{
    const Mismatch& c = GetParam();
    Place place;
    auto& prepared = static_cast<TriangleLfo&>(*place.Make(Shape::kTriangle, {61.0f, 40.0f, 0.0f, 0.5f}));
    float control[Modulator::kBufferSamples];
    prepared.MultiplyControl(control, 300, true); // into the fade and the wave
    TriangleLfo plain(prepared);

    constexpr float kMark = 1000.0f;
    prepared.prepared.from = prepared.CurrentStepState();
    prepared.prepared.to = prepared.prepared.from;
    prepared.prepared.to.output = kMark;
    prepared.prepared.steps = Modulator::kBufferSamples;

    const float rates[Modulator::kBufferSamples / 32] = {0.3f, -0.2f, 0.1f, 0.4f, 0.0f, 0.2f, -0.1f, 0.3f,
                                                         0.3f, -0.2f, 0.1f, 0.4f, 0.0f, 0.2f, -0.1f, 0.3f};
    for (TriangleLfo* o : {&prepared, &plain}) {
        if (c.trigger)
            o->Trigger();
        if (c.rate)
            o->rateInput = rates;
    }
    float taken[Modulator::kBufferSamples];
    float stepped[Modulator::kBufferSamples];
    prepared.MultiplyControl(taken, c.count, true);
    plain.MultiplyControl(stepped, c.count, true);
    EXPECT_EQ(std::memcmp(taken, stepped, sizeof(float) * size_t(c.count)), 0);
    EXPECT_EQ(prepared.prepared.steps, 0) << "the record outlived the render";
    if (c.taken)
        EXPECT_EQ(prepared.output, kMark);
    else
        EXPECT_EQ(lfotest::Fields(prepared), lfotest::Fields(plain));
}

INSTANTIATE_TEST_SUITE_P(Cases, PreparedStepsTest,
                         ::testing::Values(Mismatch{"Taken", 512, false, false, true},
                                           Mismatch{"RestartedAfterwards", 512, true, false, false},
                                           Mismatch{"ShorterRender", 300, false, false, false},
                                           Mismatch{"RateInput", 512, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });
