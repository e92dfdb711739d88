// SamplerEngine::GetParameter: the frame of the parameter reads and the raw reads of the group
// and instrument settings. Raw reads only load values, so the player may make them on the audio
// thread.

#include <atomic>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "params/ParamCatalogue.h"
#include "params/ParamReads.h"

namespace {

constexpr int32_t kMaxGroupIndex = 4095;

ParamValue SignedInt(int8_t value)
{
    return ParamValue::Int(int32_t(value));
}

ParamValue UnsignedInt(uint8_t value)
{
    return ParamValue::Int(int32_t(value));
}

// The insert effects (ids 213..229) read alike at both levels: a bypass, type or mode only
// while the effect is in the chain, the chain place always.
template <class Owner>
ParamValue ReadInsert(const Owner& owner, int32_t id)
{
    auto present = [](const InsertSettingsHead& head) { return head.executionOrder > 0; };
    switch (id) {
    case 213:
        return present(owner.shaper) ? ParamValue::Flag(owner.shaper.bypass) : ParamValue::Zero();
    case 214:
        return ParamValue::Int(owner.shaper.executionOrder);
    case 215:
        return present(owner.stereo) ? ParamValue::Flag(owner.stereo.bypass) : ParamValue::Zero();
    case 216:
        return ParamValue::Int(owner.stereo.executionOrder);
    case 217:
        return present(owner.distortion) ? ParamValue::Int(owner.distortion.type) : ParamValue::Zero();
    case 218:
        return present(owner.distortion) ? ParamValue::Flag(owner.distortion.bypass) : ParamValue::Zero();
    case 219:
        return ParamValue::Int(owner.distortion.executionOrder);
    case 220:
        return present(owner.lofi) ? ParamValue::Flag(owner.lofi.bypass) : ParamValue::Zero();
    case 221:
        return ParamValue::Int(owner.lofi.executionOrder);
    case 222:
        return present(owner.compressor) ? ParamValue::Flag(owner.compressor.bypass) : ParamValue::Zero();
    case 223:
        return present(owner.compressor) ? ParamValue::Flag(owner.compressor.stereoLink) : ParamValue::Zero();
    case 224:
        return present(owner.compressor) ? ParamValue::Int(owner.compressor.model) : ParamValue::Zero();
    case 225:
        return ParamValue::Int(owner.compressor.executionOrder);
    case 226:
        return present(owner.inverter) ? ParamValue::Flag(owner.inverter.bypass) : ParamValue::Zero();
    case 227:
        return present(owner.inverter) ? ParamValue::Flag(owner.inverter.phase) : ParamValue::Zero();
    case 228:
        return present(owner.inverter) ? ParamValue::Flag(owner.inverter.panorama) : ParamValue::Zero();
    case 229:
        return ParamValue::Int(owner.inverter.executionOrder);
    default:
        return ParamValue::Zero();
    }
}

ParamValue ReadStartCriterion(const Group& group, int32_t id, int32_t sub)
{
    // A group has four criteria; any other sub-index reads nothing.
    if (sub < 0 || sub >= StartCriteria::kPerGroup)
        return ParamValue::Zero();
    const StartCriteria& c = group.startCriteria[sub];
    switch (id) {
    case 200: return ParamValue::Int(c.mode);
    case 201: return ParamValue::Int(c.key_min);
    case 202: return ParamValue::Int(c.key_max);
    case 203: return ParamValue::Int(c.controller);
    case 204: return ParamValue::Int(c.cc_min);
    case 205: return ParamValue::Int(c.cc_max);
    case 206:
        return c.mode == StartCriteria::kCycleRoundRobin ? ParamValue::Int(c.cycleClass) : ParamValue::Zero();
    case 207: return ParamValue::Int(c.sliceZoneIdx);
    case 208: return ParamValue::Int(c.sliceZoneSliceIdx);
    case 209: return ParamValue::Flag(c.sequencerOnly);
    case 210: return ParamValue::Int(c.nextCriteria);
    default: return ParamValue::Zero();
    }
}

ParamValue ReadGroupSetting(const Group& group, int32_t id, int32_t sub)
{
    switch (id) {
    case 166: return ParamValue::Flag(group.reverse);
    case 167: return SignedInt(group.output);
    case 171: return ParamValue::Int(group.voiceGroup);
    case 172: return SignedInt(group.midiChannel);
    case 173: return ParamValue::Flag(group.keyTracking);
    case 174: return ParamValue::Flag(group.releaseTrigger);
    case 175: return ParamValue::Int(group.rlsTrigCounter);
    case 176: return ParamValue::Flag(group.releaseTriggerNoteMonophonic);
    case 177: return ParamValue::Flag(group.m_bMuted);
    case 185: return ParamValue::Int(group.filter.type);
    case 186: return ParamValue::Flag(group.filter.bypass);
    case 187: return ParamValue::Int(group.filter.executionOrder);
    // The grain fields are read whatever the playback mode is.
    case 190: return ParamValue::Int(group.grain.type);
    case 191: return ParamValue::Flag(group.grain.hiQuality);
    case 192: return ParamValue::Flag(group.grain.dcFilter);
    case 193: return ParamValue::Flag(group.grain.retrigger);
    case 194: return ParamValue::Int(group.grain.noteValue_speed.GetNoteValueIndex());
    case 195: return ParamValue::Flag(group.grain.sliceAutoPlay);
    case 196: return ParamValue::Int(group.grain.analysisGrainSize);
    case 197: return ParamValue::Flag(group.grain.transientCopy);
    default: break;
    }
    if (id >= 200 && id <= 210)
        return ReadStartCriterion(group, id, sub);
    if (id >= 213 && id <= 229)
        return ReadInsert(group, id);
    return ParamValue::Zero();
}

ParamValue ReadInstrumentSetting(Instrument& instrument, int32_t id)
{
    const bool filterPresent = instrument.fxFilter.executionOrder > 0;
    switch (id) {
    case 167: return SignedInt(instrument.output);
    case 168: return SignedInt(instrument.transpose);
    case 169: return UnsignedInt(instrument.lowKey);
    case 170: return UnsignedInt(instrument.highKey);
    case 172: return SignedInt(instrument.midiChannel);
    case 185: return filterPresent ? ParamValue::Int(instrument.fxFilter.filter.type) : ParamValue::Zero();
    case 186: return filterPresent ? ParamValue::Flag(instrument.fxFilter.bypass) : ParamValue::Zero();
    // Send effects read only while present. SetParameter may write the reverb bypass on
    // another thread meanwhile.
    case 232: return instrument.chorus.present ? ParamValue::Flag(instrument.chorus.bypass) : ParamValue::Zero();
    case 233: return instrument.flanger.present ? ParamValue::Flag(instrument.flanger.bypass) : ParamValue::Zero();
    case 234: return instrument.phaser.present ? ParamValue::Flag(instrument.phaser.bypass) : ParamValue::Zero();
    case 235: return instrument.delay.present ? ParamValue::Flag(instrument.delay.bypass) : ParamValue::Zero();
    case 236:
        return instrument.reverb.present
                   ? ParamValue::Flag(std::atomic_ref<uint8_t>(instrument.reverb.bypass).load(std::memory_order_relaxed))
                   : ParamValue::Zero();
    case 237:
        return instrument.chorus.present ? ParamValue::Int(instrument.chorus.noteValue_speed.GetNoteValueIndex())
                                         : ParamValue::Zero();
    case 238:
        return instrument.flanger.present ? ParamValue::Int(instrument.flanger.noteValue_speed.GetNoteValueIndex())
                                          : ParamValue::Zero();
    case 239:
        return instrument.phaser.present ? ParamValue::Int(instrument.phaser.noteValue_speed.GetNoteValueIndex())
                                         : ParamValue::Zero();
    case 240:
        return instrument.delay.present ? ParamValue::Int(instrument.delay.noteValue_time.GetNoteValueIndex())
                                        : ParamValue::Zero();
    default: break;
    }
    if (id >= 213 && id <= 229)
        return ReadInsert(instrument, id);
    return ParamValue::Zero();
}

} // namespace

