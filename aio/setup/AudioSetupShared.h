#pragma once

#include <cstdint>

class AudioDeviceManager;
class RoutingPage;

// What the setup dialog and its pages share; it outlives one opening of the dialog, so the rate,
// latencies and interface type shown last come back at the next one.
struct AudioSetupShared
{
    AudioDeviceManager* manager = nullptr;
    int32_t currentDevice = -1;
    RoutingPage* routingPage = nullptr;
    float sampleRate = 44100.0f;
    int32_t outputLatency = 10;
    int32_t inputLatency = 10;
    int32_t interfaceType = -1;
};

// The process-wide record (GUI thread only).
AudioSetupShared& SetupShared();
