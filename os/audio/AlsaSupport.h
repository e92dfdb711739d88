#pragma once
// Internal to os/audio: the pieces the device list and the streams share.

namespace os::audio {

class AudioClock;

// Routes alsa-lib's own messages (which it would print to stderr) to the debug output. Once.
void InstallAlsaErrorHandler();

// The clock installed by SetNullDeviceClock, or null for CLOCK_MONOTONIC.
AudioClock* GetNullDeviceClock();

} // namespace os::audio
