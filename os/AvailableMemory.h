#pragma once

#include <cstdint>

namespace os {

// Physical memory the system can still give without swapping: MemAvailable of /proc/meminfo,
// in bytes. When the line cannot be read the answer is UINT64_MAX, so that callers warning about
// low memory stay quiet rather than warn on every load.
std::uint64_t AvailablePhysicalMemory();

// Test seam: a function that replaces the answer; null restores the real one.
void SetAvailablePhysicalMemoryOverride(std::uint64_t (*answer)());

} // namespace os
