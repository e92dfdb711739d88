#pragma once
// What the event-ring stress tests share: a host that keeps every event it reads, one stereo
// block on a ring, an audio thread that reads blocks until its writers are done, and the check
// that each writer's events arrived once, in order.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/EventRing.h"

namespace notara::test {

// Reads every event of each block at frame 0 and keeps writer (the port) and sequence number
// (the two data bytes).
class CollectingHost : public AudioHost
{
public:
    explicit CollectingHost(size_t capacity) { received.reserve(capacity); }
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

// One 64-frame stereo block on its own ring whose clock stands at the given value.
struct RingBlock
{
    explicit RingBlock(uint64_t clock)
    {
        ring.clock.store(clock);
        block.blockFrames = 64;
        block.sampleRate = 44100;
        block.output.frames = 64;
        block.output.channels = 2;
        block.output.buffers = outputs;
        block.output.channelNumbers = numbers;
        block.ring = &ring;
    }

    EventRing ring;
    float left[64] = {};
    float right[64] = {};
    float* outputs[2] = {left, right};
    int32_t numbers[2] = {0, 1};
    StreamBlock block;
};

// Reads blocks until writersDone reaches writers, then one more.
inline std::thread StartAudioThread(RingBlock& bench, AudioDeviceManager& manager, std::atomic<int>& writersDone,
                                    int writers)
{
    return std::thread([&bench, &manager, &writersDone, writers] {
        for (;;) {
            const bool last = writersDone.load(std::memory_order_acquire) == writers;
            AudioDeviceManager::OnAudioBlock(&bench.block, 0, &manager, &manager);
            if (last)
                break;
            std::this_thread::yield();
        }
    });
}

// Writers 0 and 1 each delivered 0 .. perWriter - 1 once, in order, and the ring dropped nothing.
inline void ExpectEachWriterInOrder(const RingBlock& bench, const CollectingHost& host, int perWriter)
{
    EXPECT_EQ(bench.ring.dropped.load(), 0u);
    ASSERT_EQ(host.received.size(), size_t(2 * perWriter));
    int expected[2] = {0, 0};
    for (const auto& item : host.received) {
        ASSERT_TRUE(item.writer == 0 || item.writer == 1);
        EXPECT_EQ(item.sequence, expected[item.writer]) << "writer " << item.writer;
        expected[item.writer] = item.sequence + 1;
    }
    EXPECT_EQ(expected[0], perWriter);
    EXPECT_EQ(expected[1], perWriter);
}

} // namespace notara::test
