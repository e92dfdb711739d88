// The output rate and the tempo: SetSampleRate, ProcessHostTransport and ApplyHostTempo run on
// the audio thread; AdoptInstrumentTempo and UpdateTimeInfoFlag on the GUI thread within a load
// or an edit. ResyncTempoModulation itself runs only on the audio thread.
#include "engine/core/SamplerEngine.h"

#include "aio/TimeInfo.h"
#include "model/Group.h"
#include "model/PlaybackSettings.h"
#include "settings/Preferences.h"

namespace {

// An instrument the audio thread may rebuild: fully loaded and not held by an edit.
Instrument* PlayingInstrument(const Multi& multi, int32_t slot)
{
    Instrument* instrument = multi.GetPublishedInstrument(slot);
    if (instrument == nullptr || instrument->playable.load(std::memory_order_acquire) == 0 ||
        instrument->busy.load(std::memory_order_acquire) != 0)
        return nullptr;
    return instrument;
}

} // namespace

void SamplerEngine::SetSampleRate(int32_t rate)
{
    if (rate < 10)
        rate = 44100;
    const float rateF = float(rate);
    renderScratch.SetSampleRate(rateF);
    voiceLanes.SetSampleRate(rateF);
    sampleRate = rateF;
    voicePool.outputRate = rate;
    // Instruments being edited or loaded get the rate when the lock ends or their load
    // finishes: their tables may be rebuilt or freed under this thread's feet meanwhile.
    instrumentRate.store(rateF, std::memory_order_release);
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        if (Instrument* instrument = PlayingInstrument(multi, slot))
            instrument->SetSampleRate(rateF);
    }
}

void SamplerEngine::ProcessHostTransport(const TimeInfo* info)
{
    AudioScope scope(renderGate);
    if (!scope.Entered())
        return;
    if (hasTimeDependentModulation.load(std::memory_order_acquire) != 0)
        ApplyHostTempo(info);
}

void SamplerEngine::ApplyHostTempo(const TimeInfo* info)
{
    if (ignoreHostTempo.load(std::memory_order_relaxed) || host == nullptr || info == nullptr ||
        (info->flags & TimeInfo::kTempoValid) == 0)
        return;
    // Compared as the float it is stored in: a tempo a float cannot hold exactly (133.333...)
    // would otherwise count as a change, and rebuild the modulation, in every block.
    const float hostTempo = float(info->tempo);
    if (hostTempo == tempo.load())
        return;
    tempo.store(hostTempo);
    ResyncTempoModulation();
}

void SamplerEngine::AdoptInstrumentTempo()
{
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        const Instrument* instrument = multi.GetInstrument(slot);
        if (instrument != nullptr && instrument->songTempo > 0.0f) {
            tempo.store(instrument->songTempo);
            ResyncTempoModulation();
            return;
        }
    }
}

void SamplerEngine::ResyncTempoModulation()
{
    if (AudioScope::IsInside(renderGate)) {
        ResyncTempoModulationNow();
        return;
    }
    tempoResyncPending.store(1, std::memory_order_release);
}

void SamplerEngine::ResyncTempoModulationNow()
{
    const float current = tempo.load();
    bool changed = false;
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        Instrument* instrument = PlayingInstrument(multi, slot);
        if (instrument == nullptr || !instrument->HasActiveModulation(0))
            continue;
        for (int32_t g = 0; g < instrument->groupCount; ++g) {
            Group& group = *instrument->groups[g];
            group.tempo = current;
            if (!group.HasActiveModulation())
                continue;
            changed = true;
            (void)group.RebuildPlaybackEngine();
            group.BuildAllModulators();
            if (group.grain.type == PlaybackMode::kSliceGrain) {
                instrument->RefreshZoneLoopsOfGroup(g);
                if (group.grain.sliceAutoPlay == 0)
                    instrument->RefreshSlicesOfGroup(g);
            }
        }
        if (instrument->HasActiveModulation(1))
            UpdateInstrumentSends(slot, false);
    }
    if (changed)
        RequestModulationRefresh(-1, -1);
}

void SamplerEngine::UpdateTimeInfoFlag()
{
    uint8_t any = 0;
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        const Instrument* instrument = multi.GetInstrument(slot);
        if (instrument != nullptr && instrument->HasActiveModulation(0)) {
            any = 1;
            break;
        }
    }
    hasTimeDependentModulation.store(any, std::memory_order_release);
}

void SamplerEngine::AdvanceTempoClock(int32_t, const TimeInfo*) {}
