#include "patch/TypedElementDispatch.h"

#include "model/Group.h"
#include "model/Instrument.h"
#include "patch/ModuleElementReaders.h"
#include "patch/SendLevelsElement.h"

int SetTypedParameterValue(Instrument& instrument, const NameValueList* list, int code, int,
                           uint16_t version, uint16_t version2, bool)
{
    switch (code) {
    case 9: return ReadFxCompressorValues(instrument.compressor, list, version);
    case 10: return ReadFxInverterValues(instrument.inverter, list, version);
    case 11: return ReadFxLoFiValues(instrument.lofi, list, version);
    case 12: return ReadFxShaperValues(instrument.shaper, list, version);
    case 13: return ReadFxStereoValues(instrument.stereo, list, version);
    case 14: return ReadFxDistortionValues(instrument.distortion, list, version);
    case 15: return ReadFxFilterValues(instrument.fxFilter, list, version, version2);
    case 16: return ReadFxDelayValues(instrument.delay, list, version);
    case 17: return ReadFxChorusValues(instrument.chorus, list, version);
    case 18: return ReadFxFlangerValues(instrument.flanger, list, version);
    case 19: return ReadFxPhaserValues(instrument.phaser, list, version);
    case 20: return ReadFxReverbValues(instrument.reverb, list, version);
    default: return 0;
    }
}

int SetGroupTypedValue(Group& group, const NameValueList* list, int code, int, uint16_t version,
                       uint16_t index, bool)
{
    switch (code) {
    case 1: return ReadSendLevelsValues(group.sendLevels, list, version);
    case 4: return ReadPlayPosOffsetValues(group.playPosOffset, list, version);
    case 5: return ReadLoopOffsetValues(group.loopOffset, list, version);
    case 6: return ReadFilterValues(group.filter, list, version, true);
    case 7: return ReadGrainValues(group.grain, list, version, group.sampleRate);
    case 8: {
        const int criteria = index < StartCriteria::kPerGroup ? index : 0;
        return ReadStartCriteriaValues(group.startCriteria[criteria], list, version);
    }
    case 9: return ReadFxCompressorValues(group.compressor, list, version);
    case 10: return ReadFxInverterValues(group.inverter, list, version);
    case 11: return ReadFxLoFiValues(group.lofi, list, version);
    case 12: return ReadFxShaperValues(group.shaper, list, version);
    case 13: return ReadFxStereoValues(group.stereo, list, version);
    case 14: return ReadFxDistortionValues(group.distortion, list, version);
    default: return 0;
    }
}
