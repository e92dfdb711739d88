#pragma once

#include <cstdint>

// One row of the static description of parameter ids 0..163: display name, curve (type,
// minimum, maximum, curve parameter; see ParamCurve), default real value and unit text. An id
// without a description has a null name.
struct ParamDescriptor
{
    const char* name = nullptr;
    int32_t curveType = 0;
    float min = 0.0f;
    float max = 0.0f;
    float curveParam = 0.0f;
    float defaultValue = 0.0f;
    const char* unit = "";
};

// 164: the rows are indexed by parameter id 0..163.
int32_t ParamDescriptorCount();
// The row of id, or null outside 0..163. Rows without a description have a null name.
const ParamDescriptor* ParamDescriptorAt(int32_t id);
