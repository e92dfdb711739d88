#pragma once

#include <cstring>

#include "player/Preferences.h"

namespace notara::test {

// Reading the preferences sets process-wide variables that other tests of the program expect at
// their built-in values. Constructed before and destroyed after a test that reads them, this puts
// back the values that differ between a first start and the built-in state; every other setting
// reads back to its built-in value from an empty store, which the test's own store ends as.
class PreferenceGlobalsGuard
{
public:
    PreferenceGlobalsGuard() { Restore(); }
    ~PreferenceGlobalsGuard() { Restore(); }
    PreferenceGlobalsGuard(const PreferenceGlobalsGuard&) = delete;
    PreferenceGlobalsGuard& operator=(const PreferenceGlobalsGuard&) = delete;

    static void Restore()
    {
        Preferences::ReleaseLists();
        SetWindowPosition(WindowPosition{});
        InstallDir[0] = ContentDir[0] = waveEditorAppPath[0] = DefaultInstrument[0] = '\0';
        enableQBS = false;
        qbsUnavailable = 0;
        numVoicesQBS = 32;
        bufferSizeQBS = 196608;
        bufferSizeVoiceQBS = 0;
        masterTuningFactor = 1.0f;
        numOutStereo = configuredOutStereo = 8;
        numOutMono = configuredOutMono = 0;
        globalVoiceLimit = 256;
        lastViewSize = 1;
        width_B = 908;
        showBrowser = true;
        showSND = false;
    }
};

} // namespace notara::test
