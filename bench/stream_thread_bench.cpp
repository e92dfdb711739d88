// The stream thread on the render clock (a freewheel render): how long a block waits for its
// engine's segments. StreamThreadAnswer: a block asks while the thread is idle, the time from
// the ask to the answer. StreamThreadAnswerAfterPause: the block asks while the thread is
// paused (a client added or removed, an engine edited), the time from the pause's end to the
// answer. Manual time: only the wait is measured, not the set-up of each round.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/audio/AudioDevices.h"
#include "samples/StreamingClient.h"
#include "settings/Preferences.h"

namespace {

class Engine : public StreamThreadClient
{
public:
    bool HasSegmentRequests() const override { return pending.load(std::memory_order_acquire); }
    void ServeSegmentRequests() override { pending.store(false, std::memory_order_release); }

    std::atomic<bool> pending{false};
};

// A device thread that renders one block each time it is told to: it waits before the block
// for its engine's segments.
class Device
{
public:
    Device(QbsStreamThread& thread, Engine& engine)
        : worker_([this, &thread, &engine] {
              for (;;) {
                  int go;
                  while ((go = go_.load(std::memory_order_acquire)) == 0)
                      std::this_thread::yield();
                  if (go < 0)
                      return;
                  thread.ServeBeforeBlock(engine);
                  go_.store(0, std::memory_order_release);
              }
          })
    {
    }
    ~Device()
    {
        go_.store(-1, std::memory_order_release);
        worker_.join();
    }

    void StartBlock() { go_.store(1, std::memory_order_release); }
    bool BlockStarted() const { return go_.load(std::memory_order_acquire) == 0; }

private:
    std::atomic<int> go_{0};
    std::thread worker_;
};

void Measure(benchmark::State& state, bool paused)
{
    const bool savedQbs = enableQBS.exchange(true);
    os::audio::SetRenderClock(true);
    {
        QbsStreamThread thread;
        if (!thread.Start()) {
            state.SkipWithError("the stream thread did not start");
        } else {
            Engine engine;
            thread.AddClient(&engine);
            Device device(thread, engine);
            for (auto _ : state) {
                engine.pending.store(true, std::memory_order_release);
                if (paused)
                    thread.Pause(0);
                const uint32_t asks = thread.ServeAsks();
                auto start = std::chrono::steady_clock::now();
                device.StartBlock();
                if (paused) {
                    while (thread.ServeAsks() == asks)
                        std::this_thread::yield();
                    start = std::chrono::steady_clock::now();
                    thread.Continue(0);
                }
                while (!device.BlockStarted())
                    std::this_thread::yield();
                state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                if (engine.pending.load(std::memory_order_acquire))
                    state.SkipWithError("a block started unserved");
            }
            state.counters["untold_asks"] = double(thread.UntoldAsks());
            thread.RemoveClient(&engine);
            thread.Stop();
        }
    }
    os::audio::SetRenderClock(false);
    enableQBS = savedQbs;
}

void StreamThreadAnswer(benchmark::State& state)
{
    Measure(state, false);
}

void StreamThreadAnswerAfterPause(benchmark::State& state)
{
    Measure(state, true);
}

} // namespace

BENCHMARK(StreamThreadAnswer)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(StreamThreadAnswerAfterPause)->UseManualTime()->Unit(benchmark::kMicrosecond);
