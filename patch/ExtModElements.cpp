#include "patch/ModuleElementReaders.h"

namespace {
constexpr int kNotApplied = -1;
}

int ReadExtModValues(RoutingEntry&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadModTableValues(RoutingEntry&, const NameValueList*) { return kNotApplied; }
