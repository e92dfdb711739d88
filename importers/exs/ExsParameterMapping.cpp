#include "importers/exs/ExsParameterMapping.h"

#include <algorithm>
#include <cmath>

#include "importers/framework/ImportHelpers.h"
#include "importers/framework/ImportNotices.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/ModAssignment.h"
#include "model/ModSlot.h"
#include "model/RoutingEntry.h"

namespace {

constexpr int16_t kTargetPan = 2;
constexpr int16_t kTargetPlayPos = 39;
constexpr int16_t kTargetAhdsrAttack = 42;
constexpr int32_t kLfoRectangle = 1, kLfoTriangle = 2, kLfoSawtooth = 3, kLfoRandom = 4;
constexpr int32_t kEnvelopeAhdsr = 0, kEnvelopeDbd = 2;
constexpr int32_t kFilterLp2Pole = 3, kFilterLp4Pole = 6;
constexpr uint8_t kModWheel = 1;

constexpr float kFreeRates[92] = {
    0.125f, 0.135f, 0.14f, 0.15f, 0.16f, 0.17f, 0.18f, 0.19f, 0.2f,  0.21f, 0.225f, 0.24f, 0.25f, 0.27f,
    0.285f, 0.3f,   0.32f, 0.34f, 0.36f, 0.38f, 0.4f,  0.425f, 0.45f, 0.48f, 0.51f, 0.54f,  0.57f, 0.6f,
    0.64f,  0.68f,  0.72f, 0.76f, 0.81f, 0.86f, 0.91f, 0.96f, 1.0f,  1.08f, 1.15f, 1.22f,  1.3f,  1.36f,
    1.45f,  1.53f,  1.62f, 1.72f, 1.83f, 1.92f, 2.0f,  2.1f,  2.3f,  2.43f, 2.6f,   2.73f, 2.89f, 3.2f,
    3.43f,  3.64f,  3.86f, 4.0f,  4.3f,  4.6f,  4.8f,  5.15f, 5.45f, 5.78f, 6.12f,  6.5f,  6.8f,  7.3f,
    7.7f,   8.0f,   8.66f, 9.2f,  9.7f,  10.3f, 11.0f, 11.5f, 12.25f, 13.0f, 13.75f, 14.5f, 15.5f, 16.0f,
    17.0f,  18.5f,  20.0f, 22.0f, 24.5f, 27.5f, 30.0f, 35.0f};

constexpr float kSyncNotes[34] = {1.0f / 96, 1.0f / 64, 1.0f / 48, 1.0f / 32, 1.0f / 24, 1.0f / 64, 1.0f / 16,
                                  1.0f / 12, 1.0f / 32, 1.0f / 8,  1.0f / 6,  1.0f / 16, 1.0f / 4,  1.0f / 3,
                                  1.0f / 8,  1.0f / 2,  1.0f / 3,  1.0f / 4,  1.0f,      1.0f / 3,  1.0f / 2,
                                  1.0f,      1.0f,      1.0f,      1.0f,      1.0f,      1.0f,      1.0f,
                                  1.0f,      1.0f,      1.0f,      1.0f,      1.0f,      1.0f};
constexpr float kSyncMultipliers[34] = {1, 1, 1, 1, 1, 3, 1, 1, 3, 1, 1, 3, 1, 1, 3, 1, 2,
                                        3, 1, 4, 3, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 28, 32};

// An intensity held to the range -1..1.
float Depth(float intensity)
{
    return std::clamp(intensity, -1.0f, 1.0f);
}

float NonZero(float intensity)
{
    return intensity == 0.0f ? 0.0001f : intensity;
}

void SetTarget(ModAssignmentList& list, int16_t target, float intensity, int32_t modIdx = -1)
{
    list.ClearAssignments();
    list.targets[0].target = target;
    list.targets[0].targetModIdx = int16_t(modIdx);
    list.targets[0].intensity = intensity;
    list.targetCount = 1;
}

void AddRouting(Group& group, ExsSlotCounters& counters, uint8_t source, int16_t target, float intensity,
                int32_t modIdx = -1)
{
    RoutingEntry& entry = group.routings[counters.entry++];
    SetSingleRouting(entry, source, target, intensity);
    entry.targets[0].targetModIdx = int16_t(modIdx);
    if (source == RoutingSource::kMidiCC)
        entry.ccNumber = kModWheel;
}

// The LFO a selector picks: LFO 1 (delay, rate and waveform of ids 60..62) or LFO 2 (63, 64).
bool AddChosenLfo(const ExsParameters& v, Group& group, ExsSlotCounters& counters, int selector)
{
    if (v(selector) == 0)
        return AddExsLfo(group, counters, v(60), v(61), v(62));
    return AddExsLfo(group, counters, 0, v(63), v(64));
}

void ApplyFilter(const ExsParameters& v, Group& group, ExsSlotCounters& counters)
{
    FilterSettings& filter = group.filter;
    if (v(28) == 0 || v(28) == 1)
        filter.type = kFilterLp2Pole;
    else if (v(28) == 2 || v(28) == 3)
        filter.type = kFilterLp4Pole;
    if (v(28) == 3) {
        filter.executionOrder = 2;
        group.shaper.executionOrder = 1;
        group.shaper.outLevel = 0.8f;
        group.shaper.shape = 0.1f;
    } else {
        filter.executionOrder = 1;
    }
    filter.cutoff = float(v(30)) * 0.001f;
    filter.resonance = float(v(29)) * 0.001f;
    if (v(46) > 0)
        AddRouting(group, counters, RoutingSource::kKeyPos, ModTarget::kFilterCutoff, float(v(46)) * 0.0002f);

    if (v(55) != 0 || v(54) != 0) {
        int32_t p = v(54);
        int32_t q = v(55);
        if (q < 0 && p > 0) {
            if (p >= -q)
                q = 0;
            else
                p = 0;
        }
        const double a = p > 0 ? p / 100.0 : q / 100.0;
        const double delta = p > 0 ? (p - q) / 100.0 : (q - p) / 100.0;
        SetTarget(group.modulators[counters.slot], ModTarget::kFilterCutoff, float(a));
        AddExsEnvelope(group, counters, v(91), v(77), v(76), v(78), v(79), v(80), true);
        if (std::fabs(delta) > 0.001)
            AddRouting(group, counters, RoutingSource::kVelocity, ModTarget::kIntensity, float(delta),
                       counters.slot - 1);
    }

    if (v(53) != 0 || v(52) != 0) {
        const bool switchedOff = (v(48) == 0 ? v(61) : v(63)) == 34;
        bool added = false;
        if (!switchedOff) {
            SetTarget(group.modulators[counters.slot], ModTarget::kFilterCutoff, NonZero(float(v(53)) / 128.0f));
            added = AddChosenLfo(v, group, counters, 48);
        }
        if ((added || switchedOff) && v(52) != v(53)) {
            if (switchedOff)
                AddRouting(group, counters, RoutingSource::kMidiCC, ModTarget::kFilterCutoff, float(v(52)) / 128.0f);
            else
                AddRouting(group, counters, RoutingSource::kMidiCC, ModTarget::kIntensity, float(v(52)) / 128.0f,
                           counters.slot - 1);
        }
    }
}

} // namespace

