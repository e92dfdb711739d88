#include "importers/samplecell/SampleCellConversions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/Group.h"
#include "model/ModSlot.h"
#include "model/RoutingEntry.h"
#include "engine/core/ParamCurve.h"
#include "platform/text/ContentPath.h"

namespace {

// The row of the LFO frequency parameter ("Freq.", 0.02..210 Hz, exponential).
constexpr int32_t kLfoFrequencyDescriptor = 153;
constexpr float kLfoRateScale = 0.4957f;
constexpr float kLfoRateOffset = 0.2114f;
constexpr float kSecondLfoRateScale = 0.555f;
constexpr float kOneSixth = 1.0f / 6.0f;

double Unit(int32_t value) { return double(value) * double(kSampleCellUnit); }

int16_t ClampScale(int16_t value) { return int16_t(std::clamp<int16_t>(value, 0, 99)); }

double TimeCurve(int16_t value, double range)
{
    return 1000.0 * std::exp(Unit(value) * std::log(range) + std::log(0.02));
}

struct Destination
{
    int16_t target = -1;    // -1: not written
    int16_t modIndex = -1;  // -1: not written
    float factor = 1.0f;
    bool filter = false;
};

Destination DestinationOf(uint16_t code)
{
    switch (code) {
    case 0: return {ModTarget::kPitch, -1, 1.0f, false};
    case 1: return {2, -1, 1.0f, false};
    case 2: return {ModTarget::kVolume, -1, 1.0f, false};
    case 3: return {ModTarget::kFilterQ, -1, 1.0f, true};
    case 6: return {39, -1, 1.0f, false};
    case 7: case 12: case 17: return {42, int16_t((code - 7) / 5), 1.0f, false};
    case 8: case 13: case 18: return {44, int16_t((code - 8) / 5), 1.0f, false};
    case 10: case 15: case 20: return {46, int16_t((code - 10) / 5), 1.0f, false};
    case 11: case 16: case 21: return {ModTarget::kIntensityUpper, int16_t((code - 11) / 5), 1.0f, false};
    case 22: return {13, 3, kLfoRateScale, false};
    case 23: return {ModTarget::kIntensityUpper, 3, 1.0f, false};
    case 24: return {13, 4, kSecondLfoRateScale, false};
    case 25: return {ModTarget::kIntensityUpper, 4, 1.0f, false};
    case 26: return {ModTarget::kFilterCutoff, -1, 1.0f, true};
    default: return {}; // 4 and above 26: no target written
    }
}

} // namespace

double SampleCellDecayTime(int16_t value) { return TimeCurve(value, 2000.0); }

double SampleCellAttackTime(int16_t value) { return TimeCurve(value, 1100.0); }

double SampleCellAmpAttackTime(int16_t value)
{
    return 1000.0 * (std::exp(Unit(value) * std::log(6250.0) + std::log(0.02)) - std::exp(std::log(0.02)));
}

double SampleCellSustainLevel(int16_t value)
{
    const double rest = double(99 - ClampScale(value)) * (1.0 / 99.0);
    return std::pow(2.0, -(98.0 / 3.0) * std::pow(rest, 2.3));
}

double SampleCellLfoRatePosition(int16_t rate)
{
    return double(kLfoRateScale) * std::pow(Unit(ClampScale(rate)), 0.425) + double(kLfoRateOffset);
}

double SampleCellLfoRate(int16_t rate)
{
    ParamCurve curve;
    curve.InitFromDescriptor(kLfoFrequencyDescriptor);
    curve.normalized = float(SampleCellLfoRatePosition(rate));
    return curve.GetValue();
}

double SampleCellVolumeDepth(float depth, bool cubeRoot)
{
    const double a = std::fabs(double(depth));
    const double sign = depth >= 0.0f ? 1.0 : -1.0;
    double p = std::pow(2.0, a * -96.0 * double(kOneSixth));
    if (cubeRoot)
        p = std::cbrt(p);
    return (1.0 - p) * sign;
}

void ConvertSampleCellEnvelope(const SampleCellEnvelope& record, ModSlot& slot, bool amplitude, float& amount)
{
    slot.kind = ModKind::kEnvelope;
    slot.Envelope.type = 0;
    slot.Envelope.atkCurving = 0.0f;
    const int16_t attack = S16(record, 0);
    const double attackMs = amplitude ? SampleCellAmpAttackTime(attack) : SampleCellAttackTime(attack);
    slot.Envelope.attack = float(std::min(attackMs, 15000.0));
    slot.Envelope.hold = 0.0f;
    slot.Envelope.decay = float(std::min(SampleCellDecayTime(S16(record, 2)), 25000.0));
    slot.Envelope.release = float(std::min(SampleCellDecayTime(S16(record, 8)), 25000.0));
    slot.Envelope.sustain = float(SampleCellSustainLevel(S16(record, 4)));
    // At most the whole scale either way: a larger amount would push the level past full scale.
    amount = float(Unit(std::clamp<int16_t>(S16(record, 14), -99, 99)));
}

