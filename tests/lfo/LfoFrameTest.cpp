// The frame's rules that every shape shares: the paths agree during the fade, the control tick
// rule, the rate curve and the pitch factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

#include "modulation/core/PitchSeries4.h"
#include "tests/common/AllocationAudit.h"
#include "tests/lfo/LfoTestSupport.h"

using namespace lfotest;

namespace {

// A modulator whose SetIntensity records the amounts the frame refreshes with.
class CountingSine : public SineLfo
{
public:
    void SetIntensity(float amount, bool flag) override
    {
        amounts.push_back(amount);
        SineLfo::SetIntensity(amount, flag);
    }
    void SetFrequency(float hz) override
    {
        rates.push_back(hz);
        SineLfo::SetFrequency(hz);
    }
    std::vector<float> amounts;
    std::vector<float> rates;
};

enum class Op { kMono, kStereo, kUnipolar, kAdditive, kMultiply };

// Output 0 of op on a fresh destination; count samples.
float First(Lfo& o, Op op, int count = 1)
{
    float a[512];
    float b[512];
    for (int i = 0; i < 512; ++i)
        a[i] = b[i] = 1.0f;
    StereoBuffers pair{a, b};
    switch (op) {
    case Op::kMono: o.ModulateMono(a, count); break;
    case Op::kStereo: o.ModulateStereo(&pair, count); break;
    case Op::kUnipolar: o.CombineUnipolar(a, count, 1, true); break;
    case Op::kAdditive: o.AddToControl(a, count, 1, true); break;
    case Op::kMultiply: o.MultiplyControl(a, count, true); break;
    }
    return a[count - 1];
}

} // namespace

// Whichever operation renders a block first, a later operation on the stored values gives what
// it would have computed itself: the store keeps the wave value and the fade factor apart.
TEST(LfoFrameTest, ReadWriteAndDirectPathsAgreeThroughoutTheFade)
{
    FixedSeed seed;
    struct Phase
    {
        const char* name;
        float delayMs;
        int before;  // samples rendered before the compared one
    };
    const Phase phases[] = {{"g = 0", 5000.0f, 0}, {"mid-fade", 10.0f, 220}, {"done", 0.0f, 50}};
    const Op ops[] = {Op::kMono, Op::kStereo, Op::kUnipolar, Op::kAdditive, Op::kMultiply};
    for (Shape shape : kShapes)
        for (float amount : {0.7f, -0.7f})
            for (const Phase& phase : phases)
                for (Op writer : ops)
                    for (Op reader : ops) {
                        const std::string where = std::string(Name(shape)) + " " + phase.name + " amount " +
                                                  std::to_string(amount) + " writer " + std::to_string(int(writer)) +
                                                  " reader " + std::to_string(int(reader));
                        Settings s;
                        s.delayMs = phase.delayMs;
                        s.amount = amount;
                        Place direct;
                        Place buffered;
                        Lfo* d = direct.Make(shape, s);
                        Lfo* b = buffered.Make(shape, s);
                        std::vector<float> cache(Modulator::kBufferFloats);
                        b->mode = 1;
                        b->cache = cache.data();
                        for (Lfo* o : {d, b}) {
                            float scratch[512];
                            if (phase.before > 0)
                                o->AddToControl(scratch, phase.before, 1, true);
                        }
                        b->BeginVoiceBlock(0);
                        const float written = First(*b, writer, 8);
                        const float read = First(*b, reader, 8);
                        Place twin;
                        Lfo* t = twin.Make(shape, s);
                        float scratch[512];
                        if (phase.before > 0)
                            t->AddToControl(scratch, phase.before, 1, true);
                        EXPECT_EQ(written, First(*t, writer, 8)) << where;
                        EXPECT_EQ(read, First(*d, reader, 8)) << where;
                    }
}

TEST(LfoFrameTest, PitchAfterAVolumeWriterStaysAtOneWhileTheFadeHasNotStarted)
{
    FixedSeed seed;
    for (Shape shape : kShapes) {
        Settings s;
        s.delayMs = 5000.0f;
        Place place;
        Lfo* o = place.Make(shape, s);
        std::vector<float> cache(Modulator::kBufferFloats);
        o->mode = 1;
        o->cache = cache.data();
        o->BeginVoiceBlock(0);
        float audio[64];
        std::fill(std::begin(audio), std::end(audio), 1.0f);
        o->ModulateMono(audio, 64);
        float pitch[64];
        o->MultiplyControl(pitch, 64, true);
        // The first sample's fade factor is one step up from 0: the factor is 1 within the band.
        EXPECT_NEAR(pitch[0], 1.0f, 1e-4f) << Name(shape);
        EXPECT_GT(pitch[0], 0.99f) << Name(shape);
    }
}

