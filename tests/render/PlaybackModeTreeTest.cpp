// The slice path of the render tree: sub-blocks without frames (a loop jump goes on, a cursor
// that stalls ends the voice), slices past the zone's play end, a finished cursor, objects that
// are not ready, the start state of a slice cursor, and the display values of the three paths.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "engine/core/Voice.h"
#include "engine/render/RenderTree.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "model/SliceList.h"
#include "model/VoiceMonitor.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/RenderTestSamples.h"
#include "tests/render/SliceRenderModel.h"

namespace notara::test {
namespace {

struct SliceVoice
{
    explicit SliceVoice(int32_t frames, int32_t format = kSampleFormatFloat)
    {
        signal = TestSignal(frames, 5, 0);
        EXPECT_TRUE(FillTestSample(sample, format, {signal}));
        StartTestVoice(voice, sample, loops, TestVoiceSetup{});
        EXPECT_TRUE(scratch.Allocate());
    }
    void Start(const std::vector<int32_t>& boundaries, double rate)
    {
        FillSlices(list, boundaries);
        cursor.pendingRate = rate;
        cursor.SetSource(&list);
        cursor.SetStartPosition(0.0);
        voice.playbackObject = &cursor;
    }
    // One block into a zeroed left output; answers it.
    std::vector<float> Block(int32_t frames = 512)
    {
        std::vector<float> left(512, 0.0f);
        float* out[2] = {left.data(), nullptr};
        SampleRenderer(scratch, out, voice, frames);
        left.resize(std::size_t(frames));
        return left;
    }

