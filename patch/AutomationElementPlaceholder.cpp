// Automation objects are created by the automation classes, which are not part of this build:
// the element is parsed, freed and counted as not applied.

#include "patch/ModuleElementReaders.h"

namespace {
constexpr int kNotApplied = -1;
}

int ReadAutObj(AutomationList&, const NameValueList*, uint16_t, SamplerEngine*, int32_t, int32_t)
{
    return kNotApplied;
}
