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

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/PlaybackObject.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "engine/core/Voice.h"
#include "engine/render/BeatSliceRender.h"
#include "engine/render/GrainRender.h"
#include "engine/render/SliceRender.h"
#include "engine/render/TreeProgress.h"
#include "engine/render/VoiceScratch.h"
#include "engine/render/ResampleLoop.h"
#include "model/SliceList.h"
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
    static constexpr int kFilterCutoff = VoiceMonitor::kFilterCutoffValue;
    static constexpr int kFilterResonance = VoiceMonitor::kFilterResonanceValue;
};

class RenderTree
{
public:
    // Modulation destination codes the tree gathers.
    static constexpr int16_t kDestVolume = 1;
    static constexpr int16_t kDestPan = 2;
    static constexpr int16_t kDestPitch = 3;
    static constexpr int16_t kDestFormantShift = 6;
    static constexpr int16_t kDestGrainSize = 7;
    static constexpr int16_t kDestGrainSpeed = 8;
    static constexpr int16_t kDestLoopStart = 9;
    static constexpr int16_t kDestLoopLength = 10;

    // Play-cursor type codes that have a reader of their own.
    static constexpr int32_t kCursorPitchGrain = PlaybackObject::kPitchGrain;
    static constexpr int32_t kCursorPitchGrainDc = PlaybackObject::kPitchGrainDc;
    static constexpr int32_t kCursorTempoGrain = PlaybackObject::kTempoGrain;
    static constexpr int32_t kCursorSliceGrain = PlaybackObject::kSliceCursor;
    static constexpr int32_t kCursorTempoGrain2 = PlaybackObject::kGrainTable;
    static constexpr int32_t kCursorNone = 0; // sampler mode, streamed samples included

    // Renders the voice for frames (at most 512) into out (out[1] null: one output) through the
    // reader policy, which provides:
    //   using Buffer = the channel buffer class of the format;
    //   static void Resample(VoiceScratch&, Voice&, const Buffer* sources, int32_t* frames,
    //                        const SourceRequest&);   in: frames wanted, out: frames produced
    //   static void Streamed(VoiceScratch&, Voice&, const Buffer* sources, int32_t* frames,
    //                        const SourceRequest&);
    // sources is the sample's pair of channel buffers of that format.
    //
    // With pause non-null the render stops once the first sub-block has been read, before its
    // finishing stage, and answers true with its progress in *pause; Resume then goes on from
    // there. A render that ends before (a start delay past the block, nothing to read) answers
    // false and has written nothing.
    template <class Reader>
    static bool Render(VoiceScratch& scratch, float* const* out, Voice& voice,
                       const typename Reader::Buffer* sources, int32_t frames,
                       TreeProgress* pause = nullptr);
    // Finishes the paused sub-block (modulesDone: the voice's modules have already run on it)
    // and renders the rest of the block.
    template <class Reader>
    static void Resume(VoiceScratch& scratch, Voice& voice, const typename Reader::Buffer* sources,
                       TreeProgress& progress, bool modulesDone);

    // 2^(value x intensity) of a latched modulator by its own series: 1 + x + x^2/2! .. x^6/6!
    // with x = value x intensity x ln 2, exactly 1 when |x| < 1e-5.
    static float LatchedPitchFactor(const Modulator& modulator);

    // The cursor code whose reader plays the voice: kCursorNone without a playback object or
    // when its source is not ready.
    static int32_t SourceMode(const Voice& voice);

    // Per-sub-block gathering of the sampler path: walks the pitch, loop-start and loop-length
    // targets, folds latched pitch into voice.tune and renders the others.
    static SourceRequest GatherSamplerModulation(VoiceScratch& scratch, Voice& voice, int32_t n);
    // The pitch gathering of the slice and beat-slice paths: latched pitch folds into voice.tune,
    // any other pitch modulator multiplies into pitchBuffer (perSamplePitch, firstPitchWriter).
    static SourceRequest GatherPlaybackPitch(VoiceScratch& scratch, Voice& voice, int32_t n);
    // Grain-speed modulation into auxBuffer2, one value per frame; true when any was rendered.
    static bool GatherGrainSpeed(VoiceScratch& scratch, Voice& voice, int32_t n);
    // The gathering of the grain path: every pitch modulator multiplies into pitchBuffer (no
    // latched shortcut), formantShift multiplies and grainSize adds into auxBuffer1 (one
    // first-writer flag), grainSpeed adds into auxBuffer2. *formant and *speed say what was
    // rendered.
    static SourceRequest GatherGrainModulation(VoiceScratch& scratch, Voice& voice, int32_t n,
                                               bool* formant, bool* speed);
    // The grain display values of the monitored voice: formant factor, grain length in ms and
    // speed, each modulated when its modulation was rendered.
    static void UpdateGrainDisplay(const VoiceScratch& scratch, const Voice& voice, bool formant,
                                   bool speed);
    // The speed display of the monitored voice (a no-op for any other).
    static void UpdateSpeedDisplay(const Voice& voice, float speed);
    // After `runs` slice sub-blocks in a row without frames: more than the slice list's entries
    // + 2 end the cursor and the voice (true).
    static bool EndStalledSliceVoice(Voice& voice, int32_t runs);

    // The stages after the reader, on n frames (n may be 0: nothing is mixed or sent then).
    // outCursor: the outputs at the sub-block's first frame; chunkOffset: that frame's index in
    // the engine block.
    static void FinishSubBlock(VoiceScratch& scratch, float* const* outCursor, Voice& voice,
                               int32_t n, int32_t chunkOffset, bool modulesDone = false);

