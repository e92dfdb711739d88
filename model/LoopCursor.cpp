// Runs on the audio thread: no lock, no allocation.
#include "model/LoopCursor.h"

#include "model/SliceList.h"

bool LoopCursor::LoopUsable(int32_t slot) const
{
    if (source == nullptr || positions == nullptr || slot < 0 || slot >= kLoopSlots)
        return false;
    const LoopRecord& loop = source->loops[slot];
    if (loop.mode <= 2 || loop.start < 0 || loop.length < 1)
        return false;
    return int64_t(loop.start) + int64_t(loop.length) < int64_t(count);
}

void LoopCursor::SelectLoopFrom(int32_t slot)
{
    for (; slot < kLoopSlots; ++slot) {
        if (LoopUsable(slot)) {
            loopSlot = slot;
            loopPassesLeft = source->loops[slot].count;
            return;
        }
    }
    loopSlot = 8;
    loopPassesLeft = 0;
}

void LoopCursor::Bind(const SliceList* slices)
{
    source = slices;
    const int32_t n = slices != nullptr ? slices->Count() : 0;
    if (n < 2 || slices->PositionData() == nullptr) {
        positions = nullptr;
        positionStride = 1;
        count = 0;
        firstIndex = -1;
        endIndex = -1;
        return;
    }
    positions = slices->PositionData();
    positionStride = SliceList::kPositionStride;
    // Slices 0 .. limit - 1 play: the table ends with the limit's position, which ends the last.
    const int32_t limit = slices->index2;
    count = limit > 0 && limit < n - 1 ? limit + 1 : n;
    firstIndex = slices->index1 > 0 ? slices->index1 : 0;
    endIndex = count;
}

bool LoopCursor::Start(int32_t startKey, int32_t startVelocity, int32_t startChannel,
                       int32_t startOffset, float ratio)
{
    running = 0;
    if (source == nullptr || positions == nullptr || count < 1 || firstIndex < 0 ||
        firstIndex >= count) {
        index = endIndex;
        return false;
    }
    index = firstIndex;
    base = Position(firstIndex);
    mark = -1;
    offset = startOffset;
    key = uint8_t(startKey);
    velocity = uint8_t(startVelocity);
    channel = uint8_t(startChannel);
    rate = ratio;
    SelectLoopFrom(0);
    running = 1;
    return true;
}

void LoopCursor::Advance()
{
    mark = index;
    ++index;
    if (!LoopUsable(loopSlot))
        return;
    const LoopRecord& loop = source->loops[loopSlot];
    const int32_t loopEnd = loop.start + loop.length;
    if (index < loopEnd)
        return;
    // The slice at the loop's start plays where the one after the loop would have: move base
    // back by the loop's span in frames.
    // File positions: wrap instead of overflowing.
    base = int32_t(uint32_t(base) - (uint32_t(Position(loopEnd)) - uint32_t(Position(loop.start))));
    index = loop.start;
    if (loopPassesLeft == 0)
        return; // endless
    if (--loopPassesLeft == 0)
        SelectLoopFrom(loopSlot + 1);
}
