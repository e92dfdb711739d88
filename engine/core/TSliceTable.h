#pragma once

#include <cstdint>

#include "engine/core/PlaybackObject.h"

class SliceList;

// The play-position table of the tempo_grain2 mode (0x24): the stretch position runs through
// the sample at the speed factor, and each grain is the slice of the sample's transient list
// nearest to it, read by a main reader while a second reader fades out where the main one
// stopped. The list's entry values are transient strengths; its header value is the sample
// length in frames. Runs on the audio thread: no allocation.
class TSliceTable : public PlaybackObject
{
public:
    TSliceTable();
    TSliceTable(const TSliceTable&) = default;

    bool IsSourceReady() const override;
    // After Reset: the play position and both windows at `position`, the windows empty, so the
    // first pass reads nothing and picks its grain for that position.
    void SetStartPosition(double position) override;
    double CurrentPosition() const override { return playPosition; }
    // Play position, windows and flags back to the start; settings are kept.
    void Reset() override;
    void CopySettingsFrom(const PlaybackObject& other) override;
    PlaybackObject* CloneInto(void* place) const override;
    void SetSliceSource(const SliceList* source) override { sliceSource = source; }

    // speed × 4^tune, at most FLT_MAX (a NaN tune counts as 0); the power is recomputed only
    // when tune changed.
    float SpeedFactor();
    // Picks the next grain for the play position; false when no slice follows before the end.
    bool FindSlice();
    // The play position moves on by n output frames.
    void Advance(int32_t n);
    // SaveState clears the wrapped flag; RestoreState leaves it as it is.
    void SaveState();
    void RestoreState();
    void SetupFromGroup(float groupSpeed);

    const SliceList* sliceSource = nullptr;

    double playPosition = 0.0; // frames
    float speed = 1.0f;
    float tune = 0.0f;
    const float* tuneBuffer = nullptr; // per-frame tune, or null for the fixed one
    int32_t sliceIndex = 0;
    int32_t loopStart = -1;
    int32_t loopEnd = -1;
    int32_t endPoint = INT32_MAX;
    uint8_t wrapped = 0;
    uint8_t transientGrains = 1;
    int32_t maxTransientGrain = 1000; // frames
    float transientThreshold = 0.7f;
    int32_t mainOffset = 0;
    float mainFraction = 0.0f;
    float mainRemaining = 0.0f;
    int32_t fadeOffset = 0;
    float fadeFraction = 0.0f;
    float fadeRemaining = 0.0f;
    float crossfadeGain = 0.0f; // weight of the main reader
    float crossfadeStep = 0.0f;
    uint8_t ended = 0;
    uint8_t transientGrain = 0;

private:
    struct State
    {
        double playPosition;
        int32_t sliceIndex;
        int32_t mainOffset;
        float mainFraction;
        int32_t fadeOffset;
        float fadeFraction;
        float mainRemaining;
        float fadeRemaining;
        float crossfadeGain;
        float crossfadeStep;
        uint8_t ended;
        uint8_t transientGrain;
    };

    int32_t Count() const;
    int32_t Length() const;
    int32_t Pos(int32_t index) const;
    int32_t Start(int32_t index) const;
    int32_t Len(int32_t index) const;
    bool IsTransient(int32_t index) const;
    int32_t TransientLen(int32_t index) const;
    // The boundary nearest to p below the last one (the lower on a tie), walking from the hint;
    // 0 beyond the last boundary, the last boundary from the sample length on.
    int32_t Nearest(int64_t p, int32_t hint) const;

    float cachedTune = 0.0f;
    float tunePower = 1.0f;
    State saved{};
};

static_assert(sizeof(TSliceTable) <= kPlaybackObjectPlaceSize);