double ExsEnvelopeTimeCurve(double x, double o)
{
    return (std::exp(5.4 * x / 127.0) - 1.0 + o) / (std::exp(5.4) - 1.0 + o) * 10000.0;
}

double ExsSustainCurve(double x)
{
    return (std::exp(3.22 * x / 127.0) - 1.0) / (std::exp(3.22) - 1.0);
}

double ExsPitchTimeCurve(double x)
{
    return (std::exp(4.67 * x / 127.0) - 1.0) / (std::exp(4.67) - 1.0) * 5000.0;
}

double ExsOffsetCurve(double x)
{
    return (std::exp(3.6 * x / 127.0) - 1.0) / (std::exp(3.6) - 1.0) * 0.25;
}

double ExsLfoDepthCurve(double x)
{
    return (std::exp(4.795 * x / 128.0) - 1.0) / (std::exp(4.795) - 1.0) * 0.5;
}

ExsLfoRateValue ExsLfoRate(int32_t code)
{
    if (code >= 35 && code <= 126)
        return {kFreeRates[code - 35], 0.0f};
    if (code >= 0 && code <= 33)
        return {kSyncMultipliers[code], 4.0f * kSyncNotes[code]};
    return {};
}

bool AddExsLfo(Group& group, ExsSlotCounters& counters, int32_t delay, int32_t rateCode, int32_t waveform)
{
    ModSlot& slot = group.modulators[counters.slot];
    const ExsLfoRateValue rate = ExsLfoRate(rateCode);
    slot.frequency = rate.rate;
    if (rate.rate < 0.00001f)
        return false;
    slot.targetCount = 1;
    slot.kind = ModKind::kLfo;
    if (rate.noteValue > 0.0f) {
        slot.noteValue_frequency.enabled = 1;
        slot.noteValue_frequency.noteValue = rate.noteValue;
    }
    switch (waveform) {
    case 0: slot.LFO.type = kLfoTriangle; break;
    case 1:
        slot.LFO.type = kLfoSawtooth;
        slot.targets[0].intensity = -slot.targets[0].intensity;
        break;
    case 2: slot.LFO.type = kLfoSawtooth; break;
    case 3: slot.LFO.type = kLfoRectangle; break;
    case 4:
        slot.LFO.type = kLfoRectangle;
        slot.targets[0].intensity = -slot.targets[0].intensity;
        break;
    case 5:
    case 6: slot.LFO.type = kLfoRandom; break;
    default: break;
    }
    if (delay > 0)
        slot.LFO.delay = float(delay);
    ++counters.slot;
    return true;
}

