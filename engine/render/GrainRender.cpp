// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render/GrainRender.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/Voice.h"
#include "engine/render/ResampleLoop.h"
#include "engine/render/SliceRender.h"
#include "engine/render/VoiceScratch.h"
#include "model/LoopRecord.h"

namespace {

enum GrainFlags : int
{
    kFractional = 1,
    kStepBuffer = 2,
    kGrainParameter = 64,
    kGrainSpeed = 128
};

struct GrainSegment
{
    int flags = 0;
    double step = 1.0;
    const float* stepBuffer = nullptr;
    const float* parameterBuffer = nullptr;
    const float* speedBuffer = nullptr;
    bool wrapsLoop = false; // the voice's loop wraps for ever: the engine's runs wrap it themselves
};

// The frame loop of one channel of one segment: out[i] for i from 0, modulation at done + i.
// Flags is a template argument: each of the twelve combinations is a loop without the tests of
// absent modulation.
template <int Flags, class Buffer>
int32_t GrainFrames(PlaybackModeEngine& engine, const Buffer& buffer, float* out, const GrainSegment& s,
                    int32_t done, int32_t left, int32_t& p, double& x)
{
    int32_t i = 0;
    while (i < left && engine.FramesAvailable(p) > 0) {
        const int32_t k = done + i;
        if constexpr ((Flags & kFractional) == 0) {
            out[i] = engine.ReadFrame(buffer, p);
            p = p < INT32_MAX ? p + 1 : p;
        } else {
            out[i] = engine.ReadFrameAt(buffer, x);
            if constexpr ((Flags & kStepBuffer) != 0)
                x += s.step * double(s.stepBuffer[k]);
            else
                x += s.step;
            p = TruncToInt32Saturated(x);
        }
        if constexpr ((Flags & kGrainParameter) != 0)
            engine.modValue = double(s.parameterBuffer[k]);
        if constexpr ((Flags & kGrainSpeed) != 0) {
            const double v = double(s.speedBuffer[k]);
            const bool moved = std::fabs(v - engine.grainSpeedMod) > 1e-9;
            engine.grainSpeedMod = v;
            if (moved)
                engine.UpdateSpeed();
        }
        ++i;
    }
    return i;
}

// A segment on the grain engine itself: one run of reads, which moves the read position on and
// sets the controls after every frame as the frame loop does.
template <class Buffer>
int32_t RunFrames(PlaybackModeEngine& engine, const Buffer& buffer, float* out, const GrainSegment& s,
                  int32_t done, int32_t left, int32_t& p, double& x)
{
    PlaybackModeEngine::RunControls controls;
    if ((s.flags & kStepBuffer) != 0)
        controls.stepFactors = s.stepBuffer + done;
    if ((s.flags & kGrainParameter) != 0)
        controls.parameters = s.parameterBuffer + done;
    if ((s.flags & kGrainSpeed) != 0)
        controls.speedMods = s.speedBuffer + done;
    controls.wrapsLoop = s.wrapsLoop;
    if ((s.flags & kFractional) == 0) {
        // (Whole frames from p, from 0 again after each of the run's wraps.)
        double position = double(p);
        const int32_t made = engine.ReadRun(buffer, out, left, position, 1.0, controls);
        if (made > 0)
            p = TruncToInt32Saturated(position);
        return made;
    }
    const int32_t made = engine.ReadRun(buffer, out, left, x, s.step, controls);
    if (made > 0)
        p = TruncToInt32Saturated(x);
    return made;
}

template <class Buffer>
int32_t DispatchFrames(PlaybackModeEngine& engine, const Buffer& buffer, float* out, const GrainSegment& s,
                       int32_t done, int32_t left, int32_t& p, double& x)
{
    // A derived engine (a test's or a benchmark's) makes its frames one by one.
    if (typeid(engine) == typeid(PlaybackModeEngine))
        return RunFrames(engine, buffer, out, s, done, left, p, x);
    switch (s.flags) {
    case 0: return GrainFrames<0>(engine, buffer, out, s, done, left, p, x);
    case 1: return GrainFrames<1>(engine, buffer, out, s, done, left, p, x);
    case 3: return GrainFrames<3>(engine, buffer, out, s, done, left, p, x);
    case 64: return GrainFrames<64>(engine, buffer, out, s, done, left, p, x);
    case 65: return GrainFrames<65>(engine, buffer, out, s, done, left, p, x);
    case 67: return GrainFrames<67>(engine, buffer, out, s, done, left, p, x);
    case 128: return GrainFrames<128>(engine, buffer, out, s, done, left, p, x);
    case 129: return GrainFrames<129>(engine, buffer, out, s, done, left, p, x);
    case 131: return GrainFrames<131>(engine, buffer, out, s, done, left, p, x);
    case 192: return GrainFrames<192>(engine, buffer, out, s, done, left, p, x);
    case 193: return GrainFrames<193>(engine, buffer, out, s, done, left, p, x);
    case 195: return GrainFrames<195>(engine, buffer, out, s, done, left, p, x);
    default: return 0;
    }
}

} // namespace

