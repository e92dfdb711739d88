#include "samples/EnergyEnvelope.h"

#include <cmath>
#include <numbers>

#include "samples/SampleData.h"

namespace {

struct EnvelopeState
{
    const SampleData* sample = nullptr;
    int32_t window = 0;
    float cutoff = 0.0f;
    std::vector<float> values;
    int64_t builds = 0;
};

EnvelopeState& State()
{
    static EnvelopeState state;
    return state;
}

struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Two-pole Butterworth prototype at 1 rad/sample, turned into a high-pass at cutoff and
// normalised to unit gain at the Nyquist frequency.
Biquad HighPass(float cutoff, float rate)
{
    const float rp = -std::cos(std::numbers::pi_v<float> / 4.0f);
    const float ip = std::sin(std::numbers::pi_v<float> / 4.0f);
    const float t = 2.0f * std::tan(0.5f);
    const float m = rp * rp + ip * ip;
    const float d = 4.0f - 4.0f * rp * t + m * t * t;
    const float x0 = t * t / d;
    const float x1 = 2.0f * t * t / d;
    const float x2 = t * t / d;
    const float y1 = (8.0f - 2.0f * m * t * t) / d;
    const float y2 = (-4.0f - 4.0f * rp * t - m * t * t) / d;

    const float h = cutoff / (rate * 0.5f) * std::numbers::pi_v<float> / 2.0f * 0.99713317f;
    auto cosine = [](float x) {
        if (std::fabs(x) < 0.0001f)
            return 1.0f;
        const float x2v = x * x;
        return 1.0f - x2v / 2.0f + x2v * x2v / 24.0f - x2v * x2v * x2v / 720.0f;
    };
    const float k = -cosine(h + 0.5f) / cosine(h - 0.5f);

    const float n = 1.0f + k * y1 - k * k * y2;
    Biquad f;
    f.b0 = (x0 - k * x1 + k * k * x2) / n;
    f.b1 = -(x1 * k * k - 2.0f * k * x0 + x1 - 2.0f * k * x2) / n;
    f.b2 = (k * k * x0 - k * x1 + x2) / n;
    f.a1 = -(2.0f * k + y1 + y1 * k * k - 2.0f * k * y2) / n;
    f.a2 = (y2 - k * y1 - k * k) / n;
    const float gain = (1.0f + f.a1 - f.a2) / (f.b0 - f.b1 + f.b2);
    f.b0 *= gain;
    f.b1 *= gain;
    f.b2 *= gain;
    return f;
}

// Channel c's value at frame i in the sample's format; 0 without a buffer.
float ChannelValue(const SampleData& sample, int c, int32_t i)
{
    switch (sample.formatCode) {
    case kSampleFormat16: return sample.buffers16[c].IsAllocated() ? sample.buffers16[c].SampleAt(i) : 0.0f;
    case kSampleFormat24: return sample.buffers24[c].IsAllocated() ? sample.buffers24[c].SampleAt(i) : 0.0f;
    case kSampleFormatFloat:
        return sample.buffersFloat[c].IsAllocated() ? sample.buffersFloat[c].SampleAt(i) : 0.0f;
    default: return 0.0f;
    }
}

} // namespace

void EnergyEnvelope::Build(const SampleData* sample, int32_t window, float cutoff)
{
    EnvelopeState& state = State();
    if (sample != nullptr && sample == state.sample && window == state.window && cutoff == state.cutoff)
        return;
    Reset();
    if (sample == nullptr)
        return;
    state.sample = sample;
    state.window = window;
    state.cutoff = cutoff;
    ++state.builds;
    const int32_t length = sample->frames > 0 ? sample->frames : 0;
    state.values.assign(std::size_t(length), 0.0f);
    if (window < 1 || length <= window)
        return;

    const bool filtered = cutoff > 0.0f;
    const Biquad f = filtered ? HighPass(cutoff, float(sample->fileRate)) : Biquad{};
    const int channels = sample->channels == 2 ? 2 : 1;
    const float channelScale = sample->channels > 0 ? 1.0f / float(sample->channels) : 1.0f;
    const float windowScale = 1.0f / float(window);
    std::vector<float> ring(std::size_t(window), 0.0f);
    float sum = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    for (int32_t i = 0; i < length - window; ++i) {
        float x = 0.0f;
        for (int c = 0; c < channels; ++c)
            x += ChannelValue(*sample, c, i);
        x *= channelScale;
        float y = x;
        if (filtered) {
            y = f.b0 * x + f.b1 * x1 + f.b2 * x2 + f.a1 * y1 + f.a2 * y2 + 1e-28f;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        const float e = y * y;
        float& slot = ring[std::size_t(i % window)];
        sum += e - slot;
        slot = e;
        state.values[std::size_t(i)] = sum >= 0.0f ? std::sqrt(sum * windowScale) : 0.0f;
    }
}

void EnergyEnvelope::Reset()
{
    EnvelopeState& state = State();
    state.sample = nullptr;
    state.window = 0;
    state.cutoff = 0.0f;
    std::vector<float>().swap(state.values);
}

const float* EnergyEnvelope::Values()
{
    return State().values.empty() ? nullptr : State().values.data();
}

int32_t EnergyEnvelope::Length()
{
    return int32_t(State().values.size());
}

int64_t EnergyEnvelope::BuildCount()
{
    return State().builds;
}

void ResetEnergyEnvelope()
{
    EnergyEnvelope::Reset();
}
