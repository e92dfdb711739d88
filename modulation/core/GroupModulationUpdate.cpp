// Note-time modulation of a group's objects from its routing records. Runs on the audio thread
// between voice renders: no lock, no allocation, no library exponential.
#include <cmath>

#include "model/Group.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/Lfo.h"
#include "modulation/core/ModulationScratch.h"
#include "modulation/core/RateCurve.h"
#include "modulation/core/RateModulator.h"

namespace {

bool IsNoteConstant(uint8_t source)
{
    return source >= RoutingSource::kKeyPos && source <= RoutingSource::kRlsTrigCounter;
}

// x·f³, f = 1 − (1 − v)·a for a ≥ 0, 1 + a·v for a < 0: the time and level rule.
float CubicRule(float x, float v, float a)
{
    const float f = a >= 0.0f ? 1.0f - (1.0f - v) * a : 1.0f + a * v;
    return x * f * f * f;
}

// x moves toward 1 by v·a (a ≥ 0) or toward 0 by (1 − v)·|a| (a < 0).
float PullRule(float x, float v, float a)
{
    return a >= 0.0f ? x + v * a * (1.0f - x) : x + (1.0f - v) * a * x;
}

float ClampUnit(float x)
{
    if (x >= 1.0f)
        return 1.0f;
    if (x <= -1.0f)
        return -1.0f;
    return x;
}

float ProductRule(float x, float v, float a)
{
    return a >= 0.0f ? ClampUnit(x * v * a) : ClampUnit(x * (1.0f - v) * -a);
}

float UpperRule(float x, float v, float a)
{
    const float f = a >= 0.0f ? 1.0f - (1.0f - v) * a : 1.0f + a * v;
    return ClampUnit(x * f);
}

// Modulated times and normalized values: NaN counts as 0, so that no conversion to a count sees it.
float NotBelowZero(float x)
{
    return x > 0.0f ? x : 0.0f;
}

float ClampZeroOne(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

} // namespace

void Group::UpdateModulation(bool releaseVelocityOnly, ModulationScratch& scratch)
{
    for (uint8_t& taken : scratch.taken)
        taken = 0;
    for (const RoutingTable& record : routingTable) {
        if (record.source == RoutingSource::kNone ||
            (record.source == RoutingSource::kReleaseVelocity) != releaseVelocityOnly)
            continue;
        const int code = record.destination;
        const bool intensityCode = code == ModTarget::kIntensity || code == ModTarget::kIntensityUpper;
        const bool rateOrWidth = code == 13 || code == 14;
        const bool ahdsrCode = code >= 42 && code <= 46;
        // Codes 47..97 (the breakpoint, two-slope and step settings) come with their classes;
        // the filter, grain and insert codes with theirs. The rest are per-voice destinations.
        if (!intensityCode && !rateOrWidth && !ahdsrCode)
            continue;
        const int index = record.targetModIdx;
        if (index >= kModulators)
            continue;
        ModuleSlot& holder = moduleSlots[index];
        Modulator* object = holder.Get<Modulator>();
        if (ahdsrCode && (holder.typeCode != AhdsrEnvelope::kFactoryType || object == nullptr ||
                          object->factoryType != AhdsrEnvelope::kFactoryType))
            continue;
        if (!scratch.taken[index]) {
            scratch.slots[index] = modulators[index];
            scratch.taken[index] = 1;
        }
        ModSlot& slot = scratch.slots[index];
        const float a = record.intensity;
        const float v = record.value;

        if (intensityCode) {
            if (object == nullptr || (object->kind != Modulator::kKindEnvelope && !IsNoteConstant(record.source)))
                continue;
            const int n = slot.UsedCount();
            for (int k = 0; k < n; ++k) {
                float& x = slot.targets[k].intensity;
                x = code == ModTarget::kIntensity ? ProductRule(x, v, a) : UpperRule(x, v, a);
            }
            if (n == 1) {
                const float i0 = slot.targets[0].intensity;
                const bool dbd = slot.kind == ModKind::kEnvelope && slot.Envelope.type == 2;
                object->SetIntensity(dbd ? i0 * 3.0f : i0, true);
            }
            continue;
        }

        if (rateOrWidth) {
            if (object == nullptr || !IsNoteConstant(record.source))
                continue;
            if (code == 13) {
                auto* rated = object->reportsRate ? dynamic_cast<RateModulator*>(object) : nullptr;
                if (rated == nullptr)
                    continue;
                const float x = ClampZeroOne(PullRule(slot.frequencyNorm, v, a));
                slot.frequencyNorm = x;
                rated->rateNorm = x;
                // The rate from its control value: exp(10.695 x − 2.74) / 8, without a clamp.
                rated->SetFrequency(RateFromControl(x));
            } else {
                auto* lfo = object->hasPulseWidth ? dynamic_cast<Lfo*>(object) : nullptr;
                if (lfo == nullptr)
                    continue;
                const float x = PullRule(slot.pulseWidth, v, a);
                slot.pulseWidth = x;
                lfo->SetPulseWidth(x);
            }
            continue;
        }

        auto& ahdsr = static_cast<AhdsrEnvelope&>(*object);
        EnvelopeSettings& e = slot.Envelope;
        switch (code) {
        case 42: ahdsr.SetStageTime(AhdsrEnvelope::kAttack, e.attack = NotBelowZero(CubicRule(e.attack, v, a))); break;
        case 43: ahdsr.SetStageTime(AhdsrEnvelope::kHold, e.hold = NotBelowZero(CubicRule(e.hold, v, a))); break;
        case 44: ahdsr.SetStageTime(AhdsrEnvelope::kDecay, e.decay = NotBelowZero(CubicRule(e.decay, v, a))); break;
        case 45:
            // The copy keeps the unlimited product; only the object's level is limited.
            e.sustain = CubicRule(e.sustain, v, a);
            ahdsr.SetSustain(ClampZeroOne(e.sustain));
            break;
        case 46:
            ahdsr.SetStageTime(AhdsrEnvelope::kRelease, e.release = NotBelowZero(CubicRule(e.release, v, a)));
            break;
        default: break;
        }
    }
}
