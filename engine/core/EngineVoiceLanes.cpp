// Runs on the audio thread (Allocate: not): voices waiting in lanes for their filter
// recursions, which run side by side.
#include <algorithm>

#include "engine/core/SamplerEngine.h"
#include "engine/render/RenderTree.h"
#include "engine/render/SampleRenderer.h"
#include "filters/Filters.h"
#include "modulation/core/Modulator.h"
#include "samples/SampleData.h"

bool VoiceLanes::Allocate(float sampleRate)
{
    ready = false;
    for (VoiceScratch& lane : scratch) {
        if (!lane.Allocate())
            return false;
        lane.SetSampleRate(sampleRate);
    }
    const size_t cacheFloats = size_t(kVoices) * kVoiceModulators * Modulator::kBufferFloats;
    if (caches.Alloc(cacheFloats * sizeof(float), true) != kMemoryOk || !caches.IsAllocated())
        return false;
    if (work.Alloc(size_t(kTwoPoleLaneWorkFloats) * sizeof(float), true) != kMemoryOk || !work.IsAllocated())
        return false;
    ready = true;
    return true;
}

void VoiceLanes::SetSampleRate(float rate)
{
    for (VoiceScratch& lane : scratch)
        lane.SetSampleRate(rate);
}

float* VoiceLanes::CachesOf(int k) const
{
    return static_cast<float*>(caches.GetView()) + size_t(k) * kVoiceModulators * Modulator::kBufferFloats;
}

void SamplerEngine::PointModulatorCaches(Voice& voice, float* caches)
{
    if (caches == nullptr)
        return;
    const int count = std::clamp<int>(voice.modulatorCount, 0, kVoiceModulators);
    for (int k = 0; k < count; ++k) {
        Modulator* modulator = voice.modulators[k];
        if (modulator != nullptr && modulator->cache != nullptr)
            modulator->cache = caches + size_t(k) * Modulator::kBufferFloats;
    }
}

bool SamplerEngine::RendersInLane(const Voice& voice) const
{
    if (!voiceLanes.enabled || !voiceLanes.IsReady())
        return false;
    const SampleData* sample = voice.sample;
    if (sample == nullptr || !sample->BuffersReady() || sample->streamed != 0)
        return false;
    if (RenderTree::SourceMode(voice) != RenderTree::kCursorNone)
        return false;
    // A voice without modules has no recursion for the lanes, but it waits as well: rendered
    // whole, it would end the wait of the voices before it.
    if (voice.LaneFilter() == nullptr) {
        for (const void* module : voice.moduleCopies) {
            if (module != nullptr)
                return false;
        }
    }
    // Values shared with other voices are rendered by the first voice that needs them in the
    // block, and the voices that begin the block before it set where the rendering starts. A
    // voice may wait only when its shared modulators drive nothing but its pitch, which the
    // voice renders before it waits: the voices meet them in their own order then, as they do
    // rendered whole. Any other such voice is rendered whole, in its turn.
    const int count = std::clamp<int>(voice.modulatorCount, 0, kVoiceModulators);
    for (int k = 0; k < count; ++k) {
        const Modulator* modulator = voice.modulators[k];
        if (modulator == nullptr || modulator->mode != 2)
            continue;
        const ModulationTargetList& targets = voice.modulatorTargets[k];
        const int n = std::clamp<int>(targets.count, 0, ModulationTargetList::kMaxTargets);
        for (int t = 0; t < n; ++t) {
            if (targets.entries[t].destination != RenderTree::kDestPitch)
                return false;
        }
    }
    return true;
}

void SamplerEngine::StartLaneVoice(Voice& voice, float** outputs, int32_t channelCount, int32_t frames,
                                   ReplaceMask& mask)
{
    const int channels = voice.sample->channels == 2 ? 2 : 1;
    if (voiceLanes.count == VoiceLanes::kVoices || voiceLanes.channels + channels > VoiceLanes::kChannels)
        FinishLaneVoices();
    const int k = voiceLanes.count;
    VoiceLanes::Waiting& waiting = voiceLanes.waiting[k];
    float* destination[2] = {nullptr, nullptr};
    PrepareVoiceRender(voice, outputs, channelCount, mask, destination);
    PointModulatorCaches(voice, voiceLanes.CachesOf(k));
    waiting = VoiceLanes::Waiting{};
    if (!SampleRendererBegin(voiceLanes.scratch[k], destination, voice, frames, waiting.progress)) {
        // Ended before anything was written.
        EndVoiceRender(voice);
        return;
    }
    waiting.voice = &voice;
    ++voiceLanes.count;
    voiceLanes.channels += channels;
}

void SamplerEngine::FinishLaneVoices()
{
    const int count = voiceLanes.count;
    if (count == 0)
        return;
    int lanes = 0;
    for (int k = 0; k < count; ++k) {
        VoiceLanes::Waiting& waiting = voiceLanes.waiting[k];
        Voice& voice = *waiting.voice;
        VoiceScratch& scratch = voiceLanes.scratch[k];
        const int32_t frames = waiting.progress.produced;
        TwoPoleFilter* filter = frames > 0 ? voice.LaneFilter() : nullptr;
        if (filter == nullptr)
            continue;
        voice.AttachFilterControls(scratch, frames);
        const int32_t spans = filter->PlanSpans(frames, voiceLanes.spanStarts[k], voiceLanes.spanCoefficients[k]);
        waiting.filter = filter;
        waiting.stereo = voice.sample->channels == 2 && scratch.audio[1] != nullptr;
        for (int c = 0; c < (waiting.stereo ? 2 : 1); ++c) {
            TwoPoleLaneChannel& lane = voiceLanes.lanes[lanes++];
            lane.samples = scratch.audio[c];
            lane.frames = frames;
            lane.history = c == 0 ? filter->history1 : filter->history2;
            lane.spanStarts = voiceLanes.spanStarts[k];
            lane.spanCoefficients = voiceLanes.spanCoefficients[k];
            lane.spanCount = spans;
        }
    }
    RunTwoPoleLanes(voiceLanes.lanes, lanes, static_cast<float*>(voiceLanes.work.GetView()));
    for (int k = 0; k < count; ++k) {
        VoiceLanes::Waiting& waiting = voiceLanes.waiting[k];
        if (waiting.filter != nullptr)
            waiting.filter->EndPlannedRun(waiting.stereo);
        SampleRendererResume(voiceLanes.scratch[k], *waiting.voice, waiting.progress, waiting.filter != nullptr);
        EndVoiceRender(*waiting.voice);
    }
    voiceLanes.count = 0;
    voiceLanes.channels = 0;
}
