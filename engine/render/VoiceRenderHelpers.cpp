// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render/VoiceRenderHelpers.h"

#include <algorithm>
#include <cstring>

#include "engine/render/VoiceScratch.h"

void PanToStereo(VoiceScratch& scratch, const float* panBuffer, int32_t frames, float pan,
                 bool stereo)
{
    float* left = scratch.audio[0];
    float* right = scratch.audio[1];
    if (left == nullptr || right == nullptr)
        return;
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    for (int32_t i = 0; i < frames; ++i) {
        if (!stereo)
            right[i] = left[i];
        const float s = (panBuffer != nullptr ? panBuffer[i] : 0.0f) + 2.0f * pan - 1.0f;
        if (s > 0.0f)
            left[i] *= std::clamp(1.0f - s, 0.0f, 1.0f);
        else
            right[i] *= std::clamp(1.0f + s, 0.0f, 1.0f);
    }
}

int32_t* ClearFloats(float* out, int32_t* count)
{
    if (count == nullptr || out == nullptr || *count <= 0)
        return count;
    std::memset(out, 0, sizeof(float) * std::size_t(*count));
    *count = 0;
    return count;
}
