#pragma once

#include <cstdint>

#include "aio/MidiMessage.h"
#include "aio/TimeInfo.h"

class AudioDeviceManager;

// The object through which the player drives the audio library, and through which the engine
// asks the audio side for load, time and MIDI output. It owns one device manager (the forwarding
// pointer may name another), maps each block's buffers to its channels and declares what a
// derived host implements on the audio thread: Process, the channel counts and names, the rate.
//
// Without a device manager the forwarding operations answer: CPU load 0, time information with
// no valid field, MIDI output and automation notices dropped, overload detection returns its
// argument. They are virtual so that a derived host (and a test double) can answer otherwise.
class AudioHost
{
public:
    static constexpr int kMaxChannels = 32;
    static constexpr int kDriverTypes = 10;

    // Creates and owns a device manager when none is given.
    AudioHost();
    explicit AudioHost(AudioDeviceManager* manager);
    virtual ~AudioHost();

    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;

    // Turns the device's overload detection on or off above a load threshold in percent.
    virtual bool SetOverloadDetection(bool on, int32_t thresholdPercent);
    // A parameter moved by automation; the player's host does nothing with it.
    virtual void OnParameterAutomated(int32_t parameterIndex, int32_t value, int32_t reserved);
    // Smoothed processor load of the audio processing in whole percent (truncated).
    virtual int32_t GetCpuLoad();
    virtual void SendMidiOut(const MidiMessage& message);
    virtual void GetTimeInfo(TimeInfo& info);

    // The device manager's Stop, when there is one (player shut-down).
    virtual void Stop();
    // The event ring's read position goes back to the start of the block (audio thread).
    virtual void RewindEvents();
    // The block's output (input) buffers, in the order of the manager's current port map, mapped
    // to the host's channels by the "OutputChannel %d" ("InputChannel %d") settings; entry i is
    // null when no buffer of the block feeds channel i or channel i is disabled.
    virtual float** MapOutputBuffers(float** buffers, int32_t count);
    virtual float** MapInputBuffers(float** buffers, int32_t count);
    virtual bool OnOverload() { return false; }
    virtual void OnSysEx(const MidiMessage&) {}
    virtual int32_t OnMidiInput(const MidiMessage&) { return 0; }
    // Renders one block (audio thread). The base renders silence; every real host overrides it.
    virtual void Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                         int32_t frames);
    virtual bool IsSampleRateSupported(float) { return true; }
    virtual void GetInputPortName(int32_t channel, char* text, int32_t size);
    virtual void GetOutputPortName(int32_t channel, char* text, int32_t size);
    virtual int32_t GetNumInputs() { return 0; }
    virtual int32_t GetNumOutputs() { return 0; }
    virtual void SetSampleRate(float) {}
    virtual void* GetEngine() { return nullptr; }

    // The manager's Init; returns 1.
    int32_t Init(void* systemReference);
    // True when the saved device was opened.
    bool RestoreDevice();
    // The Audio Setup dialog; without a display it asks the dialog presenter and never blocks.
    // Returns the dialog's result (1 OK, 0 Cancel).
    int32_t ShowSetupDialog(void* parentWindow, uint8_t flag, const char* title);
    bool SuspendProcessing(bool on);
    bool SetRateConversion(bool allowed);
    bool SetClipping(bool on);
    int32_t GetNextMidiEvent(int32_t frame, MidiMessage* out, int32_t* next);
    const int32_t* GetInputPortMap();
    const int32_t* GetOutputPortMap();
    void SetDeviceManager(AudioDeviceManager* manager) { deviceManager = manager; }
    AudioDeviceManager* GetDeviceManager() const { return deviceManager; }

    AudioDeviceManager* deviceManager = nullptr; // the forwarding pointer
    AudioDeviceManager* ownedManager = nullptr;
    float* outputBufferMap[kMaxChannels] = {};
    float* inputBufferMap[kMaxChannels] = {};
    bool driverTypeEnabled[kDriverTypes] = {true, true, true, true, true,
                                            true, true, true, true, true};
};

// A host's CPU load where the host may be absent: 0 without one.
inline int32_t GetHostCpuLoad(AudioHost* host)
{
    return host != nullptr ? host->GetCpuLoad() : 0;
}
