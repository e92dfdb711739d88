// The resample loop against a slow per-frame model of the same rules, and its fixed cases.
//
// The model reads each channel from a padded std::vector (guard frames included) through .at(),
// so any read outside frames -16 .. F + 15 throws; it renders every mode frame by frame, while
// the loop under test hands the plain modes to the block kernels (generic or vector form).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/core/Voice.h"
#include "engine/render/ResampleLoop.h"
#include "engine/render/SampleKernels.h"
#include "model/LoopRecord.h"
#include "modulation/core/EnvFollowModulator.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

// A follower double: a one-pole envelope of the bound cell's value turned into a pitch factor.
class FakeFollower final : public EnvFollowModulator
{
public:
    void SetIntensity(float, bool) override {}
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    float CurrentValue() const override { return envelope; }
    Modulator* CloneInto(void*) const override { return nullptr; }
    void SetInputSignal(const float* audio) override { input = audio; }

    float FactorAt(int index) override
    {
        envelope = envelope * 0.95f + std::fabs(*input) * 0.05f;
        lastIndex = index;
        return 1.0f + 0.5f * envelope;
    }

    const float* input = nullptr;
    float envelope = 0.0f;
    int lastIndex = -1;
};

// One sample in a format, and the same frames as floats padded by the 16 guard frames.
struct TestSample
{
    SampleData data;
    std::vector<float> padded[2];  // index frame + 16

    float At(int c, int64_t frame) const
    {
        if (frame < -16 || frame > int64_t(data.frames) + 15)
            throw std::out_of_range("read outside the guard frames");
        return padded[c].at(std::size_t(frame + 16));
    }
};

std::unique_ptr<TestSample> MakeSample(int32_t format, int channels, int32_t frames, uint32_t seed)
{
    auto s = std::make_unique<TestSample>();
    s->data.formatCode = format;
    s->data.channels = channels;
    s->data.frames = frames;
    s->data.pitchRatio = 1.0;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-2000, 2000);
    for (int c = 0; c < channels; ++c) {
        std::vector<float>& pad = s->padded[c];
        pad.resize(std::size_t(frames) + 32);
        for (int32_t i = -16; i < frames + 16; ++i) {
            const int32_t v16 = std::clamp(
                int32_t(std::lround(20000.0 * std::sin(0.05 * i + c) + noise(rng))), -32768, 32767);
            uint8_t* base = nullptr;
            float value = 0.0f;
            switch (format) {
            case kSampleFormat16: {
                if (i == -16) {
                    EXPECT_TRUE(s->data.buffers16[c].Allocate(frames));
                }
                base = s->data.buffers16[c].DataStart() + std::ptrdiff_t(i) * 2;
                const int16_t v = int16_t(v16);
                std::memcpy(base, &v, 2);
                value = float(v) / 32768.0f;
                break;
            }
            case kSampleFormat24: {
                if (i == -16) {
                    EXPECT_TRUE(s->data.buffers24[c].Allocate(frames));
                }
                base = s->data.buffers24[c].DataStart() + std::ptrdiff_t(i) * 3;
                const int32_t v = v16 * 256 + (i & 0xff);
                base[0] = uint8_t(v);
                base[1] = uint8_t(v >> 8);
                base[2] = uint8_t(v >> 16);
                value = float(v) / 8388608.0f;
                break;
            }
            default: {
                if (i == -16) {
                    EXPECT_TRUE(s->data.buffersFloat[c].Allocate(frames));
                }
                base = s->data.buffersFloat[c].DataStart() + std::ptrdiff_t(i) * 4;
                value = float(v16) / 32768.0f + float(i & 7) * 1e-6f;
                std::memcpy(base, &value, 4);
                break;
            }
            }
            pad[std::size_t(i + 16)] = value;
        }
    }
    return s;
}

// The voice fields the loop reads and writes, set alike on the voice under test and the model's.
struct VoiceSetup
{
    int32_t position = 0;
    float fraction = 0.0f;
    int32_t direction = 1;
    float pitchRatio = 1.0f;
    int32_t loopSlot = 8;
    int32_t loopCount = 0;
    int32_t loopStart = 0;
    int32_t loopLength = 0;
    int32_t startBound = 0;
    int32_t endBound = 0;
    uint8_t snapToZero = 0;
};

