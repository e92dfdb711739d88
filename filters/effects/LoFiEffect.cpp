// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <bit>
#include <cmath>
#include <new>

#include "os/TimeGetTime.h"

void LoFiEffect::Reset()
{
    holdCounter = 0;
    held[0] = held[1] = 0.0f;
    noiseState[0] = noiseState[1] = 0.0f;
    seed = uint32_t(os::TimeGetTime());
}

void LoFiEffect::SetBits(float value)
{
    bits = value;
    if (bits >= 1.0f) {
        scale = std::exp2(bits);
        inverseScale = 1.0f / scale;
    }
}

void LoFiEffect::SetDownSample(float value)
{
    downSample = value;
    if (downSample >= 1.0f) {
        const double frames = double(sampleRate) / double(downSample);
        holdLength = holdCounter = int32_t(ClampForInteger(frames, 0.0, 2147483647.0));
    }
}

void LoFiEffect::RunChunk(float* l, float* r, int32_t frames)
{
    // A mono block plays both channel roles on its one buffer.
    if (r == nullptr)
        r = l;
    if (downSample >= 1.0f) {
        for (int32_t i = 0; i < frames; ++i) {
            if (holdCounter < holdLength) {
                l[i] = held[0];
                r[i] = held[1];
                ++holdCounter;
            } else {
                holdCounter = 0;
                held[0] = l[i];
                held[1] = r[i];
            }
        }
    }
    if (bits >= 1.0f) {
        // In floating point: a loud sample times 2^bits exceeds every integer type.
        for (float* channel : {l, r})
            for (int32_t i = 0; i < frames; ++i)
                channel[i] = std::trunc(channel[i] * scale) * inverseScale;
    }
    if (noiseLevel >= 0.01f) {
        const float amplitude = 0.075f * noiseLevel;
        float* channels[2] = {l, r};
        for (int c = 0; c < 2; ++c) {
            float state = noiseState[c];
            for (int32_t i = 0; i < frames; ++i) {
                seed = seed * 0x0BB38435u + 0x3619636Bu;
                random = (seed & 0x7FFFFFu) | 0x40000000u;
                const float value = std::bit_cast<float>(random);
                state += ((value - 3.0f) - state) * noiseColor;
                channels[c][i] += state * amplitude;
            }
            noiseState[c] = state;
        }
    }
}

void LoFiEffect::Process()
{
    if (order == 0)
        return;
    if (!HasModulation()) {
        RunChunk(left, right, frameCount);
    } else {
        ForEachControlChunk(
            [&](int32_t index) {
                if (baseBits >= 1.0f && bitsInput != nullptr)
                    SetBits(std::clamp(baseBits + (15.0f - baseBits) * bitsInput[index], 1.1f, 15.0f));
                else
                    SetBits(baseBits);
                if (baseDownSample > 1.0f && downSampleInput != nullptr)
                    SetDownSample(std::clamp(
                        baseDownSample + (16000.0f - baseDownSample) * downSampleInput[index], 50.0f, 16000.0f));
                else
                    SetDownSample(baseDownSample);
                if (noiseInput != nullptr)
                    noiseLevel = std::clamp(baseNoiseLevel + (1.0f - baseNoiseLevel) * noiseInput[index], 0.01f, 1.0f);
                else
                    noiseLevel = baseNoiseLevel;
            },
            [&](int32_t offset, int32_t frames) {
                RunChunk(left + offset, right != nullptr ? right + offset : nullptr, frames);
            });
    }
    OutputStage();
}

void LoFiEffect::Assign(const InsertEffect& source)
{
    InsertEffect::Assign(source);
    const auto& other = static_cast<const LoFiEffect&>(source);
    baseBits = other.baseBits;
    baseDownSample = other.baseDownSample;
    baseNoiseLevel = other.baseNoiseLevel;
    if (!HasModulation()) {
        bits = other.bits;
        downSample = other.downSample;
        scale = other.scale;
        inverseScale = other.inverseScale;
        holdLength = other.holdLength;
        noiseLevel = other.noiseLevel;
    }
    noiseColor = other.noiseColor;
}

EffectProcessor* LoFiEffect::CloneInto(void* place) const
{
    return new (place) LoFiEffect(*this);
}
