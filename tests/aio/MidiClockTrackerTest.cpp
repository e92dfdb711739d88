#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aio/MidiClockTracker.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kTransport = TimeInfo::kMusicalPositionValid | TimeInfo::kTempoValid;

// Drives a tracker as the device manager does: one block, then its clocks, then the record.
struct ClockScript
{
    MidiClockTracker tracker;
    uint32_t sample = kBlock; // never 0, so every clock counts
    uint32_t stamp = 0;

    void Block() { tracker.BeginBlock(sample, kBlock); sample += kBlock; }
    // One clock `interval` ms after the previous one, in a block of its own at `offset`.
    void ClockAfter(uint32_t interval, int32_t offset = 100)
    {
        Block();
        stamp += interval;
        tracker.Clock(sample - kBlock + uint32_t(offset), kBlock, offset, stamp);
    }
    // Locks the tracker at about 120 beats per minute.
    void LockAt120()
    {
        stamp = 20 - 21; // the first interval counts from the initial stamp -1
        ClockAfter(21);
        ASSERT_TRUE(tracker.Locked());
    }
};

TEST(MidiClockTrackerTest, UnlockedTempoFollowsTheClockAndLocksWithinThreePercent)
{
    ClockScript s;
    s.stamp = uint32_t(-1); // first clock at stamp 24: interval 25 ms from the initial -1
    const std::vector<double> expected = {114.0, 109.8, 106.86, 104.802, 103.3614, 102.35298};
    for (double tempo : expected) {
        s.ClockAfter(25);
        EXPECT_FALSE(s.tracker.Locked());
        EXPECT_NEAR(s.tracker.SmoothedTempo(), tempo, 1e-9);
    }
    s.ClockAfter(25);
    EXPECT_TRUE(s.tracker.Locked());
    EXPECT_NEAR(s.tracker.SmoothedTempo(), 102.35298 * 0.99 + 1.0, 1e-9);
}

TEST(MidiClockTrackerTest, AClockAtBlockOffsetZeroNeverLocks)
{
    ClockScript s;
    s.stamp = 20 - 21;
    s.ClockAfter(21, 0);
    EXPECT_FALSE(s.tracker.Locked());
}

TEST(MidiClockTrackerTest, TenOutliersKeepTheLockAndTheEleventhDropsItToZero)
{
    ClockScript s;
    s.LockAt120();
    for (int i = 0; i < 10; ++i) {
        s.ClockAfter(16); // 156 beats per minute: outside 10 %
        EXPECT_TRUE(s.tracker.Locked()) << i;
    }
    EXPECT_GT(s.tracker.SmoothedTempo(), 120.0);
    EXPECT_LT(s.tracker.SmoothedTempo(), 125.0);
    s.ClockAfter(16);
    EXPECT_FALSE(s.tracker.Locked());
    EXPECT_EQ(s.tracker.SmoothedTempo(), 0.0);
    s.ClockAfter(25);
    EXPECT_DOUBLE_EQ(s.tracker.SmoothedTempo(), 100.0);
}

TEST(MidiClockTrackerTest, OnlyALockedTempoIsLimitedTo240)
{
    ClockScript s;
    s.stamp = 9 - 10;
    double highestUnlocked = 0.0;
    while (!s.tracker.Locked()) {
        highestUnlocked = s.tracker.SmoothedTempo();
        s.ClockAfter(10); // 250 beats per minute
    }
    EXPECT_GT(highestUnlocked, 240.0);
    for (int i = 0; i < 20; ++i) {
        s.ClockAfter(10);
        EXPECT_LE(s.tracker.SmoothedTempo(), 240.0);
    }
    EXPECT_TRUE(s.tracker.Locked());
}

TEST(MidiClockTrackerTest, SongPositionAndStartSetTheClockCount)
{
    MidiClockTracker tracker;
    // Song Position Pointer 4 (data bytes 4 and 0) counts sixteenths: 24 clocks.
    EXPECT_FALSE(tracker.SetSongPosition(0, (4 + 0 * 128) * 6));
    EXPECT_EQ(tracker.ClockCount(), 0);
    tracker.Continue();
    EXPECT_EQ(tracker.ClockCount(), 24);
    tracker.Clock(1, kBlock, 1, 10);
    EXPECT_EQ(tracker.ClockCount(), 25);
    EXPECT_TRUE(tracker.SetSongPosition(0, 48)); // while playing: moves at once
    EXPECT_EQ(tracker.ClockCount(), 48);
    tracker.Stop();
    tracker.Start(0); // the pointer is also kept for the next Start
    EXPECT_EQ(tracker.ClockCount(), 48);
    tracker.Clock(1, kBlock, 1, 20);
    tracker.Start(0); // without a pointer since the last Start: from 0
    EXPECT_EQ(tracker.ClockCount(), 0);
}

