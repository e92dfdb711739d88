#include "patch/ModuleElementPlaceholders.h"

namespace {
constexpr int kNotApplied = -1;
}

int ReadFxCompressorValues(CompressorSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxInverterValues(InverterSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxLoFiValues(LoFiSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxShaperValues(ShaperSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxStereoValues(StereoSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxDistortionValues(DistortionSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxFilterValues(FilterInsertSettings&, const NameValueList*, uint16_t, uint16_t) { return kNotApplied; }

int ReadFxDelayValues(DelaySettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxChorusValues(ChorusSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxFlangerValues(FlangerSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxPhaserValues(PhaserSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxReverbValues(ReverbSettings&, const NameValueList*, uint16_t) { return kNotApplied; }

int ReadPlayPosOffsetValues(PlayPosOffsetSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadLoopOffsetValues(LoopOffsetSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFilterValues(FilterSettings&, const NameValueList*, uint16_t, bool) { return kNotApplied; }
int ReadGrainValues(GrainSettings&, const NameValueList*, uint16_t, float) { return kNotApplied; }
int ReadStartCriteriaValues(StartCriteria&, const NameValueList*, uint16_t) { return kNotApplied; }

int ReadIntModValues(ModSlot&, const NameValueList*, const HeapString&, const HeapString&, uint16_t,
                     uint16_t)
{
    return kNotApplied;
}

int ReadExtModValues(RoutingEntry&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadModTableValues(RoutingEntry&, const NameValueList*) { return kNotApplied; }

int ReadAutObj(AutomationList&, const NameValueList*, uint16_t, SamplerEngine*, int32_t, int32_t)
{
    return kNotApplied;
}
