#include "params/ParamReads.h"

#include "model/NoteValueSync.h"
#include "engine/core/ParamRangeTable.h"
#include "engine/core/ParamText.h"

float NormalizeParameter(ParamRangeTable& ranges, int32_t id, float value)
{
    return ranges.ToNormalized(id, value, false);
}

float NormalizeSyncedParameter(ParamRangeTable& ranges, int32_t id, float value,
                               const NoteValueSync& sync, SyncConversion conversion, float tempo)
{
    float converted = value;
    switch (conversion) {
    case SyncConversion::TimeClamped:
        converted = sync.ToTimeMsClamped(value, tempo, 0.0f, 25000.0f);
        break;
    case SyncConversion::RateClamped:
        converted = sync.ToRateHzClamped(value, tempo, 0.02f, 210.0f);
        break;
    case SyncConversion::RateHz:
        converted = sync.ToRateHz(value, tempo);
        break;
    case SyncConversion::TimeMs:
        converted = sync.ToTimeMs(value, tempo);
        break;
    case SyncConversion::TimeScaled:
        converted = sync.ToTimeMsScaled(value, tempo, 0.125f, 8.0f);
        break;
    }
    return NormalizeParameter(ranges, id, converted);
}

const char* RangeText(ParamRangeTable& ranges, int32_t id, float value)
{
    return ranges.FormatValue(id, value);
}

const char* NumberText(char* buffer, std::size_t size, float value)
{
    FormatDisplayNumber(buffer, size, value);
    return buffer;
}

ParamValue ReadFloatParameter(ParamRangeTable& ranges, ParamMode mode, int32_t id, float value)
{
    switch (mode) {
    case ParamMode::Raw:
        return ParamValue::Float(value);
    case ParamMode::Normalized:
        return ParamValue::Float(NormalizeParameter(ranges, id, value));
    case ParamMode::Text:
        return ParamValue::Text(RangeText(ranges, id, value));
    }
    return ParamValue::Zero();
}
