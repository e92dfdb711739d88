#include "aio/DeviceOwner.h"

#include "aio/AudioDeviceManager.h"
#include "platform/pxl/FatalError.h"

#include <string>

DeviceOwner::DeviceOwner(AudioDeviceManager& manager) : manager_(manager)
{
    handler_ = VT::AFW::RegisterPeriodicHandler(this, 40, -10);
}

DeviceOwner::~DeviceOwner()
{
    VT::AFW::UnregisterPeriodicHandler(this, handler_);
}

void DeviceOwner::OnSampleRateChanged(int32_t rate)
{
    pendingRate_.store(rate, std::memory_order_release);
}

void DeviceOwner::RequestReset()
{
    bool expected = false;
    pending_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

bool DeviceOwner::HandleEvent(int32_t code, void*)
{
    if (code != VT::AFW::kEventPeriodic)
        return false;
    const int32_t device = manager_.GetAudioDevice();
    const int32_t rate = pendingRate_.exchange(0, std::memory_order_acq_rel);
    if (rate != 0 && rate != manager_.GetDeviceSampleRate(device))
        manager_.SetDeviceSampleRate(device, rate);
    if (!pending_.load(std::memory_order_acquire))
        return true;
    if (phase_ == 0) {
        manager_.WritePreferences();
        manager_.PrimeDevice(device, false);
        phase_ = 1;
    } else {
        manager_.AcquireDevice(device, false);
        const bool restored = manager_.RestoreDevice() != 0;
        std::string name;
        manager_.GetDeviceName(device, name);
        VT::PXL::DebugPrintf("Audio: the device \"%s\" was reset at its driver's request%s\n",
                             name.c_str(), restored ? "" : "; it did not start again");
        phase_ = 0;
        pending_.store(false, std::memory_order_release);
    }
    return true;
}
