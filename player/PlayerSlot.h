#pragma once

#include <atomic>
#include <string>
#include <cstdint>

// The player's record of one engine slot. The GUI thread writes everything; the audio thread
// reads reverbWanted and lastReleaseTime and writes lastActiveTime (player host block loop), so
// those three are atomics, used relaxed: each is a value of its own, ordered by nothing else.
struct PlayerSlot
{
    static constexpr int32_t kTextSize = 128;
    static constexpr int32_t kLabels = 5;

    int32_t instrument = -1; // loaded instrument number, -1 for none
    char name[kTextSize] = {};
    char labels[kLabels][kTextSize] = {};
    int32_t values[kLabels] = {}; // raw host values of slot parameters 13..17
    int32_t controllerMode = 0;   // slot parameter 19: the curve's source event
    int32_t controllerDepth = 0;  // slot parameter 20: percent
    int32_t controllerValue = 0;  // last value of the source
    uint8_t controllerOut = 0;    // last controller 24 value sent
    // Microseconds on the millisecond clock.
    std::atomic<uint64_t> lastActiveTime{0};
    std::atomic<uint64_t> lastReleaseTime{0};
    std::atomic<bool> reverbWanted{false};
    uint32_t savedReverbLevel = 0; // the reverb return level as loaded, bit for bit
    uint8_t rpnLsb = 0;
    uint8_t rpnMsb = 0;
    uint8_t bendRange = 2;
    // The patch file the slot's last load read or looked for (a host path where the drive map
    // resolves it); empty before the first.
    std::string patchFile;
};
