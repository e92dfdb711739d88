// Every render operation of every LFO shape against a plain per-sample model written from the
// shapes' rules: one scalar loop with branches, sharing nothing with the production frame but the
// settings operations it calls at control ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/PrivateHeapScope.h"
#include "tests/lfo/LfoTestSupport.h"

using namespace lfotest;

namespace {

enum class Op { kMono, kStereo, kUnipolar, kAdditive, kMultiply };
constexpr Op kOps[] = {Op::kMono, Op::kStereo, Op::kUnipolar, Op::kAdditive, Op::kMultiply};
const char* OpName(Op op)
{
    static const char* const names[] = {"mono", "stereo", "unipolar", "additive", "multiply"};
    return names[int(op)];
}

// ---- The model ----------------------------------------------------------------------------

float ModelFade(Lfo& o)
{
    const bool done = (o.fadePhase & 0x80000000u) != 0;
    o.fadeGain = o.fadeGain * (done ? o.fadeStep[1] : o.fadeStep[0]);
    o.fadePhase = o.fadePhase + (done ? o.fadeIncrement[1] : o.fadeIncrement[0]);
    return o.fadeGain - 0.3f;
}

float ModelDraw(uint32_t& state)
{
    state = state * 196314165u + 907633515u;
    const uint32_t bits = 0x40000000u | (state & 0x7FFFFFu);
    float f;
    std::memcpy(&f, &bits, 4);
    return f - 3.0f;
}

// One sample of the shape: answers g, sets v.
float ModelStep(Lfo& lfo, float& v)
{
    const float g = ModelFade(lfo);
    if (auto* o = dynamic_cast<SineLfo*>(&lfo)) {
        o->sinState = o->sinState - o->rotation * o->cosState;
        o->cosState = o->cosState + o->rotation * o->sinState;
        o->value = o->value + (o->sinState - o->value) * o->smoothing;
        v = o->value;
    } else if (auto* o = dynamic_cast<SawtoothLfo*>(&lfo)) {
        o->output = o->output + (o->value - o->output) * o->smoothing;
        o->value = o->value + o->slope;
        o->phase = o->phase + o->increment;
        if (o->phase >= 0x80000000u) {
            o->phase -= 0x80000000u;
            o->value = -o->value;
        }
        v = o->output;
    } else if (auto* o = dynamic_cast<TriangleLfo*>(&lfo)) {
        o->value = o->value + o->slope;
        o->position = o->position + o->increment;
        if (o->position >= 0x80000000u) {
            o->position -= 0x80000000u;
            o->slope = -o->slope;
        }
        o->output = o->output + (o->value - o->output) * o->smoothing;
        v = o->output;
    } else if (auto* o = dynamic_cast<RectangleLfo*>(&lfo)) {
        o->value = o->phase >= 0x80000000u ? -std::fabs(o->value) : std::fabs(o->value);
        o->phase = o->phase + o->increment;
        if (int32_t(o->phase - o->pulseThreshold) < 0)
            o->phase = o->phase - 0x80000000u;
        o->output = o->output + (o->value - o->output) * o->smoothing;
        v = o->output;
    } else if (auto* o = dynamic_cast<RandomLfo*>(&lfo)) {
        const float d = ModelDraw(o->generator);
        o->phase = o->phase + o->increment;
        float target;
        if (o->phase >= 0x80000000u) {
            o->valueA = d;
            target = o->valueB;
        } else {
            o->valueB = d;
            target = o->valueA;
        }
        o->output = o->output + (target - o->output) * o->smoothing;
        v = o->output;
    } else if (auto* o = dynamic_cast<MultiLfo*>(&lfo)) {
        o->rectValue = int32_t(o->rectPhase) < 0 ? -std::fabs(o->rectValue) : std::fabs(o->rectValue);
        const float r = o->rectValue;
        uint32_t p = o->rectPhase + (o->increment >> 1);
        if (int32_t(p - o->pulseThreshold) < 0)
            p ^= 0x80000000u;
        o->rectPhase = p;
        const float s = std::signbit(o->triSlope) ? -o->triValue : o->triValue;
        const float d = ModelDraw(o->generator);
        float x;
        if ((o->triPosition & 0x40000000u) == 0) {
            o->randomB = d;
            x = o->randomA;
        } else {
            o->randomA = d;
            x = o->randomB;
        }
        o->triValue = o->triValue + o->triSlope;
        const float t = o->triValue;
        const uint32_t q = o->triPosition + o->increment;
        if (q >= 0x80000000u) {
            o->triSlope = -o->triSlope;
            o->triPosition = o->increment;
        } else {
            o->triPosition = q;
        }
        o->sine = o->sine - o->sineCoefficient * o->cosine;
        o->cosine = o->cosine + o->sineCoefficient * o->sine;
        const double mix = double(o->levelRectangle) * r + double(o->levelSawtooth) * s +
                           double(o->levelRandom) * x + double(o->levelTriangle) * t + double(o->levelSine) * o->sine;
        o->output = float(double(o->output) + (mix - double(o->output)) * double(o->smoothing));
        v = o->output;
    }
    return g;
}

float Sat2(float y)
{
    if (std::isnan(y) || std::fabs(y) >= 2.0f)
        return std::signbit(y) ? -2.0f : 2.0f;
    return y;
}

void ModelIntensity(Lfo& o, float m)
{
    const float base = o.baseIntensity;
    float a;
    if (o.intensityInputMultiplies) {
        a = base * m;
    } else {
        const float q = 2.0f * (1.0f - (1.0f - std::fabs(base)) * (1.0f - m));
        a = 0.5f * Sat2(q) * (std::signbit(base) ? -1.0f : 1.0f);
    }
    o.SetIntensity(a, false);
    o.baseIntensity = base;
}

bool IsMulti(const Lfo& o)
{
    return dynamic_cast<const MultiLfo*>(&o) != nullptr;
}

float* PulseWidthOf(Lfo& o)
{
    if (auto* r = dynamic_cast<RectangleLfo*>(&o))
        return &r->pulseWidth;
    if (auto* m = dynamic_cast<MultiLfo*>(&o))
        return &m->pulseWidth;
    return nullptr;
}

// The output k of operation op from (v, g).
void ModelOutput(Lfo& o, Op op, bool first, int k, float v, float g, float* a, float* b)
{
    const bool multi = IsMulti(o);
    const float amt = multi ? static_cast<MultiLfo&>(o).mixGain : o.intensity;
    const float mag = multi ? static_cast<MultiLfo&>(o).mixOffset : o.halfDepth;
    switch (op) {
    case Op::kMono: a[k] = a[k] * (1.0f - (v * amt + mag) * g - o.rangeOffset); break;
    case Op::kStereo: {
        const float gain = 1.0f - (v * amt + mag) * g - o.rangeOffset;
        a[k] = a[k] * gain;
        b[k] = b[k] * gain;
        break;
    }
    case Op::kUnipolar: {
        const float u = (v * amt + mag) * g + o.rangeOffset;
        a[k] = first ? u : 1.0f - (1.0f - a[k]) * (1.0f - u);
        break;
    }
    case Op::kAdditive: {
        const float c = multi ? ((v * g) * amt) * 2.0f : (2.0f * (v * amt)) * g;
        a[k] = first ? c : a[k] + c;
        break;
    }
    case Op::kMultiply: {
        float x = multi ? ((v * g) * amt) * o.twoLn2 : ((v * amt) * g) * o.twoLn2;
        float f = 1.0f;
        if (!(x > -0.00001f && x < 0.00001f)) {
            x = std::fmin(std::fmax(x, -64.0f), 64.0f);
            const float c[5] = {1.0f / 2.0f, 1.0f / 6.0f, 1.0f / 24.0f, 1.0f / 120.0f, 1.0f / 720.0f};
            float power = x * x;
            f = 1.0f + x;
            for (float ci : c) {
                f += power * ci;
                power *= x;
            }
        }
        a[k] = first ? f : a[k] * f;
        break;
    }
    }
}

bool SpanHoldsTick(uint32_t counter, int span)
{
    for (int j = 0; j < span; ++j)
        if (((counter + uint32_t(j)) % 32u) == 0)
            return true;
    return false;
}

void ModelRender(Lfo& o, Op op, float* a, float* b, int count, int step, bool first)
{
    o.BindBlockBuffers();
    if (o.intensityInput != nullptr && o.multiTarget)
        ModelIntensity(o, o.intensityInput[0]);
    if (count < 0)
        count = 0;
    const int span = (op == Op::kUnipolar || op == Op::kAdditive) ? step : 1;
    if (o.readBuffer != nullptr) {
        int t = 0;
        for (int k = 0; k * span < count; ++k) {
            const int i = k * span;
            ModelOutput(o, op, first, k, o.readBuffer[i], o.readBuffer[Modulator::kPlaneStride + i], a, b);
            if (o.intensityInput != nullptr) {
                if (SpanHoldsTick(o.controlCounter, span))
                    ModelIntensity(o, o.intensityInput[t++]);
                o.controlCounter += uint32_t(span);
            }
        }
        return;
    }
    float* pw = PulseWidthOf(o);
    const bool counting = o.rateInput != nullptr || o.intensityInput != nullptr ||
                          (pw != nullptr && o.pulseWidthInput != nullptr);
    int t = 0;
    for (int k = 0; k * span < count; ++k) {
        for (int i = k * span; i < k * span + span && i < count; ++i) {
            float v = 0.0f;
            const float g = ModelStep(o, v);
            if (o.writeBuffer != nullptr) {
                o.writeBuffer[i] = v;
                o.writeBuffer[Modulator::kPlaneStride + i] = g;
            }
            if (i == k * span)
                ModelOutput(o, op, first, k, v, g, a, b);
        }
        if (!counting)
            continue;
        if (SpanHoldsTick(o.controlCounter, span)) {
            if (o.rateInput != nullptr) {
                const float n = (2.0f + Sat2(4.0f * (o.rateNorm + o.rateInput[t]) - 2.0f)) * 0.25f;
                o.SetFrequency(0.125f * Exp8(n * 10.695f - 2.74f));
            }
            if (o.intensityInput != nullptr)
                ModelIntensity(o, o.intensityInput[t]);
            if (pw != nullptr && o.pulseWidthInput != nullptr) {
                const float base = *pw;
                o.SetPulseWidth((2.0f + Sat2(4.0f * (base + o.pulseWidthInput[t]) - 2.0f)) * 0.25f);
                *pw = base;
            }
            ++t;
        }
        o.controlCounter += uint32_t(span);
    }
    o.PrepareBlock();
}

void ProductionRender(Lfo& o, Op op, float* a, float* b, int count, int step, bool first)
{
    StereoBuffers pair{a, b};
    switch (op) {
    case Op::kMono: o.ModulateMono(a, count); break;
    case Op::kStereo: o.ModulateStereo(&pair, count); break;
    case Op::kUnipolar: o.CombineUnipolar(a, count, step, first); break;
    case Op::kAdditive: o.AddToControl(a, count, step, first); break;
    case Op::kMultiply: o.MultiplyControl(a, count, first); break;
    }
}

// ---- The table ----------------------------------------------------------------------------

enum class Inputs { kNone, kRate, kIntensityMultiply, kIntensityScreen, kPulseWidth, kAll };
constexpr Inputs kInputs[] = {Inputs::kNone,           Inputs::kRate,       Inputs::kIntensityMultiply,
                              Inputs::kIntensityScreen, Inputs::kPulseWidth, Inputs::kAll};
enum class Path { kDirect, kWriteThenRead, kShared };
constexpr Path kPaths[] = {Path::kDirect, Path::kWriteThenRead, Path::kShared};

struct InputValues
{
    float rate[20], intensity[20], width[20];
    InputValues()
    {
        for (int i = 0; i < 20; ++i) {
            rate[i] = -0.7f + 0.13f * float(i);
            intensity[i] = float((i * 7) % 11) / 10.0f;
            width[i] = -0.4f + 0.09f * float(i);
        }
    }
};

void Attach(Lfo& o, Inputs in, const InputValues& v, bool multiTarget)
{
    o.rateInput = (in == Inputs::kRate || in == Inputs::kAll) ? v.rate : nullptr;
    const bool intensity = in == Inputs::kIntensityMultiply || in == Inputs::kIntensityScreen || in == Inputs::kAll;
    o.intensityInput = intensity ? v.intensity : nullptr;
    o.intensityInputMultiplies = in == Inputs::kIntensityMultiply ? 1 : 0;
    o.pulseWidthInput = (in == Inputs::kPulseWidth || in == Inputs::kAll) ? v.width : nullptr;
    o.multiTarget = multiTarget ? 1 : 0;
}

// One side of the comparison: prototype, voice copies and the destinations.
struct Side
{
    Place proto;
    alignas(kModulatorPlaceAlign) unsigned char firstPlace[kModulatorPlaceSize];
    alignas(kModulatorPlaceAlign) unsigned char secondPlace[kModulatorPlaceSize];
    Lfo* first = nullptr;
    Lfo* second = nullptr;
    std::vector<float> cache = std::vector<float>(Modulator::kBufferFloats, 0.0f);
    float a[512], b[512], c[512];
};

struct Case
{
    Shape shape;
    Op op;
    Path path;
    bool first;
    Inputs inputs;
    uint32_t counter;
    int counts[3];
};

void Prepare(Side& s, const Case& c, const InputValues& values)
{
    Lfo* proto = s.proto.Make(c.shape);
    if (c.path == Path::kShared) {
        ASSERT_EQ(proto->AllocateBuffer(), 0);
        std::memset(proto->BufferData(), 0, Modulator::kBufferFloats * sizeof(float));
        proto->mode = 2;
    } else {
        proto->mode = c.path == Path::kWriteThenRead ? 1 : 0;
    }
    s.first = static_cast<Lfo*>(proto->CloneInto(s.firstPlace));
    s.second = static_cast<Lfo*>(proto->CloneInto(s.secondPlace));
    for (Lfo* o : {s.first, s.second}) {
        o->cache = s.cache.data();
        o->controlCounter = c.counter;
        Attach(*o, c.inputs, values, c.path == Path::kWriteThenRead);
    }
}

void Fill(float* p, int n, float base)
{
    for (int i = 0; i < n; ++i)
        p[i] = base + 0.001f * float(i % 97);
}

template <class Render>
void Block(Side& s, const Case& c, int count, Render render)
{
    Fill(s.a, 512, 0.5f);
    Fill(s.b, 512, -0.25f);
    Fill(s.c, 512, 0.75f);
    if (c.path == Path::kDirect) {
        s.first->BeginVoiceBlock(0);
        render(*s.first, c.op, s.a, s.b, count, 32, c.first);
    } else if (c.path == Path::kWriteThenRead) {
        s.first->BeginVoiceBlock(0);
        // The first target writes; the second reads with its own amount.
        render(*s.first, Op::kMono, s.c, s.c, count, 32, true);
        s.first->SetIntensity(-0.45f, false);
        render(*s.first, c.op, s.a, s.b, count, 32, c.first);
        s.first->SetIntensity(0.7f, false);
    } else {
        s.first->ResetBlockState();
        s.first->BeginVoiceBlock(0);
        render(*s.first, Op::kMono, s.c, s.c, count, 32, true);
        s.second->BeginVoiceBlock(100);
        render(*s.second, c.op, s.a, s.b, count - 100, 32, c.first);
    }
}

void Compare(const Side& p, const Side& m, const std::string& where)
{
    ASSERT_EQ(std::memcmp(p.a, m.a, sizeof p.a), 0) << where;
    ASSERT_EQ(std::memcmp(p.b, m.b, sizeof p.b), 0) << where;
    ASSERT_EQ(std::memcmp(p.c, m.c, sizeof p.c), 0) << where;
    ASSERT_EQ(std::memcmp(p.cache.data(), m.cache.data(), p.cache.size() * sizeof(float)), 0) << where;
    const float* ps = p.proto.object->BufferData();
    const float* ms = m.proto.object->BufferData();
    if (ps != nullptr && ms != nullptr) {
        ASSERT_EQ(std::memcmp(ps, ms, Modulator::kBufferFloats * sizeof(float)), 0) << where;
    }
    ASSERT_EQ(Fields(*p.first), Fields(*m.first)) << where;
    ASSERT_EQ(Fields(*p.second), Fields(*m.second)) << where;
    ASSERT_EQ(Fields(*p.proto.object), Fields(*m.proto.object)) << where;
}

} // namespace

