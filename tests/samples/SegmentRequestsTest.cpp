#include "samples/SegmentRequests.h"

#include <gtest/gtest.h>

#include <vector>

#include "samples/StreamVoice.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

// A ring of V bytes for 16-bit stereo frames (4 bytes): a quarter holds V / 16 frames.
struct Ring
{
    explicit Ring(int32_t voiceBytes)
    {
        EXPECT_TRUE(record.Allocate(voiceBytes));
        record.requestPending = 1;
    }
    void Running(std::initializer_list<int32_t> wanted, std::initializer_list<int32_t> loaded)
    {
        record.started = 1;
        int i = 0;
        for (int32_t w : wanted)
            record.wanted[i++] = w;
        i = 0;
        for (int32_t l : loaded)
            record.loaded[i++] = l;
    }
    std::vector<SegmentRequest> Build(const SegmentGeometry& sizes)
    {
        std::vector<SegmentRequest> table(kSegmentRequestCapacity);
        const int32_t count = BuildSegmentRequests(record, sizes, table.data(), 0);
        table.resize(size_t(count));
        return table;
    }

    notara::test::PrivateHeapScope heap;
    StreamVoice record;
};

SegmentGeometry Stereo16(int32_t totalFrames, int32_t preloadFrames, int32_t preloadStart = 0)
{
    SegmentGeometry sizes;
    sizes.voice = 3;
    sizes.frameBytes = 4;
    sizes.totalFrames = totalFrames;
    sizes.preloadStart = preloadStart;
    sizes.preloadFrames = preloadFrames;
    return sizes;
}

struct Expected
{
    uint8_t quarters[4];
    int64_t offset;
    int32_t length;
    int32_t outputOffset;
    int32_t frames;
    int32_t pad;
    uint8_t final;
    int32_t positions[4];
};

void ExpectRequests(const std::vector<SegmentRequest>& got, std::initializer_list<Expected> want)
{
    ASSERT_EQ(got.size(), want.size());
    size_t n = 0;
    for (const Expected& e : want) {
        const SegmentRequest& r = got[n++];
        SCOPED_TRACE(n);
        EXPECT_EQ(r.voice, 3);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.quarters[i], e.quarters[i]) << i;
            if (e.quarters[i] != 0) {
                EXPECT_EQ(r.positions[i], e.positions[i]) << i;
            }
        }
        EXPECT_EQ(r.offset, e.offset);
        EXPECT_EQ(r.length, e.length);
        EXPECT_EQ(r.outputOffset, e.outputOffset);
        EXPECT_EQ(r.frames, e.frames);
        EXPECT_EQ(r.pad, e.pad);
        EXPECT_EQ(r.final, e.final);
    }
}

TEST(SegmentRequests, FirstServiceRequestsTheRestOfHalfOrWholeRing)
{
    {
        // P = 49152 bytes (12288 frames), V = 196608 (quarter 12288 frames): 4P <= V, so the
        // rest of the first half comes after the preload; preloadStart counts in the offset.
        Ring ring(196608);
        ExpectRequests(ring.Build(Stereo16(441000, 12288, 100)),
                       {{{1, 1, 0, 0}, (100 + 12288) * 4, 196608 / 2 - 49152, 12288 + 16, 12288, 0, 1,
                         {100, 100 + 12288, 0, 0}}});
        EXPECT_EQ(ring.record.started.load(), 0) << "started on delivery";
    }
    {
        // P = 49152, V = 98304: the whole ring.
        Ring ring(98304);
        ExpectRequests(ring.Build(Stereo16(441000, 12288)),
                       {{{1, 1, 1, 1}, 49152, 98304 - 49152, 12288 + 16, 12288, 0, 1,
                         {0, 6144, 12288, 18432}}});
    }
    {
        // A sample ending inside the requested segment: pad = frames left after the preload.
        Ring ring(98304);
        ExpectRequests(ring.Build(Stereo16(20000, 12288)),
                       {{{1, 1, 1, 1}, 49152, 49152, 12288 + 16, 12288, 20000 - 12288, 1,
                         {0, 6144, 12288, 18432}}});
    }
    {
        // P = V: served from the preload at once, no request, no request pending.
        Ring ring(49152);
        EXPECT_TRUE(ring.Build(Stereo16(441000, 12288, 7)).empty());
        EXPECT_EQ(ring.record.started.load(), 1);
        EXPECT_EQ(ring.record.requestPending.load(), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ring.record.wanted[i].load(), 7 + i * 3072);
            EXPECT_EQ(ring.record.loaded[i].load(), 7 + i * 3072);
        }
    }
}

