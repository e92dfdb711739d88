#pragma once

#include <cstdint>
#include <string>

class AudioDeviceManager;

// The Audio Setup dialog without its pages: it copies the device manager's settings, asks the
// dialog presenter for OK or Cancel (headless: Cancel at once, never blocking), then either
// restores the saved device (Cancel) or applies the working copies and saves them (OK).
class AudioSetupDialog
{
public:
    static constexpr int kDriverTypes = 10;

    // title: the window description's title.
    int32_t Run(const char* title);
    void DisableInterfaceType(int32_t type);

    AudioDeviceManager* manager = nullptr;
    uint8_t showTabs = 0;
    bool interfaceTypeEnabled[kDriverTypes] = {true, true, true, true, true,
                                               true, true, true, true, true};

    // Working copies.
    int32_t currentDevice = -1;
    int32_t midiDevice = -1;
    int32_t midiInPorts[32] = {};
    int32_t midiOutPorts[32] = {};
    int32_t outputChannels[32] = {};
    int32_t inputChannels[32] = {};
    int32_t sampleRate = 44100;
    int32_t outputLatency = 10;
    int32_t inputLatency = 10;
};
