#include "modulation/core/GlideModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>

namespace {

// The render operations come with the modulator kernels; the preparation needs none.
class TestGlide : public GlideModulator
{
public:
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    Modulator* CloneInto(void* place) const override { return new (place) TestGlide(*this); }
};

TEST(GlideModulatorTest, PreparationForANewNote)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        float time;
        float rate;
        float intensity;
        uint8_t upper;
        int32_t lastKey;
        int32_t key;
        double carried;
        // expected
        int32_t d;
        int32_t n;
        double ratio;
        float multiplier;
        float signedIntensity;
        float offset;
        double timeUsed;
    };
    const float down4410 = float(std::pow(2.0, -1.0 / 4410.0));
    const float up4410 = float(std::pow(2.0, 1.0 / 4410.0));
    const Case cases[] = {
        {"first note, speed: no glide", 0, 10.0f, 44100.0f, 1.0f, 0, -1, 60, 0.0, 0, 0, 1.0, 1.0f, -1.0f, 1.0f, 0.0},
        {"first note, time: progress only", 1, 100.0f, 44100.0f, 1.0f, 0, -1, 60, 0.0, 0, 4410, 1.0, 1.0f, -1.0f, 1.0f, 100.0},
        {"octave down", 1, 100.0f, 44100.0f, 1.0f, 0, 72, 60, 0.0, 12, 4410, 2.0, down4410, -1.0f, 1.0f, 100.0},
        {"octave up", 1, 100.0f, 44100.0f, 1.0f, 0, 60, 72, 0.0, -12, 4410, 0.5, up4410, 1.0f, 0.0f, 100.0},
        {"speed: 10 ms x 7 semitones at 48 kHz", 0, 10.0f, 48000.0f, 1.0f, 0, 67, 60, 0.0, 7, 3360, std::pow(2.0, 7.0 / 12.0), float(std::pow(std::pow(2.0, 7.0 / 12.0), -1.0 / 3360.0)), -1.0f, 1.0f, 70.0},
        {"upper target, down", 1, 100.0f, 44100.0f, 1.0f, 1, 72, 60, 0.0, 12, 4410, 2.0, down4410, -1.0f, -1.0f, 100.0},
        {"upper target, up, half intensity", 1, 100.0f, 44100.0f, 0.5f, 1, 60, 72, 0.0, -12, 4410, std::pow(2.0, -0.5), float(std::pow(std::pow(2.0, -0.5), -1.0 / 4410.0)), 0.5f, 0.5f, 100.0},
        {"other mode takes the carried time", 2, 999.0f, 44100.0f, 1.0f, 0, 72, 60, 50.0, 12, 2205, 2.0, float(std::pow(2.0, -1.0 / 2205.0)), -1.0f, 1.0f, 50.0},
        {"other mode, first glide of the voice", 7, 999.0f, 44100.0f, 1.0f, 0, 72, 60, 0.0, 12, 0, 1.0, 1.0f, -1.0f, 1.0f, 0.0},
        {"zero time", 1, 0.0f, 44100.0f, 1.0f, 0, 72, 60, 0.0, 12, 0, 1.0, 1.0f, -1.0f, 1.0f, 0.0},
        {"negative time", 1, -5.0f, 44100.0f, 1.0f, 0, 72, 60, 0.0, 12, -220, 1.0, 1.0f, -1.0f, 1.0f, -5.0},
        {"shorter than a sample", 1, 0.01f, 44100.0f, 1.0f, 0, 72, 60, 0.0, 12, 0, 1.0, 1.0f, -1.0f, 1.0f, double(0.01f)},
        {"last key above a byte uses its low 8 bits", 0, 1.0f, 1000.0f, 1.0f, 0, 300, 40, 0.0, 4, 4, std::pow(2.0, 4.0 / 12.0), float(std::pow(std::pow(2.0, 4.0 / 12.0), -0.25)), -1.0f, 1.0f, 4.0},
        {"stored time too long for int32", 1, 1e30f, 44100.0f, 1.0f, 0, 72, 60, 0.0, 12, INT32_MAX, 2.0, float(std::pow(2.0, -1.0 / double(INT32_MAX))), -1.0f, 1.0f, double(1e30f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGlide glide;
        glide.glideMode = c.mode;
        glide.glideTime = c.time;
        glide.sampleRate = c.rate;
        glide.intensity = c.intensity;
        glide.intensityUpperTarget = c.upper;
        glide.glideProgress = 0.7f; // left from an earlier note

        EXPECT_DOUBLE_EQ(glide.PrepareGlide(c.lastKey, c.key, c.carried), c.timeUsed);
        EXPECT_EQ(glide.keyDistance, c.d);
        EXPECT_EQ(glide.samplesLeft, c.n);
        EXPECT_EQ(glide.glideRatio, float(c.ratio));
        EXPECT_EQ(glide.ratioMultiplier, c.multiplier);
        EXPECT_EQ(glide.progressIncrement, c.n > 0 ? float(1.0 / double(c.n)) : 0.0f);
        EXPECT_EQ(glide.signedIntensity, c.signedIntensity);
        EXPECT_EQ(glide.glideOffset, c.offset);
        EXPECT_EQ(glide.glideProgress, 0.0f);
        EXPECT_EQ(glide.IsFinished(), c.n <= 0);
    }
}

TEST(GlideModulatorTest, IntensityAndCurrentValueFollowTheStoredDistance)
{
    TestGlide glide;
    glide.glideMode = GlideModulator::kModeTime;
    glide.glideTime = 100.0f;
    glide.PrepareGlide(72, 60, 0.0);
    // Downward glide, intensity 1, upper target clear: 1 - (0 × (−1) + 1).
    EXPECT_EQ(glide.CurrentValue(), 0.0f);
    EXPECT_EQ(glide.ratioMultiplier, 0.9998428225517273f);

    glide.SetIntensity(0.25f, false);
    EXPECT_EQ(glide.intensity, 0.25f);
    EXPECT_EQ(glide.baseIntensity, 0.25f);
    EXPECT_EQ(glide.signedIntensity, -0.25f);
    EXPECT_EQ(glide.glideOffset, 0.25f);
    // The ratio keeps the intensity of the preparation.
    EXPECT_EQ(glide.glideRatio, 2.0f);
}

TEST(GlideModulatorTest, ACloneSharesThePrototypeAndOwnsNoBuffer)
{
    TestGlide prototype;
    prototype.glideTime = 30.0f;
    prototype.bypass = 1;
    alignas(TestGlide) unsigned char place[sizeof(TestGlide)];
    Modulator* copy = prototype.CloneInto(place);
    EXPECT_EQ(copy->shared, &prototype);
    EXPECT_EQ(copy->kind, Modulator::kKindGlide);
    EXPECT_EQ(copy->factoryType, GlideModulator::kFactoryType);
    EXPECT_EQ(static_cast<GlideModulator*>(copy)->glideTime, 30.0f);
    EXPECT_FALSE(copy->buffer.IsAllocated());
    copy->~Modulator();
}

} // namespace
