#include "os/DeviceFamilies.h"

#include "os/audio/AudioDevices.h"

#include <atomic>

namespace os {
namespace {

constexpr int kFamilies = 7;

// AlsaPcm lives in os/audio's own switch; its slot here is unused.
constinit std::atomic<bool> enabled[kFamilies] = {true, true, true, true, false, true, true};

} // namespace

void EnableDeviceFamily(DeviceFamily family, bool on)
{
    const int index = int(family);
    if (index < 0 || index >= kFamilies)
        return;
    if (family == DeviceFamily::AlsaPcm) {
        os::audio::SetAlsaProbing(on);
        return;
    }
    enabled[index].store(on, std::memory_order_release);
}

bool IsDeviceFamilyEnabled(DeviceFamily family)
{
    const int index = int(family);
    if (index < 0 || index >= kFamilies)
        return false;
    if (family == DeviceFamily::AlsaPcm)
        return os::audio::IsAlsaProbing();
    return enabled[index].load(std::memory_order_acquire);
}

} // namespace os
