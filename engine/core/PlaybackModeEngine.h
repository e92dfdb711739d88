#pragma once

#include <cstdint>

#include "engine/core/PlaybackObject.h"

class SampleBuffer16;
class SampleBuffer24;
class SampleBufferFloat;
class SliceList;

// The grain engine of the pitch_grain (0x20, 0x21 with the DC filter) and tempo_grain (0x22)
// modes. It holds the grain parameters and the play position that the voice start and the
// parameter code set; its source is the sample's analysis slices.
//
// The grain driver of the renderer reads output frames through the virtual operations below.
// No grain synthesis exists: this engine is never ready, produces nothing, and its voices play
// as the sampler mode; a subclass that synthesises grains answers ready and overrides them.
class PlaybackModeEngine : public PlaybackObject
{
public:
    explicit PlaybackModeEngine(int32_t type = kPitchGrain);
    PlaybackModeEngine(const PlaybackModeEngine&) = default;

    // Never ready: no grain synthesis exists, so grain voices play as the sampler mode.
    bool IsSourceReady() const override;
    void SetPeriod(int32_t frames) override;
    void SetStartPosition(double position) override { playPosition = position; }
    double CurrentPosition() const override { return playPosition; }
    void Reset() override;
    // Takes the other engine's settings when it is a grain engine of the same type code.
    void CopySettingsFrom(const PlaybackObject& other) override;
    PlaybackObject* CloneInto(void* place) const override;
    void SetSliceSource(const SliceList* source) override { sliceSource = source; }

    // The driver's operations (runs on the audio thread). Refill restarts the source at the
    // loop from `position` (wrapped set when it jumped back) or answers false at its end;
    // FramesAvailable answers the frames the source still holds from `position` (0 or less:
    // none); ReadFrame/ReadFrameAt make the next output frame of a channel from a whole or a
    // fractional position; NextChannel follows each channel of a 2-channel sample.
    virtual bool Refill(float position, uint8_t& wrapped);
    virtual int32_t FramesAvailable(int32_t position);
    virtual float ReadFrame(const SampleBufferFloat& buffer, int32_t position);
    virtual float ReadFrame(const SampleBuffer24& buffer, int32_t position);
    virtual float ReadFrame(const SampleBuffer16& buffer, int32_t position);
    virtual float ReadFrameAt(const SampleBufferFloat& buffer, double position);
    virtual float ReadFrameAt(const SampleBuffer24& buffer, double position);
    virtual float ReadFrameAt(const SampleBuffer16& buffer, double position);
    virtual void NextChannel() {}

    // Snapshot of the read state for a render pass that may be taken back.
    void SaveState();
    void RestoreState();

    // Speed, formant factor and grain length from the group's settings; the length in
    // milliseconds becomes frames at the given rate, truncated (at least 1).
    void ApplySettings(float speed, float formantShift, float grainLengthMs, float sampleRate);
    // The grain length in frames, as the group's grain-length parameter sets it.
    void SetGrainLength(int32_t frames);
    // The modulated speed from the base speed and its modulation: base x 4^mod, at most 8.
    void UpdateSpeed();

    const SliceList* sliceSource = nullptr;

    double modValue = 1.0; // per-frame control: the pitch factor (pitch_grain), grain size (tempo_grain)
    double grainLoopStart = 0.0;
    double grainLoopEnd = 0.0;
    uint8_t grainLoopOn = 0;
    double modulatedGrainSpeed = 1.0;
    double grainSpeed = 1.0;
    double grainSpeedMod = 0.0;
    float grainFactor = 1.0f; // read step of the pitch_grain output: the formant factor
    int32_t grainFrames = 264; // 6 ms at 44.1 kHz
    float modulatedGrainFrames = 264.0f;
    int32_t period = 1; // frames of one pitch period
    double playPosition = 0.0;

private:
    struct ReadState
    {
        double playPosition;
        double modValue;
        double modulatedGrainSpeed;
        double grainSpeedMod;
        float modulatedGrainFrames;
        int32_t period;
    };
    ReadState saved{};
};

static_assert(sizeof(PlaybackModeEngine) <= kPlaybackObjectPlaceSize);
