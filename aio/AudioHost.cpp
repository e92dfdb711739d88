#include "aio/AudioHost.h"

#include <cstring>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioSetupDialog.h"
#include "wdg/ResourceProvider.h"
#include "aio/setup/AudioSetupLists.h"

AudioHost::AudioHost() : AudioHost(nullptr) {}

AudioHost::AudioHost(AudioDeviceManager* manager)
{
    ownedManager = manager ? manager : new AudioDeviceManager(this);
    deviceManager = ownedManager;
}

AudioHost::~AudioHost()
{
    SuspendProcessing(true);
    if (ownedManager) {
        ownedManager->ClearHost();
        AudioDeviceManager* manager = ownedManager;
        ownedManager = nullptr;
        deviceManager = nullptr;
        delete manager;
    }
}

bool AudioHost::SetOverloadDetection(bool on, int32_t thresholdPercent)
{
    return deviceManager ? deviceManager->SetOverloadDetection(on, thresholdPercent) : on;
}

void AudioHost::OnParameterAutomated(int32_t, int32_t, int32_t) {}

int32_t AudioHost::GetCpuLoad()
{
    return deviceManager ? int32_t(deviceManager->GetCpuLoad()) : 0;
}

void AudioHost::SendMidiOut(const MidiMessage& message)
{
    if (deviceManager)
        deviceManager->SendMidiOut(message);
}

void AudioHost::GetTimeInfo(TimeInfo& info)
{
    if (deviceManager)
        deviceManager->GetTimeInfo(info);
    else
        info = TimeInfo{};
}

void AudioHost::Stop()
{
    if (ownedManager)
        ownedManager->Stop();
}

void AudioHost::RewindEvents()
{
    if (deviceManager)
        deviceManager->RewindEvents();
}

namespace {

float** MapBuffers(float** map, int32_t channels, float** buffers, int32_t count,
                   const int32_t* portMap, const int32_t* channelMap, AudioDeviceManager* manager,
                   bool isOutput)
{
    if (channels > AudioHost::kMaxChannels)
        channels = AudioHost::kMaxChannels;
    for (int32_t i = 0; i < channels; ++i) {
        map[i] = nullptr;
        if (!manager || !buffers)
            continue;
        for (int32_t j = 0; j < count && j < AudioHost::kMaxChannels; ++j)
            if (portMap[j] == channelMap[i] && !manager->IsChannelDisabled(isOutput, i))
                map[i] = buffers[j];
    }
    return map;
}

} // namespace

float** AudioHost::MapOutputBuffers(float** buffers, int32_t count)
{
    return MapBuffers(outputBufferMap, GetNumOutputs(), buffers, count,
                      deviceManager ? deviceManager->GetOutputPortMap() : nullptr,
                      deviceManager ? deviceManager->OutputChannelMap() : nullptr, deviceManager,
                      true);
}

float** AudioHost::MapInputBuffers(float** buffers, int32_t count)
{
    return MapBuffers(inputBufferMap, GetNumInputs(), buffers, count,
                      deviceManager ? deviceManager->GetInputPortMap() : nullptr,
                      deviceManager ? deviceManager->InputChannelMap() : nullptr, deviceManager,
                      false);
}

void AudioHost::Process(float**, float** outputs, int32_t, int32_t outputCount, int32_t frames)
{
    for (int32_t k = 0; k < outputCount; ++k)
        if (outputs && outputs[k] && frames > 0)
            std::memset(outputs[k], 0, size_t(frames) * sizeof(float));
}

void AudioHost::GetInputPortName(int32_t, char* text, int32_t size)
{
    if (text && size > 0)
        text[0] = 0;
}

void AudioHost::GetOutputPortName(int32_t, char* text, int32_t size)
{
    if (text && size > 0)
        text[0] = 0;
}

int32_t AudioHost::Init(void* systemReference)
{
    // The setup dialog's list types, once per start of the widget library.
    RegisterAudioSetupControls();
    if (ownedManager)
        ownedManager->Init(systemReference);
    return 1;
}

bool AudioHost::RestoreDevice()
{
    return ownedManager && ownedManager->RestoreDevice() != 0;
}

int32_t AudioHost::ShowSetupDialog(void* parentWindow, uint8_t flag, const char* title)
{
    // The dialog's forms, pictures and fonts (maps 1000); without them it has no window.
    VT::WDG::ResourceProvider provider;
    const bool resources = provider.Init(1000, 1000);
    int32_t answer = 0;
    {
        AudioSetupDialog dialog(resources ? &provider : nullptr);
        dialog.manager = ownedManager;
        dialog.host = this;
        dialog.showTabs = flag;
        for (int32_t i = 0; i < kDriverTypes; ++i)
            if (!driverTypeEnabled[i])
                dialog.DisableInterfaceType(i);
        answer = dialog.Run(title && *title ? title : "Audio Setup", static_cast<VT::AFW::Window*>(parentWindow));
    }
    provider.Release();
    return answer;
}

bool AudioHost::SuspendProcessing(bool on)
{
    if (!deviceManager)
        return on;
    deviceManager->Suspend(on);
    return on;
}

bool AudioHost::SetRateConversion(bool allowed)
{
    if (!deviceManager)
        return allowed;
    deviceManager->SetRateConversion(allowed);
    return allowed;
}

bool AudioHost::SetClipping(bool on)
{
    if (!deviceManager)
        return on;
    deviceManager->SetClipping(on);
    return on;
}

int32_t AudioHost::GetNextMidiEvent(int32_t frame, MidiMessage* out, int32_t* next)
{
    return deviceManager ? deviceManager->GetNextEvent(frame, out, 1, next) : 0;
}

const int32_t* AudioHost::GetInputPortMap()
{
    return deviceManager ? deviceManager->GetInputPortMap() : nullptr;
}

const int32_t* AudioHost::GetOutputPortMap()
{
    return deviceManager ? deviceManager->GetOutputPortMap() : nullptr;
}
