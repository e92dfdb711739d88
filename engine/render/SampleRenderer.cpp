// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render/SampleRenderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Voice.h"
#include "engine/render/VoiceScratch.h"
#include "samples/SampleData.h"

namespace {

// Whether the voice wraps in its loop window now: a loop slot whose mode sustains (above 2), an
// until-release loop only while the key has not asked to leave it, and a window of at least one
// frame.
bool LoopHolds(const Voice& voice)
{
    if (voice.loopSlot < 0 || voice.loopSlot > 7 || voice.loopTable == nullptr)
        return false;
    const int8_t mode = voice.loopTable[voice.loopSlot].mode;
    if (mode <= 2 || (mode == 4 && voice.loopExit != 0))
        return false;
    return voice.loopLength >= 1;
}

} // namespace

void SampleRenderer(VoiceScratch& scratch, float* const* out, Voice& voice, int32_t frames)
{
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    if (voice.startOffset > frames) {
        voice.startOffset -= frames;
        return;
    }
    const int32_t skip = std::max<int32_t>(voice.startOffset, 0);
    voice.startOffset = 0;

    SampleData* sample = voice.sample;
    if (sample == nullptr || sample->formatCode != kSampleFormatFloat || !sample->BuffersReady() ||
        !scratch.IsReady())
        return;
    const int32_t n = frames - skip;
    if (n <= 0)
        return;

    const bool stereo = sample->channels == 2;
    const SampleBufferFloat& left = sample->buffersFloat[0];
    const SampleBufferFloat& right = sample->buffersFloat[stereo ? 1 : 0];
    // Never read past the frames the buffers hold, whatever the header says.
    const int32_t sampleFrames =
        std::min({sample->frames, left.FrameCount(), right.FrameCount()});
    const int32_t playEnd = sampleFrames + std::max(std::min<int32_t>(voice.endBound, 0), -sampleFrames);

    double step = double(voice.pitchRatio) * double(voice.tuneFactor) * double(voice.tune) *
                  sample->pitchRatio;
    if (!std::isfinite(step) || step < 0.0)
        step = 0.0;

    double pos = double(voice.position) + double(voice.fraction);
    float* a0 = scratch.audio[0];
    float* a1 = scratch.audio[1];
    int32_t i = 0;
    bool ended = false;
    for (; i < n; ++i) {
        if (LoopHolds(voice)) {
            const double loopEnd = double(voice.loopStart) + double(voice.loopLength);
            if (pos >= loopEnd) {
                voice.preWrapPosition = int32_t(pos);
                pos = double(voice.loopStart) + std::fmod(pos - loopEnd, double(voice.loopLength));
                voice.inLoop = 1;
            }
        }
        if (pos >= double(playEnd) || pos < 0.0) {
            ended = true;
            break;
        }
        const int32_t x = int32_t(pos);
        const float t = float(pos - double(x));
        // Direction coordinates: in reverse, x stands for frame F - 1 - x.
        const int32_t f0 = voice.direction < 0 ? sampleFrames - 1 - x : x;
        const int32_t f1 = voice.direction < 0 ? f0 - 1 : f0 + 1;
        const float l0 = left.SampleAt(f0);
        a0[i] = l0 + (left.SampleAt(f1) - l0) * t;
        if (stereo) {
            const float r0 = right.SampleAt(f0);
            a1[i] = r0 + (right.SampleAt(f1) - r0) * t;
        }
        pos += step;
    }
    for (int32_t j = i; j < n; ++j) {
        a0[j] = 0.0f;
        if (stereo)
            a1[j] = 0.0f;
    }
    if (!ended && pos < double(playEnd)) {
        voice.position = int32_t(pos);
        voice.fraction = float(pos - double(voice.position));
    } else {
        voice.position = playEnd; // the next block ends at once
        voice.fraction = 0.0f;
    }

    float* shifted[2] = {out != nullptr && out[0] != nullptr ? out[0] + skip : nullptr,
                         out != nullptr && out[1] != nullptr ? out[1] + skip : nullptr};
    // A missing left channel scales work buffer 0 in place, which a mono sample also feeds to
    // the right: mix the right first then.
    if (shifted[0] == nullptr && shifted[1] != nullptr) {
        scratch.MixScaled(shifted, stereo ? 1 : 0, 1, voice, n);
        scratch.MixScaled(shifted, 0, 0, voice, n);
    } else {
        scratch.MixScaled(shifted, 0, 0, voice, n);
        if (shifted[1] != nullptr)
            scratch.MixScaled(shifted, stereo ? 1 : 0, 1, voice, n);
    }
    if (ended)
        voice.releaseState = 2;
}
