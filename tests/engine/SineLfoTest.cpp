#include "modulation/core/SineLfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

namespace {

// The render operations come with the LFO kernels; the settings need none.
class TestSineLfo : public SineLfo
{
public:
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    Modulator* CloneInto(void* place) const override { return new (place) TestSineLfo(*this); }
};

TEST(SineLfoTest, ConstructionValues)
{
    TestSineLfo lfo;
    EXPECT_EQ(lfo.kind, Modulator::kKindLfo);
    EXPECT_EQ(lfo.Category(), 2);
    EXPECT_EQ(lfo.factoryType, 5);
    EXPECT_EQ(lfo.reportsRate, 1);
    EXPECT_EQ(lfo.acceptsModulation, 1);
    EXPECT_EQ(lfo.hasPulseWidth, 0);
    EXPECT_EQ(lfo.smoothing, 0.07500000298023224f);
    EXPECT_EQ(lfo.fadeGain, 0.30000001192092896f);
    EXPECT_EQ(lfo.fadeStep[1], 1.0f);
    EXPECT_EQ(lfo.fadeIncrement[1], 0u);
    EXPECT_EQ(lfo.controlStep, 1.0f);
    EXPECT_EQ(lfo.cosState, 1.0f);
    EXPECT_EQ(lfo.intensityInputMultiplies, 0);
    EXPECT_EQ(lfo.rangeOffset, 0.0f);
}

TEST(SineLfoTest, Intensity)
{
    TestSineLfo lfo;
    lfo.SetIntensity(-0.8f, false);
    EXPECT_EQ(lfo.baseIntensity, -0.8f);
    EXPECT_EQ(lfo.intensity, -0.4f);
    EXPECT_EQ(lfo.halfDepth, 0.4f);
    EXPECT_EQ(lfo.rangeOffset, 0.0f);
    lfo.intensityUpperTarget = 1;
    lfo.SetIntensity(-0.8f, false);
    EXPECT_FLOAT_EQ(lfo.rangeOffset, 0.2f);
}

TEST(SineLfoTest, Delay)
{
    struct Case
    {
        float ms;
        float rate;
        float controlStep;
        uint32_t increment;
        float factor;
    };
    const Case cases[] = {
        {0.0f, 44100.0f, 1.0f, 0x80000000u, 4.3333330154418945f},  // over after one update
        {0.01f, 44100.0f, 1.0f, 0x80000000u, 4.3333330154418945f},  // under one update
        {1000.0f, 44100.0f, 1.0f, 48695u, float(std::pow(double(1.3f * 3.3333333f), 1.0 / 44100.0))},
        {1000.0f, 44100.0f, 32.0f, uint32_t(2147483648.0L / (44100.0L / 32.0L)),
         float(std::pow(double(1.3f * 3.3333333f), 1.0 / 1378.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms, step " << c.controlStep);
        TestSineLfo lfo;
        lfo.SetSampleRate(c.rate);
        lfo.SetControlStep(int(c.controlStep));
        lfo.SetDelay(c.ms);
        EXPECT_EQ(lfo.fadeIncrement[0], c.increment);
        EXPECT_EQ(lfo.fadeStep[0], c.factor);
    }
}

TEST(SineLfoTest, FrequencyAndPhase)
{
    TestSineLfo lfo;
    lfo.SetFrequency(1.0f);
    EXPECT_FLOAT_EQ(lfo.rotation, float(2.0 * std::sin(M_PI / 44100.0)));

    for (double phase : {0.25, 0.5, 0.75, 0.1}) {
        SCOPED_TRACE(phase);
        lfo.SetPosition({phase, 0, 0.0f, 0.0f});
        ModulatorPosition out;
        lfo.GetPosition(out);
        EXPECT_NEAR(out.position, phase, 1e-6);
    }

    // A restart brings the oscillator to phase 0 and the fade to its start.
    lfo.SetIntensity(1.0f, false);
    lfo.fadeGain = 1.3f;
    lfo.Trigger();
    EXPECT_EQ(lfo.sinState, 0.0f);
    EXPECT_EQ(lfo.cosState, 1.0f);
    EXPECT_EQ(lfo.CurrentValue(), 1.0f) << "the fade's depth factor is 0";
}

// Free-running copies align to the engine's time: the phase moves by time × f / rate cycles.
TEST(SineLfoTest, SyncToTime)
{
    TestSineLfo lfo;
    lfo.SetFrequency(10.0f);
    lfo.SetPosition({0.1, 0, 0.0f, 0.0f});
    lfo.SyncToTime(44100 / 4);  // 2.5 cycles
    ModulatorPosition out;
    lfo.GetPosition(out);
    EXPECT_NEAR(out.position, 0.6, 1e-4);
}

TEST(SineLfoTest, CopySettingsKeepsModulatedValues)
{
    TestSineLfo source;
    source.SetFrequency(5.0f);
    source.SetIntensity(0.6f, false);
    source.rateNorm = 0.7f;
    source.bypass = 1;

    TestSineLfo plain;
    plain.CopySettingsFrom(source);
    EXPECT_EQ(plain.rotation, source.rotation);
    EXPECT_EQ(plain.intensity, 0.3f);
    EXPECT_EQ(plain.rateNorm, 0.7f);
    EXPECT_EQ(plain.bypass, 1);

    const float input[32] = {};
    TestSineLfo modulated;
    modulated.SetFrequency(1.0f);
    modulated.SetIntensity(0.2f, false);
    modulated.rateInput = input;
    modulated.intensityInput = input;
    modulated.CopySettingsFrom(source);
    EXPECT_FLOAT_EQ(modulated.rotation, float(2.0 * std::sin(M_PI / 44100.0)));
    EXPECT_EQ(modulated.intensity, 0.1f);
    EXPECT_EQ(modulated.baseIntensity, 0.6f);
    EXPECT_EQ(modulated.rateNorm, 0.7f);
}

TEST(SineLfoTest, StateHandOver)
{
    TestSineLfo a, b;
    a.SetFrequency(3.0f);
    a.SetPosition({0.3, 0, 0.0f, 0.0f});
    a.fadeGain = 0.9f;
    a.fadePhase = 1234;
    b.CopyStateFrom(a);
    EXPECT_EQ(b.sinState, a.sinState);
    EXPECT_EQ(b.cosState, a.cosState);
    EXPECT_EQ(b.value, a.value);
    EXPECT_EQ(b.fadeGain, 0.9f);
    EXPECT_EQ(b.fadePhase, 1234u);
}

} // namespace