    std::vector<int16_t> signal;
    SampleData sample;
    LoopRecord loops[kLoopTableSize];
    Voice voice;
    VoiceScratch scratch;
    SliceList list;
    SliceCursor cursor;
};

bool Silent(const std::vector<float>& block)
{
    for (float v : block) {
        if (v != 0.0f)
            return false;
    }
    return true;
}

TEST(PlaybackModeTree, SubBlocksWithoutFramesGoOnAtALoopJumpAndEndAStalledCursor)
{
    PrivateHeapScope heap;
    {   // A loop jump: the slice after the range renders none of its frames, then the range's
        // first slice starts in the same block.
        SliceVoice v(5000);
        v.list.loops[0] = LoopRecord{};
        FillSlices(v.list, {0, 1000, 2000, 3000, 4000});
        v.list.loops[0].start = 1;
        v.list.loops[0].length = 2;
        v.list.loops[0].count = 3;
        v.list.loops[0].mode = 3;
        v.cursor.SetSource(&v.list);
        v.cursor.SetStartPosition(0.0);
        v.voice.playbackObject = &v.cursor;
        bool wrapped = false;
        for (int b = 0; b < 8; ++b) {
            const int32_t before = v.cursor.sliceIndex;
            v.Block();
            ASSERT_NE(v.voice.releaseState, 2) << b;
            wrapped = wrapped || (before == 2 && v.cursor.sliceIndex == 1);
        }
        EXPECT_TRUE(wrapped);
        EXPECT_EQ(v.cursor.sliceLoopCountLeft, 2);
    }
    {   // A slice limit below a loop's range: the cursor waits past its last slice for a loop
        // that never comes; the voice ends.
        SliceVoice v(5000);
        FillSlices(v.list, {0, 200, 2000, 3000, 4000});
        v.list.index2 = 1;
        v.list.loops[0].start = 2;
        v.list.loops[0].length = 2;
        v.list.loops[0].count = 0;
        v.list.loops[0].mode = 3;
        v.cursor.fadeOutLength = 10;
        v.cursor.SetSource(&v.list);
        v.cursor.SetStartPosition(0.0);
        v.voice.playbackObject = &v.cursor;
        for (int b = 0; b < 4 && v.voice.releaseState != 2; ++b)
            v.Block();
        EXPECT_EQ(v.voice.releaseState, 2);
        EXPECT_EQ(v.cursor.ended, 1);
    }
    {   // Past the last slice without a tail: ends in the same block, nothing sounds.
        SliceVoice v(5000);
        v.Start({0, 1000, 2000}, 1.0);
        v.cursor.sliceIndex = 2;
        v.cursor.tailGain = 0.0f;
        EXPECT_TRUE(Silent(v.Block()));
        EXPECT_EQ(v.voice.releaseState, 2);
        EXPECT_EQ(v.cursor.ended, 1);
    }
    {   // Two entries at a vanishing rate: every slot is empty; the voice ends.
        SliceVoice v(5000);
        v.Start({0, 1000}, 1e-9);
        EXPECT_TRUE(Silent(v.Block()));
        EXPECT_EQ(v.voice.releaseState, 2);
    }
}

// Slices that lie past the zone's play end keep playing; the voice ends through its cursor.
TEST(PlaybackModeTree, SlicesPastThePlayEndRenderEveryBlockAsTheModel)
{
    PrivateHeapScope heap;
    constexpr int32_t kSampleFrames = 8000;
    SliceVoice v(kSampleFrames);
    v.voice.endBound = -2000;
    v.Start({0, 100, 3000, 6000, kSampleFrames}, 1.0);
    SliceCursor model = v.cursor;
    const std::vector<DecodedChannel> decoded = {DecodeChannel(v.signal)};
    std::vector<float> expected(512);
    int blocks = 0;
    while (v.voice.releaseState != 2 && blocks < 40) {
        const std::vector<float> got = v.Block();
        ++blocks;
        // The model in sub-blocks as the tree takes them.
        int32_t done = 0;
        while (done < 512) {
            float* audio[1] = {expected.data() + done};
            const int32_t made = ModelSlicePath(model, decoded, audio, nullptr, 1.0f, 512 - done);
            if (made < 0)
                break;
            done += made;
        }
        if (done < 512)
            std::fill(expected.begin() + done, expected.end(), 0.0f);
        for (int32_t i = 0; i < 512; ++i)
            ASSERT_EQ(got[std::size_t(i)], expected[std::size_t(i)]) << "block " << blocks << " frame " << i;
    }
    EXPECT_EQ(v.voice.releaseState, 2);
    EXPECT_GE(blocks, kSampleFrames / 512);
    EXPECT_EQ(v.cursor.ended, 1);
}

TEST(PlaybackModeTree, FinishedCursorEndsTheVoiceWithoutWriting)
{
    PrivateHeapScope heap;
    SliceVoice v(3000);
    v.Start({0, 1000, 2000}, 1.0);
    v.cursor.ended = 1;
    std::vector<float> left(512, 5.0f);
    float* out[2] = {left.data(), nullptr};
    SampleRenderer(v.scratch, out, v.voice, 512);
    EXPECT_EQ(v.voice.releaseState, 2);
    EXPECT_EQ(left[0], 5.0f);
    EXPECT_EQ(left[511], 5.0f);
}

// Slice objects without data leave the voice in the sampler path.
TEST(PlaybackModeTree, ObjectsThatAreNotReadyPlayAsTheSamplerMode)
{
    PrivateHeapScope heap;
    SliceVoice plain(3000);
    const std::vector<float> reference = plain.Block();

    SliceList one;
    FillSlices(one, {0});
    SliceCursor cursor;
    cursor.SetSource(&one);
    TSliceTable table;
    table.SetSliceSource(&one);
    PlaybackObject* objects[] = {&cursor, &table};
    for (PlaybackObject* object : objects) {
        SCOPED_TRACE(object->typeCode);
        EXPECT_FALSE(object->IsSourceReady());
        SliceVoice v(3000);
        v.voice.playbackObject = object;
        EXPECT_EQ(v.Block(), reference);
    }
}

TEST(PlaybackModeTree, SliceCursorStartState)
{
    PrivateHeapScope heap;
    SliceList list;
    FillSlices(list, {50, 100, 250, 400, 900});
    struct Case
    {
        double start;
        int32_t index1;
        double rate;
        int32_t slice;
        int32_t frame;
        int32_t timePos;
    };
    const Case cases[] = {
        {300.0, -1, 1.0, 2, 300, 300},  // inside slice 2
        {10.0, -1, 1.0, 0, 50, 50},     // before boundary 0: the first boundary
        {950.0, -1, 2.0, 3, 950, 1900}, // past the last boundary: the last slice
        {300.0, 3, 0.5, 3, 400, 200},   // raised to the start slice, at its boundary
        {120.0, 0, 1.0, 1, 120, 120},   // a start slice below the frame's slice
        {300.0, -1, -1.0, 2, 300, 300}, // an unusable pending rate runs at 1.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        list.index1 = c.index1;
        SliceCursor cursor;
        cursor.pendingRate = c.rate;
        cursor.SetSource(&list);
        cursor.fadeOutGain = 0.2f;
        cursor.ended = 1;
        cursor.Reset();
        cursor.SetStartPosition(c.start);
        EXPECT_EQ(cursor.sliceIndex, c.slice);
        EXPECT_EQ(cursor.readFrame, c.frame);
        EXPECT_EQ(cursor.tailFrame, c.frame);
        EXPECT_EQ(cursor.timePos, c.timePos);
        EXPECT_EQ(cursor.rate, c.rate > 0.0 ? c.rate : 1.0);
        EXPECT_EQ(cursor.fadeInGain, 0.0f);
        EXPECT_EQ(cursor.fadeOutGain, 1.0f);
        EXPECT_EQ(cursor.tailGain, 0.0f);
        EXPECT_EQ(cursor.ended, 0);
        EXPECT_EQ(cursor.lookAhead, 0);
    }
}

// A grain engine that is ready and reads the sample's first channel linearly.
class LinearGrainEngine : public PlaybackModeEngine
{
public:
    explicit LinearGrainEngine(int32_t type) : PlaybackModeEngine(type) {}
    bool IsSourceReady() const override { return true; }
    int32_t FramesAvailable(int32_t position) override { return 100000 - position; }
    float ReadFrame(const SampleBufferFloat&, int32_t position) override { return 0.001f * float(position); }
    float ReadFrameAt(const SampleBufferFloat&, double position) override { return float(0.001 * position); }
};

// The display values of the three paths: the monitored voice shows its pitch and, by mode, the
// slice table's speed or the grain engine's factor, length and speed; a voice that is not
// monitored changes no tracker.
TEST(PlaybackModeTree, DisplayValuesFollowOnlyTheMonitoredVoice)
{
    PrivateHeapScope heap;
    SliceList slices;
    FillSlices(slices, {0, 1000, 2000, 3000});
    SliceList transients;
    ASSERT_TRUE(transients.Resize(4, 5000));
    for (int32_t i = 0; i < 4; ++i)
        transients.SetPosition(i, 1000 * i);

    struct Case
    {
        int32_t type;
        float pitch;         // the tracker's expected value
        float grainSpeed;    // -1: not shown
        float grainFactor;   // -1: not shown
        float grainLengthMs; // -1: not shown
    };
    const float ms = 1000.0f / 44100.0f;
    // Normaliser 2 x tuneFactor 1.5 x tune 1; table speed 0.5 x 4^0.5; engine speed 1.25,
    // factor 0.8 and 441 frames.
    const Case cases[] = {
        {PlaybackObject::kSliceCursor, 3.0f, -1.0f, -1.0f, -1.0f},
        {PlaybackObject::kGrainTable, 3.0f, 1.0f, -1.0f, -1.0f},
        {PlaybackObject::kPitchGrain, 3.0f, 1.25f, 0.8f, 441.0f * ms},
        {PlaybackObject::kTempoGrain, 3.0f, 1.25f, 0.8f, 441.0f * ms},
    };
    for (const Case& c : cases) {
        for (bool monitored : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.type << (monitored ? " monitored" : " not monitored"));
            SliceVoice v(5000);
            SliceCursor cursor;
            cursor.SetSource(&slices);
            cursor.SetStartPosition(0.0);
            TSliceTable table;
            table.SetupFromGroup(0.5f);
            table.tune = 0.5f;
            table.SetSliceSource(&transients);
            table.SetStartPosition(0.0);
            LinearGrainEngine engine(c.type == PlaybackObject::kTempoGrain ? PlaybackObject::kTempoGrain
                                                                           : PlaybackObject::kPitchGrain);
            engine.grainSpeed = 1.25;
            engine.grainFactor = 0.8f;
            engine.grainFrames = 441;
            v.voice.playbackObject = c.type == PlaybackObject::kSliceCursor  ? static_cast<PlaybackObject*>(&cursor)
                                     : c.type == PlaybackObject::kGrainTable ? static_cast<PlaybackObject*>(&table)
                                                                             : &engine;
            VoiceMonitor monitor;
            monitor.pitchNormaliser = 2.0f;
            Voice other;
            monitor.monitoredVoice = monitored ? &v.voice : &other;
            v.voice.monitor = &monitor;
            v.voice.tuneFactor = 1.5f;
            v.Block();
            if (!monitored) {
                for (const ValueTracker& tracker : monitor.trackers)
                    EXPECT_EQ(tracker.state, 255);
                continue;
            }
            EXPECT_FLOAT_EQ(monitor.trackers[MonitorTracker::kPitch].value, c.pitch);
            const ValueTracker& speed = monitor.trackers[MonitorTracker::kGrainSpeed];
            if (c.grainSpeed < 0.0f)
                EXPECT_EQ(speed.state, 255);
            else
                EXPECT_FLOAT_EQ(speed.value, c.grainSpeed);
            const ValueTracker& factor = monitor.trackers[MonitorTracker::kGrainFactor];
            const ValueTracker& length = monitor.trackers[MonitorTracker::kGrainLength];
            if (c.grainFactor < 0.0f) {
                EXPECT_EQ(factor.state, 255);
                EXPECT_EQ(length.state, 255);
            } else {
                EXPECT_FLOAT_EQ(factor.value, c.grainFactor);
                EXPECT_FLOAT_EQ(length.value, c.grainLengthMs);
            }
        }
    }
}

// Rates out of range: a requested rate is taken only when finite and above 0, a cursor left
// without a rate runs at 1.0, and a huge rate saturates the time line (the voice then ends).
TEST(PlaybackModeTree, SliceRatesOutOfRangeAreNotTaken)
{
    PrivateHeapScope heap;
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -1.0, inf, std::nan("")}) {
        SCOPED_TRACE(bad);
        {   // At the start, and left in the cursor's rate.
            SliceVoice v(5000);
            v.Start({0, 1000, 2000, 3000}, bad);
            EXPECT_EQ(v.cursor.rate, 1.0);
            v.cursor.rate = 0.0;
            v.Block();
            EXPECT_EQ(v.cursor.rate, 1.0);
            EXPECT_EQ(v.cursor.timePos, 512);
        }
        {   // Requested mid-note: the rate in use stays.
            SliceVoice v(5000);
            v.Start({0, 1000, 2000, 3000}, 0.5);
            v.Block();
            v.cursor.pendingRate = bad;
            for (int b = 0; b < 6; ++b)
                v.Block();
            EXPECT_EQ(v.cursor.rate, 0.5);
        }
    }
    {   // A huge rate is taken; the slots lie beyond the time line and the voice ends.
        SliceVoice v(5000);
        v.Start({0, 1000, 2000, 3000}, 1.0);
        v.Block();
        v.cursor.pendingRate = 1e300;
        for (int b = 0; b < 8 && v.voice.releaseState != 2; ++b)
            v.Block();
        EXPECT_EQ(v.voice.releaseState, 2);
        EXPECT_EQ(v.cursor.rate, 1e300);
    }
}

} // namespace
} // namespace notara::test
