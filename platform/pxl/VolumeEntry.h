#pragma once

#include "platform/text/HeapString.h"

#include <cstdint>

namespace VT::PXL {

// A volume as the window procedure's device notifications describe it.
struct VolumeEntry
{
    HeapString name;
    int32_t kindFlags = 0;
    char driveLetter = 0;
};

enum VolumeEvent
{
    kVolumeArrived = 0,
    kVolumeLeft = 1
};

// Receives volume arrivals and removals. The library keeps no volume list, so this only passes
// them to the hook, when one is set.
void NotifyVolumeChange(int event, const VolumeEntry& volume);

// Tests watch the notifications through a hook; null removes it. Returns the previous one.
using VolumeChangeHook = void (*)(int event, const VolumeEntry& volume);
VolumeChangeHook SetVolumeChangeHook(VolumeChangeHook hook);

} // namespace VT::PXL
