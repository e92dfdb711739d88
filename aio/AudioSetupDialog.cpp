#include "aio/AudioSetupDialog.h"

#include <cstring>

#include "aio/AudioDeviceManager.h"
#include "os/DialogPresenter.h"

void AudioSetupDialog::DisableInterfaceType(int32_t type)
{
    if (type >= 0 && type < kDriverTypes)
        interfaceTypeEnabled[type] = false;
}

int32_t AudioSetupDialog::Run(const char* title)
{
    if (!manager)
        return 0;
    currentDevice = manager->GetAudioDevice();
    std::memcpy(midiInPorts, manager->MidiInPorts(), sizeof midiInPorts);
    std::memcpy(midiOutPorts, manager->MidiOutPorts(), sizeof midiOutPorts);
    midiDevice = manager->GetMidiDevice();
    for (int k = 0; k < 32; ++k)
        outputChannels[k] = inputChannels[k] = -1;
    if (currentDevice != -1) {
        std::memcpy(outputChannels, manager->OutputChannelMap(), sizeof outputChannels);
        std::memcpy(inputChannels, manager->InputChannelMap(), sizeof inputChannels);
        sampleRate = manager->GetDeviceSampleRate(currentDevice);
        outputLatency = manager->GetLatency();
        inputLatency = manager->GetDeviceInputLatency(currentDevice);
    }

    os::DialogRequest request;
    request.title = title ? title : "";
    const int32_t result = os::PresentDialog(request) == os::kDialogOk ? 1 : 0;

    if (currentDevice != -1)
        manager->AcquireDevice(currentDevice, false);
    if (result == 0) {
        manager->RestoreDevice();
        return 0;
    }
    manager->ApplyMidiPorts(midiDevice, midiInPorts, 32, false);
    manager->ApplyMidiPorts(midiDevice, midiOutPorts, 32, true);
    manager->AcquireDevice(currentDevice, true);
    manager->ApplyChannelMap(currentDevice, outputChannels, 32, true);
    manager->ApplyChannelMap(currentDevice, inputChannels, 32, false);
    manager->PrimeDevice(currentDevice, true);
    manager->WritePreferences();
    return 1;
}