void ConvertSampleCellLfo(const SampleCellLfo& record, ModSlot& slot, float& depth)
{
    slot.kind = ModKind::kLfo;
    slot.frequency = float(SampleCellLfoRate(S16(record, 0)));
    double sign = 1.0;
    switch (record.U16(6)) {
    case 0: slot.LFO.type = 0; break;
    case 1: slot.LFO.type = 2; break;
    case 2: slot.LFO.type = 3; sign = -1.0; break;
    case 3: slot.LFO.type = 3; break;
    case 4: slot.LFO.type = 1; break;
    case 5: case 6: slot.LFO.type = 4; break;
    default: break;
    }
    depth = float(Unit(std::clamp<int16_t>(S16(record, 2), -99, 99)) * sign);
}

bool IsInternalModDestination(const SampleCellModulation& record)
{
    switch (record.U16(4)) {
    case 0: case 1: case 2: case 3: case 22: case 23: case 26:
        return true;
    default:
        return false;
    }
}

void ConvertSampleCellModulation(Group& group, int32_t& routingIndex, const SampleCellModulation& record,
                                 bool& filterModulated)
{
    const uint16_t source = record.U16(2);
    const uint16_t destination = record.U16(4);
    const int16_t amount = S16(record, 6);
    if (destination == 5 || destination == 9 || destination == 14 || destination == 19 || amount == 0)
        return;
    ModAssignmentList* list = nullptr;
    if (source <= 6) {
        if (routingIndex < 0 || routingIndex >= GroupSettings::kRoutings)
            return; // no routing entry left
        RoutingEntry& entry = group.routings[routingIndex++];
        entry.active = 1;
        entry.targetCount = 0;
        static constexpr uint8_t kSources[7] = {RoutingSource::kKeyPos,   RoutingSource::kVelocity,
                                                RoutingSource::kReleaseVelocity, RoutingSource::kMonoAfterTouch,
                                                RoutingSource::kMidiCC,   RoutingSource::kPitchBend,
                                                RoutingSource::kMidiCC};
        entry.source = kSources[source];
        if (source == 4)
            entry.ccNumber = 1;
        else if (source == 6)
            entry.ccNumber = 64;
        list = &entry;
    } else {
        if (!IsInternalModDestination(record) || source > 11)
            return;
        list = &group.modulators[source - 7];
    }
    const int32_t n = list->targetCount;
    if (n < 0 || n >= ModAssignmentList::kMaxTargets)
        return; // no target left in the list
    const Destination d = DestinationOf(destination);
    ModAssignment& target = list->targets[n];
    if (d.target >= 0)
        target.target = d.target;
    if (d.modIndex >= 0)
        target.targetModIdx = d.modIndex;
    if (d.filter)
        filterModulated = true;
    // The amount is on the -99..99 scale; beyond it the intensity would leave its range -1..1.
    target.intensity = float(std::clamp(Unit(amount) * double(d.factor), -1.0, 1.0));
    if (destination == 2)
        target.intensity = float(SampleCellVolumeDepth(target.intensity, source == 0));
    list->targetCount = n + 1;
}

void ResetModulatorSlot(ModSlot& slot) { slot.Clear(); }

void FoldModulatorAmounts(Group& group, const float (&amounts)[5])
{
    std::vector<ModAssignment*> found;
    for (int k = 0; k < 5; ++k) {
        ModSlot& slot = group.modulators[k];
        const double a = amounts[k];
        for (int j = 0; j < slot.UsedCount(); ++j) {
            found.clear();
            double m = 0.0;
            auto consider = [&](ModAssignment& t) {
                if (t.target == ModTarget::kIntensityUpper && t.targetModIdx == k) {
                    m = std::max(m, a + double(t.intensity));
                    found.push_back(&t);
                }
            };
            for (int s = 0; s < 5; ++s)
                for (int t = 0; t < group.modulators[s].UsedCount(); ++t)
                    consider(group.modulators[s].targets[t]);
            for (RoutingEntry& entry : group.routings)
                consider(entry.targets[0]);
            if (m > 0.0) {
                const double g = std::min(m, 1.0);
                slot.targets[j].intensity = float(double(slot.targets[j].intensity) * g);
                for (ModAssignment* t : found)
                    t->intensity = float(double(t->intensity) * (g - a));
            } else {
                slot.targets[j].intensity = float(double(slot.targets[j].intensity) * a);
            }
        }
    }
}

ContentPath SampleCellMakePath(const ImportRecord68& entry, const ContentPath& base)
{
    ContentPath result = base;
    result.FileToFolder();
    const std::size_t length = std::min<std::size_t>(entry.bytes[32], 31);
    char name[40] = {};
    std::copy(entry.bytes + 33, entry.bytes + 33 + length, name);
    result.Append(ContentPath::ContentPathFromName(HeapString(name), false));
    return result;
}
