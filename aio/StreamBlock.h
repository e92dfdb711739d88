#pragma once

#include <cstdint>

struct EventRing;

// What an audio driver hands to the process callback once per block: 32-bit float buffers, one
// per channel, full scale +-1.0, input half first.
struct StreamBlock
{
    struct Half
    {
        int32_t frames = 0;
        int32_t channels = 0;
        float** buffers = nullptr;
        int32_t* channelNumbers = nullptr;
    };

    int32_t blockFrames = 0;
    int32_t sampleRate = 0;
    Half input;
    Half output;
    EventRing* ring = nullptr; // set just before each callback, after the ring clock
};

// Called on the driver's streaming thread once per block; the result is ignored.
using ProcessCallback = int32_t (*)(StreamBlock* block, int32_t reserved, void* context1,
                                    void* context2);
// Called by a MIDI driver with an event ring slot (length <= 4) or a SysEx record.
using MidiInputCallback = int32_t (*)(void* event, int32_t reserved, void* context1,
                                      void* context2);
