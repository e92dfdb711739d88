#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The render tree of one voice for one engine block, written once for the three sample formats:
// start delay, sub-blocks of at most 512 frames, modulation gathering for the sample reader,
// the reader of the voice's playback mode, the voice's modules, volume, pan, the mix through the
// gain ramps, the per-voice sends and the monitor values. The format enters only through the
// reader policy (see RenderTree::Render).

#include <algorithm>
#include <cstdint>

#include "engine/core/Voice.h"
#include "engine/render/VoiceScratch.h"
#include "engine/render/ResampleLoop.h"
#include "model/VoiceMonitor.h"
#include "modulation/core/EnvFollowModulator.h"
#include "modulation/core/Modulator.h"
#include "samples/SampleData.h"

// What the sampler path's modulation gathering hands to the resample loop.
struct SourceRequest
{
    bool perSamplePitch = false;      // pitchBuffer holds per-frame factors, or the hook runs
    bool loopStartModulated = false;  // auxBuffer1: loop-start offsets, one per 32 frames
    bool loopLengthModulated = false; // auxBuffer2: loop-length factors, one per 32 frames
    bool firstPitchWriter = true;     // no modulator has written pitchBuffer in this sub-block
    EnvFollowModulator* hook = nullptr; // follower on pitch, run per frame by the reader
};

// The voice monitor's trackers that the render tree updates (the monitor keeps their indices).
struct MonitorTracker
{
    static constexpr int kAmplitude = VoiceMonitor::kAmplitudeValue;
    static constexpr int kPan = VoiceMonitor::kPanValue;
    static constexpr int kPitch = VoiceMonitor::kPitchValue;
    static constexpr int kGrainFactor = VoiceMonitor::kGrainFactorValue;
    static constexpr int kGrainLength = VoiceMonitor::kGrainLengthValue;
    static constexpr int kGrainSpeed = VoiceMonitor::kGrainSpeedValue;
};

class RenderTree
{
public:
    // Modulation destination codes the tree gathers.
    static constexpr int16_t kDestVolume = 1;
    static constexpr int16_t kDestPan = 2;
    static constexpr int16_t kDestPitch = 3;
    static constexpr int16_t kDestLoopStart = 9;
    static constexpr int16_t kDestLoopLength = 10;

    // Play-cursor type codes that have a reader of their own.
    static constexpr int32_t kCursorPitchGrain = 0x20;
    static constexpr int32_t kCursorPitchGrainDc = 0x21;
    static constexpr int32_t kCursorTempoGrain = 0x22;
    static constexpr int32_t kCursorSliceGrain = 0x23;
    static constexpr int32_t kCursorTempoGrain2 = 0x24;
    static constexpr int32_t kCursorNone = 0; // sampler mode, streamed samples included

    // Renders the voice for frames (at most 512) into out (out[1] null: one output) through the
    // reader policy, which provides:
    //   using Buffer = the channel buffer class of the format;
    //   static void Resample(VoiceScratch&, Voice&, const Buffer* sources, int32_t* frames,
    //                        const SourceRequest&);   in: frames wanted, out: frames produced
    //   static void Streamed(VoiceScratch&, Voice&, const Buffer* sources, int32_t* frames,
    //                        const SourceRequest&);
    // sources is the sample's pair of channel buffers of that format.
    template <class Reader>
    static void Render(VoiceScratch& scratch, float* const* out, Voice& voice,
                       const typename Reader::Buffer* sources, int32_t frames);

    // 2^(value x intensity) of a latched modulator by its own series: 1 + x + x^2/2! .. x^6/6!
    // with x = value x intensity x ln 2, exactly 1 when |x| < 1e-5.
    static float LatchedPitchFactor(const Modulator& modulator);

    // The cursor code whose reader plays the voice: kCursorNone without a playback object or
    // when its source is not ready.
    static int32_t SourceMode(const Voice& voice);

    // Per-sub-block gathering of the sampler path: walks the pitch, loop-start and loop-length
    // targets, folds latched pitch into voice.tune and renders the others.
    static SourceRequest GatherSamplerModulation(VoiceScratch& scratch, Voice& voice, int32_t n);

