#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/EventRing.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;

constexpr int kPerWriter = 2000;

// Reads every event of each block at frame 0 and keeps writer and sequence number.
class CollectingHost : public AudioHost
{
public:
    CollectingHost() { received.reserve(2 * kPerWriter + 16); }
    void Process(float**, float**, int32_t, int32_t, int32_t) override
    {
        int32_t frame = 0;
        for (;;) {
            MidiMessage m;
            int32_t next = -1;
            if (GetNextMidiEvent(frame, &m, &next))
                received.push_back({m.port, m.bytes[1] | (m.bytes[2] << 7)});
            if (next < 0)
                break;
            frame = next;
        }
    }
    struct Item
    {
        int32_t writer;
        int32_t sequence;
    };
    std::vector<Item> received;
};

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
    CollectingHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    EventRing ring;
    ring.clock.store(uint64_t(1) << 40);
    float left[64] = {}, right[64] = {};
    float* outputs[2] = {left, right};
    int32_t numbers[2] = {0, 1};
    StreamBlock block;
    block.blockFrames = 64;
    block.sampleRate = 44100;
    block.output.frames = 64;
    block.output.channels = 2;
    block.output.buffers = outputs;
    block.output.channelNumbers = numbers;
    block.ring = &ring;
    AudioDeviceManager::OnAudioBlock(&block, 0, &manager, &manager); // makes the ring known

    std::atomic<int> writersDone{0};
    std::thread audio([&] {
        for (;;) {
            const bool last = writersDone.load(std::memory_order_acquire) == 2;
            AudioDeviceManager::OnAudioBlock(&block, 0, &manager, &manager);
            if (last)
                break;
            std::this_thread::yield();
        }
    });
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

    EXPECT_EQ(ring.dropped.load(), 0u);
    ASSERT_EQ(host.received.size(), size_t(2 * kPerWriter));
    int expected[2] = {0, 0};
    for (const auto& item : host.received) {
        ASSERT_TRUE(item.writer == 0 || item.writer == 1);
        EXPECT_EQ(item.sequence, expected[item.writer]) << "writer " << item.writer;
        expected[item.writer] = item.sequence + 1;
    }
    EXPECT_EQ(expected[0], kPerWriter);
    EXPECT_EQ(expected[1], kPerWriter);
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
