// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The voice filter step: the voice's copy of its group's filter runs over the rendered block,
// its cutoff and resonance (the versatile filter also its shifts, types and amounts; an EQ each
// band's frequency, bandwidth and gain) modulated at one value per 32 frames by the modulators
// routed there.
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
// The versatile filter's shift, type and amount inputs follow at floats 64, 96 and 128.
constexpr int16_t kDestVersatileShift = 24;
constexpr int16_t kDestVersatileType = 25;
constexpr int16_t kDestVersatileAmount = 26;
constexpr int kShiftBufferOffset = 64;
constexpr int kTypeBufferOffset = 96;
constexpr int kAmountBufferOffset = 128;
// An EQ band b's frequency, bandwidth and gain inputs: destinations 15 + 3b + i at floats
// 160 + 32 (3b + i), i = 0, 1, 2.
constexpr int16_t kDestFirstEqInput = 15;
constexpr int kFirstEqBufferOffset = 160;
constexpr int kControlBufferFloats = 32;

// Renders destination into the control buffer at offset and answers it, or null when nothing is
// routed there.
const float* AttachControl(Voice& voice, VoiceScratch& scratch, int16_t destination, int offset, int32_t frames)
{
    float* buffer = scratch.WorkBuffer(2) + offset;
    return voice.RenderControl(scratch, destination, buffer, frames) ? buffer : nullptr;
}

// Each used band's inputs; pointers of unrouted destinations and unused bands are null.
void AttachBandControls(Voice& voice, VoiceScratch& scratch, EqFilter& eq, int32_t frames)
{
    for (int b = 0; b < EqFilter::kMaxBands; ++b) {
        EqBand& band = eq.bands[b];
        band.frequencyMod = band.bandWidthMod = band.gainMod = nullptr;
        if (b >= eq.bandCount)
            continue;
        const float** inputs[3] = {&band.frequencyMod, &band.bandWidthMod, &band.gainMod};
        for (int i = 0; i < 3; ++i) {
            const int input = 3 * b + i;
            *inputs[i] = AttachControl(voice, scratch, int16_t(kDestFirstEqInput + input),
                                       kFirstEqBufferOffset + kControlBufferFloats * input, frames);
        }
    }
}

} // namespace

bool Voice::RenderControl(VoiceScratch& scratch, int16_t destination, float* buffer, int32_t frames)
{
    bool first = true;
    const int count = std::clamp<int>(modulatorCount, 0, kVoiceModulators);
    for (int s = 0; s < count; ++s) {
        Modulator* modulator = modulators[s];
        if (modulator == nullptr)
            continue;
        const ModulationTargetList& targets = modulatorTargets[s];
        const int targetCount = std::clamp<int>(targets.count, 0, ModulationTargetList::kMaxTargets);
        for (int t = 0; t < targetCount; ++t) {
            const ModulationTarget& entry = targets.entries[t];
            if (entry.destination != destination)
                continue;
            RouteModulation(scratch, scratch.scratchBuffer, frames, s);
            modulator->SetInputSignal(scratch.audio[0]);
            if (targetCount >= 2)
                modulator->SetIntensity(entry.amount, false);
            modulator->AddToControl(buffer, frames, FilterProcessor::kControlStep, first);
            first = false;
        }
    }
    return !first;
}

TwoPoleFilter* Voice::LaneFilter() const
{
    auto* filter = static_cast<FilterProcessor*>(moduleCopies[0]);
    if (filter == nullptr || (filter->kind != FilterKind::kLp2Pole && filter->kind != FilterKind::kHp2Pole))
        return nullptr;
    for (int p = 1; p < kVoiceModuleCopies; ++p) {
        if (moduleCopies[p] != nullptr)
            return nullptr;
    }
    return static_cast<TwoPoleFilter*>(filter);
}

FilterProcessor* Voice::AttachFilterControls(VoiceScratch& scratch, int32_t frames)
{
    FilterProcessor* filter = static_cast<FilterProcessor*>(moduleCopies[0]);
    if (filter == nullptr || scratch.audio[0] == nullptr)
        return nullptr;
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    if (filter->isBandFilter != 0) {
        AttachBandControls(*this, scratch, static_cast<EqFilter&>(*filter), frames);
    } else {
        filter->cutoffMod = AttachControl(*this, scratch, kDestFilterCutoff, kCutoffBufferOffset, frames);
        filter->resonanceMod = AttachControl(*this, scratch, kDestFilterResonance, kResonanceBufferOffset, frames);
        if (filter->kind == FilterKind::kVersatile) {
            auto& versatile = static_cast<VersatileFilter&>(*filter);
            versatile.shiftMod = AttachControl(*this, scratch, kDestVersatileShift, kShiftBufferOffset, frames);
            versatile.typeMod = AttachControl(*this, scratch, kDestVersatileType, kTypeBufferOffset, frames);
            versatile.amountMod = AttachControl(*this, scratch, kDestVersatileAmount, kAmountBufferOffset, frames);
        }
    }
    return filter;
}

void Voice::ShowFilterValues()
{
    const auto* filter = static_cast<const FilterProcessor*>(moduleCopies[0]);
    // The band filters have no cutoff or resonance to show.
    if (filter == nullptr || filter->isBandFilter != 0 || monitor == nullptr || monitor->monitoredVoice != this)
        return;
    monitor->trackers[VoiceMonitor::kFilterCutoffValue].Update(
        filter->cutoffMod != nullptr ? filter->modulatedCutoff : filter->currentCutoff);
    monitor->trackers[VoiceMonitor::kFilterResonanceValue].Update(
        filter->resonanceMod != nullptr ? filter->modulatedResonance : filter->resonance);
}

void Voice::RunFilter(VoiceScratch& scratch, int32_t frames)
{
    FilterProcessor* filter = AttachFilterControls(scratch, frames);
    if (filter == nullptr)
        return;
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    // Both channels pass through the same glide and the same coefficients.
    if (sample != nullptr && sample->channels == 2 && scratch.audio[1] != nullptr)
        filter->ProcessStereo(scratch.audio[0], scratch.audio[1], frames);
    else
        filter->Process(scratch.audio[0], frames);
    ShowFilterValues();
}
