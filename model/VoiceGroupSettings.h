#pragma once

#include <cstdint>

#include "platform/text/HeapString.h"

// One voice group of an instrument: how many voices it may hold and which
// one gives way when it is full. Voice group 0 is the instrument's own.
struct VoiceGroupSettings
{
    HeapString name;
    int16_t maxNumVoices = 1;
    uint16_t mode = 1; // 0 kill_any, 1 kill_oldest, 2 kill_newest, 3 kill_highest, 4 kill_lowest
    uint8_t preferReleased = 1;
    int32_t msFadeTime = 10;
    int32_t exclusionGroup = -1;

    void Reset()
    {
        name.Clear();
        maxNumVoices = 1;
        mode = 1;
        preferReleased = 1;
        msFadeTime = 10;
        exclusionGroup = -1;
    }
};
