// MixScaled runs on the audio thread: no lock, no allocation.
#include "engine/render/VoiceScratch.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Voice.h"

namespace {

constexpr float kSilentGain = 1e-6f;
constexpr float kConstantStep = 1e-15f;

inline float Audible(float gain)
{
    return gain < kSilentGain ? 0.0f : gain;
}

// One frame of the mix: into the output, or in place when there is none.
inline void MixFrame(float* dst, float* src, int32_t i, float factor)
{
    if (dst != nullptr)
        dst[i] += src[i] * factor;
    else
        src[i] *= factor;
}

} // namespace

VoiceScratch::VoiceScratch() : m_block(true)
{
    m_block.SetAlignment(64);
}

bool VoiceScratch::Allocate()
{
    m_block.Free();
    audio[0] = audio[1] = pitchBuffer = auxBuffer1 = auxBuffer2 = scratchBuffer = spareBuffer =
        nullptr;
    if (m_block.Alloc(sizeof(float) * kFrames * kRegions, true) != kMemoryOk ||
        !m_block.IsAllocated()) {
        m_block.Free();
        return false;
    }
    m_block.Lock();
    float* base = static_cast<float*>(m_block.GetView());
    float** regions[kRegions] = {&audio[0],  &audio[1],      &pitchBuffer, &auxBuffer1,
                                 &auxBuffer2, &scratchBuffer, &spareBuffer};
    for (int i = 0; i < kRegions; ++i)
        *regions[i] = base + i * kFrames;
    return true;
}

void VoiceScratch::SetSampleRate(float rate)
{
    if (!(rate > 0.0f))
        return;
    sampleRate = rate;
    msPerSample = float(1000.0 / double(rate));
}

float* VoiceScratch::WorkBuffer(int index) const
{
    switch (index) {
    case 0: return audio[0];
    case 1: return audio[1];
    case 2: return pitchBuffer;
    case 3: return auxBuffer1;
    case 4: return auxBuffer2;
    case 5: return scratchBuffer;
    default: return nullptr;
    }
}

void VoiceScratch::MixScaled(float* const* out, int source, int k, Voice& voice, int32_t frames)
{
    float* src = WorkBuffer(source);
    if (frames <= 0 || src == nullptr || k < 0 || k > 1)
        return;
    frames = std::min<int32_t>(frames, kFrames);
    float* dst = out != nullptr ? out[k] : nullptr;
    float& reached = k == 0 ? voice.startGainLeft : voice.startGainRight;
    const float target = k == 0 ? voice.gainLeft : voice.gainRight;
    const float block = voice.blockGain[k];
    const bool releasing = voice.releaseState == 1;

    // Frames mixed on the ramp: all of them, or those left before the release fade.
    int32_t plain = frames;
    if (releasing) {
        plain = std::clamp<int32_t>(voice.releaseOffset[k], 0, frames);
        voice.releaseOffset[k] -= plain;
    }

    float gain = reached;
    const float step = (target - reached) / float(frames);
    if (std::fabs(step) < kConstantStep) {
        const float factor = Audible(gain) * block;
        // Groups of eight through a local copy of the source (the output and the work buffer
        // are different buffers, or the same one when mixing in place): a fixed count without
        // aliasing, which the compiler turns into vector operations.
        const int32_t grouped = plain - plain % 8;
        for (int32_t i = 0; i < grouped; i += 8) {
            float group[8];
            for (int j = 0; j < 8; ++j)
                group[j] = src[i + j] * factor;
            if (dst != nullptr) {
                for (int j = 0; j < 8; ++j)
                    dst[i + j] += group[j];
            } else {
                for (int j = 0; j < 8; ++j)
                    src[i + j] = group[j];
            }
        }
        for (int32_t i = grouped; i < plain; ++i)
            MixFrame(dst, src, i, factor);
    } else {
        for (int32_t i = 0; i < plain; ++i) {
            gain += step;
            MixFrame(dst, src, i, Audible(gain) * block);
        }
        if (plain == frames)
            gain = target; // no drift from summing the steps
    }

    if (plain < frames) {
        if (voice.releaseFadeStep[k] < 0.0f) {
            const float fadeFrames =
                std::max(2.0f, voice.releaseFadeMs * sampleRate / 1000.0f);
            voice.releaseFadeStep[k] = std::max(gain, 0.0f) / fadeFrames;
        }
        const float fade = voice.releaseFadeStep[k];
        for (int32_t i = plain; i < frames; ++i) {
            gain = std::max(gain - fade, 0.0f);
            MixFrame(dst, src, i, Audible(gain) * block);
        }
    }

    reached = Audible(gain);

    if (releasing && plain < frames) {
        const bool secondUsed = out != nullptr && out[1] != nullptr;
        if (voice.startGainLeft < kSilentGain && (!secondUsed || voice.startGainRight < kSilentGain))
            voice.releaseState = 2;
    }
}

void VoiceScratch::MixScaledPair(float* const* out, int source0, int source1, Voice& voice, int32_t frames)
{
    float* src0 = WorkBuffer(source0);
    float* src1 = WorkBuffer(source1);
    float* dst0 = out != nullptr ? out[0] : nullptr;
    float* dst1 = out != nullptr ? out[1] : nullptr;
    // The outputs lie outside the work buffers (a mix in place keeps to MixScaled).
    const auto outside = [this](const float* p) {
        const float* base = audio[0];
        return p < base || p >= base + kFrames * kRegions;
    };
    // The ramps' steps as MixScaled takes them.
    const float span = float(std::min<int32_t>(frames, kFrames));
    const bool steady = frames > 0 && src0 != nullptr && src1 != nullptr && dst0 != nullptr && dst1 != nullptr &&
                        outside(dst0) && outside(dst1) && voice.releaseState != 1 &&
                        std::fabs((voice.gainLeft - voice.startGainLeft) / span) < kConstantStep &&
                        std::fabs((voice.gainRight - voice.startGainRight) / span) < kConstantStep;
    if (!steady) {
        MixScaled(out, source0, 0, voice, frames);
        MixScaled(out, source1, 1, voice, frames);
        return;
    }
    frames = std::min<int32_t>(frames, kFrames);
    const float factor0 = Audible(voice.startGainLeft) * voice.blockGain[0];
    const float factor1 = Audible(voice.startGainRight) * voice.blockGain[1];
    // Groups of eight through local copies, as in MixScaled: each output frame takes the same
    // operations in the same order as there (the outputs may be one buffer: output 0's add comes
    // first, as in the two calls).
    const int32_t grouped = frames - frames % 8;
    for (int32_t i = 0; i < grouped; i += 8) {
        float group0[8];
        float group1[8];
        for (int j = 0; j < 8; ++j)
            group0[j] = src0[i + j] * factor0;
        for (int j = 0; j < 8; ++j)
            group1[j] = src1[i + j] * factor1;
        for (int j = 0; j < 8; ++j)
            dst0[i + j] += group0[j];
        for (int j = 0; j < 8; ++j)
            dst1[i + j] += group1[j];
    }
    for (int32_t i = grouped; i < frames; ++i) {
        dst0[i] += src0[i] * factor0;
        dst1[i] += src1[i] * factor1;
    }
    voice.startGainLeft = Audible(voice.startGainLeft);
    voice.startGainRight = Audible(voice.startGainRight);
}
