#include "model/AutomationList.h"

namespace {

int32_t NonNegative(int32_t v)
{
    return v < 0 ? 0 : v;
}

} // namespace

void AutomationList::Clear()
{
    for (AutObj*& object : objects) {
        delete object;
        object = nullptr;
    }
    count = 0;
    hasMidiController = 0;
    hasHostAutomation = 0;
    moving = 0;
}

AutObj* AutomationList::Find(int32_t paramId, int32_t type, int32_t modIdx) const
{
    const int32_t module = NonNegative(modIdx);
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        const AutObj* object = objects[i];
        if (object != nullptr && object->paramId == paramId && object->modIdx == module &&
            (type == 5 || object->type == type))
            return objects[i];
    }
    return nullptr;
}

void AutomationList::Remove(int32_t paramId, int32_t type, int32_t modIdx)
{
    AutObj* found = Find(paramId, type, modIdx);
    if (found == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        if (objects[i] != found)
            continue;
        delete found;
        objects[i] = nullptr;
        if (i == count - 1) {
            while (count > 0 && objects[count - 1] == nullptr)
                --count;
        }
        break;
    }
    UpdateFlags();
}

AutObj* AutomationList::Add(SamplerEngine* engine, int32_t paramId, int32_t type, int32_t slot,
                            int32_t groupIdx, int32_t modIdx)
{
    if (Find(paramId, type, modIdx) != nullptr)
        Remove(paramId, type, modIdx);
    int32_t index = 0;
    while (index < count && objects[index] != nullptr)
        ++index;
    if (index == count) {
        // The list's last place is never handed out: a full list answers null.
        if (count + 1 >= kCapacity)
            return nullptr;
        ++count;
    }
    AutObj* object = new AutObj;
    object->paramId = paramId;
    object->engine = engine;
    object->groupIdx = groupIdx;
    object->slot = slot;
    object->modIdx = NonNegative(modIdx);
    object->type = type;
    object->enabled = 1;
    object->applied = 0;
    objects[index] = object;
    UpdateFlags();
    return object;
}

void AutomationList::UpdateFlags()
{
    hasMidiController = 0;
    hasHostAutomation = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (objects[i] == nullptr)
            continue;
        if (objects[i]->type == AutObj::kTypeHostAutomation)
            hasHostAutomation = 1;
        if (objects[i]->type == AutObj::kTypeMidiController)
            hasMidiController = 1;
    }
}
