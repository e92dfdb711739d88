#include "os/wave/WaveDevice.h"

#include "os/Time.h"

#include <cstring>

namespace os::wave {

using os::audio::AudioStream;
using os::audio::Direction;

// Device thread: copy frames from the head header on; a header whose last frame is taken is
// done. Frames the queue cannot supply stay silent.
uint32_t WaveOutDevice::FillOutput(int16_t* samples, uint32_t frames)
{
    if (paused.load(std::memory_order_acquire))
        return frames; // an intended silence, not an underrun
    auto* out = reinterpret_cast<uint8_t*>(samples);
    uint32_t filled = 0;
    while (filled < frames) {
        if (current == nullptr) {
            if (!queue.TryPop(current))
                break;
            offset = 0;
        }
        const uint32_t available = (current->length - offset) / frameBytes;
        const uint32_t take = available < frames - filled ? available : frames - filled;
        if (take > 0)
            std::memcpy(out + std::size_t(filled) * frameBytes,
                        static_cast<const uint8_t*>(current->data) + offset,
                        std::size_t(take) * frameBytes);
        offset += take * frameBytes;
        filled += take;
        if (current->length - offset < frameBytes) {
            emptied[emptiedCount++] = current;
            current = nullptr;
            if (emptiedCount == sizeof emptied / sizeof emptied[0])
                break; // the rest of the period stays silent; never seen with real headers
        }
    }
    position.fetch_add(filled, std::memory_order_relaxed);
    return filled;
}

void WaveOutDevice::FinishEmptied(os::Event* doneEvent)
{
    for (uint32_t i = 0; i < emptiedCount; ++i)
        FinishHeader(emptied[i], queuedCount, doneEvent);
    emptiedCount = 0;
}

void WaveOutDevice::PeriodDone()
{
    void (*const callback)(void*) = refill.load(std::memory_order_acquire);
    if (callback == nullptr) {
        FinishEmptied(event);
        return;
    }
    const bool emptiedAny = emptiedCount > 0;
    FinishEmptied(nullptr);
    if (emptiedAny)
        callback(refillContext.load(std::memory_order_acquire));
}

bool WaveOutDevice::HasWork()
{
    return !paused.load(std::memory_order_acquire) && (current != nullptr || queue.HasRecord());
}

// Settled once the driver has queued again as many headers as it ever had: whatever the last
// period emptied has been refilled, so no block is being rendered. An empty queue (a reset, or
// the end of the output) has nothing left to refill.
bool WaveOutDevice::Settled()
{
    const uint32_t queued = queuedCount.load(std::memory_order_acquire);
    if (queued > highestQueued)
        highestQueued = queued;
    return queued == 0 || queued >= highestQueued;
}

namespace {

constexpr int kIdle = 0;
constexpr int kChanging = 1;
constexpr int kRunning = 2;

WaveResult StartIfIdle(WaveOutDevice& device)
{
    int expected = kIdle;
    if (!device.runState.compare_exchange_strong(expected, kChanging, std::memory_order_seq_cst))
        return kWaveNoError;
    const WaveResult result = ToWaveResult(device.stream->Start());
    device.runState.store(result == kWaveNoError ? kRunning : kIdle, std::memory_order_release);
    return result;
}

// Stops the stream and leaves the state "changing": the caller then owns the consumer side.
void StopForControl(WaveOutDevice& device)
{
    for (;;) {
        int state = device.runState.load(std::memory_order_acquire);
        if (state != kChanging &&
            device.runState.compare_exchange_weak(state, kChanging, std::memory_order_acq_rel))
            break;
        os::Sleep(0);
    }
    device.stream->Stop();
}

} // namespace

uint32_t WaveOutGetNumDevs()
{
    return uint32_t(os::audio::AudioDeviceCount(Direction::Output));
}

namespace {

WaveResult GetCaps(Direction direction, uint32_t device, WaveOutCaps* caps)
{
    const os::audio::DeviceInfo* info = os::audio::GetAudioDevice(direction, device);
    if (info == nullptr)
        return kWaveErrBadDeviceId;
    if (caps == nullptr)
        return kWaveErrInvalidParam;
    *caps = WaveOutCaps{};
    std::memcpy(caps->productName, info->productName, sizeof caps->productName);
    caps->productName[sizeof caps->productName - 1] = '\0';
    caps->channels = info->kind == os::audio::DeviceKind::Null
                         ? uint16_t(os::audio::GetNullDeviceOptions().maxChannels)
                         : uint16_t(2);
    return kWaveNoError;
}

} // namespace

WaveResult WaveOutGetDevCaps(uint32_t device, WaveOutCaps* caps)
{
    return GetCaps(Direction::Output, device, caps);
}

WaveResult OpenStream(Direction direction, uint32_t device, const WaveFormat& format,
                      bool query, os::audio::StreamClient* client,
                      std::unique_ptr<AudioStream>* stream)
{
    if (device >= os::audio::AudioDeviceCount(direction))
        return kWaveErrBadDeviceId;
    if (format.bitsPerSample != 16 || format.channels == 0 || format.samplesPerSecond == 0)
        return kWaveErrBadFormat;
    os::audio::StreamFormat streamFormat;
    streamFormat.rate = format.samplesPerSecond;
    streamFormat.channels = format.channels;
    streamFormat.periodFrames = WavePeriodFrames(format.samplesPerSecond);
    if (query)
        return ToWaveResult(AudioStream::QueryFormat(direction, device, streamFormat));
    os::audio::StreamResult result;
    *stream = AudioStream::Open(direction, device, streamFormat, client, &result);
    return *stream ? kWaveNoError : ToWaveResult(result);
}

WaveResult WaveOutOpen(WaveOutHandle* handle, uint32_t device, const WaveFormat& format,
                       os::Event* doneEvent, bool query)
{
    return OpenDevice(Direction::Output, handle, device, format, doneEvent, query);
}

WaveResult WaveOutPrepareHeader(WaveOutHandle handle, WaveHeader* header)
{
    return PrepareHeader(handle != nullptr, header);
}

WaveResult WaveOutUnprepareHeader(WaveOutHandle handle, WaveHeader* header)
{
    return UnprepareHeader(handle != nullptr, header);
}

WaveResult WaveOutWrite(WaveOutHandle handle, WaveHeader* header)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    const WaveResult queued = QueueHeader(*handle, header, false);
    if (queued != kWaveNoError)
        return queued;
    if (!handle->paused.load(std::memory_order_acquire))
        StartIfIdle(*handle);
    handle->stream->Wake();
    return kWaveNoError;
}