TEST(MidiClockTrackerTest, ClockAtSamplePositionZeroIsNotCounted)
{
    MidiClockTracker tracker;
    tracker.Clock(0, kBlock, 5, 10);
    EXPECT_EQ(tracker.ClockCount(), 0);
    EXPECT_DOUBLE_EQ(tracker.SmoothedTempo(), 120.0);
}

TEST(MidiClockTrackerTest, TransportFlagsReportTheChangeOnce)
{
    ClockScript s;
    s.tracker.Start(0);
    s.LockAt120();
    EXPECT_EQ(s.tracker.GetTimeInfo().flags, kTransport | TimeInfo::kTransportPlaying | TimeInfo::kTransportChanged);
    s.ClockAfter(21);
    EXPECT_EQ(s.tracker.GetTimeInfo().flags, kTransport | TimeInfo::kTransportPlaying);
    s.tracker.Stop();
    s.ClockAfter(21);
    EXPECT_EQ(s.tracker.GetTimeInfo().flags, kTransport | TimeInfo::kTransportChanged);
    s.ClockAfter(21);
    EXPECT_EQ(s.tracker.GetTimeInfo().flags, kTransport);
}

TEST(MidiClockTrackerTest, ALostClockUnlocksAndReportsNoFlags)
{
    ClockScript s;
    s.LockAt120();
    EXPECT_EQ(s.tracker.GetTimeInfo().flags, kTransport);
    // 120 beats per minute at 44100 Hz: two quarter notes are 44100 frames, 87 blocks.
    int blocks = 0;
    while (s.tracker.Locked() && blocks < 200) {
        s.Block();
        const TimeInfo& info = s.tracker.GetTimeInfo();
        ++blocks;
        if (!s.tracker.Locked())
            EXPECT_EQ(info.flags, 0);
        else
            EXPECT_EQ(info.flags, kTransport);
    }
    EXPECT_FALSE(s.tracker.Locked());
    EXPECT_GT(blocks, 80);
    EXPECT_LT(blocks, 95);
}

TEST(MidiClockTrackerTest, PositionAdvancesOncePerBlockWhateverTheCallCount)
{
    ClockScript s;
    s.LockAt120();
    const double first = s.tracker.GetTimeInfo().musicalPosition;
    EXPECT_EQ(s.tracker.GetTimeInfo().musicalPosition, first);
    s.Block();
    const double second = s.tracker.GetTimeInfo().musicalPosition;
    EXPECT_EQ(s.tracker.GetTimeInfo().musicalPosition, second);
    EXPECT_EQ(s.tracker.GetTimeInfo().musicalPosition, second);
    s.Block();
    const double third = s.tracker.GetTimeInfo().musicalPosition;
    const double step = kBlock * 24.0 * s.tracker.SmoothedTempo() / (60.0 * 44100.0) / 24.0;
    EXPECT_NEAR(second - first, step, 1e-3);
    EXPECT_NEAR(third - second, step, 1e-9);
}

TEST(MidiClockTrackerTest, AnOlderStampGivesNoIntervalAndNoNegativeTempo)
{
    ClockScript s;
    s.LockAt120();
    const double locked = s.tracker.SmoothedTempo();
    s.Block();
    s.tracker.Clock(s.sample - 10, kBlock, kBlock - 10, s.stamp - 15); // stamped earlier
    EXPECT_EQ(s.tracker.ClockCount(), 2);
    EXPECT_EQ(s.tracker.SmoothedTempo(), locked);
    EXPECT_GT(s.tracker.GetTimeInfo().tempo, 0.0);
    s.ClockAfter(21); // measured from the newest stored stamp
    EXPECT_NEAR(s.tracker.SmoothedTempo(), locked * 0.99 + 60000.0 / (24.0 * 21.0) * 0.01, 1e-9);
}

} // namespace