TEST(SegmentRequests, RunningVoiceRequestsTheQuartersThatDifferInPairsWhenContiguous)
{
    constexpr int32_t Q = 6144; // V = 98304, 16-bit stereo
    struct Case
    {
        const char* name;
        std::initializer_list<int32_t> wanted;
        std::initializer_list<int32_t> loaded;
        int32_t totalFrames;
        std::vector<Expected> want;
    };
    const Case cases[] = {
        {"0 and 1 contiguous: one read", {4 * Q, 5 * Q, 2 * Q, 3 * Q}, {0, Q, 2 * Q, 3 * Q}, 441000,
         {{{1, 1, 0, 0}, 4 * Q * 4, 2 * Q * 4, 16, 2 * Q, 0, 0, {4 * Q, 5 * Q}}}},
        {"2 and 3 contiguous", {4 * Q, 5 * Q, 6 * Q, 7 * Q}, {4 * Q, 5 * Q, 2 * Q, 3 * Q}, 441000,
         {{{0, 0, 1, 1}, 6 * Q * 4, 2 * Q * 4, 2 * Q + 16, 2 * Q, 0, 0, {0, 0, 6 * Q, 7 * Q}}}},
        {"1 and 2 due: two reads", {0, 5 * Q, 6 * Q, 3 * Q}, {0, Q, 2 * Q, 3 * Q}, 441000,
         {{{0, 1, 0, 0}, 5 * Q * 4, Q * 4, Q + 16, Q, 0, 0, {0, 5 * Q}},
          {{0, 0, 1, 0}, 6 * Q * 4, Q * 4, 2 * Q + 16, Q, 0, 0, {0, 0, 6 * Q}}}},
        {"0 and 1 not contiguous (a loop)", {100, 5 * Q, 2 * Q, 3 * Q}, {0, Q, 2 * Q, 3 * Q},
         441000,
         {{{1, 0, 0, 0}, 400, Q * 4, 16, Q, 0, 0, {100}},
          {{0, 1, 0, 0}, 5 * Q * 4, Q * 4, Q + 16, Q, 0, 0, {0, 5 * Q}}}},
        {"position 0 at ring frame 0: pad -1", {0, Q, 2 * Q, 3 * Q}, {4 * Q, Q, 2 * Q, 3 * Q},
         441000, {{{1, 0, 0, 0}, 0, Q * 4, 16, Q, -1, 0, {0}}}},
        // The guard before a mid-ring quarter is the end of the quarter before it.
        {"position 0 mid-ring: no pad", {4 * Q, 5 * Q, 0, 7 * Q}, {4 * Q, 5 * Q, 6 * Q, 7 * Q},
         441000, {{{0, 0, 1, 0}, 0, Q * 4, 2 * Q + 16, Q, 0, 0, {0, 0, 0}}}},
        {"the sample ends in the last quarter", {4 * Q, 5 * Q, 6 * Q, 7 * Q},
         {4 * Q, 5 * Q, 2 * Q, 3 * Q}, 7 * Q + 10,
         {{{0, 0, 1, 1}, 6 * Q * 4, 2 * Q * 4, 2 * Q + 16, 2 * Q, Q + 10, 0, {0, 0, 6 * Q, 7 * Q}}}},
        // Frames Q - 5 .. Q + 2 of quarter 1 would be overwritten: the pad is dropped.
        {"the sample ends near a quarter's end", {4 * Q, 5 * Q, 6 * Q, 7 * Q},
         {3 * Q, 5 * Q, 6 * Q, 7 * Q}, 5 * Q - 5,
         {{{1, 0, 0, 0}, 4 * Q * 4, Q * 4, 16, Q, 0, 0, {4 * Q}}}},
        {"nothing due", {0, Q, 2 * Q, 3 * Q}, {0, Q, 2 * Q, 3 * Q}, 441000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(98304);
        ring.Running(c.wanted, c.loaded);
        const std::vector<SegmentRequest> got = ring.Build(Stereo16(c.totalFrames, 12288));
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ExpectRequests({got[i]}, {c.want[i]});
    }
}

TEST(SegmentRequests, NothingWithoutAPendingRequestAFrameOrRoomInTheTable)
{
    Ring ring(98304);
    ring.Running({100, 1, 2, 3}, {0, 1, 2, 3});
    SegmentGeometry frameless = Stereo16(441000, 12288);
    frameless.frameBytes = 0;
    EXPECT_TRUE(ring.Build(frameless).empty());
    std::vector<SegmentRequest> table(kSegmentRequestCapacity);
    EXPECT_EQ(BuildSegmentRequests(ring.record, Stereo16(441000, 12288), table.data(),
                                   kSegmentRequestCapacity - 3),
              kSegmentRequestCapacity - 3);
    ring.record.requestPending = 0;
    EXPECT_TRUE(ring.Build(Stereo16(441000, 12288)).empty());
}

} // namespace