template <class Buffer>
int32_t RenderGrainPath(VoiceScratch& scratch, Voice& voice, const Buffer* sources, int32_t n,
                        bool pitchModulated, bool formantModulated, bool speedModulated)
{
    auto& engine = static_cast<PlaybackModeEngine&>(*voice.playbackObject);
    const bool tempoGrain = engine.typeCode == PlaybackObject::kTempoGrain;
    const int channels = std::clamp(voice.sample->channels, 1, 2);
    // Both channels take their grains where the first channel's waveform places them, the second
    // at its own phase in the period.
    engine.SetMarkChannel(sources, channels);

    int32_t left = n;
    bool afterRefill = false;
    for (;;) {
        // The voice's loop, for the engine's restarts.
        if (const LoopRecord* loop = PlaybackModeLoop(voice)) {
            engine.grainLoopStart = double(loop->start);
            engine.grainLoopEnd = double(loop->start) + double(loop->length);
            engine.grainLoopOn = engine.grainLoopEnd > 0.0 ? 1 : 0;
        } else {
            engine.grainLoopOn = 0;
            engine.grainLoopStart = 0.0;
            engine.grainLoopEnd = 0.0;
        }
        // Per cycle: a loop advanced by the last refill changes the tempo_grain step.
        GrainSegment s;
        if (tempoGrain) {
            double tuning = 1.0;
            if (voice.inLoop != 0 && voice.loopTable != nullptr && voice.loopSlot >= 0 &&
                voice.loopSlot < kLoopTableSize)
                tuning = double(voice.loopTable[voice.loopSlot].tuning);
            s.step = tuning * double(voice.pitchRatio) * double(voice.tuneFactor) * double(voice.tune);
            s.stepBuffer = scratch.pitchBuffer;
            s.parameterBuffer = scratch.auxBuffer1;
            s.flags = (pitchModulated ? kFractional | kStepBuffer : 0) | (formantModulated ? kGrainParameter : 0);
        } else {
            s.step = double(engine.grainFactor);
            s.stepBuffer = scratch.auxBuffer1;
            s.parameterBuffer = scratch.pitchBuffer;
            s.flags = (formantModulated ? kFractional | kStepBuffer : 0) | (pitchModulated ? kGrainParameter : 0);
        }
        s.speedBuffer = scratch.auxBuffer2;
        // A wrap that counts nothing and moves to no other loop changes nothing here: the engine
        // wraps such a loop itself.
        s.wrapsLoop = voice.loopCount <= 0;
        if (speedModulated)
            s.flags |= kGrainSpeed;
        // Each read step held as the sampler's are.
        s.step = BoundReadStep(s.step);
        if ((s.flags & kStepBuffer) != 0) {
            float* factors = tempoGrain ? scratch.pitchBuffer : scratch.auxBuffer1;
            BoundPitchFactors(factors + (n - left), left, float(s.step));
        }
        // The distance from 1 is taken in double and then rounded: a step that rounds to a float
        // within 1e-6 of 1 may still lie farther from it.
        if (std::fabs(float(s.step - 1.0)) > 1e-6f)
            s.flags |= kFractional;
        const int32_t done = n - left;
        int32_t p = voice.position;
        double x = 0.0;
        int32_t made = 0;
        for (int c = 0; c < channels; ++c) {
            if (c == 0)
                engine.SaveState();
            else
                engine.RestoreState();
            p = voice.position;
            x = double(voice.position) + double(voice.fraction);
            if ((s.flags & kFractional) != 0)
                p = TruncToInt32Saturated(x);
            made = DispatchFrames(engine, sources[c], scratch.audio[c] + done, s, done, left, p, x);
            if (channels == 2)
                engine.NextChannel();
        }
        voice.position = p;
        voice.fraction = (s.flags & kFractional) != 0 ? float(x - double(p)) : 0.0f;
        left -= made;
        if (left <= 0)
            return n;
        // A refill that yields no frame would restart the source for ever.
        if (afterRefill && made == 0) {
            voice.releaseState = 2;
            return n - left;
        }
        if (engine.FramesAvailable(p) > 0)
            return n - left;
        uint8_t wrapped = 0;
        if (!engine.Refill(float(double(voice.position) + double(voice.fraction)), wrapped)) {
            voice.releaseState = 2;
            return n - left;
        }
        voice.position = 0;
        if (!tempoGrain)
            voice.fraction = 0.0f;
        if (wrapped != 0 && voice.loopCount > 0) {
            --voice.loopCount;
            if (voice.loopCount <= 0) {
                voice.preWrapPosition = 0;
                voice.AdvanceLoop();
            }
        }
        afterRefill = true;
    }
}

template int32_t RenderGrainPath<SampleBufferFloat>(VoiceScratch&, Voice&, const SampleBufferFloat*, int32_t,
                                                    bool, bool, bool);
template int32_t RenderGrainPath<SampleBuffer24>(VoiceScratch&, Voice&, const SampleBuffer24*, int32_t, bool,
                                                 bool, bool);
template int32_t RenderGrainPath<SampleBuffer16>(VoiceScratch&, Voice&, const SampleBuffer16*, int32_t, bool,
                                                 bool, bool);
