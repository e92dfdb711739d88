#include "modulation/core/AhdsrEnvelope.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

struct Times
{
    float attack = 0.0f;
    float hold = 0.0f;
    float decay = 0.0f;
    float sustain = 1.0f;
    float release = 0.0f;
    int step = 1;
    float curving = 0.0f;
};

// At 1000 Hz one ms is one sample, so times read as sample counts.
// (Filled in place: a copy's `shared` would point at the original.)
void Make(AhdsrEnvelope& e, const Times& t)
{
    e.SetSampleRate(1000.0f);
    e.SetControlStep(t.step);
    e.SetIntensity(1.0f, false);
    e.SetSustain(t.sustain);
    e.SetAttackCurve(t.curving);
    e.SetStageTime(AhdsrEnvelope::kAttack, t.attack);
    e.SetStageTime(AhdsrEnvelope::kHold, t.hold);
    e.SetStageTime(AhdsrEnvelope::kDecay, t.decay);
    e.SetStageTime(AhdsrEnvelope::kRelease, t.release);
    e.SetNoteOffLessMode(false);
    e.Trigger();
}

// One per-sample render of n samples; answers the outputs.
std::vector<float> Render(AhdsrEnvelope& e, int n)
{
    std::vector<float> audio(size_t(n), 1.0f);
    e.ModulateMono(audio.data(), n);
    return audio;
}

