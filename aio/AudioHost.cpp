#include "aio/AudioHost.h"

bool AudioHost::SetOverloadDetection(bool on, int32_t)
{
    return on;
}

void AudioHost::OnParameterAutomated(int32_t, int32_t, int32_t) {}

int32_t AudioHost::GetCpuLoad()
{
    return 0;
}

void AudioHost::SendMidiOut(const MidiMessage&) {}

void AudioHost::GetTimeInfo(TimeInfo& info)
{
    info = TimeInfo{};
}
