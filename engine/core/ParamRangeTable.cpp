#include "engine/core/ParamRangeTable.h"

#include "engine/core/ParamDescriptorTable.h"

void ParamRangeTable::Build()
{
    for (int32_t id = 0; id < kIds; ++id) {
        const ParamDescriptor* row = ParamDescriptorAt(id);
        present[id] = row != nullptr && row->name != nullptr;
        curves[id] = ParamCurve{};
        if (present[id])
            curves[id].SetCurve(row->curveType, row->min, row->max, row->curveParam, row->defaultValue);
    }
}

void ParamRangeTable::Destroy()
{
    for (bool& flag : present)
        flag = false;
}

ParamCurve* ParamRangeTable::CurveOf(int32_t id)
{
    // Id 0 never converts, even with a row.
    return id >= 1 && id < kIds && present[id] ? &curves[id] : nullptr;
}

float ParamRangeTable::FromNormalized(int32_t id, float normalized)
{
    ParamCurve* curve = CurveOf(id);
    if (curve == nullptr)
        return normalized;
    curve->target = normalized;
    curve->normalized = normalized;
    curve->moving = false;
    return curve->GetValue();
}

float ParamRangeTable::ToNormalized(int32_t id, float value, bool inDisplayUnits)
{
    ParamCurve* curve = CurveOf(id);
    if (curve == nullptr)
        return value;
    curve->SetValue(value, inDisplayUnits);
    return curve->normalized;
}

const char* ParamRangeTable::FormatValue(int32_t id, float value)
{
    ParamCurve* curve = CurveOf(id);
    if (curve == nullptr)
        return "-";
    curve->SetValue(value, false);
    // Types without a text leave the buffer as it was; start from an empty text so that no
    // earlier id's text is shown for this one.
    text[0] = 0;
    curve->FormatValue(text, sizeof text);
    return text;
}