void AddExsEnvelope(Group& group, ExsSlotCounters& counters, int32_t a, int32_t b, int32_t c, int32_t d,
                    int32_t e, int32_t f, bool linearSustain)
{
    const int32_t index = counters.slot;
    ModSlot& slot = group.modulators[index];
    slot.targetCount = 1;
    slot.kind = ModKind::kEnvelope;
    EnvelopeSettings& envelope = slot.Envelope;
    envelope.type = kEnvelopeAhdsr;
    SetFinite(envelope.atkCurving, -float(a) * (1.0f / 99.0f));
    SetFinite(envelope.attack, ExsEnvelopeTimeCurve(b, 0.125));
    envelope.hold = 0.0f;
    SetFinite(envelope.decay, ExsEnvelopeTimeCurve(d, 0.25));
    SetFinite(envelope.release, ExsEnvelopeTimeCurve(f, 0.25));
    // Sustain is a level of 0..1; values beyond the 0..127 scale do not raise it further.
    const double sustain = linearSustain ? double(e) * 0.0078125 : ExsSustainCurve(e);
    if (!std::isnan(sustain))
        envelope.sustain = float(std::clamp(sustain, 0.0, 1.0));
    if (b > c) {
        float intensity = float(double(b - c) / double(-b));
        const double t = envelope.attack;
        if (t * (1.0 + intensity) < 6.0)
            SetFinite(intensity, std::cbrt(6.0 / t) - 1.0);
        AddRouting(group, counters, RoutingSource::kVelocity, kTargetAhdsrAttack, intensity, index);
    }
    ++counters.slot;
}