WaveResult WaveOutSetRefill(WaveOutHandle handle, void (*refill)(void*), void* context)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    handle->refill.store(nullptr, std::memory_order_release);
    handle->refillContext.store(context, std::memory_order_release);
    handle->refill.store(refill, std::memory_order_release);
    return kWaveNoError;
}

WaveResult WaveOutPause(WaveOutHandle handle)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    handle->paused.store(true, std::memory_order_release);
    return kWaveNoError;
}

WaveResult WaveOutRestart(WaveOutHandle handle)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    handle->paused.store(false, std::memory_order_release);
    const WaveResult result = StartIfIdle(*handle);
    handle->stream->Wake();
    return result;
}

WaveResult WaveOutReset(WaveOutHandle handle)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    // With the device thread joined this thread owns the queue's consumer side. The stream
    // stays stopped until the next write.
    StopForControl(*handle);
    // The refill is the device thread's: here the done event tells the owner.
    handle->FinishEmptied(handle->event);
    if (handle->current != nullptr) {
        FinishHeader(handle->current, handle->queuedCount, handle->event);
        handle->current = nullptr;
    }
    WaveHeader* header = nullptr;
    while (handle->queue.TryPop(header))
        FinishHeader(header, handle->queuedCount, handle->event);
    handle->position.store(0, std::memory_order_relaxed);
    if (handle->event != nullptr)
        handle->event->Set();
    handle->runState.store(kIdle, std::memory_order_seq_cst);
    // A write on another thread during the reset found the state changing and left the start
    // to us; its header is still queued. (A write after this load sees "idle" and starts.)
    if (handle->queuedCount.load(std::memory_order_seq_cst) != 0 &&
        !handle->paused.load(std::memory_order_acquire))
        return StartIfIdle(*handle);
    return kWaveNoError;
}

WaveResult WaveOutClose(WaveOutHandle handle)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    if (handle->queuedCount.load(std::memory_order_acquire) != 0)
        return kWaveErrStillPlaying;
    StopForControl(*handle);
    delete handle;
    return kWaveNoError;
}

WaveResult WaveOutGetPosition(WaveOutHandle handle, uint32_t* samples)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    if (samples == nullptr)
        return kWaveErrInvalidParam;
    *samples = uint32_t(handle->position.load(std::memory_order_relaxed));
    return kWaveNoError;
}

WaveCounters WaveOutGetCounters(WaveOutHandle handle)
{
    WaveCounters counters;
    if (handle == nullptr)
        return counters;
    const os::audio::StreamCounters stream = handle->stream->Counters();
    counters.periods = stream.periods;
    counters.underruns = stream.underruns;
    counters.xruns = stream.xruns;
    counters.frames = stream.frames;
    counters.skippedFrames = stream.skippedFrames;
    counters.underrunFrames = stream.underrunFrames;
    counters.underrunSpells = stream.underrunSpells;
    return counters;
}

} // namespace os::wave
