// Runs on the audio thread: no lock, no allocation, no I/O.
//
// Loop-window modulation: the window of the voice's current loop moved by offsets in frames.
// All positions are direction coordinates (in reverse, x stands for frame F - x), so the
// record's base start is its mirrored far end when playing backwards. With snapToZero the start
// moves to the nearest zero crossing and the end to the next crossing along the direction of
// play; the searches start from the hints the previous snaps left.
#include <algorithm>

#include "engine/core/Voice.h"
#include "engine/render/ResampleLoop.h"
#include "model/LoopRecord.h"
#include "model/SliceList.h"
#include "samples/SampleData.h"

namespace {

constexpr int64_t kMinLoopLength = 4;

enum SnapMode
{
    kNearest = 0,
    kNext = 1,
    kPrevious = 2
};

int32_t ToInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The entry a search settles on, in direction coordinates. The list may come from a cache file:
// an entry outside 0..F is held to the sample. A list without entries keeps the bound as it is
// (the search would answer the position itself, which is no index).
int64_t Snap(const SliceList& crossings, int64_t x, int64_t frames, int32_t direction, int mode,
             int32_t& hint)
{
    const int32_t count = crossings.Count();
    if (count < 1)
        return x;
    const bool forward = direction > 0;
    const int64_t frame = forward ? x : frames - x;
    int searchMode = mode;
    if (!forward && mode != kNearest)
        searchMode = mode == kNext ? kPrevious : kNext;
    const int32_t k = std::clamp(crossings.FindNearest(ToInt32(frame), hint, searchMode), 0, count - 1);
    hint = k;
    const int64_t at = std::clamp<int64_t>(crossings.Position(k), 0, frames);
    return forward ? at : frames - at;
}

int64_t ClampStart(int64_t x, int64_t length, int64_t frames)
{
    x = std::max<int64_t>(x, 0);
    if (x + length >= frames)
        x = frames - length - 1;
    return x;
}

int64_t ClampEnd(int64_t y, int64_t frames)
{
    y = std::max<int64_t>(y, 0);
    if (y >= frames)
        y = frames - 1;
    return y;
}

int64_t LengthBetween(int64_t x, int64_t y)
{
    return y - x < kMinLoopLength ? kMinLoopLength : y - x;
}

} // namespace

void UpdateLoopWindow(Voice& voice, LoopWindowKind kind, int32_t startOffset, int32_t lengthOffset)
{
    if (voice.sample == nullptr)
        return;
    const SampleData& sample = *voice.sample;
    const int64_t frames = sample.frames;
    const LoopRecord& loop = voice.LoopAt(voice.loopSlot);
    const int64_t baseLength = std::max<int64_t>(loop.length, kMinLoopLength);
    const int64_t baseStart = voice.direction > 0 ? int64_t(loop.start) : frames - loop.start - baseLength;
    const int64_t length = voice.loopLength;
    const bool snap = voice.snapToZero != 0;
    const SliceList& crossings = sample.markerSlices;

    const auto snapStart = [&](int64_t x) {
        return snap ? Snap(crossings, x, frames, voice.direction, kNearest, voice.snapHintStart) : x;
    };
    // The end moves to the crossing on or after it in the direction of play.
    const auto snapEnd = [&](int64_t y) {
        return snap ? Snap(crossings, y, frames, voice.direction, kNext, voice.snapHintEnd) : y;
    };

    int64_t x = voice.loopStart;
    int64_t y = 0;
    switch (kind) {
    case LoopWindowKind::kStart:
        x = snapStart(ClampStart(baseStart + startOffset, length, frames));
        y = snapEnd(x + length);
        break;
    case LoopWindowKind::kLength:
        y = snapEnd(ClampEnd(x + baseLength + lengthOffset, frames));
        break;
    case LoopWindowKind::kBoth:
        x = snapStart(ClampStart(baseStart + startOffset, length, frames));
        y = snapEnd(ClampEnd(x + baseLength + lengthOffset, frames));
        break;
    }
    voice.loopStart = ToInt32(x);
    voice.loopLength = ToInt32(LengthBetween(x, y));
}
