#pragma once

#include <cstdint>

#include "aio/MidiMessage.h"
#include "aio/TimeInfo.h"

// The object through which the player drives the audio library, and through which the engine
// asks the audio side for load, time and MIDI output. Only what the engine calls is here so far;
// the device manager, the channel maps and the block processing join it with the audio output.
//
// Without a device manager (as now) the operations answer: CPU load 0, time information with no
// valid field, MIDI output and automation notices dropped, overload detection returns its
// argument. They are virtual so that a derived host (and a test double) can answer otherwise.
class AudioHost
{
public:
    AudioHost() = default;
    virtual ~AudioHost() = default;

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
};

// A host's CPU load where the host may be absent: 0 without one.
inline int32_t GetHostCpuLoad(AudioHost* host)
{
    return host != nullptr ? host->GetCpuLoad() : 0;
}