bool MakeParamReadContext(const SamplerEngine& engine, int32_t slot, int32_t module, int32_t group,
                          int32_t sub, ParamReadContext& context)
{
    context = ParamReadContext{};
    context.instrument = engine.GetInstrument(slot); // null outside 0..31
    if (context.instrument == nullptr)
        return false;
    if (group >= 0 && group <= kMaxGroupIndex)
        context.group = engine.GetGroup(slot, group);
    if (context.group != nullptr && module >= 0) {
        if (module < GroupSettings::kModulators)
            context.modSlot = &context.group->modulators[module];
        if (module < GroupSettings::kRoutings)
            context.routing = &context.group->routings[module];
    }
    context.filterObject = context.group != nullptr ? context.group->filterSlot.GetObject()
                                                    : static_cast<void*>(context.instrument->GetFilterObject());
    context.sub = sub;
    return true;
}

ParamValue ReadSettingParameter(const ParamReadContext& context, int32_t id)
{
    if (context.group != nullptr)
        return ReadGroupSetting(*context.group, id, context.sub);
    if (context.instrument != nullptr)
        return ReadInstrumentSetting(*context.instrument, id);
    return ParamValue::Zero();
}

ParamValue SamplerEngine::GetParameter(int32_t slot, int32_t id, ParamMode mode, int32_t module,
                                       int32_t group, int32_t subIndex)
{
    ParamReadContext context;
    if (!MakeParamReadContext(*this, slot, module, group, subIndex, context))
        return ParamValue::Zero();
    // Ids 166..240 answer their raw form in every mode.
    if (id >= 166 && id <= 240)
        return ReadSettingParameter(context, id);
    if (id >= 243 && id <= 277)
        return ReadModulatorParameter(context, id);
    if (id >= 2 && id <= 158)
        return ReadAutomatableParameter(*this, context, mode, slot, group, id);
    return ParamValue::Zero();
}