void ApplyExsParameters(const ExsParameters& v, Group& group, Instrument& instrument)
{
    ExsSlotCounters counters;
    // 1. Volume, tune, polyphony.
    SetGain(group.volume, std::pow(2.0, v(89) / 12.0));
    const double x = std::pow(2.0, v(45) / 12.0 + v(15) / 1200.0);
    double master = x;
    if (x > 2.0) {
        master = x / 2.0;
        group.tune = 2.0f;
    }
    if (master < 0.5) {
        master *= 2.0;
        group.tune = 0.5f;
    }
    SetFinite(instrument.masterTune, master);
    SetGain(instrument.masterVolume, std::pow(2.0, v(7) / 6.0));
    if (v(5) >= 1)
        instrument.voiceGroups[0].maxNumVoices = int16_t(v(5));
    // 2. Pitch bend.
    if (v(3) >= 1)
        AddRouting(group, counters, RoutingSource::kPitchBend, ModTarget::kPitch,
                   std::min(float(v(3)) * (1.0f / 12.0f), 1.0f));
    // 3. Amplitude envelope.
    SetTarget(group.modulators[counters.slot], ModTarget::kVolume, 1.0f);
    AddExsEnvelope(group, counters, v(91), v(83), v(82), v(84), v(81), v(85), false);
    // 4. Velocity to volume.
    if (v(89) > v(90))
        AddRouting(group, counters, RoutingSource::kVelocity, ModTarget::kVolume,
                   float(1.0 - std::pow(2.0, (v(90) - v(89)) / 12.0)));
    // 5. LFO to volume. Its depths are percentages: beyond 100 they would raise the level instead
    // of moving it.
    if (v(58) > 0) {
        SetTarget(group.modulators[counters.slot], ModTarget::kVolume, NonZero(Depth(float(v(59)) * 0.01f)));
        if (AddChosenLfo(v, group, counters, 49) && v(58) != v(59))
            AddRouting(group, counters, RoutingSource::kMidiCC, ModTarget::kIntensity, Depth(float(v(58)) * 0.01f),
                       counters.slot - 1);
    }
    // 6. LFO to pan.
    if (v(59) < 0) {
        SetTarget(group.modulators[counters.slot], kTargetPan, NonZero(-float(v(58)) * 0.01f));
        if (AddChosenLfo(v, group, counters, 49) && v(58) != v(59))
            AddRouting(group, counters, RoutingSource::kMidiCC, ModTarget::kIntensity,
                       float(v(58) - v(59)) * 0.01f, counters.slot - 1);
    }
    // 7. LFO to pitch.
    if (v(70) > 0 || v(71) > 0) {
        SetTarget(group.modulators[counters.slot], ModTarget::kPitch, NonZero(float(ExsLfoDepthCurve(v(70)))));
        if (AddChosenLfo(v, group, counters, 47) && v(70) != v(71))
            AddRouting(group, counters, RoutingSource::kMidiCC, ModTarget::kIntensity,
                       float(ExsLfoDepthCurve(v(71)) - ExsLfoDepthCurve(v(70))), counters.slot - 1);
    }
    // 8. Filter.
    if (v(44) == 1)
        ApplyFilter(v, group, counters);
    // 9. Pitch envelope.
    if (v(72) != 0 || v(73) != 0) {
        int32_t p = v(72);
        int32_t q = v(73);
        if (p < 0 && q > 0) {
            if (q >= -p)
                p = 0;
            else
                q = 0;
        }
        const double a = (q > 0 && p >= 0) ? q / 36.0 : p / 36.0;
        const double delta = (q - p) / 36.0;
        ModSlot& slot = group.modulators[counters.slot];
        SetTarget(slot, ModTarget::kPitch, float(a));
        slot.kind = ModKind::kEnvelope;
        slot.Envelope.type = kEnvelopeDbd;
        slot.Envelope.breakLevel = 0.0f;
        slot.Envelope.decay2 = 0.0f;
        SetFinite(slot.Envelope.decay1, ExsPitchTimeCurve(v(20)));
        ++counters.slot;
        if (std::fabs(delta) > 0.001)
            AddRouting(group, counters, RoutingSource::kVelocity, ModTarget::kIntensity, float(delta * 3.0),
                       counters.slot - 1);
    } else if (v(20) > 0) {
        // 10. Glide.
        ModSlot& slot = group.modulators[counters.slot];
        SetTarget(slot, ModTarget::kPitch, 1.0f);
        slot.kind = ModKind::kGlide;
        slot.Glide.type = 1;
        SetFinite(slot.Glide.coef, ExsPitchTimeCurve(v(20)));
        ++counters.slot;
    }
    // 11. Sample start offset.
    if (v(94) != 0 || v(93) != 0) {
        SetFinite(group.playPosOffset.offset, ExsOffsetCurve(v(94)));
        if (v(94) != v(93))
            AddRouting(group, counters, RoutingSource::kVelocity, kTargetPlayPos, float(ExsOffsetCurve(v(93))));
    }
}
