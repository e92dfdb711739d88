#include "engine/core/SamplerEngine.h"

#include "engine/core/AudioScope.h"
#include "model/AutomationList.h"
#include "params/AutomationObjects.h"
#include "settings/Preferences.h"

// Volume on controller 7 and pan on controller 10 for a freshly loaded instrument. They are
// marked as the engine's own so that saving the patch leaves them out.
void SamplerEngine::ApplyStdControllers(int32_t slot)
{
    Instrument* instrument = multi.GetInstrument(slot);
    if (!useStdCCs || instrument == nullptr)
        return;
    struct Assignment
    {
        int32_t paramId;
        int32_t controller;
    };
    // The loader made the instrument playable before: the audio thread may walk the list.
    AutomationEditHold hold(instrument);
    for (const Assignment a : {Assignment{116, 7}, Assignment{117, 10}}) {
        AutObj* object = instrument->automation.Add(this, a.paramId, AutObj::kTypeMidiController,
                                                    slot, -1, -1);
        if (object == nullptr)
            continue; // the list is full
        object->SetDelayMs(10.0f);
        object->midiCC = a.controller;
        object->softTakeOver = 0;
        object->isStdCC = 1;
    }
}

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