    // Pitch display of the monitored voice (a no-op for any other).
    static void UpdatePitchDisplay(const VoiceScratch& scratch, const Voice& voice,
                                   const SourceRequest& request);

private:
    static bool SendFed(const Voice& voice);
    // Reads the next sub-block into the scratch: false when the render ends here.
    template <class Reader>
    static bool ReadSubBlock(VoiceScratch& scratch, Voice& voice, const typename Reader::Buffer* sources,
                             TreeProgress& progress);
    // Moves the cursors past the finished sub-block: true while another one follows.
    static bool AdvanceSubBlock(const Voice& voice, TreeProgress& progress);
};

template <class Reader>
bool RenderTree::ReadSubBlock(VoiceScratch& scratch, Voice& voice, const typename Reader::Buffer* sources,
                              TreeProgress& progress)
{
    const int32_t n = std::min<int32_t>(progress.remaining, VoiceScratch::kFrames);
    const int count = std::min<int>(voice.modulatorCount, kVoiceModulators);
    for (int s = 0; s < count; ++s) {
        if (voice.modulators[s] != nullptr)
            voice.modulators[s]->BeginVoiceBlock(progress.delay);
    }

    const float keptTune = voice.tune;
    int32_t produced = n;
    SourceRequest request;
    bool slicePath = false;
    bool grainPath = false;
    switch (SourceMode(voice)) {
    case kCursorSliceGrain:
        slicePath = true;
        request = GatherPlaybackPitch(scratch, voice, n);
        produced = n > 0 ? RenderSlicePath(scratch, voice, sources, n, request.perSamplePitch)
                         : 0;
        UpdatePitchDisplay(scratch, voice, request);
        break;
    case kCursorTempoGrain2: {
        slicePath = true;
        request = GatherPlaybackPitch(scratch, voice, n);
        const bool speedModulated = GatherGrainSpeed(scratch, voice, n);
        produced = n > 0 ? RenderBeatSlicePath(scratch, voice, sources, n,
                                               request.perSamplePitch, speedModulated)
                         : 0;
        UpdatePitchDisplay(scratch, voice, request);
        UpdateSpeedDisplay(voice, static_cast<TSliceTable&>(*voice.playbackObject).SpeedFactor());
        break;
    }
    // The grain engines end their voices themselves: the read position is the grains'
    // own cursor, not a frame of the sample.
    case kCursorPitchGrain:
    case kCursorPitchGrainDc:
    case kCursorTempoGrain: {
        grainPath = true;
        bool formant = false;
        bool speed = false;
        request = GatherGrainModulation(scratch, voice, n, &formant, &speed);
        produced = n > 0 ? RenderGrainPath(scratch, voice, sources, n, request.perSamplePitch,
                                           formant, speed)
                         : 0;
        UpdatePitchDisplay(scratch, voice, request);
        UpdateGrainDisplay(scratch, voice, formant, speed);
        break;
    }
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
    progress.slicePath = slicePath;
    progress.grainPath = grainPath;
    progress.produced = produced;

    if (slicePath) {
        if (voice.releaseState == 2 && produced == 0)
            return false; // a finished cursor or table: nothing is written
        progress.emptySliceRuns = n > 0 && produced == 0 ? progress.emptySliceRuns + 1 : 0;
        if (progress.emptySliceRuns > 0 && EndStalledSliceVoice(voice, progress.emptySliceRuns))
            return false;
    } else if (n > 0 && produced == 0) {
        // A reader that makes no progress would repeat this sub-block for ever.
        voice.releaseState = 2;
        return false;
    }
    return true;
}

template <class Reader>
bool RenderTree::Render(VoiceScratch& scratch, float* const* out, Voice& voice,
                        const typename Reader::Buffer* sources, int32_t frames, TreeProgress* pause)
{
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    const int32_t delay = std::max<int32_t>(voice.startOffset, 0);
    if (delay > frames) {
        voice.startOffset = delay - frames;
        return false;
    }
    voice.startOffset = 0;
    if (!scratch.IsReady() || sources == nullptr || voice.sample == nullptr)
        return false;

    TreeProgress progress;
    progress.cursor[0] = out != nullptr && out[0] != nullptr ? out[0] + delay : nullptr;
    progress.cursor[1] = out != nullptr && out[1] != nullptr ? out[1] + delay : nullptr;
    progress.remaining = frames - delay;
    progress.chunkOffset = delay;
    progress.delay = delay;
    // A block whose delay equals its length still runs one sub-block of 0 frames.
    do {
        if (!ReadSubBlock<Reader>(scratch, voice, sources, progress))
            return false;
        if (pause != nullptr) {
            *pause = progress;
            return true;
        }
        FinishSubBlock(scratch, progress.cursor, voice, progress.produced, progress.chunkOffset);
    } while (AdvanceSubBlock(voice, progress));
    return false;
}

template <class Reader>
void RenderTree::Resume(VoiceScratch& scratch, Voice& voice, const typename Reader::Buffer* sources,
                        TreeProgress& progress, bool modulesDone)
{
    FinishSubBlock(scratch, progress.cursor, voice, progress.produced, progress.chunkOffset, modulesDone);
    while (AdvanceSubBlock(voice, progress)) {
        if (!ReadSubBlock<Reader>(scratch, voice, sources, progress))
            return;
        FinishSubBlock(scratch, progress.cursor, voice, progress.produced, progress.chunkOffset);
    }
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
