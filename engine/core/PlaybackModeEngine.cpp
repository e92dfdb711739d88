// Runs on the audio thread (copies, state) and under the edit lock (settings).
#include "engine/core/PlaybackModeEngine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "model/SliceList.h"

PlaybackModeEngine::PlaybackModeEngine(int32_t type)
{
    typeCode = type;
    saved = {playPosition, modValue, modulatedGrainSpeed, grainSpeedMod, modulatedGrainFrames, period};
}

bool PlaybackModeEngine::IsSourceReady() const
{
    // No grain synthesis reads the engine: its voices play as the sampler mode.
    return false;
}

void PlaybackModeEngine::UpdateSpeed()
{
    modulatedGrainSpeed = std::min(grainSpeed * std::pow(4.0, grainSpeedMod), 8.0);
}

bool PlaybackModeEngine::Refill(float, uint8_t&)
{
    return false;
}

int32_t PlaybackModeEngine::FramesAvailable(int32_t)
{
    return 0;
}

float PlaybackModeEngine::ReadFrame(const SampleBufferFloat&, int32_t)
{
    return 0.0f;
}

float PlaybackModeEngine::ReadFrame(const SampleBuffer24&, int32_t)
{
    return 0.0f;
}

float PlaybackModeEngine::ReadFrame(const SampleBuffer16&, int32_t)
{
    return 0.0f;
}

float PlaybackModeEngine::ReadFrameAt(const SampleBufferFloat&, double)
{
    return 0.0f;
}

float PlaybackModeEngine::ReadFrameAt(const SampleBuffer24&, double)
{
    return 0.0f;
}

float PlaybackModeEngine::ReadFrameAt(const SampleBuffer16&, double)
{
    return 0.0f;
}

void PlaybackModeEngine::SetGrainLength(int32_t frames)
{
    grainFrames = frames;
}

void PlaybackModeEngine::SetPeriod(int32_t frames)
{
    period = frames < 1 ? 1 : frames;
}

void PlaybackModeEngine::Reset()
{
    playPosition = 0.0;
    modValue = 1.0;
    grainLoopStart = 0.0;
    grainLoopEnd = 0.0;
    grainLoopOn = 0;
    modulatedGrainSpeed = grainSpeed;
    grainSpeedMod = 0.0;
    grainFactor = formantFactor;
    modulatedGrainFrames = float(grainFrames);
    SaveState();
}

void PlaybackModeEngine::CopySettingsFrom(const PlaybackObject& other)
{
    if (other.typeCode != typeCode)
        return;
    const auto& engine = static_cast<const PlaybackModeEngine&>(other);
    grainSpeed = engine.grainSpeed;
    formantFactor = engine.formantFactor;
    grainFrames = engine.grainFrames;
    sliceSource = engine.sliceSource;
}

PlaybackObject* PlaybackModeEngine::CloneInto(void* place) const
{
    return new (place) PlaybackModeEngine(*this);
}

void PlaybackModeEngine::SaveState()
{
    saved = {playPosition, modValue, modulatedGrainSpeed, grainSpeedMod, modulatedGrainFrames, period};
}

void PlaybackModeEngine::RestoreState()
{
    playPosition = saved.playPosition;
    modValue = saved.modValue;
    modulatedGrainSpeed = saved.modulatedGrainSpeed;
    grainSpeedMod = saved.grainSpeedMod;
    modulatedGrainFrames = saved.modulatedGrainFrames;
    period = saved.period;
}

void PlaybackModeEngine::ApplySettings(float speed, float formantShift, float grainLengthMs,
                                       float sampleRate)
{
    grainSpeed = speed;
    modulatedGrainSpeed = speed;
    formantFactor = formantShift;
    grainFactor = formantShift;
    const double frames = std::trunc(double(grainLengthMs) * double(sampleRate) * 0.001);
    // Settings come from files: keep the length a usable frame count.
    grainFrames = !(frames >= 1.0) ? 1 : (frames > 2147483647.0 ? INT32_MAX : int32_t(frames));
    modulatedGrainFrames = float(grainFrames);
}
