#pragma once

#include <cstdint>

#include "aio/TimeInfo.h"

// Follows incoming MIDI clock and reports the transport. Until a clock locks it reports the
// block start, the rate, tempo 120 in 4/4 and no flags; the clock messages themselves are not
// followed yet.
class MidiClockTracker
{
public:
    void SetSampleRate(int32_t rate) { rate_ = rate; }
    void BeginBlock(uint32_t sampleCounter, int32_t frames);
    void Clock(uint32_t, int32_t, int32_t, uint32_t) {}
    void Start(uint32_t) {}
    void Continue() {}
    void Stop() {}
    void SetSongPosition(uint32_t, int32_t) {}
    void GetTimeInfo(TimeInfo& info) const;

private:
    int32_t rate_ = 44100;
    uint32_t blockStart_ = 0;
};
