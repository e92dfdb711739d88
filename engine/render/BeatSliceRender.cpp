// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render/BeatSliceRender.h"

#include <algorithm>
#include <cmath>

#include "engine/core/TSliceTable.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/Voice.h"
#include "engine/render/CrossfadeReader.h"
#include "engine/render/ResampleLoop.h"
#include "engine/render/SliceRender.h"
#include "engine/render/VoiceScratch.h"
#include "model/LoopRecord.h"

extern uint8_t sseEnabled;

namespace {

constexpr float kUnityTolerance = 1e-6f;

} // namespace

template <class Buffer>
int32_t RenderBeatSlicePath(VoiceScratch& scratch, Voice& voice, const Buffer* sources, int32_t n,
                            bool pitchModulated, bool speedModulated)
{
    auto& table = static_cast<TSliceTable&>(*voice.playbackObject);
    if (const LoopRecord* loop = PlaybackModeLoop(voice)) {
        table.loopStart = loop->start;
        table.loopEnd = int32_t(std::clamp<int64_t>(int64_t(loop->start) + loop->length, INT32_MIN, INT32_MAX));
    } else {
        table.loopStart = -1;
        table.loopEnd = -1;
    }
    table.endPoint =
        int32_t(std::clamp<int64_t>(int64_t(voice.sample->frames) + voice.endBound, INT32_MIN, INT32_MAX));
    table.tuneBuffer = speedModulated ? scratch.auxBuffer2 : nullptr;

    const float step = PlaybackModeStep(voice);
    const bool unity = !pitchModulated && std::fabs(step - 1.0f) <= kUnityTolerance;
    const bool vector = sseEnabled != 0;
    if (pitchModulated)
        BoundPitchFactors(scratch.pitchBuffer, n, step);
    const int channels = std::clamp(voice.sample->channels, 1, 2);
    int32_t left = n;
    for (int c = 0; c < channels; ++c) {
        // SaveState also clears the wrapped flag: it counts the wraps of this sub-block.
        if (c == 0)
            table.SaveState();
        else
            table.RestoreState();
        left = n;
        // A table that has ended renders nothing and ends the voice; its play position is still
        // written back below.
        if (table.ended) {
            voice.releaseState = 2;
            continue;
        }
        if (pitchModulated)
            ReadCrossfade(table, sources[c], scratch.audio[c], scratch.pitchBuffer, step, left, vector);
        else
            ReadCrossfadeFixed(table, sources[c], scratch.audio[c], unity ? 1.0f : step, left, vector);
    }
    if (table.wrapped != 0 && voice.loopCount > 0) {
        --voice.loopCount;
        if (voice.loopCount <= 0) {
            voice.preWrapPosition = voice.position;
            voice.AdvanceLoop();
        }
    }
    voice.position = TruncToInt32Saturated(table.playPosition);
    return n - left;
}

template int32_t RenderBeatSlicePath<SampleBufferFloat>(VoiceScratch&, Voice&, const SampleBufferFloat*,
                                                        int32_t, bool, bool);
template int32_t RenderBeatSlicePath<SampleBuffer24>(VoiceScratch&, Voice&, const SampleBuffer24*, int32_t,
                                                     bool, bool);
template int32_t RenderBeatSlicePath<SampleBuffer16>(VoiceScratch&, Voice&, const SampleBuffer16*, int32_t,
                                                     bool, bool);
