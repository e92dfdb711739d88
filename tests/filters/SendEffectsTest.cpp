#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filters/effects/Effects.h"
#include "model/Instrument.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"
#include "tests/common/WavBytes.h"

namespace notara::test {
namespace {

// A send with its input and output pairs, run block by block at 44100 Hz with g = 1, ret = 1.
template <class Effect>
struct SendRig
{
    explicit SendRig(int frames, float rate = 44100.0f)
        : effect(std::make_unique<Effect>()), inL(frames), inR(frames), outL(frames), outR(frames)
    {
        effect->SetSampleRate(rate);
        effect->SetEnabled(true);
    }

    void Run(int block = 512)
    {
        const int frames = int(inL.size());
        for (int offset = 0; offset < frames; offset += block) {
            const int n = std::min(block, frames - offset);
            effect->left = inL.data() + offset;
            effect->right = inR.data() + offset;
            effect->output[0] = outL.data() + offset;
            effect->output[1] = outR.data() + offset;
            effect->SetBlockSize(n);
            effect->Process();
        }
    }

    PrivateHeapScope heap;
    std::unique_ptr<Effect> effect;
    std::vector<float> inL, inR, outL, outR;
};

// The first sample above the 1e-28 offsets that keep recursions out of denormals.
int FirstNonZero(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i]) > 1e-20f)
            return int(i);
    return -1;
}

bool AllFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

TEST(DelayEffect, EchoesAtTheLengthPlusOneAndDecayByTheFeedback)
{
    constexpr int L = 441; // 10 ms
    SendRig<DelayEffect> rig(21 * (L + 1) + 10);
    rig.effect->SetParameters(10.0f, 0.5f, 0.0f, 0.0f);
    rig.inL[0] = 1.0f;
    rig.Run();
    EXPECT_FLOAT_EQ(rig.outL[L + 1], 0.49f);
    EXPECT_FLOAT_EQ(rig.outL[2 * L + 2], 0.49f * 0.49f);
    EXPECT_EQ(FirstNonZero(rig.outL), L + 1);
    EXPECT_EQ(FirstNonZero(rig.outR), -1);
    // The 20th echo is the first below 1e-6.
    EXPECT_GE(rig.outL[19 * (L + 1)], 1e-6f);
    EXPECT_LT(rig.outL[20 * (L + 1)], 1e-6f);
}

TEST(DelayEffect, FullCrossFeedAlternatesAndNoFeedbackIsSilent)
{
    constexpr int L = 441;
    SendRig<DelayEffect> cross(3 * (L + 1) + 2);
    cross.effect->SetParameters(10.0f, 0.5f, 0.0f, 1.0f);
    cross.inL[0] = 1.0f;
    cross.inR[0] = 1.0f; // not written into the ring
    cross.Run();
    EXPECT_FLOAT_EQ(cross.outL[L + 1], 0.49f);
    EXPECT_LT(std::fabs(cross.outR[L + 1]), 1e-20f);
    EXPECT_FLOAT_EQ(cross.outR[2 * L + 2], 0.49f * 0.49f);
    EXPECT_LT(std::fabs(cross.outL[2 * L + 2]), 1e-20f);
    EXPECT_FLOAT_EQ(cross.outL[3 * L + 3], 0.49f * 0.49f * 0.49f);

    SendRig<DelayEffect> dry(2000);
    dry.effect->SetParameters(10.0f, 0.0f, 0.0f, 0.0f);
    dry.inL[0] = dry.inR[0] = 1.0f;
    dry.Run();
    EXPECT_EQ(FirstNonZero(dry.outL), -1);
    EXPECT_EQ(FirstNonZero(dry.outR), -1);
}

struct DelayLengthCase
{
    float time;
    uint8_t synced;
    float rate;
    int32_t frames;
};

