#pragma once
// Property-buffer helpers the audio drivers share: fixed-size integers, names, port lists,
// rate lists and the device description.

#include <cstdint>
#include <vector>

#include "aio/AudioDriver.h"

namespace drvprop {

// Fixed-size integer get: exact size 4, else value and size 0 and "not available".
int32_t PutInt(void* buffer, int32_t* size, int32_t value);
// A fixed-size integer set: exact size 4.
bool GetIntValue(const void* value, int32_t size, int32_t* out);

// "DeviceName": the whole name (size set to its length) when it fits, else a terminated prefix.
int32_t GetName(const char* name, void* buffer, int32_t* size);

// The size of the full port list the audio drivers report and demand.
int32_t FullPortListSize(const std::vector<PortRecord>& inputs,
                         const std::vector<PortRecord>& outputs);
// "PortDescription" get: the full list (inputs first) or the flags of one named port.
int32_t GetPortList(const std::vector<PortRecord>& inputs, const std::vector<PortRecord>& outputs,
                    void* buffer, int32_t* size);
// Stores the chosen flags of every named port; false when the records are malformed.
bool WritePortList(std::vector<PortRecord>& inputs, std::vector<PortRecord>& outputs,
                   const void* value, int32_t size, bool setActive, bool setEnabled);

// "StreamDescription": the size of a record of n entries, and the record itself: n, the block
// frames, the rate, then 16 bytes per streaming port {direction, its channel in that direction,
// the port index}, inputs first, zeroed entries up to n, and one reserved entry. ports[0] are
// the inputs' port indices, ports[1] the outputs'; n is at least their number.
int32_t StreamDescriptionSize(int32_t entries);
int32_t PutStreamDescription(const std::vector<int32_t> (&ports)[2], int32_t entries, int32_t frames,
                             int32_t rate, void* buffer, int32_t* size);
// The indices of the records that are both active and enabled, in list order.
std::vector<int32_t> StreamingPorts(const std::vector<PortRecord>& list);

// A rate list: n, the rates, one reserved word.
int32_t PutRateList(const int32_t* rates, int32_t count, void* buffer, int32_t* size);

// Device description {0, type}: 1 ASIO, 2 MME, 3 DirectSound.
int32_t PutDeviceDescription(int32_t type, void* buffer, int32_t* size);

// One DeviceListEntry.
void PutDeviceEntry(void* out, int32_t index, const char* name);

} // namespace drvprop
