#include "patch/ModuleElementReaders.h"

namespace {
constexpr int kNotApplied = -1;
}

int ReadIntModValues(ModSlot&, const NameValueList*, const HeapString&, const HeapString&, uint16_t,
                     uint16_t)
{
    return kNotApplied;
}
