#pragma once

#include <cstdint>

#include "aio/DriverErrors.h"
#include "aio/StreamBlock.h"

class DriverOwner;

// The flat driver layer over the one process-wide driver manager. GUI thread only. Every call
// but DrvCreate returns 0 and does nothing while no manager exists. Devices are 16-bit ids,
// valid for the life of the manager.
int32_t DrvCreate(int32_t version, void* systemReference);
int32_t DrvDestroy();
int32_t DrvSetOwner(DriverOwner* owner);
int32_t DrvGetPropertyInfo(const char* name, int32_t device, int32_t* size, int32_t* kind);
int32_t DrvGetProperty(const char* name, int32_t device, void* buffer, int32_t* size);
int32_t DrvSetProperty(const char* name, int32_t device, const void* value, int32_t size);
int32_t DrvGetManagerPropertyInfo(const char* name, int32_t* size, int32_t* kind);
int32_t DrvGetManagerProperty(const char* name, void* buffer, int32_t* size);
int32_t DrvAcquire(int32_t device, int32_t on);
int32_t DrvIsAcquired(int32_t device);
int32_t DrvPrime(int32_t device, int32_t on);
int32_t DrvIsPrimed(int32_t device);
int32_t DrvSendMidi(const void* record);
int32_t DrvSetMidiInputCallback(MidiInputCallback callback);
int32_t DrvSetProcessCallback(int32_t device, ProcessCallback callback, void* context1,
                              void* context2);
int32_t DrvGetDefaultDevice(int32_t* device);
