#pragma once
// Periodic timers in the manner of the Windows multimedia timer: one thread per timer, raised to
// time-critical priority, firing on absolute deadlines so that the time spent in the callback
// does not make the period drift. A timer more than two periods late starts counting again from
// now instead of firing a burst of late callbacks.

#include <cstdint>

namespace os {

namespace audio {
class AudioClock;
}

// Called on the timer's thread with its id and the user word.
using TimerCallback = void (*)(uint32_t id, void* user);

// Starts a periodic timer; a period below 1 ms is 1 ms. `clock` null: CLOCK_MONOTONIC (tests
// pass the clock they drive the null device with). Returns the timer's id, 0 on failure.
uint32_t TimeSetEvent(uint32_t periodMs, TimerCallback callback, void* user,
                      audio::AudioClock* clock = nullptr);

// Stops the timer and joins its thread: no callback runs after it returns. Called from the
// timer's own callback it refuses (it would wait for itself), writes a debug line and returns
// false; false too for an unknown id.
bool TimeKillEvent(uint32_t id);

} // namespace os
