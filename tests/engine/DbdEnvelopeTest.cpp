#include "modulation/core/DbdEnvelope.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "model/VoiceMonitor.h"

namespace {

void Shape(DbdEnvelope& dbd, float amount, float breakValue, float decay1Ms, float decay2Ms, float rate = 44100.0f)
{
    dbd.SetSampleRate(rate);
    dbd.SetIntensity(amount, false);
    dbd.SetBreak(breakValue);
    dbd.SetDecay(1, decay1Ms);
    dbd.SetDecay(2, decay2Ms);
    dbd.Trigger();
}

// The reference recurrence: per sample output the stage value, multiply it, advance the counter.
struct DbdModel
{
    double value[3];
    double multiplier[3];
    uint32_t increment[3];
    int stage = 0;
    uint32_t counter = 0;

    explicit DbdModel(const DbdEnvelope& e)
    {
        for (int s = 0; s < 3; ++s) {
            value[s] = e.stageValue[s];
            multiplier[s] = e.stageMultiplier[s];
            increment[s] = e.stageIncrement[s];
        }
    }
    float Next()
    {
        const float out = float(value[stage]);
        value[stage] *= multiplier[stage];
        const uint32_t c = counter + increment[stage];
        if (c >= 0x80000000u) {
            ++stage;
            counter = 0;
        } else {
            counter = c;
        }
        return out;
    }
};

std::vector<float> Render(DbdEnvelope& dbd, int samples)
{
    std::vector<float> out(size_t(samples), 0.0f);
    for (int done = 0; done < samples; done += 512) {
        const int n = samples - done < 512 ? samples - done : 512;
        dbd.MultiplyControl(out.data() + done, n, true);
    }
    return out;
}

TEST(DbdEnvelopeTest, StagesRunFromTwoToTheAmountThroughTheBreakToOne)
{
    // One target of amount 1 and break 0.5 as the builder applies them: a = 3, break level 1.5.
    DbdEnvelope dbd;
    Shape(dbd, 3.0f, 0.5f, 1000.0f, 441.0f, 1000.0f);
    EXPECT_EQ(dbd.breakLevel, 1.5f);
    DbdModel model(dbd);
    const std::vector<float> out = Render(dbd, 3000);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(out[size_t(i)], model.Next()) << i;
    EXPECT_EQ(out[0], 8.0f);
    // x = 1000 samples: stage 0 lasts 1001 samples, its last one already at 2^4.5.
    EXPECT_NEAR(out[1000], std::exp2(4.5f), 1e-3f);
    EXPECT_EQ(out[1001], float(std::exp2(4.5)));
    EXPECT_EQ(out[2999], 1.0f);
    EXPECT_TRUE(dbd.IsFinished());
    EXPECT_EQ(dbd.CurrentValue(), 0.0f);
}

TEST(DbdEnvelopeTest, StageLengths)
{
    struct Case
    {
        float ms; // at 1000 Hz: x = ms × 0.001f × 1000, just above ms
        uint32_t length;
        uint32_t increment; // 0: the one from SetDecay
        int lasts;
    };
    const Case cases[] = {
        {1000.0f, 1000, 0, 1001}, {441.0f, 441, 0, 442}, {1.5f, 1, 0, 2},
        {0.0f, 1, 0, 1},          {0.5f, 1, 0, 1},       {1024.0f, 1024, 2097152, 1024},
    };
    for (const Case& c : cases) {
        DbdEnvelope dbd;
        dbd.SetSampleRate(1000.0f);
        dbd.SetIntensity(1.0f, false);
        dbd.SetBreak(0.0f);
        dbd.SetDecay(1, c.ms);
        dbd.SetDecay(2, 10.0f);
        EXPECT_EQ(dbd.stageLength[0], c.length) << c.ms;
        const double x = double(c.ms) * double(0.001f) * 1000.0;
        EXPECT_EQ(dbd.stageIncrement[0], x < 1.0 ? 0x80000000u : uint32_t(2147483648.0 / x)) << c.ms;
        if (c.increment != 0)
            dbd.stageIncrement[0] = c.increment;
        dbd.Trigger();
        float out[1];
        int n = 0;
        while (dbd.stage == 0 && n < 5000) {
            dbd.MultiplyControl(out, 1, true);
            ++n;
        }
        EXPECT_EQ(n, c.lasts) << c.ms;
    }
    // Intensity 0: exactly 1 everywhere.
    DbdEnvelope flat;
    Shape(flat, 0.0f, 0.5f, 5.0f, 5.0f);
    for (float v : Render(flat, 600))
        ASSERT_EQ(v, 1.0f);
}

TEST(DbdEnvelopeTest, OtherOperationsAndPosition)
{
    DbdEnvelope dbd;
    Shape(dbd, 1.0f, 0.0f, 10.0f, 10.0f);
    float control[2] = {5.0f, 5.0f};
    dbd.CombineUnipolar(control, 40, 32, true);
    EXPECT_EQ(control[0], 0.0f);
    EXPECT_EQ(control[1], 0.0f);
    control[0] = control[1] = 5.0f;
    dbd.AddToControl(control, 40, 32, false);
    EXPECT_EQ(control[0], 5.0f);
    float audio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    dbd.ModulateMono(audio, 4);
    EXPECT_EQ(audio[3], 1.0f);
    EXPECT_EQ(dbd.stage, 0);
    EXPECT_EQ(dbd.stageCounter, 0u); // nothing advanced

    dbd.stage = 1;
    dbd.stageCounter = 0x40000000u;
    ModulatorPosition position;
    dbd.GetPosition(position);
    EXPECT_EQ(position.position, 0.5);
    EXPECT_EQ(position.stage, 1);
    DbdEnvelope other;
    Shape(other, 1.0f, 0.0f, 10.0f, 10.0f);
    other.SetPosition(position);
    EXPECT_EQ(other.stage, 1);
    EXPECT_EQ(other.stageCounter, 0x40000000u);

    VoiceMonitor monitor;
    dbd.PublishDisplayState(&monitor, 3);
    EXPECT_EQ(monitor.rows[3].dbd.decay1, 10.0f);
    EXPECT_EQ(monitor.rows[3].dbd.breakLevel, 0.0f);
    EXPECT_EQ(monitor.rows[3].flag, 0);
}

TEST(DbdEnvelopeTest, HostileValuesGiveFiniteFactors)
{
    for (float amount : {FLT_MAX, -FLT_MAX, NAN}) {
        for (float breakValue : {FLT_MAX, -FLT_MAX, 0.5f}) {
            for (float ms : {1e30f, -5.0f, NAN, 0.0f}) {
                DbdEnvelope dbd;
                Shape(dbd, amount, breakValue, ms, ms);
                dbd.SetIntensity(amount, true);
                float out[64];
                dbd.MultiplyControl(out, 64, true);
                for (float v : out)
                    ASSERT_TRUE(std::isfinite(v)) << amount << " " << breakValue << " " << ms;
            }
        }
    }
}

TEST(DbdEnvelopeTest, ALaterTargetReplaysTheFactors)
{
    DbdEnvelope prototype;
    Shape(prototype, 2.0f, 0.25f, 3.0f, 4.0f);
    alignas(64) float cache[Modulator::kBufferFloats];
    alignas(DbdEnvelope) unsigned char place[sizeof(DbdEnvelope)];
    auto* copy = static_cast<DbdEnvelope*>(prototype.CloneInto(place));
    copy->mode = 1;
    copy->cache = cache;
    DbdModel model(prototype);
    float first[100];
    float second[100];
    for (int block = 0; block < 5; ++block) {
        copy->BeginVoiceBlock(0);
        copy->MultiplyControl(first, 100, true);
        for (float& s : second)
            s = 2.0f;
        copy->MultiplyControl(second, 100, false);
        for (int i = 0; i < 100; ++i) {
            const float expected = model.Next();
            ASSERT_EQ(first[i], expected);
            ASSERT_EQ(second[i], 2.0f * expected);
        }
    }
    copy->~DbdEnvelope();
}

} // namespace
