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
#include "tests/aio/thread/StressSupport.h"

namespace {

using namespace notara::test;

constexpr int kPerWriter = 2000;

// The MIDI input thread (port 0) and the GUI thread (slot 1) queue at once while the audio
// thread reads blocks: nothing is lost or doubled and each writer's order is kept.
TEST(MidiInputStressTest, MidiThreadAndGuiQueueWhileTheAudioThreadReads)
{
    AioEnvironment env(false, true);
    const int32_t loopback = os::CreateLoopbackMidiPort("Stress");
    ASSERT_EQ(loopback, 0);
    CollectingHost host(2 * kPerWriter + 16);
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    RingBlock bench(uint64_t(1) << 50); // every stamp lies before the block
    AudioDeviceManager::OnAudioBlock(&bench.block, 0, &manager, &manager); // makes the ring known

    MidiInputCallback noCallback = nullptr;
    WinMidiDriver driver(&noCallback);
    driver.ring = &bench.ring;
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
    std::thread audio = StartAudioThread(bench, manager, writersDone, 2);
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

    ExpectEachWriterInOrder(bench, host, kPerWriter);
    driver.Acquire(false);
    manager.Stop();
    os::RemoveLoopbackMidiPorts();
}

} // namespace
