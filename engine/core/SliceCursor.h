#pragma once

#include <cstdint>

#include "engine/core/PlaybackObject.h"

// trunc of a double, saturated to the int32 range; NaN gives 0. Time lines and read positions
// of the playback modes come from products that may leave the range.
int32_t TruncToInt32Saturated(double value);

class SampleBuffer16;
class SampleBuffer24;
class SampleBufferFloat;
class SliceList;
struct LoopRecord;

// The play cursor of the slice_grain mode (0x23): it walks a zone's slices one by one on a time
// line of output frames, with a fade-in at each slice start and a fading tail of the slice
// before. The source is the zone's slice list: boundary k is the start of slice k, so a list of
// c boundaries holds c - 1 slices; index1 is the start slice, index2 the slice limit (0 or less:
// none) and the loop records are slice loops {first slice, length in slices, repetitions with 0
// endless, mode} that count while their mode is above 2.
//
// Source data comes from files: a boundary index outside the list reads 0 (as the list's spare
// entry does), a slice limit is held inside the list, and a slice loop that does not fit the list
// counts as inactive. Runs on the audio thread: no allocation.
class SliceCursor : public PlaybackObject
{
public:
    static constexpr int32_t kNoLoop = 8;
    static constexpr int32_t kEndless = 0x7fffffff;

    SliceCursor();
    SliceCursor(const SliceCursor&) = default;

    bool IsSourceReady() const override;
    // Back to the start slice with its first active loop; settings and rates are kept.
    void Reset() override;
    // After Reset: starts at source frame `start` inside the slice that holds it (not before the
    // start slice), at the pending rate, with the clock on the slice time line of that frame.
    void SetStartPosition(double start) override;
    void CopySettingsFrom(const PlaybackObject& other) override;
    PlaybackObject* CloneInto(void* place) const override;
    // SetSource: the cursor starts again from the list's start slice.
    void SetSliceSource(const SliceList* source) override { SetSource(source); }

    void SetSource(const SliceList* source);
    // Fade lengths in source frames from the group's attack and release in milliseconds.
    void ApplySettings(float attackMs, float releaseMs);

    // Boundary positions of the current slice and the next, and their distance.
    int32_t SliceStart() const { return Boundary(sliceIndex); }
    int32_t NextSliceStart() const { return Boundary(sliceIndex + 1); }
    int32_t SliceLength() const;
    bool IsLastSlice() const;
    bool IsPastLastSlice() const;
    // Index of the list's last boundary (the slice limit is not consulted).
    int32_t LastSliceIndex() const { return BoundaryCount() - 1; }
    bool HasActiveLoop() const;
    bool IsPastLoopEnd() const;
    // Time-line frames (rate × boundary, truncated) at which the current slice ends and starts.
    int32_t ScaledSliceEnd() const;
    int32_t ScaledSliceStart() const;
    // Moves to the next slice (the loop's first slice at a loop end) and answers its start.
    int32_t NextSlice();

    void SaveState();
    void RestoreState();

    // A requested rate is taken only when it is finite and above 0.
    static bool UsableRate(double value) { return value > 0.0 && value <= 1.7976931348623157e308; }
    // A cursor left without a rate takes the requested one, or runs at 1.0.
    void AdoptRateIfUnset();

    // The slice readers of one channel of one pass (bodies in the renderer). count in: frames
    // wanted; out: frames not written. CopyFloat copies whole frames at unity step; the others
    // interpolate at step, or at step x pitch[k] for output frame k.
    void CopyFloat(const SampleBufferFloat& buffer, float* out, int32_t& count);
    void RenderFloat(const SampleBufferFloat& buffer, float* out, float step, int32_t& count);
    void RenderFloatModulated(const SampleBufferFloat& buffer, float* out, const float* pitch,
                              float step, int32_t& count);
    void Render24(const SampleBuffer24& buffer, float* out, float step, int32_t& count);
    void Render24Modulated(const SampleBuffer24& buffer, float* out, const float* pitch, float step,
                           int32_t& count);
    void Render16(const SampleBuffer16& buffer, float* out, float step, int32_t& count);
    void Render16Modulated(const SampleBuffer16& buffer, float* out, const float* pitch, float step,
                           int32_t& count);

    const SliceList* sliceSource = nullptr;
    float sampleRate = 44100.0f;

    int32_t readFrame = 0;
    float readFraction = 0.0f;
    int32_t tailFrame = 0;
    float tailFraction = 0.0f;
    float fadeInGain = 0.0f;
    float fadeOutGain = 1.0f;
    float tailGain = 0.0f;
    int32_t fadeInLength = 32;
    int32_t fadeOutLength = 600;
    uint8_t lookAhead = 0; // set while a saved state may be taken back
    int32_t sliceIndex = 0;
    int32_t sliceLoopSlot = kNoLoop;
    int32_t sliceLoopCountLeft = 0;
    int32_t timePos = 0; // output frames on the cursor's time line
    uint8_t ended = 0;
    double rate = 1.0;        // output frames per source frame
    double pendingRate = 1.0; // taken at the next slice change

private:
    struct State
    {
        int32_t readFrame;
        float readFraction;
        int32_t tailFrame;
        float tailFraction;
        float fadeInGain;
        float fadeOutGain;
        float tailGain;
        int32_t sliceIndex;
        int32_t sliceLoopSlot;
        int32_t sliceLoopCountLeft;
        int32_t timePos;
        uint8_t ended;
    };

    int32_t BoundaryCount() const;
    int32_t Boundary(int32_t index) const;
    // The slice limit held inside the list; 0 for none.
    int32_t SliceLimit() const;
    const LoopRecord* LoopAt(int32_t slot) const;
    bool LoopUsable(int32_t slot) const;
    // From the current slot upward: the first usable loop with its repetitions, or none.
    void SelectLoopFromCurrent();
    // Unscaled position at which the current slice's time slot ends.
    int32_t SliceEndPosition() const;

    State saved{};
};

static_assert(sizeof(SliceCursor) <= kPlaybackObjectPlaceSize);
