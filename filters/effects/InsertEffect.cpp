// Runs on the audio thread.
#include "filters/EffectProcessor.h"

void InsertEffect::OutputStage()
{
    const float gainLeft = leftGain * outputLevel;
    for (int32_t i = 0; i < frameCount; ++i)
        left[i] *= gainLeft;
    if (right == nullptr)
        return;
    const float gainRight = rightGain * outputLevel;
    for (int32_t i = 0; i < frameCount; ++i)
        right[i] *= gainRight;
}
