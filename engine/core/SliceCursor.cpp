// Runs on the audio thread: no allocation, no lock.
#include "engine/core/SliceCursor.h"

#include <cmath>
#include <new>

#include "model/SliceList.h"

int32_t TruncToInt32Saturated(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(std::trunc(value));
}

namespace {

int32_t MsToFrames(float ms, float sampleRate)
{
    const int32_t frames = TruncToInt32Saturated(double(ms) * double(sampleRate) * 0.001);
    return frames < 0 ? 0 : frames;
}

} // namespace

SliceCursor::SliceCursor()
{
    typeCode = kSliceCursor;
    SaveState();
    lookAhead = 0;
}

bool SliceCursor::IsSourceReady() const
{
    return BoundaryCount() >= 2;
}

int32_t SliceCursor::BoundaryCount() const
{
    return sliceSource != nullptr ? sliceSource->Count() : 0;
}

int32_t SliceCursor::Boundary(int32_t index) const
{
    if (index < 0 || index >= BoundaryCount())
        return 0;
    return sliceSource->Position(index);
}

int32_t SliceCursor::SliceLimit() const
{
    if (sliceSource == nullptr || sliceSource->index2 <= 0)
        return 0;
    const int32_t slices = BoundaryCount() - 1;
    return sliceSource->index2 < slices ? sliceSource->index2 : (slices > 0 ? slices : 0);
}

const LoopRecord* SliceCursor::LoopAt(int32_t slot) const
{
    if (sliceSource == nullptr || slot < 0 || slot >= kNoLoop)
        return nullptr;
    return &sliceSource->loops[slot];
}

bool SliceCursor::LoopUsable(int32_t slot) const
{
    const LoopRecord* loop = LoopAt(slot);
    if (loop == nullptr || loop->mode <= 2 || loop->start < 0 || loop->length < 1)
        return false;
    // The loop's end boundary must exist.
    return int64_t(loop->start) + int64_t(loop->length) <= int64_t(BoundaryCount()) - 1;
}

void SliceCursor::SelectLoopFromCurrent()
{
    for (int32_t slot = sliceLoopSlot < 0 ? 0 : sliceLoopSlot; slot < kNoLoop; ++slot) {
        if (LoopUsable(slot)) {
            sliceLoopSlot = slot;
            const int32_t count = sliceSource->loops[slot].count;
            sliceLoopCountLeft = count == 0 ? kEndless : count;
            return;
        }
    }
    sliceLoopSlot = kNoLoop;
    sliceLoopCountLeft = 0;
}

void SliceCursor::SetSource(const SliceList* source)
{
    sliceSource = source;
    Reset();
}

void SliceCursor::ApplySettings(float attackMs, float releaseMs)
{
    fadeInLength = MsToFrames(attackMs, sampleRate);
    fadeOutLength = MsToFrames(releaseMs, sampleRate);
}

void SliceCursor::Reset()
{
    const int32_t first = sliceSource != nullptr ? sliceSource->index1 : 0;
    sliceIndex = first >= 0 && first < BoundaryCount() ? first : 0;
    sliceLoopSlot = 0;
    sliceLoopCountLeft = 0;
    SelectLoopFromCurrent();
    readFrame = Boundary(sliceIndex);
    readFraction = 0.0f;
    tailFrame = readFrame;
    tailFraction = 0.0f;
    fadeInGain = 0.0f;
    fadeOutGain = 1.0f;
    tailGain = 0.0f;
    timePos = ScaledSliceStart();
    ended = 0;
    lookAhead = 0;
    SaveState();
    lookAhead = 0;
}

void SliceCursor::SetStartPosition(double start)
{
    rate = UsableRate(pendingRate) ? pendingRate : 1.0;
    const int32_t count = BoundaryCount();
    const int32_t frame = TruncToInt32Saturated(start);
    int32_t index = 0;
    for (int32_t k = count - 2; k > 0; --k) {
        if (Boundary(k) <= frame) {
            index = k;
            break;
        }
    }
    const int32_t first = sliceSource != nullptr ? sliceSource->index1 : -1;
    if (first >= 0 && first < count && first > index)
        index = first;
    sliceIndex = index;
    const int32_t startFrame = Boundary(index) > frame ? Boundary(index) : frame;
    readFrame = startFrame;
    tailFrame = startFrame;
    readFraction = 0.0f;
    tailFraction = 0.0f;
    fadeInGain = 0.0f;
    fadeOutGain = 1.0f;
    tailGain = 0.0f;
    timePos = TruncToInt32Saturated(double(startFrame) * rate);
    sliceLoopSlot = 0;
    sliceLoopCountLeft = 0;
    SelectLoopFromCurrent();
    ended = 0;
    lookAhead = 0;
}