void Apply(Voice& v, const VoiceSetup& s, SampleData& sample, const LoopRecord* loops)
{
    v.sample = &sample;
    v.loopTable = loops;
    v.loopSlot = s.loopSlot;
    v.position = s.position;
    v.fraction = s.fraction;
    v.direction = s.direction;
    v.pitchRatio = s.pitchRatio;
    v.tuneFactor = 1.0f;
    v.tune = 1.0f;
    v.loopCount = s.loopCount;
    v.loopStart = s.loopStart;
    v.loopLength = s.loopLength;
    v.startBound = s.startBound;
    v.endBound = s.endBound;
    v.snapToZero = s.snapToZero;
    v.keyHeld = 1;
}

// --- The model: 5 steps per segment, one frame at a time -----------------------------------

struct ModelIo
{
    float* out[2] = {nullptr, nullptr};
    float* pitch = nullptr;
    const float* startOffsets = nullptr;
    const float* lengthOffsets = nullptr;
    FakeFollower* follower = nullptr;
    bool followerFirst = false;
    // Mode codes of the loop-window segments met (bits as in ResampleLoop.h), or null.
    std::set<int>* reached = nullptr;
};

bool Applies(const Voice& v)
{
    const LoopRecord& r = v.LoopAt(v.loopSlot);
    return r.mode >= 3 && int64_t(v.loopStart) + v.loopLength >= v.startBound;
}

int WindowKind(bool start, bool length)
{
    return (start ? 1 : 0) | (length ? 2 : 0);
}

