#include "patch/ModuleElementReaders.h"

namespace {
constexpr int kNotApplied = -1;
}

int ReadFxFilterValues(FilterInsertSettings&, const NameValueList*, uint16_t, uint16_t) { return kNotApplied; }
int ReadPlayPosOffsetValues(PlayPosOffsetSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadLoopOffsetValues(LoopOffsetSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFilterValues(FilterSettings&, const NameValueList*, uint16_t, bool) { return kNotApplied; }
int ReadGrainValues(GrainSettings&, const NameValueList*, uint16_t, float) { return kNotApplied; }
int ReadStartCriteriaValues(StartCriteria&, const NameValueList*, uint16_t) { return kNotApplied; }
