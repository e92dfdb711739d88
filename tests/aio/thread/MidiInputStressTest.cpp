#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/EventRing.h"
#include "aio/drivers/WinMidiDriver.h"
#include "os/midi/Midi.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;

constexpr int kPerWriter = 2000;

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

// The MIDI input thread (port 0) and the GUI thread (slot 1) queue at once while the audio
// thread reads blocks: nothing is lost or doubled and each writer's order is kept.
TEST(MidiInputStressTest, MidiThreadAndGuiQueueWhileTheAudioThreadReads)
{
    AioEnvironment env(false, true);
    const int32_t loopback = os::CreateLoopbackMidiPort("Stress");
    ASSERT_EQ(loopback, 0);
    CollectingHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    EventRing ring;
    ring.clock.store(uint64_t(1) << 50); // every stamp lies before the block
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

    MidiInputCallback noCallback = nullptr;
    WinMidiDriver driver(&noCallback);
    driver.ring = &ring;
    driver.Acquire(true);
    driver.Prime(true);
    struct
    {
        int32_t count = 1;
        PortRecord record{};
    } list;
    list.record.active = list.record.enabled = 1;
    ASSERT_EQ(driver.SetProperty("PortDescription", &list, sizeof list), 0);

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
    std::thread midi([&] {
        for (int i = 0; i < kPerWriter; ++i) {
            const uint8_t bytes[3] = {0x90, uint8_t(i & 0x7F), uint8_t(i >> 7)};
            os::WriteLoopbackMidi(loopback, bytes, 3);
        }
        os::FlushMidiInput();
        writersDone.fetch_add(1, std::memory_order_acq_rel);
    });
    std::thread gui([&] {
        for (int i = 0; i < kPerWriter; ++i) {
            AudioEvent e;
            e.length = 3;
            e.slot = 1;
            e.bytes[0] = 0x90;
            e.bytes[1] = uint8_t(i & 0x7F);
            e.bytes[2] = uint8_t(i >> 7);
            manager.QueueEvent(e);
        }
        writersDone.fetch_add(1, std::memory_order_acq_rel);
    });
    midi.join();
    gui.join();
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
    driver.Acquire(false);
    manager.Stop();
    os::RemoveLoopbackMidiPorts();
}

} // namespace
