#pragma once

#include <atomic>
#include <cstdint>

#include "afw/EventTarget.h"
#include "afw/PeriodicHandler.h"
#include "aio/DriverOwner.h"

class AudioDeviceManager;

// Carries a driver's requests (new device rate, restart) from the driver's callback context to
// the GUI thread: the requests only set atomics; the framework's periodic event (code 2) does
// the work. A restart takes two ticks: the first saves the settings and stops streaming, the
// second closes the device and restores it from the saved settings. A request while one is
// pending is ignored; a later one restarts again.
class DeviceOwner : public DriverOwner, public VT::AFW::EventTarget
{
public:
    // GUI thread: registers the periodic handler (40 ms, priority -10) once.
    explicit DeviceOwner(AudioDeviceManager& manager);
    ~DeviceOwner() override;

    void OnSampleRateChanged(int32_t rate) override;
    void RequestReset() override;
    // 1 for the periodic event (code 2), 0 for every other code.
    bool HandleEvent(int32_t code, void* data) override;

    bool IsResetPending() const { return pending_.load(std::memory_order_acquire); }
    int32_t Phase() const { return phase_; }

private:
    AudioDeviceManager& manager_;
    VT::AFW::PeriodicHandler* handler_ = nullptr;
    std::atomic<bool> pending_{false};
    std::atomic<int32_t> pendingRate_{0};
    int32_t phase_ = 0;
};
