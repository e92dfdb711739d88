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

AutObj* AutomationList::FindBySource(int32_t midiCC, int32_t type) const
{
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        AutObj* object = objects[i];
        if (object != nullptr && object->midiCC == midiCC && object->type == type)
            return object;
    }
    return nullptr;
}

int32_t AutomationList::FreeIndex() const
{
    int32_t index = 0;
    while (index < count && objects[index] != nullptr)
        ++index;
    // The list's last place is never handed out: a full list answers -1.
    if (index == count && count + 1 >= kCapacity)
        return -1;
    return index;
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
