#pragma once

#include <cstdint>

#include "aio/TimeInfo.h"

// Follows an incoming MIDI clock (24 clocks per quarter note) and reports the transport: a
// smoothed tempo, the musical position at the start of each block and the playing state from
// Start, Continue, Stop and Song Position Pointer. Runs on the audio thread only, except
// SetSampleRate, which runs while processing is stopped.
class MidiClockTracker
{
public:
    MidiClockTracker();
    virtual ~MidiClockTracker() = default;

    virtual void SetSampleRate(int32_t rate);
    // Stores the position (in MIDI clocks) for the next Start or Continue; while playing it also
    // moves the clock count there. Returns whether playing. The sample position is not used.
    virtual bool SetSongPosition(uint32_t samplePosition, int32_t clocks);
    // One clock at an absolute sample position and a frame offset in the current block, with the
    // input driver's millisecond stamp. `blockFrames` is passed along by the caller and unused.
    virtual void Clock(uint32_t samplePosition, int32_t blockFrames, int32_t offset, uint32_t stampMs);
    virtual void Start(uint32_t samplePosition);
    virtual void Stop();
    virtual void Continue();
    virtual void BeginBlock(uint32_t firstSample, int32_t frames);
    // The record for the current block: computed at the first call after BeginBlock, returned
    // unchanged by later calls in the same block.
    virtual const TimeInfo& GetTimeInfo();
    void GetTimeInfo(TimeInfo& info) { info = GetTimeInfo(); }

    double SmoothedTempo() const { return tempo_; }
    bool Locked() const { return locked_; }
    int32_t ClockCount() const { return clockCount_; }

private:
    double ClocksPerSample(double tempo) const { return 24.0 * tempo / (60.0 * sampleRate_); }
    void Compute();

    int32_t clockCount_ = 0;
    int64_t lastStamp_ = -1;
    int32_t lastClockOffset_ = 0;
    bool locked_ = false;
    int32_t outliers_ = 0;
    bool clockInBlock_ = false;
    int32_t blockFrames_ = 0;
    uint32_t blockStart_ = 0;
    int32_t lockOffset_ = 0;
    bool playing_ = false;
    bool changed_ = false;
    int32_t pendingSongPosition_ = 0;
    double tempo_ = 120.0;
    double sampleRate_ = 44100.0;
    double blockPpq_ = 0.0;
    double nextPpq_ = 0.0;
    bool computed_ = false;
    TimeInfo info_;
};