    // The stages after the reader, on n frames (n may be 0: nothing is mixed or sent then).
    // outCursor: the outputs at the sub-block's first frame; chunkOffset: that frame's index in
    // the engine block.
    static void FinishSubBlock(VoiceScratch& scratch, float* const* outCursor, Voice& voice,
                               int32_t n, int32_t chunkOffset);

    // Pitch display of the monitored voice (a no-op for any other).
    static void UpdatePitchDisplay(const VoiceScratch& scratch, const Voice& voice,
                                   const SourceRequest& request);

private:
    static bool SendFed(const Voice& voice);
};

template <class Reader>
void RenderTree::Render(VoiceScratch& scratch, float* const* out, Voice& voice,
                        const typename Reader::Buffer* sources, int32_t frames)
{
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    const int32_t delay = std::max<int32_t>(voice.startOffset, 0);
    if (delay > frames) {
        voice.startOffset = delay - frames;
        return;
    }
    voice.startOffset = 0;
    if (!scratch.IsReady() || sources == nullptr || voice.sample == nullptr)
        return;

    float* cursor[2] = {out != nullptr && out[0] != nullptr ? out[0] + delay : nullptr,
                        out != nullptr && out[1] != nullptr ? out[1] + delay : nullptr};
    int32_t remaining = frames - delay;
    int32_t chunkOffset = delay;
    // A block whose delay equals its length still runs one sub-block of 0 frames.
    do {
        const int32_t n = std::min<int32_t>(remaining, VoiceScratch::kFrames);
        const int count = std::min<int>(voice.modulatorCount, kVoiceModulators);
        for (int s = 0; s < count; ++s) {
            if (voice.modulators[s] != nullptr)
                voice.modulators[s]->BeginVoiceBlock(delay);
        }

        const float keptTune = voice.tune;
        int32_t produced = n;
        SourceRequest request;
        switch (SourceMode(voice)) {
        // Each cursor code gets its reader with the grain, slice and beat-slice modes; until then
        // such a voice plays through the sampler path, as one whose cursor has no data does.
        case kCursorPitchGrain:
        case kCursorPitchGrainDc:
        case kCursorTempoGrain:
        case kCursorSliceGrain:
        case kCursorTempoGrain2:
        case kCursorNone:
            request = GatherSamplerModulation(scratch, voice, n);
            UpdatePitchDisplay(scratch, voice, request);
            if (n == 0)
                break;
            if (voice.sample->streamed != 0)
                Reader::Streamed(scratch, voice, sources, &produced, request);
            else
                Reader::Resample(scratch, voice, sources, &produced, request);
            break;
        default:
            // No playback mode has this code: the sub-block is silence.
            std::fill_n(scratch.audio[0], n, 0.0f);
            std::fill_n(scratch.audio[1], n, 0.0f);
            break;
        }
        voice.tune = keptTune;
        produced = std::clamp<int32_t>(produced, 0, n);

        if (n > 0 && produced == 0) {
            // A reader that makes no progress would repeat this sub-block for ever.
            voice.releaseState = 2;
            return;
        }
        FinishSubBlock(scratch, cursor, voice, produced, chunkOffset);

        remaining -= produced;
        chunkOffset += produced;
        for (float*& c : cursor) {
            if (c != nullptr)
                c += produced;
        }
    } while (remaining > 0 && voice.releaseState != 2 &&
             voice.position < voice.sample->frames + voice.endBound);
}

// The reader policy of float sample data.
struct FloatReader
{
    using Buffer = SampleBufferFloat;

    static void Resample(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                         int32_t* frames, const SourceRequest& request)
    {
        scratch.ResampleFloat(voice, sources, *frames, request.perSamplePitch,
                              request.loopStartModulated, request.loopLengthModulated,
                              request.hook, request.firstPitchWriter);
    }
    static void Streamed(VoiceScratch& scratch, Voice& voice, const Buffer* sources, int32_t* frames,
                         const SourceRequest& request)
    {
        scratch.RenderStreamedFloat(voice, sources, *frames, request.perSamplePitch, request.hook,
                                    request.firstPitchWriter);
    }
};
