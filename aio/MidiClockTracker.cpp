#include "aio/MidiClockTracker.h"

void MidiClockTracker::BeginBlock(uint32_t sampleCounter, int32_t)
{
    blockStart_ = sampleCounter;
}

void MidiClockTracker::GetTimeInfo(TimeInfo& info) const
{
    info = TimeInfo{};
    info.samplePosition = double(blockStart_);
    info.sampleRate = double(rate_);
    info.tempo = 120.0;
    info.timeSignatureNumerator = 4;
    info.timeSignatureDenominator = 4;
    info.flags = 0;
}
