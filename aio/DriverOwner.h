#pragma once

#include <cstdint>

// What a driver may ask of the device manager that opened it: a new device rate, or a restart
// of the device from outside the driver's own callback.
class DriverOwner
{
public:
    virtual ~DriverOwner() = default;
    virtual void OnSampleRateChanged(int32_t rate) = 0;
    virtual void RequestReset() = 0;
};