void ModelPass(Voice& v, const TestSample& s, const ModelIo& io, int32_t& n)
{
    const int32_t F = s.data.frames;
    const int channels = std::min(s.data.channels, 2);
    const int32_t wanted = n;
    int32_t remaining = n;
    int32_t D = 0;
    float cell = 0.0f;
    const int kind = WindowKind(io.startOffsets != nullptr, io.lengthOffsets != nullptr);
    int empty = 0;
    for (;;) {
        const LoopRecord& r = v.LoopAt(v.loopSlot);
        if (v.xfadeActive == 0 && v.inLoop != 0 && v.position < v.loopStart)
            v.position = v.loopStart;
        if (v.xfadeActive != 0) {
            const int64_t d = int64_t(v.loopStart) + v.loopLength - v.position;
            if (d < 1)
                v.xfadeActive = 0;
            else
                v.xfadeStep = (1.0f - v.xfadeGain) / float(d);
        }
        v.position = std::max(v.position, -15);
        const int32_t rem0 = remaining;
        const int32_t counter0 = v.controlCounter;
        const float gain0 = v.xfadeGain;
        const int32_t start0 = v.loopStart;
        const int32_t length0 = v.loopLength;
        const int32_t hintStart0 = v.snapHintStart;
        const int32_t hintEnd0 = v.snapHintEnd;
        float p = 1.0f;
        int32_t i = 1;
        bool interp = false;
        int32_t remC = rem0;
        for (int c = 0; c < channels; ++c) {
            remC = rem0;
            v.controlCounter = counter0;
            v.xfadeGain = gain0;
            v.loopStart = start0;
            v.loopLength = length0;
            v.snapHintStart = hintStart0;
            v.snapHintEnd = hintEnd0;
            int32_t ci = 0;
            // A negative loop tuning holds the position.
            const float step = float(std::max(0.0, double(v.pitchRatio) * double(v.tuneFactor) * double(v.tune) *
                                                       (v.inLoop ? double(r.tuning) : 1.0) * s.data.pitchRatio));
            interp = io.pitch != nullptr || std::fabs(step - 1.0f) > 1e-6f;
            const bool follow = io.pitch != nullptr && io.follower != nullptr && c == 0;
            bool active = Applies(v);
            bool ticking = false;
            if (active && kind != 0) {
                ticking = true;
                if (v.xfadeActive == 0) {
                    UpdateLoopWindow(v, LoopWindowKind(kind),
                                     io.startOffsets ? LoopWindowOffset(io.startOffsets[0], F) : 0,
                                     io.lengthOffsets ? LoopWindowOffset(io.lengthOffsets[0], F) : 0);
                    active = Applies(v);
                    ticking = active;
                }
            }
            const bool xf = active && v.xfadeActive != 0;
            int64_t L = (active ? int64_t(v.loopStart) + v.loopLength : int64_t(F) + v.endBound) -
                        v.position + 1;
            if (v.xfadeActive == 0 && active && r.alternating == 0)
                L -= std::max<int64_t>(0, std::min({int64_t(r.crossfade), int64_t(v.loopLength),
                                                    int64_t(v.loopStart)}));
            p = interp ? 1.0f + v.fraction : 1.0f;
            i = int32_t(p);
            const bool reverse = v.direction < 0;
            const int code = (interp ? 1 : 0) | (io.pitch ? 2 : 0) | (reverse ? 4 : 0) |
                             (follow ? (io.followerFirst ? 16 : 8) : 0) | (xf ? 32 : 0) | (kind << 8);
            if (xf && reverse) {
                if (ticking && io.reached != nullptr)
                    io.reached->insert(code);
                continue;  // no kernel: nothing rendered
            }
            const int32_t base = v.position;
            const int32_t back = v.loopLength;
            auto tap = [&](int32_t j) {
                const int64_t q = int64_t(base) + j;  // direction position
                return s.At(c, reverse ? int64_t(F) - q : q);
            };
            auto value = [&](int32_t ii, float f) {
                if (!interp)
                    return tap(ii - 1);
                return Lagrange4(tap(ii - 2), tap(ii - 1), tap(ii), tap(ii + 1), f + 1.0f);
            };
            float g = v.xfadeGain;
            int32_t k = 0;
            while (remC >= 1 && i < L) {
                const int32_t t = D + k;
                const float f = interp ? p - float(i) : 0.0f;
                float x = value(i, f);
                if (xf)
                    x = (1.0f - g) * x + g * value(i - back, f);
                io.out[c][t] = x;
                if (follow) {
                    cell = x;
                    io.follower->SetInputSignal(&cell);
                    const float m = io.follower->FactorAt(t);
                    io.pitch[t] = io.followerFirst ? m : m * io.pitch[t];
                }
                if (xf) {
                    const float inc = io.pitch ? v.xfadeStep * step * io.pitch[t] : v.xfadeStep * step;
                    g = std::clamp(g + inc, 0.0f, 1.0f);
                }
                if (interp) {
                    p = io.pitch ? p + step * io.pitch[t] : p + step;
                    i = int32_t(p);
                } else {
                    ++i;
                }
                if (ticking) {
                    const uint32_t cc = uint32_t(v.controlCounter);
                    v.controlCounter = int32_t(cc + 1);
                    if ((cc & 31) == 0) {
                        const int32_t so = io.startOffsets ? LoopWindowOffset(io.startOffsets[ci], F) : 0;
                        const int32_t lo = io.lengthOffsets ? LoopWindowOffset(io.lengthOffsets[ci], F) : 0;
                        ++ci;
                        if (v.xfadeActive == 0)
                            UpdateLoopWindow(v, LoopWindowKind(kind), so, lo);
                    }
                }
                --remC;
                ++k;
            }
            if (ticking && k > 0 && io.reached != nullptr)
                io.reached->insert(code);
            v.xfadeGain = g;
        }
        v.position += i - 1;
        v.fraction = interp ? p - float(i) : 0.0f;
        empty = remC == remaining ? empty + 1 : 0;
        remaining = remC;
        if (remaining < 1 || empty >= 64)
            break;
        D = wanted - remaining;
        const LoopRecord& r2 = v.LoopAt(v.loopSlot);
        if (!Applies(v) || v.position < v.loopStart)
            break;
        const int64_t E = int64_t(v.loopStart) + v.loopLength;
        if (!r2.alternating && r2.crossfade > 0 && v.position > 0 && !v.xfadeActive && E - v.position > 0 &&
            v.position - v.loopLength >= 0) {
            v.xfadeActive = 1;
            v.xfadeGain = 0.0f;
            continue;
        }
        v.xfadeActive = 0;
        v.inLoop = 1;
        bool advance = false;
        if (v.loopCount > 0)
            advance = --v.loopCount == 0;
        v.preWrapPosition = v.position;
        if (r2.alternating) {
            v.direction = -v.direction;
            v.loopStart = int32_t(F - E);
            const int32_t oldStart = v.startBound;
            v.startBound = -v.endBound;
            v.endBound = -oldStart;
            v.position = F - v.position + 1;
        } else {
            v.position -= v.loopLength;
        }
        if (advance)
            v.AdvanceLoop();
    }
    if (!Applies(v) && v.position >= F + v.endBound)
        v.releaseState = 2;
    n = wanted - remaining;
}

