// The engine's default controller automation, defined with the automation objects it makes.
#include "engine/core/SamplerEngine.h"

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
