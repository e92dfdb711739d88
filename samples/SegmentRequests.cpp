#include "samples/SegmentRequests.h"

#include "samples/StreamVoice.h"

namespace {

constexpr int32_t kGuardFrames = 16;
constexpr int32_t kPadFrames = 8;

// Clips the pad of a request that fills quarters first..last so that its copies stay inside
// them: -1 needs ring frame 0's guard, n > 0 needs its 8 copies before the end of the last
// quarter or the ring's pad after its last frame.
int32_t ClipPad(int32_t pad, int32_t outputOffset, int32_t first, int32_t last,
                int32_t quarterFrames)
{
    if (pad < 0)
        return first == 0 && outputOffset == kGuardFrames ? pad : 0;
    if (pad > 0) {
        const int32_t end = kGuardFrames + (last + 1) * quarterFrames + (last == 3 ? kPadFrames : 0);
        if (outputOffset + pad + kPadFrames > end)
            return 0;
    }
    return pad;
}

SegmentRequest& Append(SegmentRequest* table, int32_t& count, int32_t voice)
{
    SegmentRequest& request = table[count++];
    request = SegmentRequest{};
    request.voice = voice;
    return request;
}

// The request for `quarterCount` quarters from `first` on, running voice.
void AddQuarters(SegmentRequest* table, int32_t& count, const SegmentGeometry& sizes,
                 const int32_t (&positions)[4], int32_t first, int32_t quarterCount,
                 int32_t quarterFrames)
{
    SegmentRequest& request = Append(table, count, sizes.voice);
    const int32_t start = positions[first];
    const int32_t last = first + quarterCount - 1;
    for (int32_t i = first; i <= last; ++i) {
        request.quarters[i] = 1;
        request.positions[i] = positions[i];
    }
    request.offset = int64_t(start) * sizes.frameBytes;
    request.frames = quarterCount * quarterFrames;
    request.length = request.frames * sizes.frameBytes;
    request.outputOffset = first * quarterFrames + kGuardFrames;
    int32_t pad = 0;
    if (start == 0)
        pad = -1;
    if (int64_t(sizes.totalFrames) < int64_t(positions[last]) + quarterFrames)
        pad = sizes.totalFrames - start;
    request.pad = ClipPad(pad, request.outputOffset, first, last, quarterFrames);
}

} // namespace

int32_t QuarterFrames(const StreamVoice& record, int32_t frameBytes)
{
    return frameBytes > 0 ? (record.ringBytes >> 2) / frameBytes : 0;
}

int32_t BuildSegmentRequests(StreamVoice& record, const SegmentGeometry& sizes,
                             SegmentRequest* table, int32_t count)
{
    if (record.requestPending.load(std::memory_order_acquire) == 0 || sizes.frameBytes <= 0)
        return count;
    const int32_t quarterFrames = QuarterFrames(record, sizes.frameBytes);
    if (quarterFrames <= 0 || count < 0 || count > kSegmentRequestCapacity - 4)
        return count;

    if (record.started.load(std::memory_order_acquire) == 0) {
        const int32_t start = sizes.preloadStart;
        const int32_t preloadFrames = sizes.preloadFrames;
        if (preloadFrames >= 4 * quarterFrames) {
            for (int i = 0; i < 4; ++i) {
                record.wanted[i].store(start + i * quarterFrames, std::memory_order_relaxed);
                record.loaded[i].store(start + i * quarterFrames, std::memory_order_release);
            }
            record.started.store(1, std::memory_order_release);
            record.requestPending.store(0, std::memory_order_release);
            return count;
        }
        // Half the ring when the preload fills at most one quarter, else all of it.
        const int32_t quarterCount = preloadFrames <= quarterFrames ? 2 : 4;
        SegmentRequest& request = Append(table, count, sizes.voice);
        request.final = 1;
        for (int32_t i = 0; i < quarterCount; ++i) {
            request.quarters[i] = 1;
            request.positions[i] = start + i * quarterFrames;
        }
        request.offset = (int64_t(start) + preloadFrames) * sizes.frameBytes;
        request.frames = quarterCount * quarterFrames - preloadFrames;
        request.length = request.frames * sizes.frameBytes;
        request.outputOffset = preloadFrames + kGuardFrames;
        const int64_t segmentEnd = int64_t(start) + preloadFrames + request.frames;
        if (int64_t(sizes.totalFrames) < segmentEnd)
            request.pad = ClipPad(sizes.totalFrames - (start + preloadFrames), request.outputOffset,
                                  0, quarterCount - 1, quarterFrames);
        return count;
    }

    // A running voice: each position is read once, so a request fills exactly what it names
    // even when the renderer moves on meanwhile.
    int32_t positions[4];
    bool due[4];
    for (int i = 0; i < 4; ++i) {
        positions[i] = record.wanted[i].load(std::memory_order_relaxed);
        due[i] = positions[i] != record.loaded[i].load(std::memory_order_relaxed);
    }
    if (due[0] && due[1] && int64_t(positions[1]) == int64_t(positions[0]) + quarterFrames) {
        AddQuarters(table, count, sizes, positions, 0, 2, quarterFrames);
        due[0] = due[1] = false;
    } else if (due[2] && due[3] && int64_t(positions[3]) == int64_t(positions[2]) + quarterFrames) {
        AddQuarters(table, count, sizes, positions, 2, 2, quarterFrames);
        due[2] = due[3] = false;
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (due[i])
            AddQuarters(table, count, sizes, positions, i, 1, quarterFrames);
    }
    return count;
}
