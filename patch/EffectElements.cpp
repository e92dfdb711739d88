#include "patch/ModuleElementReaders.h"

namespace {
constexpr int kNotApplied = -1;
}

int ReadFxCompressorValues(CompressorSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxInverterValues(InverterSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxLoFiValues(LoFiSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxShaperValues(ShaperSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxStereoValues(StereoSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxDistortionValues(DistortionSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxDelayValues(DelaySettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxChorusValues(ChorusSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxFlangerValues(FlangerSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxPhaserValues(PhaserSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
int ReadFxReverbValues(ReverbSettings&, const NameValueList*, uint16_t) { return kNotApplied; }
