#include "os/LockFreeRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

struct Record
{
    int32_t producer = -1;
    int32_t serial = -1;
};

TEST(LockFreeRingTest, FullRingRefusesAndFreesAfterPop)
{
    os::LockFreeRing<Record> ring(5); // rounded up to 8
    ASSERT_TRUE(ring.IsValid());
    EXPECT_EQ(ring.Capacity(), 8u);

    Record out;
    EXPECT_FALSE(ring.TryPop(out)) << "empty ring";
    for (int32_t i = 0; i < 8; ++i)
        ASSERT_TRUE(ring.TryPush({0, i}));
    EXPECT_FALSE(ring.TryPush({0, 8})) << "full ring";

    ASSERT_TRUE(ring.TryPop(out));
    EXPECT_EQ(out.serial, 0);
    EXPECT_TRUE(ring.TryPush({0, 8})) << "one cell freed";
    EXPECT_FALSE(ring.TryPush({0, 9}));

    // Wrapping keeps the order over several rounds.
    for (int32_t expected = 1; expected <= 8; ++expected) {
        ASSERT_TRUE(ring.TryPop(out));
        EXPECT_EQ(out.serial, expected);
    }
    EXPECT_FALSE(ring.TryPop(out));
}

// Four producers push 10,000 records each while one consumer pops: nothing is lost or
// duplicated, and each producer's records come out in its order. A small ring makes the
// producers meet a full ring often; they retry then.
TEST(LockFreeRingTest, FourProducersOneConsumerLoseNothing)
{
    constexpr int kProducers = 4;
    constexpr int32_t kPerProducer = 10000;
    os::LockFreeRing<Record> ring(64);
    ASSERT_TRUE(ring.IsValid());

    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&ring, &go, p] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int32_t i = 0; i < kPerProducer; ++i) {
                while (!ring.TryPush({p, i}))
                    std::this_thread::yield();
            }
        });
    }

    std::vector<int32_t> next(kProducers, 0);
    int32_t received = 0;
    bool ordered = true;
    go.store(true, std::memory_order_release);
    while (received < kProducers * kPerProducer) {
        Record record;
        if (!ring.TryPop(record)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_GE(record.producer, 0);
        ASSERT_LT(record.producer, kProducers);
        if (record.serial != next[record.producer])
            ordered = false;
        next[record.producer] = record.serial + 1;
        ++received;
    }
    for (auto& producer : producers)
        producer.join();

    EXPECT_TRUE(ordered);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next[p], kPerProducer) << "producer " << p;
    Record extra;
    EXPECT_FALSE(ring.TryPop(extra)) << "no duplicate left behind";
}

} // namespace
