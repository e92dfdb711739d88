#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <vector>

#include "filters/effects/Effects.h"
#include "model/EffectSettings.h"
#include "tests/common/PrivateHeapScope.h"

namespace notara::test {
namespace {

constexpr float kRate = 44100.0f;

// Runs an insert over a stereo (or, with mono, a left-only) block in place.
template <class Effect>
void RunInsert(Effect& effect, std::vector<float>& l, std::vector<float>* r, int block = 512)
{
    const int frames = int(l.size());
    for (int offset = 0; offset < frames; offset += block) {
        effect.left = l.data() + offset;
        effect.right = r != nullptr ? r->data() + offset : nullptr;
        effect.SetBlockSize(std::min(block, frames - offset));
        effect.Process();
    }
}

template <class Effect, class Settings>
std::unique_ptr<Effect> Made(const Settings& settings)
{
    auto effect = std::make_unique<Effect>();
    effect->SetSampleRate(kRate);
    ApplyTo(settings, *effect);
    return effect;
}

template <class Settings>
Settings InChain(Settings s)
{
    s.executionOrder = 1;
    return s;
}

TEST(CompressorEffect, ClassicModel)
{
    CompressorSettings s = InChain(CompressorSettings{});
    s.ratio = 1.0f;
    auto unity = Made<CompressorEffect>(s);
    std::vector<float> l(2000, 0.9f), r(2000, -0.9f);
    RunInsert(*unity, l, &r);
    EXPECT_FLOAT_EQ(l[1999], 0.9f);
    EXPECT_FLOAT_EQ(r[1999], -0.9f);

    s = InChain(CompressorSettings{});
    s.attack = 0.0f;
    EXPECT_DOUBLE_EQ(Made<CompressorEffect>(s)->attackCoefficient, 0.625);

    // A constant above the threshold settles between the floor K and 1 − 0.98 (1 − K).
    s = InChain(CompressorSettings{});
    auto steady = Made<CompressorEffect>(s);
    const float K = steady->gainFloor;
    std::vector<float> loud(44100, 0.5f);
    RunInsert(*steady, loud, nullptr);
    const float gain = loud.back() / 0.5f;
    EXPECT_GE(gain, K - 1e-6f);
    EXPECT_LE(gain, 1.0f - 0.98f * (1.0f - K));

    // Linked: a loud left channel also lowers a quiet right one.
    auto linked = Made<CompressorEffect>(s);
    std::vector<float> left(4410, 0.9f), right(4410, 0.01f);
    RunInsert(*linked, left, &right);
    EXPECT_LT(right.back(), 0.01f * 0.99f);
}

TEST(CompressorEffect, EnhancedModel)
{
    CompressorSettings s = InChain(CompressorSettings{});
    s.model = 1;
    auto quiet = Made<CompressorEffect>(s);
    std::vector<float> l(4410, 0.05f);
    RunInsert(*quiet, l, nullptr);
    EXPECT_NEAR(l.back(), 0.05f, 1e-6f);

    auto steady = Made<CompressorEffect>(s);
    std::vector<float> loud(5 * 44100, 0.5f);
    RunInsert(*steady, loud, nullptr);
    const float sLin = steady->inputScale * (0.5f - steady->threshold);
    // The gain curve is two straight segments; this is the one sLin falls on.
    const float F = sLin <= 12.449f ? 0.215f * sLin + 0.623465f : 0.198195f * sLin + 0.832671f;
    ASSERT_GT(sLin, 8.449f);
    EXPECT_NEAR(loud.back() / 0.5f, 1.0f / (1.0f + F), 1e-3f);
}

struct CurveCase
{
    int32_t type;
    float drive;
    float x;
    float y;
};

TEST(DistortionEffect, Curves)
{
    const CurveCase cases[] = {
        {1, 0.0f, 0.1f, 0.1f},   {1, 0.0f, -0.2f, -0.2f}, {0, 0.0f, 0.3f, 0.3f}, {0, 0.0f, -0.3f, -0.3f},
        {1, 1.0f, 0.1f, 0.25f * std::pow(0.4f, 0.2f)},   {1, 1.0f, -0.1f, -0.25f * std::pow(0.4f, 5.0f)},
        {1, 1.0f, 0.5f, 0.5f},
    };
    DistortionEffect effect;
    effect.SetSampleRate(kRate);
    for (const CurveCase& c : cases) {
        effect.SetParameters(c.drive, -1.0f, c.type);
        float x = c.x;
        effect.Shape(&x, 1);
        EXPECT_NEAR(x, c.y, 1e-6f) << c.type << " " << c.drive << " " << c.x;
    }
    effect.SetParameters(0.5f, 0.0f, 1);
    effect.SetSampleRate(48000.0f);
    EXPECT_EQ(effect.type, 0); // tube until the settings are applied again
}

TEST(DistortionEffect, HighPassRemovesDcAndPassesOneKilohertz)
{
    DistortionSettings s = InChain(DistortionSettings{});
    s.drive = 0.0f;
    s.damping = 0.0f;
    auto dc = Made<DistortionEffect>(s);
    std::vector<float> l(44100, 0.2f);
    RunInsert(*dc, l, nullptr);
    EXPECT_LT(std::fabs(l.back()), 1e-3f);

    // Transistor at drive 0 is the identity: only the filters act.
    s.type = 1;
    auto sine = Made<DistortionEffect>(s);
    std::vector<float> x(44100);
    for (int i = 0; i < 44100; ++i)
        x[i] = 0.2f * float(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    std::vector<float> y = x;
    RunInsert(*sine, y, nullptr);
    double in = 0.0, out = 0.0;
    for (int i = 22050; i < 44100; ++i) {
        in += double(x[i]) * x[i];
        out += double(y[i]) * y[i];
    }
    EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 0.1);
}

TEST(ShaperEffect, Shapes)
{
    const float xs[] = {-0.9f, -0.2f, 0.05f, 0.3f, 0.8f};
    struct Case
    {
        float shape;
        float (*expect)(float);
    };
    const Case cases[] = {
        {0.0f, [](float x) { return x; }},
        {-0.5f, [](float x) { return (0.1f * x + x * x * x) / 1.1f; }},
        {0.5f,
         [](float x) {
             const float t = std::min(std::fabs(4.0f * x), 1.0f);
             return std::copysign(2.0f * t - t * t, x);
         }},
        {0.0625f,
         [](float x) {
             const float t = std::min(std::fabs(x), 1.0f);
             return 0.5f * std::copysign(2.0f * t - t * t, x) + 0.5f * x;
         }},
    };
    for (const Case& c : cases) {
        ShaperSettings s = InChain(ShaperSettings{});
        s.shape = c.shape;
        auto shaper = Made<ShaperEffect>(s);
        std::vector<float> l(std::begin(xs), std::end(xs));
        RunInsert(*shaper, l, nullptr);
        for (size_t i = 0; i < l.size(); ++i)
            EXPECT_NEAR(l[i], c.expect(xs[i]), 1e-6f) << c.shape << " " << xs[i];
    }
}

TEST(LoFiEffect, ConversionsAndStages)
{
    LoFiSettings s = InChain(LoFiSettings{});
    for (float bits : {0.5f, 15.0f, 16.0f}) {
        s.bits = bits;
        EXPECT_EQ(Made<LoFiEffect>(s)->bits, 0.0f) << bits;
    }
    s.bits = 0.0f;
    s.downSample = 15500.0f;
    EXPECT_EQ(Made<LoFiEffect>(s)->downSample, 0.0f);

    s = InChain(LoFiSettings{});
    s.bits = 1.0f;
    auto one = Made<LoFiEffect>(s);
    std::vector<float> l, r;
    for (int i = 0; i < 200; ++i) {
        l.push_back(float(std::sin(0.1 * i)) * 0.99f);
        r.push_back(-l.back());
    }
    RunInsert(*one, l, &r);
    for (float v : l)
        EXPECT_TRUE(v == -0.5f || v == 0.0f || v == 0.5f) << v;

    // A rate equal to the output rate (reachable only by setting it: records stop at 15500 Hz)
    // holds every frame for one more.
    s = InChain(LoFiSettings{});
    auto pairs = Made<LoFiEffect>(s);
    pairs->SetDownSample(44100.0f);
    std::vector<float> ramp(10);
    for (int i = 0; i < 10; ++i)
        ramp[i] = float(i);
    RunInsert(*pairs, ramp, nullptr);
    EXPECT_EQ(ramp, (std::vector<float>{0, 0, 2, 2, 4, 4, 6, 6, 8, 8}));

    s = InChain(LoFiSettings{});
    s.noiseLevel = 0.005f;
    auto quiet = Made<LoFiEffect>(s);
    std::vector<float> zeros(100, 0.0f);
    RunInsert(*quiet, zeros, nullptr);
    EXPECT_EQ(zeros, std::vector<float>(100, 0.0f));
}

TEST(LoFiEffect, NoiseFollowsTheGenerator)
{
    LoFiSettings s = InChain(LoFiSettings{});
    s.noiseLevel = 1.0f;
    s.noiseColor = 0.0f; // coefficient 1: the state is the draw
    auto noisy = Made<LoFiEffect>(s);
    noisy->seed = 12345u;
    std::vector<float> l(3, 0.0f), r(3, 0.0f);
    RunInsert(*noisy, l, &r);
    uint32_t seed = 12345u;
    for (std::vector<float>* channel : {&l, &r})
        for (float v : *channel) {
            seed = seed * 0x0BB38435u + 0x3619636Bu;
            const uint32_t bits = (seed & 0x7FFFFFu) | 0x40000000u;
            float draw;
            std::memcpy(&draw, &bits, 4);
            EXPECT_FLOAT_EQ(v, (draw - 3.0f) * 0.075f);
        }
}

TEST(LoFiEffect, LoudSamplesTruncateInFloatingPoint)
{
    LoFiEffect lofi;
    lofi.SetSampleRate(kRate);
    lofi.order = 1;
    lofi.SetBits(15.0f);
    std::vector<float> l = {1e6f, -1e6f, 0.3f};
    RunInsert(lofi, l, nullptr);
    EXPECT_EQ(l[0], 1e6f);
    EXPECT_EQ(l[1], -1e6f);
    EXPECT_FLOAT_EQ(l[2], std::trunc(0.3f * 32768.0f) / 32768.0f);
}

TEST(LoFiEffect, ModulatedBitsReachFifteen)
{
    LoFiSettings s = InChain(LoFiSettings{});
    s.bits = 4.0f;
    auto lofi = Made<LoFiEffect>(s);
    const float control[InsertEffect::kControlValues] = {1.0f, 1.0f};
    lofi->bitsInput = control;
    std::vector<float> l(32, 0.1f);
    RunInsert(*lofi, l, nullptr);
    EXPECT_EQ(lofi->bits, 15.0f);
}

TEST(StereoAndInverter, ChannelMixes)
{
    StereoSettings s = InChain(StereoSettings{});
    s.spread = -1.0f;
    std::vector<float> l = {1.0f, 0.5f}, r = {0.0f, -0.5f};
    RunInsert(*Made<StereoEffect>(s), l, &r);
    EXPECT_EQ(l, (std::vector<float>{0.5f, 0.0f}));
    EXPECT_EQ(r, (std::vector<float>{0.5f, 0.0f}));

    s.spread = 1.0f;
    l = {1.0f, 0.5f};
    r = {0.0f, -0.5f};
    RunInsert(*Made<StereoEffect>(s), l, &r);
    EXPECT_EQ(l, (std::vector<float>{2.0f, 1.5f}));
    EXPECT_EQ(r, (std::vector<float>{-1.0f, -1.5f}));

    std::vector<float> mono = {0.25f, -0.75f};
    RunInsert(*Made<StereoEffect>(s), mono, nullptr);
    EXPECT_EQ(mono, (std::vector<float>{0.25f, -0.75f}));

    InverterSettings inv = InChain(InverterSettings{});
    inv.phase = 1;
    inv.panorama = 1;
    auto inverter = Made<InverterEffect>(inv);
    l = {1.0f};
    r = {0.25f};
    RunInsert(*inverter, l, &r);
    EXPECT_EQ(l[0], -0.25f);
    EXPECT_EQ(r[0], -1.0f);
    inverter->SetSampleRate(kRate);
    EXPECT_EQ(inverter->phase, 0);
    EXPECT_EQ(inverter->panorama, 0);
}

TEST(FilterEffect, RunsItsFilterOnBothChannelsAndTheOutputStage)
{
    PrivateHeapScope heap;
    FilterInsertSettings s;
    s.executionOrder = 2;
    s.outLevel = 0.5f;
    s.filter.type = 6; // lp4pole
    s.filter.cutoff = 0.3f;
    s.filter.resonance = 0.4f;
    FilterEffect effect;
    effect.SetSampleRate(kRate);
    ApplyTo(s, effect);
    ASSERT_NE(effect.slot.Current(), nullptr);
    effect.leftGain = 2.0f;

    Lp4PoleFilter reference;
    reference.SetSampleRate(kRate);
    reference.SetParameters(0.3f, 0.4f);
    std::vector<float> l(300), r(300);
    for (int i = 0; i < 300; ++i) {
        l[i] = float(std::sin(0.2 * i));
        r[i] = float(std::cos(0.13 * i));
    }
    std::vector<float> el = l, er = r;
    RunInsert(effect, el, &er, 300);
    reference.Process(l.data(), 300);
    reference.SwapChannelState();
    reference.Process(r.data(), 300);
    for (int i = 0; i < 300; ++i) {
        ASSERT_FLOAT_EQ(el[i], l[i] * 2.0f * 0.5f) << i;
        ASSERT_FLOAT_EQ(er[i], r[i] * 0.5f) << i;
    }

    s.filter.type = 0;
    s.executionOrder = 3;
    ApplyTo(s, effect);
    EXPECT_EQ(effect.order, 0);
    std::vector<float> kept = {0.5f};
    RunInsert(effect, kept, nullptr);
    EXPECT_EQ(kept[0], 0.5f);
}

// Records outside the edit ranges reach the processors limited: the output stays finite and the
// record keeps what was stored.
TEST(InsertEffects, OutOfRangeRecordsGiveFiniteOutput)
{
    std::vector<float> probe(4096);
    for (int i = 0; i < 4096; ++i)
        probe[i] = 0.9f * float(std::sin(0.01 * i)) + (i % 97 == 0 ? 0.8f : 0.0f);
    auto finite = [&](auto& effect) {
        std::vector<float> l = probe, r = probe;
        RunInsert(effect, l, &r);
        for (size_t i = 0; i < l.size(); ++i)
            if (!std::isfinite(l[i]) || !std::isfinite(r[i]))
                return false;
        return true;
    };
    for (float drive : {1.25f, 4.0f / 3.0f, 7.0f, -3.0f})
        for (int32_t type : {0, 1}) {
            DistortionSettings s = InChain(DistortionSettings{});
            s.drive = drive;
            s.damping = 5.0f;
            s.type = type;
            EXPECT_TRUE(finite(*Made<DistortionEffect>(s))) << drive << " " << type;
            EXPECT_EQ(s.drive, drive);
        }
    for (float shape : {-0.64f, -0.7f, -5.0f}) {
        ShaperSettings s = InChain(ShaperSettings{});
        s.shape = shape;
        EXPECT_TRUE(finite(*Made<ShaperEffect>(s))) << shape;
    }
    for (int32_t model : {0, 1})
        for (float threshold : {0.0f, -1.0f})
            for (float attack : {0.0f, -10.0f}) {
                CompressorSettings s = InChain(CompressorSettings{});
                s.model = model;
                s.threshold = threshold;
                s.attack = attack;
                s.release = -5.0f;
                EXPECT_TRUE(finite(*Made<CompressorEffect>(s))) << model << " " << threshold << " " << attack;
            }
    LoFiSettings lofi = InChain(LoFiSettings{});
    lofi.noiseLevel = 1.0f;
    lofi.noiseColor = 1.2f;
    EXPECT_TRUE(finite(*Made<LoFiEffect>(lofi)));
    // A damaged file's spread: NaN widened every sample into NaN.
    for (float spread : {std::nanf(""), 1e30f, -1e30f}) {
        StereoSettings s = InChain(StereoSettings{});
        s.spread = spread;
        EXPECT_TRUE(finite(*Made<StereoEffect>(s))) << spread;
        EXPECT_TRUE(s.spread == spread || spread != spread);
    }
}

// A test insert that records its chunks.
class ChunkProbe final : public InsertEffect
{
public:
    void Process() override
    {
        ForEachControlChunk([&](int32_t index) { takes.push_back(index); },
                            [&](int32_t offset, int32_t frames) { chunks.push_back({offset, frames}); });
    }
    void Reset() override {}
    EffectProcessor* CloneInto(void*) const override { return nullptr; }
    std::vector<int32_t> takes;
    std::vector<std::pair<int32_t, int32_t>> chunks;
};

// Modulated values change only on the 32-frame grid counted across blocks.
TEST(InsertEffects, ControlChunksKeepTheGrid)
{
    for (int32_t residue : {0, 3, 31})
        for (int32_t block : {1, 100, 512}) {
            ChunkProbe probe;
            probe.controlCounter = residue;
            long total = residue;
            for (int b = 0; b < 3; ++b) {
                probe.chunks.clear();
                probe.takes.clear();
                probe.SetBlockSize(block);
                probe.Process();
                int32_t covered = 0;
                for (auto [offset, frames] : probe.chunks) {
                    EXPECT_EQ(offset, covered);
                    EXPECT_LE(frames, 32);
                    // A chunk ends on the grid unless the block ends first.
                    if ((total + frames) % 32 != 0) {
                        EXPECT_EQ(offset + frames, block) << residue << " " << block;
                    }
                    total += frames;
                    covered += frames;
                }
                EXPECT_EQ(covered, block);
                EXPECT_LE(int(probe.takes.size()), InsertEffect::kControlValues);
            }
        }
}

} // namespace
} // namespace notara::test