// The send builder's delay lengths: synced to one beat at 120 bpm, cut to 5800 ms, to the
// ring, and a negative time to 0.
TEST(DelayEffect, SendBuilderLengths)
{
    PrivateHeapScope heap;
    const DelayLengthCase cases[] = {{1.0f, 1, 44100.0f, 22050},     {12.0f, 1, 44100.0f, 255780},
                                     {2900.0f, 0, 96000.0f, 262143}, {-5.0f, 0, 44100.0f, 0},
                                     {NAN, 0, 44100.0f, 0},          {500.0f, 0, 44100.0f, 22050}};
    for (const DelayLengthCase& c : cases) {
        auto instrument = std::make_unique<Instrument>();
        instrument->delay.present = 1;
        instrument->delay.time = c.time;
        instrument->delay.noteValue_time.enabled = c.synced;
        instrument->delay.noteValue_time.noteValue = 1.0f;
        ASSERT_EQ(instrument->UpdateSendEffects(c.rate, 120.0f, false), 0);
        const auto* delay = instrument->sendSlots[0].Get<DelayEffect>();
        EXPECT_EQ((delay->writeIndex - delay->readIndex) & DelayEffect::kMask, c.frames) << c.time;
        EXPECT_TRUE(delay->IsEnabled());
        EXPECT_NE(delay->sendData[0], nullptr);
    }
}

TEST(ChorusEffect, UnmodulatedTapsAndSmoothing)
{
    SendRig<ChorusEffect> rig(1200);
    rig.effect->SetParameters(20.0f, 0.0f, 0.85f, 0.0f);
    rig.inL[0] = 1.0f;
    rig.Run();
    EXPECT_FLOAT_EQ(rig.outL[442], 0.95f);
    EXPECT_FLOAT_EQ(rig.outL[443], 0.0475f);
    EXPECT_FLOAT_EQ(rig.outL[883], 0.95f);
    EXPECT_EQ(FirstNonZero(rig.outL), 442);
    EXPECT_EQ(FirstNonZero(rig.outR), -1);
    // Silence after the taps decays below 1e-9 within tap length + 20 frames.
    for (int i = 883 + 20; i < 1200; ++i)
        ASSERT_LT(std::fabs(rig.outL[i]), 1e-9f) << i;
}

TEST(ChorusEffect, PhaseOffsetsSetTheSecondAndFourthLfo)
{
    SendRig<ChorusEffect> rig(1);
    ChorusEffect& c = *rig.effect;
    ModulatorPosition p;
    c.lfo[0].GetPosition(p);
    const double q1 = p.position;
    c.lfo[2].GetPosition(p);
    const double q3 = p.position;
    c.SetParameters(20.0f, 0.5f, 1.0f, 1.0f);
    c.lfo[1].GetPosition(p);
    EXPECT_NEAR(p.position, std::fmod(q1 + 0.25, 1.0), 1e-5);
    c.lfo[2].GetPosition(p);
    EXPECT_NEAR(p.position, std::fmod(q3 + 0.015, 1.0), 1e-5);
}

// Chunked and whole blocks read the ring at the same positions, even where a short chunk and a
// deep sweep put the read position below its offset.
TEST(ChorusEffect, OneFrameBlocksMatchOneBlock)
{
    SendRig<ChorusEffect> whole(512);
    SendRig<ChorusEffect> split(512);
    for (auto* rig : {&whole, &split}) {
        rig->effect->SetParameters(20.0f, 1.0f, 7.0f, 0.5f);
        for (int i = 0; i < 512; ++i) {
            rig->inL[i] = std::sin(0.05f * float(i));
            rig->inR[i] = std::cos(0.031f * float(i));
        }
    }
    whole.Run(512);
    split.Run(1);
    for (int i = 0; i < 512; ++i) {
        ASSERT_NEAR(whole.outL[i], split.outL[i], 1e-4f) << i;
        ASSERT_NEAR(whole.outR[i], split.outR[i], 1e-4f) << i;
    }
}

