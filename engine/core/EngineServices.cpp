#include "engine/core/SamplerEngine.h"

#include "model/AutomationList.h"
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
    for (const Assignment a : {Assignment{116, 7}, Assignment{117, 10}}) {
        AutObj* object = instrument->automation.Add(this, a.paramId, AutObj::kTypeMidiController,
                                                    slot, -1, -1);
        if (object == nullptr)
            continue; // the list is full
        object->SetDelayMs(10.0f);
        object->midiController = a.controller;
        object->softTakeOver = 0;
        object->isStdCC = 1;
    }
}

// With no effect class yet nothing is created and no failure is reported (a failure bit would
// make the loader drop the send from the patch); the group send flags follow the processors, so
// they are left as loaded until processors exist.
int32_t SamplerEngine::UpdateInstrumentSends(int32_t, bool)
{
    return 0;
}

void SamplerEngine::UpdateInstrumentInserts(int32_t) {}