// A step-32 call whose counter another call left off the grid still ticks once per output.
TEST(LfoFrameTest, AStep32CallOffTheGridTicksOncePerOutput)
{
    CountingSine o;
    o.SetSampleRate(44100.0f);
    o.SetFrequency(2.0f);
    o.SetIntensity(0.5f, false);
    const float inputs[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    o.intensityInput = inputs;
    o.intensityInputMultiplies = 1;
    o.controlCounter = 5;
    o.amounts.clear();
    float control[8];
    o.AddToControl(control, 100, 32, true);
    ASSERT_EQ(o.amounts.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(o.amounts[size_t(k)], 0.5f * inputs[k]);
    EXPECT_EQ(o.controlCounter, 5u + 128u);

    // Per sample the cadence is the grid's: ticks after samples 27 and 59.
    o.controlCounter = 5;
    o.amounts.clear();
    float audio[60];
    std::fill(std::begin(audio), std::end(audio), 1.0f);
    o.ModulateMono(audio, 27);
    EXPECT_TRUE(o.amounts.empty());
    o.ModulateMono(audio, 1);  // sample 27
    ASSERT_EQ(o.amounts.size(), 1u);
    EXPECT_FLOAT_EQ(o.amounts[0], 0.5f * inputs[0]);
    o.ModulateMono(audio, 32);  // samples 28..59: the tick of sample 59 reads element 0 afresh
    EXPECT_EQ(o.amounts.size(), 2u);
}

TEST(LfoFrameTest, CountZeroBindsRefreshesAndPreparesOnly)
{
    CountingSine o;
    o.SetSampleRate(44100.0f);
    o.SetFrequency(2.0f);
    o.SetIntensity(0.5f, false);
    const float inputs[2] = {0.25f, 0.75f};
    o.intensityInput = inputs;
    o.intensityInputMultiplies = 1;
    o.multiTarget = 1;
    o.amounts.clear();
    const auto before = Fields(o);
    float audio[1] = {1.0f};
    o.ModulateMono(audio, 0);
    ASSERT_EQ(o.amounts.size(), 1u);  // the prologue
    EXPECT_FLOAT_EQ(o.amounts[0], 0.125f);
    EXPECT_EQ(o.controlCounter, 0u);
    EXPECT_EQ(audio[0], 1.0f);
    EXPECT_EQ(o.sinState, 0.0f);
    // The prologue and the first tick both read element 0.
    o.amounts.clear();
    o.ModulateMono(audio, 1);
    ASSERT_EQ(o.amounts.size(), 2u);
    EXPECT_EQ(o.amounts[0], o.amounts[1]);
    (void)before;
}

TEST(LfoFrameTest, NoInputLeavesTheCounterOverManyBlocks)
{
    FixedSeed seed;
    for (Shape shape : kShapes) {
        Place place;
        Lfo* o = place.Make(shape);
        o->controlCounter = 7;
        float control[512];
        for (int b = 0; b < 20; ++b) {
            o->AddToControl(control, 441, 32, true);
            o->ModulateMono(control, 441);
        }
        EXPECT_EQ(o->controlCounter, 7u) << Name(shape);
    }
}

TEST(LfoFrameTest, RateCurveEnds)
{
    struct Case
    {
        float input;
        float hz;
    };
    // The truncated series, not the exponential (0.0081 and 356 Hz).
    const Case cases[] = {{-5.0f, 0.0104f}, {0.0f, 0.0104f}, {1.0f, 213.3f}, {9.0f, 213.3f}};
    for (const Case& c : cases) {
        CountingSine o;
        o.SetSampleRate(44100.0f);
        o.rateNorm = 0.0f;
        o.UpdateRate(c.input);
        ASSERT_EQ(o.rates.size(), 1u);
        EXPECT_NEAR(o.rates[0], c.hz, c.hz * 2e-3f) << c.input;
    }
}

TEST(LfoFrameTest, ScreenRefreshLimits)
{
    struct Case
    {
        float amount;
        float input;
        float half;
    };
    const Case cases[] = {{0.6f, 1.0f, 0.5f}, {-0.6f, 1.0f, -0.5f}, {-0.0f, 1.0f, -0.5f},
                          {0.6f, 0.0f, 0.3f}, {-0.6f, 0.0f, -0.3f}, {1.5f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        SineLfo o;
        o.SetIntensity(c.amount, false);
        o.RefreshIntensity(c.input);
        EXPECT_FLOAT_EQ(o.intensity, c.half) << c.amount << " " << c.input;
        EXPECT_EQ(std::signbit(o.baseIntensity), std::signbit(c.amount));
    }
}

TEST(LfoFrameTest, PitchFactorSeries)
{
    SineLfo o;
    const float ln2 = 0.693147180559945309f;
    struct Case
    {
        float x;
        float factor;
        float tolerance;
    };
    const Case cases[] = {
        {ln2, 2.0f, 1e-3f},          {-ln2, 0.5f, 1e-3f},        {2 * ln2, 4.0f, 2e-2f},
        {-2 * ln2, 0.25f, 1e-2f},    {4 * ln2, 16.0f, 1.5f},     {-4 * ln2, 0.0f, 0.5f},
        {-3.0f, 0.0f, 0.5f},         {-4.0f, 2.16f, 0.01f},      {0.0000099f, 1.0f, 0.0f},
        {-0.0000099f, 1.0f, 0.0f},   {0.00002f, 1.00002f, 1e-6f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(o.Pow2Series(c.x), c.factor, c.tolerance) << c.x;
    // Huge arguments from a file stay finite.
    for (float x : {3.0e38f, -3.0e38f, INFINITY, -INFINITY, NAN})
        EXPECT_TRUE(std::isfinite(o.Pow2Series(x))) << x;
    EXPECT_EQ(o.Pow2Series(NAN), 1.0f);
}

#if defined(__SSE2__)
// The four-lane series gives each argument the scalar series' bits, the cases of factor 1 and
// the clamp included.
TEST(LfoFrameTest, FourLanePitchFactorsMatchTheScalarSeries)
{
    SineLfo o;
    std::vector<float> xs = {0.0f, -0.0f, 0.00001f, -0.00001f, 0.0000099f, -0.0000099f, 0.0000101f,
                             -0.0000101f, 1e-30f, -1e-45f, 64.0f, -64.0f, 64.5f, -64.5f, 3.0e38f,
                             -3.0e38f, INFINITY, -INFINITY, NAN, -NAN, 0.6931472f, -0.6931472f};
    uint32_t seed = 7;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        xs.push_back(float(int32_t(seed)) * 0x1p-27f);  // -16 .. 16
    }
    while (xs.size() % 4 != 0)
        xs.push_back(0.5f);
    for (size_t i = 0; i < xs.size(); i += 4) {
        float lanes[4];
        _mm_storeu_ps(lanes, Pow2Series4(_mm_loadu_ps(&xs[i]), o.expTerms));
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ(std::bit_cast<uint32_t>(lanes[j]), std::bit_cast<uint32_t>(o.Pow2Series(xs[i + j])))
                << xs[i + j];
    }
}
#endif

// The smoothing delays the wave by a few milliseconds: the crossing at 4 s shows just after it.
TEST(LfoFrameTest, OneHertzSineAtStep32CrossesZeroEightTimesInFourSeconds)
{
    SineLfo o;
    o.SetSampleRate(44100.0f);
    o.SetFrequency(1.0f);
    o.SetDelay(0.0f);
    o.SetIntensity(1.0f, false);
    o.Trigger();
    int crossings = 0;
    float previous = 0.0f;
    bool started = false;
    float control[16];
    const int total = 4 * 44100 + 441;
    for (int done = 0; done < total; done += 512) {
        const int n = std::min(512, total - done);
        o.AddToControl(control, n, 32, true);
        for (int k = 0; k * 32 < n; ++k) {
            if (started && (control[k] < 0.0f) != (previous < 0.0f))
                ++crossings;
            previous = control[k];
            started = true;
        }
    }
    EXPECT_EQ(crossings, 8);
}

TEST(LfoFrameTest, SineFirstSampleAndZeroDelay)
{
    SineLfo o;
    o.SetSampleRate(44100.0f);
    o.SetFrequency(5.0f);
    o.SetDelay(0.0f);
    o.SetIntensity(1.0f, false);
    o.Trigger();
    float control[1];
    o.AddToControl(control, 1, 1, true);
    EXPECT_EQ(o.sinState, -o.rotation);
    EXPECT_FLOAT_EQ(o.value, -0.075f * o.rotation);
    // The full fade factor on the first sample: 0.3 × 4.333333 − 0.3.
    EXPECT_FLOAT_EQ(o.fadeGain - 0.3f, 1.0f);
}

TEST(LfoFrameTest, SawtoothWrapShowsOneSampleLate)
{
    SawtoothLfo o;
    o.SetSampleRate(44100.0f);
    o.SetFrequency(441.0f);  // a period of 100 samples
    o.SetDelay(0.0f);
    o.SetIntensity(1.0f, false);
    o.Trigger();
    float control[512];
    float previousValue = o.value;
    for (int i = 0; i < 300; ++i) {
        const float before = o.output;
        o.AddToControl(control, 1, 1, true);
        if (o.value > previousValue) {
            // The wrap: output still moved toward the old (low) value.
            EXPECT_LT(o.output, before) << i;
            const float wrapped = o.output;
            o.AddToControl(control, 1, 1, true);
            EXPECT_GT(o.output, wrapped) << i;
            return;
        }
        previousValue = o.value;
    }
    FAIL() << "no wrap";
}

// Every operation of every shape, with every input attached (ticks, rate updates, pulse width)
// and on the write and read paths: nothing allocates.
TEST(LfoFrameTest, RenderingTicksAndRateChangesAllocateNothing)
{
    FixedSeed seed;
    float rate[16], depth[16], width[16];
    for (int i = 0; i < 16; ++i) {
        rate[i] = 0.05f * float(i);
        depth[i] = 0.5f;
        width[i] = 0.1f;
    }
    for (Shape shape : kShapes) {
        Place place;
        Lfo* o = place.Make(shape);
        std::vector<float> cache(Modulator::kBufferFloats);
        o->mode = 1;
        o->cache = cache.data();
        o->multiTarget = 1;
        o->rateInput = rate;
        o->intensityInput = depth;
        o->pulseWidthInput = width;
        float a[512];
        float b[512];
        std::fill(std::begin(a), std::end(a), 1.0f);
        std::fill(std::begin(b), std::end(b), 1.0f);
        StereoBuffers pair{a, b};
        int64_t count = 0;
        {
            notara::test::AllocationAuditScope audit;
            for (int block = 0; block < 4; ++block) {
                o->BeginVoiceBlock(0);
                o->ModulateMono(a, 441);
                o->ModulateStereo(&pair, 441);
                o->CombineUnipolar(a, 441, 32, false);
                o->AddToControl(a, 441, 32, false);
                o->MultiplyControl(a, 441, false);
                o->SetFrequency(7.0f);
            }
            count = audit.Stop();
        }
        EXPECT_EQ(count, 0) << Name(shape);
    }
}

// A pitch LFO whose depth input (a wheel) is 0 except in one control step: the direct, write and
// read paths give the same factors, exactly 1 wherever the depth is 0, and leave the wave state
// as a twin that renders each sample's output in full.
TEST(LfoFrameTest, PitchFactorsWithTheDepthInputAtZeroAgreeOnEveryPath)
{
    FixedSeed seed;
    float wheel[16] = {};
    wheel[2] = 0.8f;
    constexpr int kCount = 441;
    for (Shape shape : kShapes)
        for (bool first : {true, false}) {
            const std::string where = std::string(Name(shape)) + (first ? " first" : " later");
            Place directPlace, bufferedPlace, twinPlace;
            Lfo* direct = directPlace.Make(shape);
            Lfo* buffered = bufferedPlace.Make(shape);
            Lfo* twin = twinPlace.Make(shape);
            for (Lfo* o : {direct, buffered, twin}) {
                o->intensityInput = wheel;
                o->intensityInputMultiplies = 1;
            }
            std::vector<float> cache(Modulator::kBufferFloats);
            buffered->mode = 1;
            buffered->cache = cache.data();
            buffered->BeginVoiceBlock(0);
            std::vector<float> d(kCount, 1.0f), w(kCount, 1.0f), r(kCount, 1.0f), t(kCount, 0.0f);
            direct->MultiplyControl(d.data(), kCount, first);
            buffered->MultiplyControl(w.data(), kCount, first);
            const uint32_t counter = buffered->controlCounter;
            buffered->controlCounter = 0;
            buffered->RefreshIntensity(1.0f);
            buffered->MultiplyControl(r.data(), kCount, first);
            twin->AddToControl(t.data(), kCount, 1, true);
            EXPECT_EQ(counter, buffered->controlCounter) << where;
            EXPECT_EQ(Fields(*direct), Fields(*twin)) << where;
            // Sample 0 has the set amount; the tick after it takes wheel[0], the one after
            // sample 32 wheel[1], the one after sample 64 wheel[2].
            int moved = 0;
            for (int k = 0; k < kCount; ++k) {
                EXPECT_EQ(d[k], w[k]) << where << " sample " << k;
                EXPECT_EQ(d[k], r[k]) << where << " sample " << k;
                if (k >= 65 && k <= 96) {
                    moved += d[k] != 1.0f;
                } else if (k > 0) {
                    EXPECT_EQ(d[k], 1.0f) << where << " sample " << k;
                }
            }
            EXPECT_GT(moved, 16) << where;
        }
}
