#include "params/ParamDisplay.h"

#include <cstdio>

#include "engine/core/SamplerEngine.h"
#include "model/AutObj.h"
#include "engine/core/ParamDescriptorTable.h"

void GetParameterDisplay(SamplerEngine& engine, int32_t index, char* text, std::size_t capacity)
{
    if (text == nullptr || capacity == 0)
        return;
    const AutObj* object = engine.FindAutomationTarget(index, 0);
    const char* value = nullptr;
    if (object != nullptr)
        value = engine.GetParameter(object->slot, object->paramId, ParamMode::Text, object->modIdx,
                                    object->groupIdx, -1)
                    .text;
    if (value == nullptr) {
        std::snprintf(text, capacity, "%s", "n/a");
        return;
    }
    const ParamDescriptor* descriptor = ParamDescriptorAt(object->paramId);
    const char* unit = descriptor != nullptr && descriptor->unit != nullptr ? descriptor->unit : "";
    std::snprintf(text, capacity, "%s %s", value, unit);
}