template <class Buffer>
const Buffer* ChannelsOf(const SampleData& d)
{
    if constexpr (std::is_same_v<Buffer, SampleBuffer16>)
        return d.buffers16;
    else if constexpr (std::is_same_v<Buffer, SampleBuffer24>)
        return d.buffers24;
    else
        return d.buffersFloat;
}

void ExpectSameVoice(const Voice& a, const Voice& b, const std::string& where)
{
    EXPECT_EQ(a.position, b.position) << where;
    EXPECT_EQ(std::memcmp(&a.fraction, &b.fraction, 4), 0) << where << " " << a.fraction << " " << b.fraction;
    EXPECT_EQ(a.direction, b.direction) << where;
    EXPECT_EQ(a.inLoop, b.inLoop) << where;
    EXPECT_EQ(a.loopSlot, b.loopSlot) << where;
    EXPECT_EQ(a.loopCount, b.loopCount) << where;
    EXPECT_EQ(a.loopStart, b.loopStart) << where;
    EXPECT_EQ(a.loopLength, b.loopLength) << where;
    EXPECT_EQ(a.startBound, b.startBound) << where;
    EXPECT_EQ(a.endBound, b.endBound) << where;
    EXPECT_EQ(a.preWrapPosition, b.preWrapPosition) << where;
    EXPECT_EQ(a.xfadeActive, b.xfadeActive) << where;
    EXPECT_EQ(std::memcmp(&a.xfadeGain, &b.xfadeGain, 4), 0) << where;
    EXPECT_EQ(a.controlCounter, b.controlCounter) << where;
    EXPECT_EQ(a.snapHintStart, b.snapHintStart) << where;
    EXPECT_EQ(a.snapHintEnd, b.snapHintEnd) << where;
    EXPECT_EQ(a.releaseState, b.releaseState) << where;
}

constexpr int kGridRuns = 450;

