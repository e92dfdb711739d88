#include "importers/framework/GroupMatching.h"

#include <algorithm>
#include <cmath>

#include "model/Group.h"
#include "model/Instrument.h"

namespace {

bool Near(float a, float b)
{
    return std::fabs(double(a) - double(b)) < 1e-6;
}

bool NearForFilter(float a, float b)
{
    return std::fabs(double(a) - double(b)) < 0.05;
}

// Equal when both are below 0.01 in size, else when a / b lies in [0.95, 1.05] (the float
// bounds, compared in extended precision). A NaN, or a zero b against a larger a, fails.
bool RatioEqual(float a, float b)
{
    if (std::fabs(a) < 0.01f && std::fabs(b) < 0.01f)
        return true;
    const long double r = static_cast<long double>(a) * (1.0L / static_cast<long double>(b));
    return r >= static_cast<long double>(0.95f) && r <= static_cast<long double>(1.05f);
}

// The stored counts are compared as they are; the assignments looked at are kept to the array.
int UsedTargets(int32_t count)
{
    return std::clamp<int32_t>(count, 0, ModAssignmentList::kMaxTargets);
}

bool StartCriteriaEqual(const StartCriteria& a, const StartCriteria& b)
{
    if (a.mode != b.mode)
        return false;
    switch (a.mode) {
    case StartCriteria::kOnKey: return a.key_min == b.key_min && a.key_max == b.key_max;
    case StartCriteria::kOnController: return a.cc_min == b.cc_min && a.cc_max == b.cc_max;
    case StartCriteria::kCycleRoundRobin: return a.cycleClass == b.cycleClass;
    default: return true;
    }
}

bool EnvelopesEqual(const EnvelopeSettings& a, const EnvelopeSettings& b)
{
    switch (a.type) {
    case 0:
        return RatioEqual(a.attack, b.attack) && RatioEqual(a.hold, b.hold) && RatioEqual(a.decay, b.decay) &&
               RatioEqual(a.release, b.release) && Near(a.sustain, b.sustain);
    case 1: {
        if (a.releaseEnd != b.releaseEnd || a.loopStart != b.loopStart || a.loopEnd != b.loopEnd)
            return false;
        const int32_t last = std::min<int32_t>(a.releaseEnd, EnvelopeSettings::kPoints - 1);
        for (int32_t i = 0; i <= last; ++i) {
            if (!RatioEqual(a.time[i], b.time[i]) || !Near(a.level[i], b.level[i]))
                return false;
        }
        return true;
    }
    case 2:
        return RatioEqual(a.decay1, b.decay1) && RatioEqual(a.decay2, b.decay2) && Near(a.breakLevel, b.breakLevel);
    default: return true;
    }
}

bool ModulatorsEqual(const ModSlot& a, const ModSlot& b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == ModKind::kNone)
        return true;
    if (a.targetCount != b.targetCount)
        return false;
    for (int t = 0; t < UsedTargets(a.targetCount); ++t) {
        const ModAssignment& x = a.targets[t];
        const ModAssignment& y = b.targets[t];
        if (x.target != y.target || x.targetModIdx != y.targetModIdx || !Near(x.intensity, y.intensity))
            return false;
    }
    if (a.kind != ModKind::kEnvelope)
        return true;
    if (a.Envelope.type != b.Envelope.type || a.retrigger != b.retrigger)
        return false;
    return EnvelopesEqual(a.Envelope, b.Envelope);
}

bool RoutingsEqual(const RoutingEntry& a, const RoutingEntry& b)
{
    if (a.active != b.active)
        return false;
    if (!a.active)
        return true;
    if (a.targetCount != b.targetCount)
        return false;
    for (int t = 0; t < UsedTargets(a.targetCount); ++t) {
        const ModAssignment& x = a.targets[t];
        const ModAssignment& y = b.targets[t];
        if (x.target != y.target || x.targetModIdx != y.targetModIdx || a.source != b.source)
            return false;
        if (a.source == RoutingSource::kMidiCC && a.ccNumber != b.ccNumber)
            return false;
        if (!RatioEqual(a.delay, b.delay) || !Near(x.intensity, y.intensity))
            return false;
    }
    if (a.hasTable != b.hasTable)
        return false;
    if (!a.hasTable)
        return true;
    if (!std::equal(std::begin(a.tableMask), std::end(a.tableMask), std::begin(b.tableMask)))
        return false;
    for (int i = 0; i < RoutingEntry::kTableSize; ++i) {
        if (!Near(a.table[i], b.table[i]))
            return false;
    }
    return true;
}

bool FiltersEqual(const FilterSettings& a, const FilterSettings& b)
{
    if (a.type != b.type)
        return false;
    if (a.type == FilterType::kNone || (a.type >= FilterType::kEq1Band && a.type <= FilterType::kEq3Band))
        return true;
    return NearForFilter(a.cutoff, b.cutoff) && NearForFilter(a.resonance, b.resonance);
}

} // namespace

bool GroupsEqual(const GroupSettings& a, const GroupSettings& b)
{
    if (a.dimensionMark != b.dimensionMark)
        return false;
    if (!Near(a.tune, b.tune) || !Near(a.pan, b.pan))
        return false;
    if (a.keyTracking != b.keyTracking || a.reverse != b.reverse || a.midiChannel != b.midiChannel ||
        a.output != b.output || a.voiceGroup != b.voiceGroup)
        return false;
    if (a.releaseTrigger != b.releaseTrigger || (a.releaseTrigger && a.rlsTrigCounter != b.rlsTrigCounter))
        return false;
    for (int k = 0; k < StartCriteria::kPerGroup; ++k) {
        if (!StartCriteriaEqual(a.startCriteria[k], b.startCriteria[k]))
            return false;
    }
    if (!Near(a.playPosOffset.offset, b.playPosOffset.offset) ||
        a.playPosOffset.snapToZero != b.playPosOffset.snapToZero)
        return false;
    for (int s = 0; s < GroupSettings::kModulators; ++s) {
        if (!ModulatorsEqual(a.modulators[s], b.modulators[s]))
            return false;
    }
    for (int e = 0; e < GroupSettings::kRoutings; ++e) {
        if (!RoutingsEqual(a.routings[e], b.routings[e]))
            return false;
    }
    if (!FiltersEqual(a.filter, b.filter))
        return false;
    return !(a.lofi.Differs(b.lofi) || a.shaper.Differs(b.shaper) || a.stereo.Differs(b.stereo) ||
             a.compressor.Differs(b.compressor) || a.distortion.Differs(b.distortion) ||
             a.inverter.Differs(b.inverter));
}

int32_t FindMatchingGroup(const Instrument& instrument, const Group* candidate)
{
    const int32_t count = instrument.groupCount;
    for (int32_t i = 0; i < count; ++i) {
        const Group* group = instrument.groups[i];
        if (group == candidate)
            continue;
        if (GroupsEqual(*candidate, *group))
            return i;
    }
    return -1;
}
