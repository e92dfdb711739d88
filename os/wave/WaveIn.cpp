#include "os/wave/WaveDevice.h"

#include <cstring>

namespace os::wave {

using os::audio::AudioStream;
using os::audio::Direction;

// Device thread: fill the queued buffers in order; a buffer with no room for another frame is
// done. Frames that find no buffer are dropped and counted.
void WaveInDevice::TakeInput(const int16_t* samples, uint32_t frames)
{
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    uint32_t taken = 0;
    while (taken < frames) {
        if (current == nullptr) {
            if (!queue.TryPop(current))
                break;
            offset = 0;
        }
        const uint32_t room = (current->length - offset) / frameBytes;
        const uint32_t take = room < frames - taken ? room : frames - taken;
        if (take > 0)
            std::memcpy(static_cast<uint8_t*>(current->data) + offset,
                        in + std::size_t(taken) * frameBytes, std::size_t(take) * frameBytes);
        offset += take * frameBytes;
        taken += take;
        if (current->length - offset < frameBytes) {
            current->bytesRecorded = offset;
            FinishHeader(current, queuedCount, event);
            current = nullptr;
        }
    }
    position.fetch_add(taken, std::memory_order_relaxed);
    if (taken < frames)
        dropped.fetch_add(frames - taken, std::memory_order_relaxed);
}

uint32_t WaveInDevice::InputRoom()
{
    uint32_t room = 0;
    if (current != nullptr) {
        room = (current->length - offset) / frameBytes;
    } else {
        // Look at the next buffer's size without taking it.
        WaveHeader* next = nullptr;
        if (!queue.Peek(next))
            return 0;
        room = next->length / frameBytes;
        queue.Rewind();
    }
    // A buffer too small for one frame is finished by the next frame that arrives.
    return room > 0 ? room : 1;
}

uint32_t WaveInGetNumDevs()
{
    return uint32_t(os::audio::AudioDeviceCount(Direction::Input));
}

WaveResult WaveInGetDevCaps(uint32_t device, WaveInCaps* caps)
{
    const os::audio::DeviceInfo* info = os::audio::GetAudioDevice(Direction::Input, device);
    if (info == nullptr)
        return kWaveErrBadDeviceId;
    if (caps == nullptr)
        return kWaveErrInvalidParam;
    *caps = WaveInCaps{};
    std::memcpy(caps->productName, info->productName, sizeof caps->productName);
    caps->productName[sizeof caps->productName - 1] = '\0';
    caps->channels = info->kind == os::audio::DeviceKind::Null
                         ? uint16_t(os::audio::GetNullDeviceOptions().maxChannels)
                         : uint16_t(2);
    return kWaveNoError;
}

WaveResult WaveInOpen(WaveInHandle* handle, uint32_t device, const WaveFormat& format,
                      os::Event* doneEvent, bool query)
{
    return OpenDevice(Direction::Input, handle, device, format, doneEvent, query);
}

WaveResult WaveInPrepareHeader(WaveInHandle handle, WaveHeader* header)
{
    return PrepareHeader(handle != nullptr, header);
}

WaveResult WaveInUnprepareHeader(WaveInHandle handle, WaveHeader* header)
{
    return UnprepareHeader(handle != nullptr, header);
}

WaveResult WaveInAddBuffer(WaveInHandle handle, WaveHeader* header)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    const WaveResult queued = QueueHeader(*handle, header, true);
    if (queued != kWaveNoError)
        return queued;
    handle->stream->Wake();
    return kWaveNoError;
}

WaveResult WaveInStart(WaveInHandle handle)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    return ToWaveResult(handle->stream->Start());
}

namespace {

// With the stream stopped: hands back the partly filled buffer, and with `all` every queued one.
void ReturnBuffers(WaveInDevice& device, bool all)
{
    if (device.current != nullptr && (all || device.offset > 0)) {
        device.current->bytesRecorded = device.offset;
        FinishHeader(device.current, device.queuedCount, device.event);
        device.current = nullptr;
    }
    if (!all)
        return;
    WaveHeader* header = nullptr;
    while (device.queue.TryPop(header)) {
        header->bytesRecorded = 0;
        FinishHeader(header, device.queuedCount, device.event);
    }
}

} // namespace

WaveResult WaveInStop(WaveInHandle handle)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    handle->stream->Stop();
    ReturnBuffers(*handle, false);
    return kWaveNoError;
}

WaveResult WaveInReset(WaveInHandle handle)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    handle->stream->Stop();
    ReturnBuffers(*handle, true);
    handle->position.store(0, std::memory_order_relaxed);
    if (handle->event != nullptr)
        handle->event->Set();
    return kWaveNoError;
}

WaveResult WaveInClose(WaveInHandle handle)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    if (handle->queuedCount.load(std::memory_order_acquire) != 0)
        return kWaveErrStillPlaying;
    handle->stream->Stop();
    delete handle;
    return kWaveNoError;
}

WaveResult WaveInGetPosition(WaveInHandle handle, uint32_t* samples)
{
    if (handle == nullptr)
        return kWaveErrInvalidHandle;
    if (samples == nullptr)
        return kWaveErrInvalidParam;
    *samples = uint32_t(handle->position.load(std::memory_order_relaxed));
    return kWaveNoError;
}

uint64_t WaveInDroppedFrames(WaveInHandle handle)
{
    return handle != nullptr ? handle->dropped.load(std::memory_order_relaxed) : 0;
}

} // namespace os::wave