// One random configuration of the grid, run for several blocks beside the model.
template <class Buffer>
void RunConfiguration(std::mt19937& rng, bool vector, int& failures, std::set<int>& reached)
{
    using Fmt = FormatOfT<Buffer>;
    auto pick = [&rng](auto... values) {
        const std::vector<std::common_type_t<decltype(values)...>> list{values...};
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng)];
    };
    const int channels = pick(1, 2);
    const int32_t F = pick(3000, 5000);
    auto sample = MakeSample(Fmt::kFormatCode, channels, F, uint32_t(rng()));
    // Zero crossings: none, every few hundred frames, every 25 frames (so that bounds moved by
    // whole steps hit entries exactly), or far apart; first 0 and last F.
    const int crossingKind = pick(0, 0, 1, 2, 3);
    if (crossingKind != 0) {
        std::vector<int32_t> crossings{0};
        if (crossingKind == 1)
            for (int32_t x = 97; x < F; x += 150 + int32_t(rng() % 200))
                crossings.push_back(x);
        else
            for (int32_t x = crossingKind == 2 ? 25 : 1300; x < F; x += crossingKind == 2 ? 25 : 1300)
                crossings.push_back(x);
        crossings.push_back(F);
        ASSERT_TRUE(sample->data.markerSlices.Resize(int32_t(crossings.size()), F));
        for (std::size_t k = 0; k < crossings.size(); ++k)
            sample->data.markerSlices.SetPosition(int32_t(k), crossings[k]);
    }

    LoopRecord loops[kLoopTableSize];
    const int loopKind = pick(0, 1, 2, 3, 4, 5, 6);  // none, fwd, fwd+xfade, alt, count1, count3, release
    VoiceSetup setup;
    setup.direction = pick(1, -1);
    setup.pitchRatio = pick(1.0f, 1.0f, 1.0f + 5e-7f, 0.5f, 0.999f, 1.5f, 2.0f, 3.3f);
    setup.position = pick(0, 100, 900);
    setup.fraction = 0.0f;
    if (loopKind != 0) {
        LoopRecord& l = loops[0];
        l.start = 1000 + int32_t(rng() % 500);
        l.length = pick(4, 37, 300, 1200);
        if (crossingKind == 2) {
            l.start -= l.start % 25;
            l.length = pick(4, 25, 300, 1200);
        }
        l.mode = loopKind == 6 ? 4 : 3;
        l.crossfade = (loopKind == 2 || loopKind == 4 || loopKind == 5) ? pick(0, 16, 100, 2000) : 0;
        l.alternating = loopKind == 3 ? 1 : 0;
        l.count = loopKind == 4 ? 1 : (loopKind == 5 ? 3 : 0);
        // Negative tunings hold the position: -300 would read far below the guard frames.
        l.tuning = pick(1.0f, 1.01f, 1.0f, 1.01f, -1.0f, -300.0f);
        loops[1] = l;
        loops[1].start = l.start + 200;
        loops[1].count = 0;
        setup.loopSlot = 0;
        setup.loopCount = l.count;
        const int32_t len = std::max(l.length, 4);
        setup.loopStart = setup.direction > 0 ? l.start : F - l.start - len;
        setup.loopLength = len;
        // Some voices start just before the loop (in reverse the loop lies far from frame 0).
        if (pick(0, 1, 2) == 2)
            setup.position = std::max(setup.loopStart - 150, 0);
    }
    setup.snapToZero = sample->data.markerSlices.Count() > 0 ? 1 : 0;

    const bool pitchBuffer = pick(0, 1, 2) != 0;
    // Pitch factors: a sine, a ramp, or exact ones (a modulated voice whose modulation is at rest).
    const int pitchShape = pick(0, 1, 2);
    const int followerKind = pitchBuffer ? pick(0, 1, 2) : 0;  // none, multiply, store
    const int windowKind = pick(0, 1, 2, 3);
    const int32_t block = pick(1, 7, 31, 32, 33, 511, 512);
    const int align = pick(0, 1, 2, 3);
    const int32_t counter = pick(0, 1, 31, 40);
    // Loop-window offsets per tick: sine, constant, slow ramp, a step at a tick, and values past
    // both ends of the sample (the loop moved ahead of the position and behind it).
    const int shape = pick(0, 1, 2, 3, 4);
    const int stepTick = int(rng() % 16);

    Voice real;
    Voice model;
    Apply(real, setup, sample->data, loops);
    Apply(model, setup, sample->data, loops);
    real.controlCounter = model.controlCounter = counter;
    FakeFollower realFollower;
    FakeFollower modelFollower;

    alignas(16) float outReal[2][512 + 8];
    alignas(16) float outModel[2][512 + 8];
    alignas(16) float pitchReal[512];
    alignas(16) float pitchModel[512];
    float startOffsets[32];
    float lengthOffsets[32];
    const int blocks = std::max(3, 3000 / block);
    for (int b = 0; b < blocks && real.releaseState == 0; ++b) {
        for (int j = 0; j < 512; ++j) {
            const float pv = pitchShape == 2   ? 1.0f
                             : pitchShape == 1 ? 0.6f + 0.0015f * float((j + b * 7) % 512)
                                               : 1.0f + 0.3f * std::sin(0.05f * float(j + b * block));
            pitchReal[j] = pitchModel[j] = pv;
        }
        for (int j = 0; j < 32; ++j) {
            switch (shape) {
            case 0:
                startOffsets[j] = 0.05f * std::sin(0.7f * float(j + b));
                lengthOffsets[j] = 0.04f * std::cos(0.3f * float(j + 2 * b));
                break;
            case 1:
                startOffsets[j] = crossingKind == 2 ? 0.0f : 0.03f;
                lengthOffsets[j] = crossingKind == 2 ? 0.0f : -0.02f;
                break;
            case 2:
                startOffsets[j] = 0.0004f * float(j + 16 * b) - 0.02f;
                lengthOffsets[j] = 0.03f - 0.0003f * float(j + 16 * b);
                break;
            case 3:
                startOffsets[j] = j < stepTick ? 0.0f : 0.08f;
                lengthOffsets[j] = j < stepTick ? 0.0f : -0.06f;
                break;
            default:
                startOffsets[j] = ((j + b) / 3) % 2 == 0 ? 1.5f : -1.5f;
                lengthOffsets[j] = ((j + 2 * b) / 5) % 2 == 0 ? -2.0f : 2.0f;
                break;
            }
        }
        std::fill(&outReal[0][0], &outReal[0][0] + 2 * (512 + 8), -7.0f);
        std::fill(&outModel[0][0], &outModel[0][0] + 2 * (512 + 8), -7.0f);

        ResampleIo io;
        io.out[0] = outReal[0] + align;
        io.out[1] = outReal[1] + align;
        io.pitch = pitchBuffer ? pitchReal : nullptr;
        io.loopStartOffsets = (windowKind & 1) ? startOffsets : nullptr;
        io.loopLengthOffsets = (windowKind & 2) ? lengthOffsets : nullptr;
        io.follower = followerKind ? &realFollower : nullptr;
        io.followerFirst = followerKind == 2;
        io.vector = vector;
        ModelIo mio;
        mio.out[0] = outModel[0] + align;
        mio.out[1] = outModel[1] + align;
        mio.pitch = pitchBuffer ? pitchModel : nullptr;
        mio.startOffsets = io.loopStartOffsets;
        mio.lengthOffsets = io.loopLengthOffsets;
        mio.follower = followerKind ? &modelFollower : nullptr;
        mio.followerFirst = io.followerFirst;
        mio.reached = &reached;

        int32_t nReal = block;
        int32_t nModel = block;
        if (b == 1)
            real.keyHeld = model.keyHeld = 0;  // lets until-release loops move on
        ResampleLoop(real, ChannelsOf<Buffer>(sample->data), io, nReal);
        ModelPass(model, *sample, mio, nModel);

        const std::string where = "format " + std::to_string(Fmt::kFormatCode) + " ch " +
                                  std::to_string(channels) + " loop " + std::to_string(loopKind) +
                                  " dir " + std::to_string(setup.direction) + " pitch " +
                                  std::to_string(setup.pitchRatio) + " pbuf " + std::to_string(pitchBuffer) +
                                  " shape " + std::to_string(pitchShape) +
                                  " fol " + std::to_string(followerKind) + " win " +
                                  std::to_string(windowKind) + " block " + std::to_string(block) +
                                  " b " + std::to_string(b) + (vector ? " vector" : " generic");
        ASSERT_EQ(nReal, nModel) << where;
        EXPECT_EQ(std::memcmp(outReal, outModel, sizeof outReal), 0) << where;
        EXPECT_EQ(std::memcmp(pitchReal, pitchModel, sizeof pitchReal), 0) << where;
        ExpectSameVoice(real, model, where);
        if (::testing::Test::HasFailure() && ++failures > 3)
            return;
    }
}

