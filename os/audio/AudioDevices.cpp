#include "os/audio/AudioDevices.h"

#include "os/DeviceFamilies.h"
#include "os/audio/AlsaSupport.h"
#include "os/audio/AudioStream.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace os::audio {
namespace {

// "default" plus one PCM per card (ALSA allows 32 cards) plus the null device.
constexpr std::size_t kMaxDevices = 40;

struct DeviceList
{
    DeviceInfo devices[kMaxDevices];
    std::size_t count = 0;
};

constinit DeviceList outputList;
constinit DeviceList inputList;
constinit bool enumerated = false;
constinit std::atomic<bool> alsaProbing{true};

constinit std::mutex nullOptionsMutex;
constinit NullDeviceOptions nullOptions;
constinit std::atomic<bool> nullFreewheel{false};
constinit std::atomic<AudioClock*> nullClock{nullptr};

void CopyName(char (&target)[32], const char* prefix, const char* name)
{
    std::snprintf(target, sizeof target, "%s%s", prefix, name);
}

void Add(DeviceList& list, DeviceKind kind, Direction direction, const char* product,
         const char* pcm)
{
    if (list.count >= kMaxDevices)
        return;
    DeviceInfo& info = list.devices[list.count++];
    info = DeviceInfo{};
    CopyName(info.productName, kind == DeviceKind::Alsa ? "ALSA " : "", product);
    CopyName(info.pcmName, "", pcm);
    info.kind = kind;
    info.direction = direction;
}

// A PCM exists for a direction when it opens without blocking; it is closed again at once.
bool PcmOpens(const char* pcm, Direction direction)
{
    snd_pcm_t* handle = nullptr;
    const int error = snd_pcm_open(&handle, pcm,
                                   direction == Direction::Output ? SND_PCM_STREAM_PLAYBACK
                                                                  : SND_PCM_STREAM_CAPTURE,
                                   SND_PCM_NONBLOCK);
    if (error < 0)
        return false;
    snd_pcm_close(handle);
    return true;
}

void ProbeAlsa(DeviceList& list, Direction direction)
{
    InstallAlsaErrorHandler();
    if (PcmOpens("default", direction))
        Add(list, DeviceKind::Alsa, direction, "default", "default");
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char pcm[32];
        std::snprintf(pcm, sizeof pcm, "plughw:%d,0", card);
        if (!PcmOpens(pcm, direction))
            continue;
        char* name = nullptr;
        if (snd_card_get_name(card, &name) == 0 && name != nullptr) {
            Add(list, DeviceKind::Alsa, direction, name, pcm);
            std::free(name);
        } else {
            Add(list, DeviceKind::Alsa, direction, pcm, pcm);
        }
    }
}

void EnsureEnumerated()
{
    if (!enumerated)
        EnumerateAudioDevices();
}

const DeviceList& ListFor(Direction direction)
{
    return direction == Direction::Output ? outputList : inputList;
}

} // namespace

void EnumerateAudioDevices()
{
    outputList.count = 0;
    inputList.count = 0;
    if (alsaProbing.load(std::memory_order_acquire)) {
        ProbeAlsa(outputList, Direction::Output);
        ProbeAlsa(inputList, Direction::Input);
    }
    if (IsDeviceFamilyEnabled(DeviceFamily::Null)) {
        Add(outputList, DeviceKind::Null, Direction::Output, "Null Output", "");
        Add(inputList, DeviceKind::Null, Direction::Input, "Null Input", "");
    }
    enumerated = true;
}

std::size_t AudioDeviceCount(Direction direction)
{
    EnsureEnumerated();
    return ListFor(direction).count;
}

const DeviceInfo* GetAudioDevice(Direction direction, std::size_t index)
{
    EnsureEnumerated();
    const DeviceList& list = ListFor(direction);
    return index < list.count ? &list.devices[index] : nullptr;
}

std::size_t PreferredOutputDevice()
{
    EnsureEnumerated();
    StreamFormat format;
    format.rate = 44100;
    format.channels = 2;
    for (std::size_t i = 0; i < outputList.count; ++i)
        if (outputList.devices[i].kind == DeviceKind::Alsa &&
            AudioStream::QueryFormat(Direction::Output, i, format))
            return i;
    for (std::size_t i = 0; i < outputList.count; ++i)
        if (outputList.devices[i].kind == DeviceKind::Null)
            return i;
    return 0;
}

void SetAlsaProbing(bool enabled)
{
    alsaProbing.store(enabled, std::memory_order_release);
}

bool IsAlsaProbing()
{
    return alsaProbing.load(std::memory_order_acquire);
}

void SetNullDeviceOptions(const NullDeviceOptions& options)
{
    std::lock_guard<std::mutex> lock(nullOptionsMutex);
    nullOptions = options;
}

NullDeviceOptions GetNullDeviceOptions()
{
    std::lock_guard<std::mutex> lock(nullOptionsMutex);
    return nullOptions;
}

void SetNullFreewheel(bool freewheel)
{
    nullFreewheel.store(freewheel, std::memory_order_release);
}

bool IsNullFreewheel()
{
    return nullFreewheel.load(std::memory_order_acquire);
}

void SetNullDeviceClock(AudioClock* clock)
{
    nullClock.store(clock, std::memory_order_release);
}

AudioClock* GetNullDeviceClock()
{
    return nullClock.load(std::memory_order_acquire);
}

} // namespace os::audio
