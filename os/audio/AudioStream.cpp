#include "os/audio/AudioStream.h"

#include "os/Futex.h"
#include "os/audio/AlsaStream.h"
#include "os/audio/AlsaSupport.h"
#include "os/audio/NullStream.h"
#include "os/audio/RenderClock.h"

#include <climits>

namespace os::audio {

std::unique_ptr<AudioStream> AudioStream::Open(Direction direction, std::size_t index,
                                               const StreamFormat& format, StreamClient* client,
                                               StreamResult* result)
{
    StreamResult local;
    StreamResult& outcome = result != nullptr ? *result : local;
    const DeviceInfo* device = GetAudioDevice(direction, index);
    if (device == nullptr || client == nullptr) {
        outcome = {StreamError::BadDevice, 0};
        return nullptr;
    }
    if (format.periodFrames == 0) {
        outcome = {StreamError::BadFormat, 0};
        return nullptr;
    }
    if (device->kind == DeviceKind::Null)
        return NullStream::Open(direction, format, client, &outcome);
    if (device->kind == DeviceKind::AlsaSilent && !AskSilentAlsaAgain(direction, index)) {
        outcome = {StreamError::Busy, 0};
        return nullptr;
    }
    return AlsaStream::Open(device->pcmName, direction, format, client, &outcome);
}

StreamResult AudioStream::QueryFormat(Direction direction, std::size_t index,
                                      const StreamFormat& format)
{
    const DeviceInfo* device = GetAudioDevice(direction, index);
    if (device == nullptr)
        return {StreamError::BadDevice, 0};
    if (device->kind == DeviceKind::Null)
        return NullStream::QueryFormat(format);
    if (device->kind == DeviceKind::AlsaSilent && !AskSilentAlsaAgain(direction, index))
        return {StreamError::Busy, 0};
    return QueryAlsaFormat(direction, index, format);
}

void AudioStream::Wake()
{
    wake_.fetch_add(1, std::memory_order_seq_cst);
    if (!wakesThroughClock_)
        FutexWake(wake_, INT_MAX);
    NotifyRenderClockDevices();
}

void AudioStream::CountUnderrun(uint32_t missing)
{
    if (missing > 0) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
        underrunFrames_.fetch_add(missing, std::memory_order_relaxed);
        if (!underrunning_)
            underrunSpells_.fetch_add(1, std::memory_order_relaxed);
    }
    underrunning_ = missing > 0;
}

StreamCounters AudioStream::Counters() const
{
    StreamCounters counters;
    counters.periods = periods_.load(std::memory_order_relaxed);
    counters.underruns = underruns_.load(std::memory_order_relaxed);
    counters.underrunFrames = underrunFrames_.load(std::memory_order_relaxed);
    counters.underrunSpells = underrunSpells_.load(std::memory_order_relaxed);
    counters.xruns = xruns_.load(std::memory_order_relaxed);
    counters.frames = frames_.load(std::memory_order_relaxed);
    counters.skippedFrames = skippedFrames_.load(std::memory_order_relaxed);
    return counters;
}

} // namespace os::audio