TEST(ResampleLoopModel, MatchesThePerFrameModelOverTheGrid)
{
    PrivateHeapScope heap;
    std::mt19937 rng(20261212);
    int failures = 0;
    // Members reached, per format (float, 24, 16) and kernel form (generic, vector).
    std::set<int> reached[3][2];
    for (int run = 0; run < kGridRuns && failures <= 3; ++run) {
        for (bool vector : {false, true}) {
            std::mt19937 copy = rng;
            RunConfiguration<SampleBufferFloat>(copy, vector, failures, reached[0][vector]);
            copy = rng;
            RunConfiguration<SampleBuffer24>(copy, vector, failures, reached[1][vector]);
            copy = rng;
            RunConfiguration<SampleBuffer16>(copy, vector, failures, reached[2][vector]);
        }
        rng.discard(97);
    }
    // Every loop-window member: start (256), length (512) and both (768), each with the copy,
    // cubic, pitch-buffer and both follower forms, forward and reverse, and forward crossfaded;
    // reverse crossfaded codes are met too (they render nothing).
    for (const int family : {256, 512, 768}) {
        for (const int variant : {0, 1, 3, 11, 19}) {
            for (const int extra : {0, 4, 32, 36}) {
                const int code = family | variant | extra;
                for (int format = 0; format < 3; ++format)
                    for (int vector = 0; vector < 2; ++vector)
                        EXPECT_EQ(reached[format][vector].count(code), 1u)
                            << "member " << code << " format " << format << " vector " << vector;
            }
        }
    }
}

} // namespace
