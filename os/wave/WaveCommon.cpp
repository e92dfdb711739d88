#include "os/wave/WaveDevice.h"

#include <alsa/asoundlib.h>

#include <cstdio>

namespace os::wave {

WaveResult ToWaveResult(const os::audio::StreamResult& result)
{
    using os::audio::StreamError;
    if (result.alsaError < 0)
        return kWaveErrAlsa + WaveResult(-result.alsaError);
    switch (result.error) {
    case StreamError::None: return kWaveNoError;
    case StreamError::BadDevice: return kWaveErrBadDeviceId;
    case StreamError::BadFormat: return kWaveErrBadFormat;
    case StreamError::Busy: return kWaveErrBusy;
    case StreamError::Alsa: return kWaveErrAlsa;
    case StreamError::NotAnswering: return kWaveErrNotAnswering;
    }
    return kWaveErrAlsa;
}

uint32_t WavePeriodFrames(uint32_t rate)
{
    return rate >= 200 ? rate / 200 : 1;
}

void FinishHeader(WaveHeader* header, std::atomic<uint32_t>& queuedCount, os::Event* event)
{
    header->queued.store(false, std::memory_order_relaxed);
    queuedCount.fetch_sub(1, std::memory_order_acq_rel);
    header->done.store(true, std::memory_order_release);
    if (event != nullptr)
        event->Set();
}

WaveResult PrepareHeader(bool haveHandle, WaveHeader* header)
{
    if (!haveHandle)
        return kWaveErrInvalidHandle;
    if (header == nullptr || header->data == nullptr)
        return kWaveErrInvalidParam;
    header->prepared.store(true, std::memory_order_relaxed);
    return kWaveNoError;
}

WaveResult UnprepareHeader(bool haveHandle, WaveHeader* header)
{
    if (!haveHandle)
        return kWaveErrInvalidHandle;
    if (header == nullptr)
        return kWaveErrInvalidParam;
    if (header->queued.load(std::memory_order_acquire))
        return kWaveErrStillPlaying;
    header->prepared.store(false, std::memory_order_relaxed);
    return kWaveNoError;
}

namespace {

WaveResult ErrorText(WaveResult error, char* text, uint32_t size)
{
    if (text == nullptr || size == 0)
        return kWaveErrInvalidParam;
    const char* message = nullptr;
    switch (error) {
    case kWaveNoError: message = "The operation completed."; break;
    case kWaveErrBadDeviceId: message = "The device identifier is out of range."; break;
    case kWaveErrBusy: message = "The device is already in use."; break;
    case kWaveErrInvalidHandle: message = "The device handle is not valid."; break;
    case kWaveErrInvalidParam: message = "A parameter or buffer header is not valid."; break;
    case kWaveErrBadFormat: message = "The wave format is not supported by the device."; break;
    case kWaveErrStillPlaying: message = "Buffers are still queued on the device."; break;
    case kWaveErrNotAnswering: message = "The device's sound system did not answer."; break;
    default: break;
    }
    if (message != nullptr) {
        std::snprintf(text, size, "%s", message);
        return kWaveNoError;
    }
    if (error >= kWaveErrAlsa) {
        if (error == kWaveErrAlsa)
            std::snprintf(text, size, "ALSA failure.");
        else
            std::snprintf(text, size, "ALSA failure: %s.", snd_strerror(-int(error - kWaveErrAlsa)));
        return kWaveNoError;
    }
    std::snprintf(text, size, "Unknown error %u.", unsigned(error));
    return kWaveErrInvalidParam;
}

} // namespace

WaveResult WaveOutGetErrorText(WaveResult error, char* text, uint32_t size)
{
    return ErrorText(error, text, size);
}

WaveResult WaveInGetErrorText(WaveResult error, char* text, uint32_t size)
{
    return ErrorText(error, text, size);
}

} // namespace os::wave
