#include "modulation/core/GlideModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>

namespace {

using TestGlide = GlideModulator;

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

namespace {

// A reference glide written from the rules: per sample, the output is the value before that
// sample's advance; only the first samplesLeft samples advance.
struct GlideModel
{
    float r;
    float p;
    int left;
    float rm;
    float pi;

    float NextRatio()
    {
        const float out = r;
        if (left > 0) {
            r *= rm;
            --left;
        }
        return out;
    }
    float NextProgress()
    {
        const float out = p;
        if (left > 0) {
            p += pi;
            --left;
        }
        return out;
    }
};

GlideModulator PreparedGlide(int32_t mode, float ms, int32_t lastKey, int32_t key, float rate = 44100.0f)
{
    GlideModulator glide;
    glide.SetSampleRate(rate);
    glide.glideMode = mode;
    glide.glideTime = ms;
    glide.SetIntensity(1.0f, false);
    glide.PrepareGlide(lastKey, key, 0.0);
    return glide;
}

TEST(GlideModulatorTest, RatioAndProgressFollowTheModelOverBlocks)
{
    // 72 -> 60, 100 ms at 44.1 kHz: 4410 samples from ratio 2 down by 2^(-1/4410) per sample.
    GlideModulator glide = PreparedGlide(GlideModulator::kModeTime, 100.0f, 72, 60);
    ASSERT_EQ(glide.samplesLeft, 4410);
    EXPECT_EQ(glide.ratioMultiplier, 0.9998428225517273f);
    GlideModulator linear = glide;
    GlideModel ratio{glide.glideRatio, 0.0f, glide.samplesLeft, glide.ratioMultiplier, glide.progressIncrement};
    GlideModel progress = ratio;
    float control[512];
    float audio[512];
    int done = 0;
    for (int count : {0, 1, 31, 40, 64, 441, 512, 512, 512, 512, 512, 512, 512, 512, 512}) {
        glide.MultiplyControl(control, count, true);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(control[i], ratio.NextRatio()) << done + i;
        for (int i = 0; i < count; ++i)
            audio[i] = 1.0f;
        linear.ModulateMono(audio, count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(audio[i], 1.0f - (progress.NextProgress() * -1.0f + 1.0f)) << done + i;
        done += count;
    }
    ASSERT_GT(done, 4410);
    EXPECT_TRUE(glide.IsFinished());
    EXPECT_EQ(glide.samplesLeft, 0);
    EXPECT_NEAR(glide.glideRatio, 1.0f, 1e-3f);
    EXPECT_NEAR(linear.glideProgress, 1.0f, 1e-3f);
}

TEST(GlideModulatorTest, StartsAndLengthsOfTheEdgeCases)
{
    struct Case
    {
        int32_t mode;
        float ms;
        int32_t lastKey;
        int32_t key;
        float rate;
        int32_t samples;
        float startRatio;
    };
    const Case cases[] = {
        {GlideModulator::kModeTime, 100.0f, 60, 72, 44100.0f, 4410, 0.5f},
        {GlideModulator::kModeSpeed, 10.0f, 67, 60, 48000.0f, 3360, std::exp2(7.0f / 12.0f)},
        {GlideModulator::kModeSpeed, 10.0f, -1, 60, 48000.0f, 0, 1.0f}, // first note
        {GlideModulator::kModeSpeed, 10.0f, 60, 60, 48000.0f, 0, 1.0f}, // same key
        {GlideModulator::kModeTime, 10.0f, 60, 60, 48000.0f, 480, 1.0f},
    };
    for (const Case& c : cases) {
        GlideModulator glide = PreparedGlide(c.mode, c.ms, c.lastKey, c.key, c.rate);
        EXPECT_EQ(glide.samplesLeft, c.samples) << c.lastKey << "->" << c.key;
        float control[4];
        glide.MultiplyControl(control, 4, true);
        EXPECT_NEAR(control[0], c.startRatio, 1e-6f);
        EXPECT_EQ(glide.IsFinished(), c.samples <= 4);
    }
    // A downward glide of intensity 1 starts from 0.0 on an amplitude target and stays at its
    // end value after the glide.
    GlideModulator down = PreparedGlide(GlideModulator::kModeTime, 1.0f, 72, 60);
    EXPECT_EQ(down.CurrentValue(), 0.0f);
    float audio[100];
    for (float& a : audio)
        a = 1.0f;
    down.ModulateMono(audio, 100);
    EXPECT_EQ(audio[0], 0.0f);
    EXPECT_EQ(audio[99], audio[60]);
    EXPECT_NEAR(audio[99], 1.0f, 1e-5f);
}

TEST(GlideModulatorTest, ALaterTargetReplaysFromTheBlockStartSnapshot)
{
    GlideModulator prototype = PreparedGlide(GlideModulator::kModeTime, 5.0f, 72, 60);
    alignas(64) float cache[Modulator::kBufferFloats];
    alignas(GlideModulator) unsigned char place[sizeof(GlideModulator)];
    auto* copy = static_cast<GlideModulator*>(prototype.CloneInto(place));
    copy->mode = 1;
    copy->cache = cache;
    float first[64];
    float second[64];
    float unipolar[2];
    float added[2];
    for (int block = 0; block < 6; ++block) {
        copy->BeginVoiceBlock(0);
        copy->MultiplyControl(first, 64, true);
        copy->CombineUnipolar(unipolar, 64, 32, true);
        copy->SetIntensity(0.5f, false);
        copy->MultiplyControl(second, 64, true);
        copy->AddToControl(added, 64, 32, true);
        copy->SetIntensity(1.0f, false);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(first[i], second[i]) << block << "/" << i;
    }
    EXPECT_TRUE(copy->IsFinished());
    copy->~GlideModulator();
}

} // namespace
