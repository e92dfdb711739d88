#pragma once

#include <cstdint>
#include <string>

#include "aio/setup/MidiPage.h"
#include "aio/setup/RoutingPage.h"
#include "aio/setup/SoundCardPage.h"

class AudioDeviceManager;
class AudioHost;

// The Audio Setup dialog: it publishes the shared setup state, copies the device manager's
// settings into the pages' working copies, asks the dialog presenter for OK or Cancel
// (headless: Cancel at once, never blocking), then either restores the saved device (Cancel)
// or applies the working copies and saves them (OK).
class AudioSetupDialog
{
public:
    static constexpr int kDriverTypes = 10;
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kCancel = 2;

    // title: the window description's title.
    int32_t Run(const char* title);
    // The entry point for windows outside the audio library: runs the setup of host's device
    // manager with the tab bar, over parent (may be null); 1 after OK, 0 after Cancel or
    // without a host.
    static int32_t Open(AudioHost* host, void* parent, const char* title = nullptr);
    void DisableInterfaceType(int32_t type);
    // The buttons' listener: OK (1) and Cancel (2) set the result on a value change.
    bool OnButton(int32_t controlId, int32_t code);

    AudioDeviceManager* manager = nullptr;
    AudioHost* host = nullptr;
    uint8_t showTabs = 1;
    bool interfaceTypeEnabled[kDriverTypes] = {true, true, true, true, true,
                                               true, true, true, true, true};
    // 1 after OK; anything else that ends the dialog (Esc, the close box) leaves 0, Cancel.
    int32_t result = 0;

    SoundCardPage soundCard;
    RoutingPage routing;
    MidiPage midi;
};
