#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/EventRing.h"
#include "tests/aio/AioTestSupport.h"
#include "tests/aio/thread/StressSupport.h"

namespace {

using namespace notara::test;

constexpr int kPerWriter = 2000;

AudioEvent Numbered(int writer, int sequence)
{
    AudioEvent e;
    e.length = 3;
    e.slot = writer;
    e.bytes[0] = 0x90;
    e.bytes[1] = uint8_t(sequence & 0x7F);
    e.bytes[2] = uint8_t(sequence >> 7);
    e.time = 0; // before every block: delivered at frame 0 of the next block
    return e;
}

TEST(EventRingStressTest, TwoWritersWhileTheAudioThreadReadsLoseNothing)
{
    AioEnvironment env;
    CollectingHost host(2 * kPerWriter + 16);
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    RingBlock bench(uint64_t(1) << 40);
    AudioDeviceManager::OnAudioBlock(&bench.block, 0, &manager, &manager); // makes the ring known

    std::atomic<int> writersDone{0};
    std::thread audio = StartAudioThread(bench, manager, writersDone, 2);
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i)
                manager.QueueEvent(Numbered(w, i));
            writersDone.fetch_add(1, std::memory_order_acq_rel);
        });
    for (auto& t : writers)
        t.join();
    audio.join();

    ExpectEachWriterInOrder(bench, host, kPerWriter);
    manager.Stop();
}

TEST(EventRingStressTest, WithoutAReaderTheRingKeeps4096AndCountsTheRest)
{
    EventRing ring;
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 2500; ++i)
                ring.Queue(Numbered(w, i % 2000));
        });
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(ring.dropped.load(), 904u);
    int delivered = 0;
    AudioEvent e;
    while (ring.events.TryPop(e))
        ++delivered;
    EXPECT_EQ(delivered, 4096);
}

} // namespace
