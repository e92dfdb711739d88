#include "aio/AudioSetupDialog.h"

#include <cstring>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/setup/AudioSetupShared.h"
#include "os/DialogPresenter.h"

namespace {

constexpr int32_t kValueChanged = 100001;
constexpr int32_t kPorts = 32;

} // namespace

void AudioSetupDialog::DisableInterfaceType(int32_t type)
{
    if (type >= 0 && type < kDriverTypes)
        interfaceTypeEnabled[type] = false;
    soundCard.DisableType(type);
}

bool AudioSetupDialog::OnButton(int32_t controlId, int32_t code)
{
    if (code == kValueChanged && (controlId == kOk || controlId == kCancel))
        result = controlId == kOk ? 1 : 0;
    return true;
}

int32_t AudioSetupDialog::Open(AudioHost* host, void* parent, const char* title)
{
    return host ? host->ShowSetupDialog(parent, 1, title) : 0;
}

int32_t AudioSetupDialog::Run(const char* title)
{
    result = 0;
    if (!manager)
        return 0;
    AudioSetupShared& shared = SetupShared();
    shared.manager = manager;
    shared.currentDevice = manager->GetAudioDevice();
    shared.routingPage = &routing;
    soundCard.manager = manager;
    soundCard.host = manager->GetHost();
    manager->ListAudioDevices(soundCard.devices);
    routing.manager = manager;
    routing.host = host;
    routing.device = shared.currentDevice;
    midi.manager = manager;

    std::memcpy(midi.inputFlags, manager->MidiInPorts(), sizeof midi.inputFlags);
    std::memcpy(midi.outputFlags, manager->MidiOutPorts(), sizeof midi.outputFlags);
    midi.midiDevice = manager->GetMidiDevice();
    if (shared.currentDevice != -1) {
        std::memcpy(routing.outputChannels, manager->OutputChannelMap(), sizeof routing.outputChannels);
        std::memcpy(routing.inputChannels, manager->InputChannelMap(), sizeof routing.inputChannels);
        shared.sampleRate = float(manager->GetDeviceSampleRate(shared.currentDevice));
        shared.outputLatency = manager->GetLatency();
        shared.inputLatency = manager->GetDeviceInputLatency(shared.currentDevice);
    }
    // The sound card tab may open the default device when none is current.
    soundCard.Prepare();
    routing.Prepare();
    midi.Prepare();

    os::DialogRequest request;
    request.title = title ? title : "";
    // Only the OK button sets 1; a close by Esc, the close box or any other end stays Cancel.
    if (os::PresentDialog(request) == os::kDialogOk)
        OnButton(kOk, kValueChanged);

    const int32_t device = shared.currentDevice;
    shared.routingPage = nullptr;
    if (device != -1)
        manager->AcquireDevice(device, false);
    if (result != 1) {
        manager->RestoreDevice();
        return 0;
    }
    manager->ApplyMidiPorts(midi.midiDevice, midi.inputFlags, kPorts, false);
    manager->ApplyMidiPorts(midi.midiDevice, midi.outputFlags, kPorts, true);
    manager->AcquireDevice(device, true);
    manager->ApplyChannelMap(device, routing.outputChannels, kPorts, true);
    manager->ApplyChannelMap(device, routing.inputChannels, kPorts, false);
    manager->PrimeDevice(device, true);
    manager->WritePreferences();
    return 1;
}