// The table: shape × operation × path × first flag × inputs × counter start, each over three
// consecutive blocks whose counts start from every count of the list in turn.
TEST(LfoReferenceTest, EveryShapeOperationPathAndInputMatchesTheModelBitForBit)
{
    notara::test::PrivateHeapScope heap;
    FixedSeed seed;
    const InputValues values;
    const int countList[] = {0, 1, 31, 32, 33, 100, 441, 512};
    auto run = [&](const Case& c) {
        Side production;
        Side model;
        Prepare(production, c, values);
        Prepare(model, c, values);
        for (int b = 0; b < 3; ++b) {
            Block(production, c, c.counts[b], ProductionRender);
            Block(model, c, c.counts[b], ModelRender);
            const std::string where = std::string(Name(c.shape)) + " " + OpName(c.op) + " path " +
                                      std::to_string(int(c.path)) + " first " + std::to_string(c.first) +
                                      " inputs " + std::to_string(int(c.inputs)) + " counter " +
                                      std::to_string(c.counter) + " block " + std::to_string(b) + " count " +
                                      std::to_string(c.counts[b]);
            Compare(production, model, where);
            if (testing::Test::HasFatalFailure())
                return;
        }
    };
    for (Shape shape : kShapes)
        for (Op op : kOps)
            for (Path path : kPaths)
                for (bool first : {true, false})
                    for (Inputs inputs : kInputs)
                        for (uint32_t counter : {0u, 5u, 20u})
                            for (int start = 0; start < 8; ++start) {
                                Case c{shape, op, path, first, inputs, counter, {}};
                                for (int b = 0; b < 3; ++b) {
                                    const int count = countList[(start + b * 3) % 8];
                                    // The reader of the shared path starts at frame 100.
                                    c.counts[b] = path == Path::kShared && count < 101 ? 101 + count : count;
                                }
                                run(c);
                                if (HasFatalFailure())
                                    return;
                            }
}
