#pragma once

// Runs on the audio thread (MixScaled); allocation and the sample rate are set on the GUI thread.
//
// The engine's per-block work buffers of the voice renderer: one 64-byte-aligned block of seven
// regions of 512 floats. Regions 0..5 are the work buffers (`audio` pair, `pitchBuffer`,
// `auxBuffer1`, `auxBuffer2`, `scratchBuffer`); region 6 is the modulators' common spare buffer.

#include <atomic>
#include <cstdint>

#include "platform/memory/AlignedBlock.h"

class EnvFollowModulator;
class SampleBufferFloat;
struct TreeProgress;
struct Voice;

// The engine's flags a streamed voice raises: `request` when one of its records wants a
// segment pass, `underrun` when a voice ran out of data. Either may be null.
struct StreamSignals
{
    std::atomic<uint8_t>* request = nullptr;
    std::atomic<uint8_t>* underrun = nullptr;
};

class VoiceScratch
{
public:
    static constexpr int kFrames = 512;
    static constexpr int kWorkBuffers = 6;
    static constexpr int kRegions = 7;

    VoiceScratch();
    VoiceScratch(const VoiceScratch&) = delete;
    VoiceScratch& operator=(const VoiceScratch&) = delete;

    // Allocates the zero-filled, page-locked block and points the buffers into it; false when
    // memory is short (the buffers then stay null). Not on the audio thread.
    bool Allocate();
    bool IsReady() const { return audio[0] != nullptr; }

    // rate in Hz, above 0; also derives the milliseconds per sample.
    void SetSampleRate(float rate);

    // Work buffer 0..5 in region order, null for any other index or before Allocate.
    float* WorkBuffer(int index) const;

    // Adds work buffer `source`, scaled by output k's gain ramp and block gain, into out[k]; a
    // null out[k] (or out) scales the work buffer in place instead. The ramp runs from the
    // voice's reached gain to its target over the frames. A voice whose release was requested
    // mixes its releaseOffset[k] remaining frames so, then fades from the reached gain to 0 over
    // its fade time (at least 2 frames, the step fixed when the fade begins); once the reached
    // gains of the used outputs (out[1] counts only when present) are below 1e-6 the voice's
    // releaseState becomes 2. 0 frames change nothing.
    void MixScaled(float* const* out, int source, int k, Voice& voice, int32_t frames);

    // MixScaled(out, source0, 0, ...) then MixScaled(out, source1, 1, ...), with the same
    // results; while both outputs are present, neither gain ramps and no release is under way,
    // in one pass over the frames (a mono source is read once for both outputs).
    void MixScaledPair(float* const* out, int source0, int source1, Voice& voice, int32_t frames);

    // The resample loop over float sample data into audio[0]/audio[1] (ResampleLoop.h): frames
    // in, 1..512 wanted; out, rendered. pitchBuffer holds per-frame pitch factors when
    // pitchModulated; auxBuffer1/auxBuffer2 hold loop start/length offsets, one per 32 frames.
    void ResampleFloat(Voice& voice, const SampleBufferFloat* channels, int32_t& frames,
                       bool pitchModulated, bool loopStartModulated, bool loopLengthModulated,
                       EnvFollowModulator* follower, bool followerFirst);

    // The render tree for float sample data (RenderTree.h): renders the voice for frames (at
    // most 512) from its sample's channel buffers and adds it into out (out[1] null: one output).
    // With pause, stops before the first sub-block's finishing stage (RenderTree::Render);
    // ResumeFloat goes on from there.
    bool RenderFloat(float* const* out, Voice& voice, const SampleBufferFloat* buffers,
                     int32_t frames, TreeProgress* pause = nullptr);
    void ResumeFloat(Voice& voice, const SampleBufferFloat* buffers, TreeProgress& progress,
                     bool modulesDone);

    // The streamed loop over float sample data (StreamedLoop.h): as ResampleFloat, from the
    // sample's preload or the voice's ring, without loop-window modulation.
    void RenderStreamedFloat(Voice& voice, const SampleBufferFloat* channels, int32_t& frames,
                             bool pitchModulated, EnvFollowModulator* follower, bool followerFirst);

    float* audio[2] = {nullptr, nullptr};
    float* pitchBuffer = nullptr;
    float* auxBuffer1 = nullptr;
    float* auxBuffer2 = nullptr;
    float* scratchBuffer = nullptr;
    float* spareBuffer = nullptr;  // the modulators' common spare buffer
    // The group inserts' control buffers, one value per 32 frames of a block, by modulation
    // destination 32..37: drive, spread, shape, bits, downsample and noise level. Work buffer 2
    // holds the filter's. `insertControlWritten[i]` is set once a modulator wrote area i this
    // block (the first writer stores, the others add).
    static constexpr int kInsertControls = 6;
    static constexpr int kInsertControlValues = kFrames / 32;
    alignas(64) float insertControls[kInsertControls][kInsertControlValues] = {};
    bool insertControlWritten[kInsertControls] = {};
    StreamSignals streamSignals;  // the engine's, set when it is built
    float sampleRate = 44100.0f;
    float msPerSample = 1000.0f / 44100.0f;

private:
    AlignedBlock m_block;
};
