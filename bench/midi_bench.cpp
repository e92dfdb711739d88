// MIDI input costs: a short message from the input driver through the event ring to the
// engine's read, SysEx assembly per byte, and the clock tracker per block with 24 clocks.
#include <benchmark/benchmark.h>

#include <vector>

#include "aio/AudioEvent.h"
#include "aio/EventRing.h"
#include "aio/MidiClockTracker.h"
#include "aio/drivers/WinMidiDriver.h"
#include "os/midi/Midi.h"

namespace {

// DeliverShort into the ring, then the audio thread's pop.
void BM_DeliverShortToRing(benchmark::State& state)
{
    EventRing ring;
    MidiInputCallback callback = nullptr;
    WinMidiDriver driver(&callback);
    driver.ring = &ring;
    driver.Prime(true);
    const uint8_t note[3] = {0x90, 60, 100};
    AudioEvent e;
    for (auto _ : state) {
        driver.DeliverShort(0, note, 3, 1000);
        benchmark::DoNotOptimize(ring.events.TryPop(e));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeliverShortToRing);

// A 4096-byte SysEx message through a port's assembly, in 512-byte headers.
void BM_SysexAssembly(benchmark::State& state)
{
    MidiInputCallback callback = [](void*, int32_t, void*, void*) -> int32_t { return 0; };
    WinMidiDriver driver(&callback);
    driver.Prime(true);
    std::vector<uint8_t> message(4096, 0x11);
    message.front() = 0xF0;
    message.back() = 0xF7;
    // The port assembles only while open; a closed port has no buffer, so open it on a
    // loopback device of its own.
    const int32_t loopback = os::CreateLoopbackMidiPort("Bench");
    MidiInPort open(driver, loopback);
    if (open.Open(true) != 1) {
        state.SkipWithError("no loopback port");
        return;
    }
    for (auto _ : state)
        for (size_t at = 0; at < message.size(); at += 512)
            open.OnSysexBytes(message.data() + at, 512);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
    open.Open(false);
    os::RemoveLoopbackMidiPorts();
}
BENCHMARK(BM_SysexAssembly);

// One block of 512 frames at 44100 Hz with 24 clocks (a fast clock) and the time info.
void BM_ClockTrackerBlock(benchmark::State& state)
{
    MidiClockTracker tracker;
    uint32_t sample = 512;
    uint32_t stamp = 0;
    for (auto _ : state) {
        tracker.BeginBlock(sample, 512);
        for (int i = 0; i < 24; ++i)
            tracker.Clock(sample + uint32_t(i * 21), 512, i * 21 + 1, stamp += 21);
        benchmark::DoNotOptimize(tracker.GetTimeInfo().musicalPosition);
        sample += 512;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClockTrackerBlock);

} // namespace


