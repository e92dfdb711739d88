#include "engine/core/SamplerEngine.h"

#include "engine/core/AudioScope.h"
#include "settings/Preferences.h"

namespace {
// An instrument the audio thread may be rendering right now.
bool RendersMeanwhile(const Instrument& instrument, const RenderGate& gate)
{
    return instrument.playable.load(std::memory_order_acquire) != 0 &&
           instrument.busy.load(std::memory_order_acquire) == 0 && !AudioScope::IsInside(gate);
}
} // namespace

int32_t SamplerEngine::UpdateInstrumentSends(int32_t slot, bool probe)
{
    Instrument* instrument = multi.GetInstrument(slot);
    if (instrument == nullptr)
        return 0;
    if (AudioScope::IsAudioSide(renderGate))
        probe = true;
    if (!RendersMeanwhile(*instrument, renderGate))
        return instrument->UpdateSendEffects(sampleRate, tempo, probe);
    const int32_t failed = instrument->CreateMissingSends(sampleRate, tempo, probe);
    requests.Post(EngineRequestKind::EffectRefresh, slot, -1, -1);
    return failed;
}

void SamplerEngine::UpdateInstrumentInserts(int32_t slot)
{
    Instrument* instrument = multi.GetInstrument(slot);
    if (instrument == nullptr)
        return;
    const bool audioSide = AudioScope::IsAudioSide(renderGate);
    if (!RendersMeanwhile(*instrument, renderGate)) {
        instrument->ApplyInsertSettings(sampleRate, !audioSide);
        return;
    }
    instrument->CreateMissingInserts(sampleRate);
    requests.Post(EngineRequestKind::EffectRefresh, slot, -1, -1);
}

void SamplerEngine::RefreshInstrumentEffectsNow(int32_t slot)
{
    Instrument* instrument = multi.GetPublishedInstrument(slot);
    if (instrument == nullptr)
        return;
    instrument->UpdateSendEffects(sampleRate, tempo, true);
    instrument->ApplyInsertSettings(sampleRate, false);
}