// A stage of n steps gets increment trunc(2^31 / n) and lasts ceil(2^31 / increment) steps:
// exactly n when n divides 2^31, otherwise more.
TEST(AhdsrEnvelopeTest, StageLengthInSteps)
{
    struct Case
    {
        float attack;
        int steps;
    };
    const Case cases[] = {{2, 2}, {3, 4}, {4, 4}, {100, 101}, {1000, 1001}, {1024, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        AhdsrEnvelope e;
        Make(e, {.attack = c.attack, .hold = 5});
        int steps = 0;
        while (e.stage == AhdsrEnvelope::kAttack && steps < 5000) {
            Render(e, 1);
            ++steps;
        }
        EXPECT_EQ(steps, c.steps);
    }
    // The attack rises from 0 to 1 and the hold holds 1.
    AhdsrEnvelope e;
    Make(e, {.attack = 100, .hold = 5});
    const std::vector<float> out = Render(e, 103);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_GT(out[50], out[49]);
    EXPECT_EQ(out[101], 1.0f);
    EXPECT_EQ(out[102], 1.0f);
}

TEST(AhdsrEnvelopeTest, ZeroTimesStartInTheSustain)
{
    AhdsrEnvelope e;
    Make(e, {.sustain = 0.25f});
    EXPECT_EQ(e.stage, AhdsrEnvelope::kSustain);
    EXPECT_EQ(Render(e, 3), std::vector<float>(3, 0.25f));
    EXPECT_FALSE(e.IsFinished());
}

TEST(AhdsrEnvelopeTest, DecayEndsOnTheSustainAndReleaseOnZero)
{
    AhdsrEnvelope e;
    Make(e, {.decay = 8, .sustain = 0.5f, .release = 16});
    std::vector<float> out = Render(e, 10);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(out[7], 0.5f + 0.5f * (1.075f * float(std::pow(14.333333333333334, -7.0 / 8.0)) - 0.075f), 1e-6f);
    EXPECT_EQ(out[8], 0.5f);
    EXPECT_EQ(out[9], 0.5f);
    // The sustain ends one step after the note-off; the release falls from S to 0 in 16 steps.
    e.Release(0);
    out = Render(e, 19);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_NEAR(out[16], 0.5f * (1.075f * float(std::pow(14.333333333333334, -15.0 / 16.0)) - 0.075f), 1e-6f);
    EXPECT_NEAR(out[17], 0.0f, 1e-6f);
    EXPECT_EQ(out[18], 0.0f);
    EXPECT_TRUE(e.IsFinished());
    EXPECT_EQ(e.CurrentValue(), 0.0f);
}

// A note-off 10 steps into the block during the attack: the attack goes on for 10 steps, then
// hold, decay and sustain last one step each at the reached level v, then the release falls
// from v.
TEST(AhdsrEnvelopeTest, NoteOffDuringTheAttack)
{
    const Times t{.attack = 100, .hold = 50, .decay = 50, .sustain = 0.5f, .release = 16};
    AhdsrEnvelope twin;
    Make(twin, t);
    const float v = Render(twin, 16)[15];

    AhdsrEnvelope e;
    Make(e, t);
    AhdsrEnvelope prototype;
    Make(prototype, t);
    e.shared = &prototype;
    Render(e, 5);
    e.Release(10);
    EXPECT_TRUE(e.IsReleased());
    EXPECT_TRUE(prototype.IsReleased()) << "the prototype learns of the note-off";
    // The attack's remaining (2^31 − counter) / 10 truncates, so it takes an eleventh step,
    // whose value is v.
    const std::vector<float> out = Render(e, 40);
    EXPECT_LT(out[9], v);
    for (int i = 10; i <= 14; ++i)
        EXPECT_NEAR(out[i], v, 1e-6f) << i;
    EXPECT_LT(out[15], v);
    EXPECT_NEAR(out[29], v * (1.075f * float(std::pow(14.333333333333334, -15.0 / 16.0)) - 0.075f), 1e-6f);
    EXPECT_EQ(out[31], 0.0f);
    EXPECT_TRUE(e.IsFinished());

    // A second note-off changes nothing.
    const uint32_t increment = e.stageIncrement[AhdsrEnvelope::kRelease];
    e.Release(0);
    EXPECT_EQ(e.stageIncrement[AhdsrEnvelope::kRelease], increment);
}

TEST(AhdsrEnvelopeTest, NoteOffLessMode)
{
    AhdsrEnvelope e;
    Make(e, {.decay = 8, .sustain = 0.5f, .release = 8});
    e.SetNoteOffLessMode(true);
    e.Trigger();
    e.Release(0);
    EXPECT_FALSE(e.IsReleased()) << "the note-off is ignored";
    const std::vector<float> out = Render(e, 18);
    EXPECT_EQ(out[8], 0.5f) << "one sustain step";
    EXPECT_EQ(out[9], 0.5f) << "the release starts at the sustain level";
    EXPECT_LT(out[10], 0.5f);
    EXPECT_EQ(out[17], 0.0f);
    EXPECT_TRUE(e.IsFinished());
}

TEST(AhdsrEnvelopeTest, NegativeIntensityInverts)
{
    AhdsrEnvelope e;
    Make(e, {.attack = 10, .hold = 10});
    e.SetIntensity(-0.5f, false);
    const std::vector<float> out = Render(e, 12);
    EXPECT_NEAR(out[0], 0.5f, 1e-6f);
    EXPECT_NEAR(out[11], 0.0f, 1e-6f);
    // An "intensity_upper" target: 1 − a .. 1 for a positive amount.
    e.intensityUpperTarget = 1;
    e.SetIntensity(0.25f, false);
    EXPECT_EQ(e.offset, 0.75f);
}

// With an envelope that steps every sample, a control render at step 32 advances per sample
// over the whole count (with or without a cache) and outputs every 32nd value.
TEST(AhdsrEnvelopeTest, ControlRenderOfAPerSampleEnvelopeKeepsTime)
{
    const Times t{.attack = 200, .hold = 10};
    AhdsrEnvelope twin;
    Make(twin, t);
    const std::vector<float> perSample = Render(twin, 64);
    AhdsrEnvelope e;
    Make(e, t);
    float control[3] = {-1.0f, -1.0f, -1.0f};
    e.CombineUnipolar(control, 64, 32, true);
    EXPECT_EQ(control[0], perSample[0]);
    EXPECT_EQ(control[1], perSample[32]);
    EXPECT_EQ(control[2], -1.0f);
    EXPECT_EQ(e.stageCounter, twin.stageCounter);
}

// With a 32-sample envelope step and 500-frame blocks, the envelope advances exactly the
// block's samples: a 32000-sample attack ends after 64 blocks, not one step ahead per block.
TEST(AhdsrEnvelopeTest, PartialSpansAdvanceExactlyTheBlock)
{
    AhdsrEnvelope e;
    Make(e, {.attack = 32000, .hold = 1000, .step = 32});
    float control[16];
    int blocks = 0;
    while (e.stage == AhdsrEnvelope::kAttack && blocks < 100) {
        e.CombineUnipolar(control, 500, 32, true);
        ++blocks;
    }
    EXPECT_GE(blocks, 64);
    EXPECT_LE(blocks, 65);
}

// A released envelope keeps what Release wrote into its working increments through the
// per-sample catch-up, so it leaves the sustain instead of falling back into an endless one.
TEST(AhdsrEnvelopeTest, CatchUpKeepsTheReleasedIncrements)
{
    AhdsrEnvelope e;
    Make(e, {.sustain = 0.5f, .release = 320, .step = 32});
    float control[2];
    e.AddToControl(control, 40, 32, true);
    e.Release(64);
    int blocks = 0;
    while (!e.IsFinished() && blocks < 40) {
        e.AddToControl(control, 40, 32, true);
        ++blocks;
    }
    EXPECT_TRUE(e.IsFinished());
    EXPECT_LE(blocks, 12);
}

// The step of the envelope one sample at a time, on a twin that renders nothing else: the value
// from the accumulator, the accumulator times the multiplier plus 1e-28, the counter and the
// stage change.
float ModelStep(AhdsrEnvelope& t)
{
    const int s = t.stage;
    t.value = float((t.accumulator[s] - 0.075) * double(t.stageScale[s]) + double(t.stageBase[s]));
    t.accumulator[s] = t.accumulator[s] * t.stepMultiplier[s];
    t.accumulator[s] = t.accumulator[s] + 1e-28;
    const uint32_t sum = t.stageCounter + t.stageIncrement[s];
    if ((sum & AhdsrEnvelope::kStageEnd) != 0 && s < AhdsrEnvelope::kDone) {
        t.stage = s + 1;
        t.stageCounter = 0;
    } else {
        t.stageCounter = sum & ~AhdsrEnvelope::kStageEnd;
    }
    return t.value * t.intensity + t.offset;
}

// Blocks of any size give, bit for bit, the values and the state of the step-by-step model:
// stage changes inside blocks, a note-off in every stage, a retrigger in the release, every
// attack curve, and an envelope whose tables were never applied (multiplier 0, where the
// 1e-28 addend shows).
TEST(AhdsrEnvelopeTest, BlocksMatchTheStepByStepModel)
{
    struct Case
    {
        Times times;
        int releaseAt; // sample of the note-off, -1 none
        int retriggerAt;
        bool tables;
    };
    const Times shape{.attack = 37, .hold = 5, .decay = 61, .sustain = 0.4f, .release = 90};
    std::vector<Case> cases;
    for (int at : {-1, 3, 39, 45, 80, 200})
        cases.push_back({shape, at, at < 0 ? -1 : at + 30, true});
    for (float curving : {-1.0f, -0.5f, 0.5f, 1.0f})
        cases.push_back({{.attack = 300, .hold = 0, .decay = 2000, .sustain = 0.0f, .release = 700,
                          .curving = curving},
                         250, -1, true});
    cases.push_back({shape, 20, -1, false});
    for (size_t c = 0; c < cases.size(); ++c) {
        for (int block : {1, 5, 64, 512}) {
            SCOPED_TRACE(testing::Message() << "case " << c << " block " << block);
            const Case& k = cases[c];
            AhdsrEnvelope prototype;
            AhdsrEnvelope e;
            AhdsrEnvelope twin;
            for (AhdsrEnvelope* x : {&prototype, &e, &twin}) {
                if (k.tables) {
                    Make(*x, k.times);
                } else {
                    x->SetSampleRate(1000.0f);
                    x->SetIntensity(1.0f, false);
                    x->Trigger();
                }
            }
            e.shared = &prototype;
            twin.shared = &prototype;
            const int total = 1200;
            for (int done = 0; done < total; done += block) {
                // A note-off or a retrigger that falls in this block: Release with the frames
                // into the block; a retrigger at the block's start.
                if (k.retriggerAt >= done && k.retriggerAt < done + block) {
                    e.Trigger();
                    twin.Trigger();
                }
                if (k.releaseAt >= done && k.releaseAt < done + block) {
                    e.Release(uint32_t(k.releaseAt - done));
                    twin.Release(uint32_t(k.releaseAt - done));
                }
                const std::vector<float> out = Render(e, block);
                for (int i = 0; i < block; ++i) {
                    const float expected = ModelStep(twin);
                    ASSERT_EQ(std::bit_cast<uint32_t>(out[size_t(i)]), std::bit_cast<uint32_t>(expected))
                        << "sample " << done + i << ": " << out[size_t(i)] << " against " << expected;
                }
                ASSERT_EQ(e.stage, twin.stage);
                ASSERT_EQ(e.stageCounter, twin.stageCounter);
                for (int s = 0; s < AhdsrEnvelope::kStages; ++s)
                    ASSERT_EQ(std::bit_cast<uint64_t>(e.accumulator[s]), std::bit_cast<uint64_t>(twin.accumulator[s]));
            }
        }
    }
}

// The amplitude operations scale a signal, one channel or two, by the gains of the step-by-step
// model, bit for bit: moving, level and released stages across block sizes, and a falling stage
// whose accumulator drops to where the recursion's addend counts again.
TEST(AhdsrEnvelopeTest, AmplitudeOperationsScaleTheSignalByTheStepByStepModel)
{
    const Times shape{.attack = 37, .hold = 5, .decay = 61, .sustain = 0.4f, .release = 90};
    for (bool tiny : {false, true}) {
        for (int block : {5, 64, 512}) {
            SCOPED_TRACE(testing::Message() << (tiny ? "tiny accumulator" : "plain") << " block " << block);
            AhdsrEnvelope prototype;
            AhdsrEnvelope stereo;
            AhdsrEnvelope mono;
            AhdsrEnvelope twin;
            for (AhdsrEnvelope* x : {&prototype, &stereo, &mono, &twin}) {
                Make(*x, shape);
                x->shared = &prototype;
                if (tiny) {
                    // In the decay, far below where 1e-28 vanishes into the products.
                    x->stage = AhdsrEnvelope::kDecay;
                    x->accumulator[AhdsrEnvelope::kDecay] = 0x1p-37;
                }
            }
            uint32_t seed = 12345;
            auto noise = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return float(int32_t(seed)) * 0x1p-31f;
            };
            for (int done = 0; done < 300; done += block) {
                if (done <= 150 && done + block > 150)
                    for (AhdsrEnvelope* x : {&stereo, &mono, &twin})
                        x->Release(uint32_t(150 - done));
                const size_t length = size_t(block);
                std::vector<float> left(length), right(length), single(length);
                for (int i = 0; i < block; ++i) {
                    left[size_t(i)] = noise();
                    right[size_t(i)] = noise();
                    single[size_t(i)] = noise();
                }
                const std::vector<float> inLeft = left, inRight = right, inSingle = single;
                StereoBuffers pair{left.data(), right.data()};
                stereo.ModulateStereo(&pair, block);
                mono.ModulateMono(single.data(), block);
                std::vector<float> gains(length);
                for (float& gain : gains)
                    gain = ModelStep(twin);
                for (int i = 0; i < block; ++i) {
                    const size_t k = size_t(i);
                    ASSERT_EQ(std::bit_cast<uint32_t>(left[k]), std::bit_cast<uint32_t>(inLeft[k] * gains[k]))
                        << "sample " << done + i;
                    ASSERT_EQ(std::bit_cast<uint32_t>(right[k]), std::bit_cast<uint32_t>(inRight[k] * gains[k]))
                        << "sample " << done + i;
                    ASSERT_EQ(std::bit_cast<uint32_t>(single[k]), std::bit_cast<uint32_t>(inSingle[k] * gains[k]))
                        << "sample " << done + i;
                }
                // Far below where it shows in a gain, the addend still moves the accumulator:
                // the state must be the model's too.
                for (const AhdsrEnvelope* x : {&stereo, &mono}) {
                    ASSERT_EQ(x->stage, twin.stage) << "after " << done + block;
                    ASSERT_EQ(x->stageCounter, twin.stageCounter) << "after " << done + block;
                    for (int s = 0; s < AhdsrEnvelope::kStages; ++s)
                        ASSERT_EQ(std::bit_cast<uint64_t>(x->accumulator[s]), std::bit_cast<uint64_t>(twin.accumulator[s]))
                            << "stage " << s << " after " << done + block;
                }
            }
        }
    }
}

TEST(AhdsrEnvelopeTest, PositionRoundTrip)
{
    AhdsrEnvelope e;
    Make(e, {.attack = 0, .hold = 0, .decay = 100, .sustain = 0.2f});
    Render(e, 25);
    ModulatorPosition p;
    e.GetPosition(p);
    EXPECT_EQ(p.stage, AhdsrEnvelope::kDecay);
    EXPECT_NEAR(p.position, 0.25, 1e-6);
    AhdsrEnvelope other;
    Make(other, {.attack = 0, .hold = 0, .decay = 100, .sustain = 0.2f});
    other.SetPosition(p);
    // The position passes through single precision.
    EXPECT_NEAR(double(other.stageCounter), double(e.stageCounter), 64.0);
    EXPECT_NEAR(other.CurrentValue(), e.CurrentValue(), 1e-6f);
}

} // namespace
