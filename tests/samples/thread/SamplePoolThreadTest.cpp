#include "samples/SamplePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

namespace {

ContentPath At(const std::string& name)
{
    return ContentPath::ContentPathFromName(HeapString(name.c_str()), false);
}

int32_t LoadEmpty(void*, SampleData& sample, const ContentPath& location, bool, int32_t)
{
    sample.location = location;
    return 0;
}

// The loading thread grows the pool past 256 entries up to a 300th sample while the audio
// thread starts and ends voices on the first samples and hands back preview references. The
// entries the audio thread works on must neither move nor lose a count.
TEST(SamplePoolThread, LoadingGrowsThePoolWhileVoicesStartAndEnd)
{
    constexpr int kPlayed = 8;
    constexpr int kPreviewRefs = 500;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SamplePool pool;
        pool.SetLoader(&LoadEmpty, nullptr);
        SampleData* played[kPlayed];
        for (int i = 0; i < kPlayed; ++i)
            played[i] = pool.Acquire(At("p" + std::to_string(i)), false, 0, 0, nullptr, true);
        // References that the "preview voices" give back on the audio thread.
        for (int i = 0; i < kPreviewRefs; ++i)
            ASSERT_EQ(pool.Acquire(At("p0"), false, 0, 0, nullptr, true), played[0]);

        std::atomic<bool> loading{true};
        std::atomic<int> audioPasses{0};
        std::thread audio([&] {
            int released = 0;
            while (loading.load(std::memory_order_acquire) || released < kPreviewRefs) {
                for (SampleData* sample : played)
                    pool.BeginPlayback(sample);
                for (SampleData* sample : played)
                    pool.EndPlayback(sample);
                if (released < kPreviewRefs) {
                    pool.Release(played[0], false);
                    ++released;
                }
                audioPasses.fetch_add(1, std::memory_order_relaxed);
            }
        });

        for (int i = kPlayed; i < 300; ++i) {
            ASSERT_NE(pool.Acquire(At("n" + std::to_string(i)), false, 0, 0, nullptr, true),
                      nullptr);
            if (i % 50 == 0)
                std::this_thread::yield();
        }
        loading.store(false, std::memory_order_release);
        audio.join();

        EXPECT_EQ(pool.Count(), 512);
        EXPECT_GT(audioPasses.load(), 0);
        for (int i = 0; i < kPlayed; ++i) {
            const SamplePoolEntry& entry = pool.Entry(i);
            ASSERT_EQ(entry.object.load(), played[i]) << i;
            EXPECT_EQ(entry.refCount.load(), 1) << i;
            EXPECT_EQ(entry.voiceFlags.load(), 0u) << i;
        }
    }
}

} // namespace
