#include "os/LockFreeRing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Peeked records stay in their cells, so rewinds re-read them and producers cannot overwrite
// them until ReleaseUpTo hands the cells back.
TEST(LockFreeRingReadAheadTest, PeekRewindAndReleaseUpTo)
{
    os::LockFreeRing<int32_t> ring(4);
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(ring.TryPush(i));

    int32_t value = -1;
    ASSERT_TRUE(ring.Peek(value));
    EXPECT_EQ(value, 0);
    const std::size_t afterFirst = ring.ReadPosition();
    ASSERT_TRUE(ring.Peek(value));
    ASSERT_TRUE(ring.Peek(value));
    EXPECT_EQ(value, 2);

    ring.RewindTo(afterFirst);
    ASSERT_TRUE(ring.Peek(value));
    EXPECT_EQ(value, 1) << "a rewind re-reads the same record";
    ring.Rewind();
    ASSERT_TRUE(ring.Peek(value));
    EXPECT_EQ(value, 0) << "Rewind() returns to the first unreleased record";
    EXPECT_FALSE(ring.TryPush(9)) << "peeked cells are not free";

    ring.ReleaseUpTo(ring.ReadPosition());
    EXPECT_EQ(ring.ReleasePosition(), afterFirst);
    EXPECT_TRUE(ring.TryPush(4)) << "one cell handed back";
    EXPECT_FALSE(ring.TryPush(5));

    // Rewinding before the release position stops there: released cells may hold new records.
    ring.RewindTo(0);
    ASSERT_TRUE(ring.Peek(value));
    EXPECT_EQ(value, 1);
    // Releasing beyond the read position stops at it.
    ring.ReleaseUpTo(ring.ReadPosition() + 100);
    EXPECT_EQ(ring.ReleasePosition(), ring.ReadPosition());

    // TryPop is Peek plus release: the remaining records come out in order and free the ring.
    for (int32_t expected : {2, 3, 4}) {
        ASSERT_TRUE(ring.TryPop(value));
        EXPECT_EQ(value, expected);
    }
    EXPECT_FALSE(ring.HasRecord());
    EXPECT_FALSE(ring.TryPop(value));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(ring.TryPush(10 + i));
}

TEST(LockFreeRingReadAheadTest, PeekOnEmptyAndRewindAfterPop)
{
    os::LockFreeRing<int32_t> ring(2);
    int32_t value = 0;
    EXPECT_FALSE(ring.Peek(value));
    ASSERT_TRUE(ring.TryPush(7));
    ASSERT_TRUE(ring.TryPop(value));
    ring.Rewind();
    EXPECT_FALSE(ring.Peek(value)) << "a popped record is gone for good";
}

} // namespace
