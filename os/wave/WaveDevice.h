#pragma once
// Internal to os/wave: the open output and input devices behind the wave handles.
//
// Headers pass from the caller to the device thread through a lock-free ring. While the stream
// runs, the device thread alone owns the ring's consumer side and the header it is working on;
// Reset, Stop and Close stop the stream first (joining its thread), after which the calling
// thread owns them.

#include "os/LockFreeRing.h"
#include "os/audio/AudioStream.h"
#include "os/wave/Wave.h"

#include <memory>

namespace os::wave {

inline constexpr std::size_t kHeaderQueueCapacity = 64;

WaveResult ToWaveResult(const os::audio::StreamResult& result);

// The period of the stream under a wave device: rate / 200 frames (5 ms).
uint32_t WavePeriodFrames(uint32_t rate);

// Shared by both directions: checks the device and the format and, unless `query`, opens the
// stream (not started) with `client`.
WaveResult OpenStream(os::audio::Direction direction, uint32_t device, const WaveFormat& format,
                      bool query, os::audio::StreamClient* client,
                      std::unique_ptr<os::audio::AudioStream>* stream);

// Marks a header finished: no longer queued, then done (release order), then the event.
void FinishHeader(WaveHeader* header, std::atomic<uint32_t>& queuedCount, os::Event* event);

// The header checks shared by both directions; `haveHandle` is false for a null handle.
WaveResult PrepareHeader(bool haveHandle, WaveHeader* header);
WaveResult UnprepareHeader(bool haveHandle, WaveHeader* header);

// Shared by both directions: puts a prepared, not yet queued header on the device's queue for
// its stream thread (an input header with its recorded count cleared). Nothing changes when the
// header is refused or the queue is full.
template <typename Device>
WaveResult QueueHeader(Device& device, WaveHeader* header, bool clearRecorded)
{
    if (header == nullptr || !header->prepared.load(std::memory_order_relaxed) ||
        header->queued.load(std::memory_order_acquire))
        return kWaveErrInvalidParam;
    header->done.store(false, std::memory_order_relaxed);
    if (clearRecorded)
        header->bytesRecorded = 0;
    // Release: whoever sees the header queued sees what the writer did before the write.
    header->queued.store(true, std::memory_order_release);
    device.queuedCount.fetch_add(1, std::memory_order_seq_cst);
    if (!device.queue.TryPush(header)) {
        device.queuedCount.fetch_sub(1, std::memory_order_acq_rel);
        header->queued.store(false, std::memory_order_relaxed);
        return kWaveErrInvalidParam;
    }
    return kWaveNoError;
}

// Shared by both directions: on success `*handle` owns a new `Device` whose stream is open but
// not started; on failure it is null. A query only checks the device and the format.
template <typename Device>
WaveResult OpenDevice(os::audio::Direction direction, Device** handle, uint32_t device,
                      const WaveFormat& format, os::Event* doneEvent, bool query)
{
    if (query)
        return OpenStream(direction, device, format, true, nullptr, nullptr);
    if (handle == nullptr)
        return kWaveErrInvalidParam;
    *handle = nullptr;
    auto opened = std::make_unique<Device>();
    opened->event = doneEvent;
    opened->frameBytes = 2u * format.channels;
    const WaveResult result = OpenStream(direction, device, format, false, opened.get(),
                                         &opened->stream);
    if (result != kWaveNoError)
        return result;
    *handle = opened.release();
    return kWaveNoError;
}

} // namespace os::wave

struct os::wave::WaveOutDevice final : public os::audio::StreamClient
{
    uint32_t FillOutput(int16_t* samples, uint32_t frames) override;
    bool HasWork() override;
    // Device thread: the headers the period emptied are done; with a refill set, it is called
    // (on this thread) in place of the done event.
    void PeriodDone() override;
    bool Settled() override;
    // Marks the headers the last period emptied done, with `doneEvent` (may be null) set for each.
    void FinishEmptied(os::Event* doneEvent);

    std::unique_ptr<os::audio::AudioStream> stream;
    os::Event* event = nullptr;
    uint32_t frameBytes = 4;
    os::LockFreeRing<WaveHeader*> queue{kHeaderQueueCapacity};
    WaveHeader* current = nullptr; // device thread while the stream runs
    uint32_t offset = 0;           // bytes of current already played
    // Headers emptied by the period in progress; they are marked done once the device has
    // the period, so whoever sees "done" also finds the frames delivered.
    WaveHeader* emptied[kHeaderQueueCapacity + 1] = {};
    uint32_t emptiedCount = 0;
    std::atomic<uint32_t> queuedCount{0};
    uint32_t highestQueued = 0; // device thread: the most headers queued since the open
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> position{0};
    // WaveOutSetRefill's callback and its argument; the context is stored before the callback.
    std::atomic<void (*)(void*)> refill{nullptr};
    std::atomic<void*> refillContext{nullptr};
    // The stream starts with the first write (or restart) that has something to play, so the
    // first period carries data; a reset stops it again. 0 idle, 1 changing, 2 running.
    std::atomic<int> runState{0};
};

struct os::wave::WaveInDevice final : public os::audio::StreamClient
{
    void TakeInput(const int16_t* samples, uint32_t frames) override;
    uint32_t InputRoom() override;

    std::unique_ptr<os::audio::AudioStream> stream;
    os::Event* event = nullptr;
    uint32_t frameBytes = 4;
    os::LockFreeRing<WaveHeader*> queue{kHeaderQueueCapacity};
    WaveHeader* current = nullptr;
    uint32_t offset = 0;
    std::atomic<uint32_t> queuedCount{0};
    std::atomic<uint64_t> position{0};
    std::atomic<uint64_t> dropped{0};
};
