#pragma once

#include <cstdint>

constexpr int32_t kAioVersion = 0x00070002;

// Start-up and shut-down of the audio library. Creates no device, driver or thread. A second
// start without a shut-down, or a wrong version or build id, is a fatal error.
int32_t Init_AIO(int32_t version, int32_t buildId);
void DeInit_AIO();
bool IsAioInitialised();