void SliceCursor::AdoptRateIfUnset()
{
    if (rate == 0.0)
        rate = UsableRate(pendingRate) ? pendingRate : 1.0;
}

void SliceCursor::CopySettingsFrom(const PlaybackObject& other)
{
    if (other.typeCode != typeCode)
        return;
    const auto& cursor = static_cast<const SliceCursor&>(other);
    fadeInLength = cursor.fadeInLength;
    fadeOutLength = cursor.fadeOutLength;
    pendingRate = cursor.pendingRate;
    sampleRate = cursor.sampleRate;
}

PlaybackObject* SliceCursor::CloneInto(void* place) const
{
    return new (place) SliceCursor(*this);
}

int32_t SliceCursor::SliceLength() const
{
    return int32_t(uint32_t(Boundary(sliceIndex + 1)) - uint32_t(Boundary(sliceIndex)));
}

bool SliceCursor::IsLastSlice() const
{
    const int32_t limit = SliceLimit();
    return limit > 0 ? sliceIndex == limit - 1 : sliceIndex == BoundaryCount() - 2;
}

bool SliceCursor::IsPastLastSlice() const
{
    const int32_t limit = SliceLimit();
    return limit > 0 ? sliceIndex >= limit : sliceIndex >= BoundaryCount() - 1;
}

bool SliceCursor::HasActiveLoop() const
{
    return sliceLoopSlot < kNoLoop && sliceLoopCountLeft > 0 && LoopUsable(sliceLoopSlot);
}

bool SliceCursor::IsPastLoopEnd() const
{
    if (!HasActiveLoop())
        return false;
    const LoopRecord& loop = sliceSource->loops[sliceLoopSlot];
    return int64_t(sliceIndex) >= int64_t(loop.start) + int64_t(loop.length);
}

int32_t SliceCursor::SliceEndPosition() const
{
    if (IsPastLoopEnd())
        return Boundary(sliceSource->loops[sliceLoopSlot].start);
    return Boundary(sliceIndex + 1);
}

int32_t SliceCursor::ScaledSliceEnd() const
{
    return TruncToInt32Saturated(rate * double(SliceEndPosition()));
}

int32_t SliceCursor::ScaledSliceStart() const
{
    return TruncToInt32Saturated(rate * double(Boundary(sliceIndex)));
}

int32_t SliceCursor::NextSlice()
{
    // (1) A new rate starts at a slice change; the time line is rescaled at the slice's end.
    if (!lookAhead && pendingRate != rate && UsableRate(pendingRate)) {
        rate = pendingRate;
        timePos = TruncToInt32Saturated(double(SliceEndPosition()) * rate);
    }
    // (2) Back to the loop's first slice, or on to the next.
    if (IsPastLoopEnd()) {
        sliceIndex = sliceSource->loops[sliceLoopSlot].start;
        if (sliceLoopCountLeft != kEndless)
            --sliceLoopCountLeft;
        if (sliceLoopCountLeft == 0)
            ++sliceLoopSlot;
        timePos = TruncToInt32Saturated(double(Boundary(sliceIndex)) * rate);
    } else {
        ++sliceIndex;
    }
    // (3) A used-up loop hands over to the next active one.
    if (sliceLoopSlot < kNoLoop && sliceLoopCountLeft <= 0)
        SelectLoopFromCurrent();
    // (4) The slice left becomes the fading tail.
    tailFrame = readFrame;
    tailGain = fadeOutGain;
    readFrame = Boundary(sliceIndex);
    fadeInGain = 0.0f;
    fadeOutGain = 1.0f;
    return readFrame;
}

void SliceCursor::SaveState()
{
    lookAhead = 1;
    saved = {readFrame,   readFraction, tailFrame,     tailFraction,       fadeInGain, fadeOutGain,
             tailGain,    sliceIndex,   sliceLoopSlot, sliceLoopCountLeft, timePos,    ended};
}

void SliceCursor::RestoreState()
{
    lookAhead = 0;
    readFrame = saved.readFrame;
    readFraction = saved.readFraction;
    tailFrame = saved.tailFrame;
    tailFraction = saved.tailFraction;
    fadeInGain = saved.fadeInGain;
    fadeOutGain = saved.fadeOutGain;
    tailGain = saved.tailGain;
    sliceIndex = saved.sliceIndex;
    sliceLoopSlot = saved.sliceLoopSlot;
    sliceLoopCountLeft = saved.sliceLoopCountLeft;
    timePos = saved.timePos;
    ended = saved.ended;
}
