// The automation passes the engine runs on the audio thread: a source value for the enabled
// objects of that source with soft takeover, and the per-block smoothing, over an instrument's
// list and its groups' lists. The objects' classes, feedback and grain enables are with the
// parameters (params/AutomationObjects.h, params/AutomationFlow.cpp).

#include <cmath>

#include "engine/core/ParamCurve.h"
#include "model/AutObj.h"
#include "model/AutomationList.h"
#include "model/Group.h"
#include "model/Instrument.h"

namespace {

constexpr float kMidiThreshold = 1.0f / 128.0f;
constexpr float kHostThreshold = 1.0f / 32768.0f;

// One one-pole step towards the target; false once within the type's threshold (the value is
// not snapped to the target).
void SmoothingStep(AutObj& object)
{
    ParamCurve& curve = object.Curve();
    if (object.type != AutObj::kTypeMidiController && object.type != AutObj::kTypeHostAutomation)
        return;
    curve.normalized += (curve.target - curve.normalized) * object.smoothing;
    const float threshold = object.type == AutObj::kTypeMidiController ? kMidiThreshold : kHostThreshold;
    curve.moving = std::fabs(curve.target - curve.normalized) > threshold;
}

// Soft takeover: whether the source's value may move the parameter now.
bool TakesValue(AutObj& object, float value)
{
    if (object.softTakeOver != 1)
        return true;
    const float fed = object.fedValue;
    switch (object.takeoverDir) {
    case 0:
        return true;
    case 1:
        if (value <= fed - 0.001f || (value <= 0.01f && fed <= 0.01f)) {
            object.takeoverDir = 0;
            return true;
        }
        return false;
    case 2:
        if (value >= fed + 0.001f || (value >= 0.99f && fed >= 0.99f)) {
            object.takeoverDir = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}

void ApplyCurrent(AutObj& object)
{
    object.value = object.Curve().GetValue();
    object.applied = 1;
    object.Apply();
}

bool TakeGuard(Instrument& instrument)
{
    if (instrument.busy.load(std::memory_order_acquire) != 0 ||
        instrument.playable.load(std::memory_order_acquire) == 0)
        return false;
    return instrument.automationGuard.exchange(1, std::memory_order_acquire) == 0;
}

void ReleaseGuard(Instrument& instrument)
{
    instrument.automationGuard.store(0, std::memory_order_release);
}

void SourceValueToAll(Instrument& instrument, int32_t source, int32_t type, float value)
{
    if (!TakeGuard(instrument))
        return;
    instrument.automation.OnSourceValue(source, type, value, false);
    for (int32_t g = 0; g < instrument.groupCount; ++g)
        if (Group* group = instrument.groups[g])
            group->automation.OnSourceValue(source, type, value, true);
    ReleaseGuard(instrument);
}

} // namespace

void AutomationList::OnSourceValue(int32_t midiCC, int32_t type, float value, bool groupLevel)
{
    if ((type == AutObj::kTypeMidiController && hasMidiController == 0) ||
        (type == AutObj::kTypeHostAutomation && hasHostAutomation == 0))
        return;
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        AutObj* object = objects[i];
        if (object == nullptr || object->midiCC != midiCC || object->type != type || object->enabled != 1 ||
            (object->groupIdx >= 0) != groupLevel)
            continue;
        if (!TakesValue(*object, value))
            continue;
        ParamCurve& curve = object->Curve();
        curve.target = value;
        curve.moving = true;
        SmoothingStep(*object);
        if (curve.moving)
            moving = 1;
        ApplyCurrent(*object);
    }
}

void AutomationList::Tick()
{
    if (moving == 0)
        return;
    moving = 0;
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        AutObj* object = objects[i];
        if (object == nullptr || object->enabled != 1 || !object->Curve().moving)
            continue;
        SmoothingStep(*object);
        if (object->Curve().moving)
            moving = 1;
        ApplyCurrent(*object);
    }
}

void Instrument::OnControllerAutomation(int32_t controller, float value)
{
    SourceValueToAll(*this, controller, AutObj::kTypeMidiController, value);
}

void Instrument::OnHostAutomation(int32_t index, float value)
{
    SourceValueToAll(*this, index, AutObj::kTypeHostAutomation, value);
}

void Instrument::TickAutomation()
{
    if (!TakeGuard(*this))
        return;
    automation.Tick();
    for (int32_t g = 0; g < groupCount; ++g)
        if (Group* group = groups[g])
            group->automation.Tick();
    ReleaseGuard(*this);
}

AutObj* Instrument::FindAutomationObject(int32_t index, int32_t type) const
{
    if (AutObj* found = automation.FindBySource(index, type))
        return found;
    for (int32_t g = 0; g < groupCount; ++g)
        if (const Group* group = groups[g])
            if (AutObj* found = group->automation.FindBySource(index, type))
                return found;
    return nullptr;
}
