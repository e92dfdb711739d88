// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The voice filter step: the voice's copy of its group's filter runs over the rendered block,
// its cutoff and resonance modulated at one value per 32 frames by the modulators routed there.
#include <algorithm>

#include "engine/core/Voice.h"
#include "engine/render/VoiceScratch.h"
#include "filters/Filters.h"
#include "model/VoiceMonitor.h"
#include "modulation/core/Modulator.h"
#include "samples/SampleData.h"

namespace {

constexpr int16_t kDestFilterCutoff = 4;
constexpr int16_t kDestFilterResonance = 5;
// The control buffers lie in work buffer 2, free once the sample has been read: cutoff at float
// 0, resonance at float 32; each holds one value per 32 frames of a 512-frame block.
constexpr int kCutoffBufferOffset = 0;
constexpr int kResonanceBufferOffset = 32;

// Renders every modulator routed to destination into buffer (the first overwrites, the others
// add); answers whether anything was routed.
bool RenderControl(Voice& voice, VoiceScratch& scratch, int16_t destination, float* buffer,
                   int32_t frames)
{
    bool first = true;
    const int count = std::clamp<int>(voice.modulatorCount, 0, kVoiceModulators);
    for (int s = 0; s < count; ++s) {
        Modulator* modulator = voice.modulators[s];
        if (modulator == nullptr)
            continue;
        const ModulationTargetList& targets = voice.modulatorTargets[s];
        const int targetCount = std::clamp<int>(targets.count, 0, ModulationTargetList::kMaxTargets);
        for (int t = 0; t < targetCount; ++t) {
            const ModulationTarget& entry = targets.entries[t];
            if (entry.destination != destination)
                continue;
            voice.RouteModulation(scratch, scratch.scratchBuffer, frames, s);
            modulator->SetInputSignal(scratch.audio[0]);
            if (targetCount >= 2)
                modulator->SetIntensity(entry.amount, false);
            modulator->AddToControl(buffer, frames, FilterProcessor::kControlStep, first);
            first = false;
        }
    }
    return !first;
}

} // namespace

void Voice::RunFilter(VoiceScratch& scratch, int32_t frames)
{
    FilterProcessor* filter = static_cast<FilterProcessor*>(moduleCopies[0]);
    if (filter == nullptr || scratch.audio[0] == nullptr)
        return;
    // The EQ classes take a path of their own, which comes with them.
    if (filter->isBandFilter != 0)
        return;
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    float* control = scratch.WorkBuffer(2);
    float* cutoffBuffer = control + kCutoffBufferOffset;
    float* resonanceBuffer = control + kResonanceBufferOffset;
    filter->cutoffMod = nullptr;
    filter->resonanceMod = nullptr;
    if (RenderControl(*this, scratch, kDestFilterCutoff, cutoffBuffer, frames))
        filter->cutoffMod = cutoffBuffer;
    if (RenderControl(*this, scratch, kDestFilterResonance, resonanceBuffer, frames))
        filter->resonanceMod = resonanceBuffer;

    // Both channels pass through the same glide and the same coefficients.
    FilterState saved;
    filter->GetState(saved);
    filter->Process(scratch.audio[0], frames);
    if (sample != nullptr && sample->channels == 2 && scratch.audio[1] != nullptr) {
        filter->SetState(saved);
        filter->SwapChannelState();
        filter->Process(scratch.audio[1], frames);
        filter->SwapChannelState();
    }

    if (monitor != nullptr && monitor->monitoredVoice == this) {
        monitor->trackers[VoiceMonitor::kFilterCutoffValue].Update(
            filter->cutoffMod != nullptr ? filter->modulatedCutoff : filter->currentCutoff);
        monitor->trackers[VoiceMonitor::kFilterResonanceValue].Update(
            filter->resonanceMod != nullptr ? filter->modulatedResonance : filter->resonance);
    }
}
