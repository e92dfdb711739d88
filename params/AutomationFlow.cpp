// The automation passes of the parameter layer: feedback, the grain enables and the edit hold
// (the source values and the smoothing the engine runs are in engine/core/InstrumentAutomation.cpp).

#include <thread>

#include "model/Instrument.h"
#include "params/AutomationObjects.h"

void AutomationList::SendFeedback(int32_t paramId, int32_t type, int32_t modIdx, float value)
{
    const int32_t module = modIdx < 0 ? 0 : modIdx;
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        AutObj* object = objects[i];
        if (object != nullptr && object->paramId == paramId && object->modIdx == module &&
            (type == kAnyType || object->type == type))
            object->SendFeedback(value);
    }
}

void AutomationList::SetGrainModeEnables(int32_t playbackMode)
{
    const int32_t m = playbackMode;
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        AutObj* object = objects[i];
        if (object == nullptr)
            continue;
        switch (object->paramId) {
        case 30: object->enabled = (m == 1 || m == 2) ? 1 : 0; break;
        case 31: object->enabled = m == 1 ? 1 : 0; break;
        case 32: object->enabled = (m == 1 || m == 2 || m == 4 || m == 5) ? 1 : 0; break;
        case 33: object->enabled = m == 2 ? 1 : 0; break;
        case 34:
        case 35: object->enabled = m == 4 ? 1 : 0; break;
        default: break;
        }
    }
}

AutomationEditHold::AutomationEditHold(Instrument* instrument)
{
    if (instrument == nullptr || instrument->playable.load(std::memory_order_acquire) == 0)
        return;
    while (instrument->automationGuard.exchange(1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
    held_ = instrument;
}

AutomationEditHold::~AutomationEditHold()
{
    if (held_ != nullptr)
        held_->automationGuard.store(0, std::memory_order_release);
}