TEST(FlangerEffect, EchoFeedbackAndDepthLimit)
{
    SendRig<FlangerEffect> rig(300);
    rig.effect->SetParameters(0.5f, 0.0f, 0.5f, 0.0f, 0.5f); // tap 22
    EXPECT_EQ(rig.effect->tapLength, 22);
    rig.inL[0] = 1.0f;
    rig.Run();
    EXPECT_FLOAT_EQ(rig.outL[23], 1.0f);
    EXPECT_FLOAT_EQ(rig.outL[46], -0.95f * 0.5f);
    EXPECT_EQ(FirstNonZero(rig.outR), -1);

    // depth 1 would sweep 50 frames: held at tap length − 1.
    rig.effect->SetParameters(0.5f, 1.0f, 0.5f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(2.0f * rig.effect->lfo[0].halfDepth, 21.0f);

    SendRig<FlangerEffect> dry(200);
    dry.effect->SetParameters(0.5f, 0.0f, 0.5f, 0.0f, 0.0f);
    dry.inL[0] = 1.0f;
    dry.Run();
    for (int i = 23 + 20; i < 200; ++i)
        ASSERT_LT(std::fabs(dry.outL[i]), 1e-9f) << i;
}

TEST(PhaserEffect, AllPassChain)
{
    SendRig<PhaserEffect> rig(4);
    rig.effect->SetParameters(0.0f, 0.6f, 0.5f, 0.0f);
    rig.inL[0] = 1.0f;
    rig.Run();
    const double a = 0.01916665956377983;
    const double c = (1.0 - a) / (1.0 + a);
    EXPECT_NEAR(rig.outL[0], std::pow(c, 4.0), 1e-6);

    // All-pass: a 1 kHz sine keeps its RMS.
    SendRig<PhaserEffect> sine(44100);
    sine.effect->SetParameters(0.5f, 0.6f, 0.5f, 0.0f);
    double in = 0.0, out = 0.0;
    for (int i = 0; i < 44100; ++i)
        sine.inL[i] = float(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    sine.Run();
    for (int i = 4410; i < 44100; ++i) {
        in += double(sine.inL[i]) * sine.inL[i];
        out += double(sine.outL[i]) * sine.outL[i];
    }
    EXPECT_NEAR(std::sqrt(out / in), 1.0, 1e-3);
}

TEST(PhaserEffect, UpdateSampleRateKeepsTheLfoRate)
{
    SendRig<PhaserEffect> rig(1);
    rig.effect->SetParameters(0.5f, 2.0f, 0.5f, 0.0f);
    const float rotation = rig.effect->lfo[0].rotation;
    rig.effect->UpdateSampleRate(96000.0f);
    EXPECT_EQ(rig.effect->lfo[0].rotation, rotation);
    EXPECT_EQ(rig.effect->sampleRate, 96000.0f);
}

TEST(ReverbEffect, LineLengths)
{
    SendRig<ReverbEffect> rig(1);
    const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allPasses[4] = {556, 441, 341, 225};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(ReverbEffect::kRows - rig.effect->lines[2 * c].endOffset, combs[c]);
        EXPECT_EQ(ReverbEffect::kRows - rig.effect->lines[2 * c + 1].endOffset, combs[c] + 23);
    }
    for (int a = 0; a < 4; ++a) {
        EXPECT_EQ(ReverbEffect::kRows - rig.effect->lines[16 + 2 * a].endOffset, allPasses[a]);
        EXPECT_EQ(ReverbEffect::kRows - rig.effect->lines[17 + 2 * a].endOffset, allPasses[a] + 23);
    }
    rig.effect->SetSampleRate(48000.0f);
    EXPECT_EQ(ReverbEffect::kRows - rig.effect->lines[0].endOffset, 1214); // trunc(25.306… × 48)
    // The base rate update keeps the lines.
    rig.effect->UpdateSampleRate(96000.0f);
    EXPECT_EQ(ReverbEffect::kRows - rig.effect->lines[0].endOffset, 1214);
    rig.effect->SetReturnLevel(1.0f);
    EXPECT_EQ(rig.effect->returnLevel, 3.0f);
}

struct PreDelayCase
{
    float ms;
    int firstLeft;
};

TEST(ReverbEffect, PreDelayAndStereo)
{
    const PreDelayCase cases[] = {{0.0f, 1117}, {25.0f, 2218}, {200.0f, 8192 + 1116}};
    for (const PreDelayCase& c : cases) {
        SendRig<ReverbEffect> rig(10000);
        rig.effect->SetParameters(c.ms, 0.75f, 0.5f, 1.0f, 0.5f);
        rig.inL[0] = 1.0f;
        rig.Run();
        EXPECT_EQ(FirstNonZero(rig.outL), c.firstLeft) << c.ms;
        EXPECT_EQ(FirstNonZero(rig.outR), -1) << c.ms; // stereo 1: nothing crosses
    }
    SendRig<ReverbEffect> mono(3000);
    mono.effect->SetParameters(0.0f, 0.75f, 0.5f, 0.0f, 0.5f);
    mono.inL[0] = 1.0f;
    mono.Run();
    EXPECT_EQ(std::memcmp(mono.outL.data(), mono.outR.data(), 3000 * sizeof(float)), 0);
}

TEST(ReverbEffect, TailDecaysAndStaysFinite)
{
    SendRig<ReverbEffect> rig(441000);
    rig.effect->SetParameters(25.0f, 1.0f, 1.0f, 0.8f, 0.5f);
    rig.inL[0] = rig.inR[0] = 1.0f;
    rig.Run();
    double previous = 1e30;
    for (int w = 1; w < 20; ++w) {
        double energy = 0.0;
        for (int i = w * 4410; i < (w + 1) * 4410; ++i)
            energy += double(rig.outL[i]) * rig.outL[i] + double(rig.outR[i]) * rig.outR[i];
        EXPECT_LT(energy, previous) << w;
        previous = energy;
    }
    EXPECT_TRUE(AllFinite(rig.outL));
    EXPECT_TRUE(AllFinite(rig.outR));
}

// Lines longer than the ring at high rates, and a negative pre-delay, stay inside the ring.
TEST(ReverbEffect, LinesStayInTheRing)
{
    SendRig<ReverbEffect> fast(20000, 384000.0f);
    for (const ReverbEffect::Line& line : fast.effect->lines)
        EXPECT_GE(line.endOffset, 0);
    fast.effect->SetParameters(-5.0f, 0.75f, 0.5f, 0.8f, 0.5f);
    EXPECT_EQ(fast.effect->preDelay.endOffset, ReverbEffect::kRows);
    fast.inL[0] = 1.0f;
    fast.Run();
    EXPECT_TRUE(AllFinite(fast.outL));
}

// Three seconds of a click through the reverb as a float WAV: sox sees no sample at or beyond ±1.
TEST(ReverbEffect, ClickStaysWithinFullScaleForSox)
{
    SendRig<ReverbEffect> rig(3 * 44100);
    rig.effect->SetParameters(25.0f, 0.75f, 0.5f, 0.8f, 0.5f);
    rig.inL[0] = rig.inR[0] = 1.0f;
    rig.effect->SetReturnLevel(1.0f);
    rig.Run();
    std::string data;
    for (size_t i = 0; i < rig.outL.size(); ++i)
        for (float v : {rig.outL[i], rig.outR[i]}) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            PutLe(data, bits, 4);
        }
    TempDir dir;
    dir.Put("out.wav", WavFileBytes(3, 2, 32, 44100, data));
    const std::string path = dir.File("out.wav");
    FILE* pipe = popen(("sox " + path + " -n stat 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char line[256];
    while (fgets(line, sizeof line, pipe) != nullptr)
        text += line;
    pclose(pipe);
    double maximum = 2.0, minimum = -2.0;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Maximum amplitude:"), "Maximum amplitude: %lf", &maximum), 1);
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Minimum amplitude:"), "Minimum amplitude: %lf", &minimum), 1);
    EXPECT_LT(maximum, 1.0);
    EXPECT_GT(minimum, -1.0);
    EXPECT_GT(maximum, 0.0);
}

} // namespace
} // namespace notara::test
