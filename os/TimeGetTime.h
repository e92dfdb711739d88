#pragma once
// The multimedia millisecond clock: CLOCK_MONOTONIC in whole milliseconds, 64 bits wide so it
// never wraps. Tests replace the source to step time by hand.

#include <cstdint>

namespace os {

using TimeSource = uint64_t (*)();

uint64_t TimeGetTime();

// Installs a source for every later TimeGetTime and returns the previous one; null restores
// CLOCK_MONOTONIC.
TimeSource SetTimeGetTimeSource(TimeSource source);

} // namespace os
