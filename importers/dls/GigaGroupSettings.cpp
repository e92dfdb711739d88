#include "importers/dls/GigaGroupSettings.h"

#include <algorithm>
#include <cmath>

#include "importers/dls/DlsCollection.h"
#include "importers/dls/DlsReader.h"
#include "importers/framework/ImportHelpers.h"
#include "importers/framework/ImportNotices.h"
#include "model/Group.h"
#include "model/ModAssignment.h"
#include "model/ModSlot.h"
#include "model/RoutingEntry.h"

namespace {

constexpr int32_t kLfoTriangle = 2;
constexpr int32_t kEnvelopeAhdsr = 0;
constexpr int32_t kEnvelopeDbd = 2;
// Filter types by Giga type 0..3 (low pass two-pole, band pass, high pass, band reject).
constexpr int32_t kFilterLp2Pole = 3, kFilterHp2Pole = 4, kFilterBp2Pole = 5, kFilterLp4Pole = 6,
                  kFilterBr4Pole = 9;

// A modulation depth held to the intensity range -1..1: a damaged record's depth (up to 2^15 times
// the largest a file sets) cannot sweep a filter past its range or a voice's pitch by octaves.
float Intensity(double depth)
{
    return float(std::clamp(depth, -1.0, 1.0));
}

void SetFilter(FilterSettings& filter, const GigaFilter& giga, bool bypass)
{
    if (giga.enabled == 0)
        return;
    SetFinite(filter.cutoff, GigaCutoffCurve(giga.cutoff));
    filter.resonance = float(giga.resonance) * (1.0f / 220.0f);
    filter.bypass = bypass ? 1 : 0;
    switch (giga.type) {
    case 0: filter.type = giga.fourPoleLowPass != 0 ? kFilterLp4Pole : kFilterLp2Pole; break;
    case 1: filter.type = kFilterBp2Pole; break;
    case 2: filter.type = kFilterHp2Pole; break;
    case 3: filter.type = kFilterBr4Pole; break;
    default: break;
    }
}

void SetAhdsr(ModSlot& slot, const GigaEnvelope& giga, bool shortAttackIsZero)
{
    SetSingleTarget(slot, slot.targets[0].target, 1.0f);
    slot.kind = ModKind::kEnvelope;
    EnvelopeSettings& envelope = slot.Envelope;
    envelope.type = kEnvelopeAhdsr;
    SetFinite(envelope.attack, DlsCentsToFactor(giga.attack) * 1000.0);
    if (shortAttackIsZero && envelope.attack < 7.5f)
        envelope.attack = 0.0f;
    envelope.hold = 0.0f;
    SetFinite(envelope.decay, DlsCentsToFactor(giga.decay1) * 1000.0);
    SetFinite(envelope.release, DlsCentsToFactor(giga.release) * 1000.0);
    // Per cent; a damaged record's value beyond 100 % stays at full level, the top of a sustain.
    envelope.sustain = float(std::min(double(uint32_t(giga.sustain)) * 0.01, 1.0));
}

void SetEnvelopes(Group& group, const GigaArticulation& articulation)
{
    ModSlot& amplitude = group.modulators[0];
    ModSlot& cutoff = group.modulators[1];
    SetAhdsr(amplitude, articulation.envelopes[0], false);
    if (group.filter.type != FilterType::kNone)
        SetAhdsr(cutoff, articulation.envelopes[1], true);
    amplitude.targets[0].target = ModTarget::kVolume;
    cutoff.targets[0].target = ModTarget::kFilterCutoff;
    cutoff.targetCount = 1;
    cutoff.targets[0].intensity = group.filter.cutoff;
    // The filter envelope sweeps the cutoff from 0.
    group.filter.cutoff = 0.0f;

    const GigaEnvelope& pitch = articulation.envelopes[2];
    if (pitch.depth != 0) {
        ModSlot& slot = group.modulators[2];
        SetSingleTarget(slot, ModTarget::kPitch, Intensity(double(pitch.depth) * (1.0 / 3600.0)));
        slot.kind = ModKind::kEnvelope;
        slot.Envelope.type = kEnvelopeDbd;
        SetFinite(slot.Envelope.decay1, DlsCentsToFactor(pitch.attack) * 1000.0);
        slot.Envelope.breakLevel = 0.0f;
        slot.Envelope.decay2 = 0.0f;
    }
}

// LFO 1 modulates the volume, LFO 2 the cutoff and LFO 3 the pitch, each in a slot of its own.
void SetLfos(Group& group, const GigaArticulation& articulation)
{
    constexpr int16_t kTargets[3] = {ModTarget::kVolume, ModTarget::kFilterCutoff, ModTarget::kPitch};
    for (int i = 0; i < 3; ++i) {
        const GigaLfo& lfo = articulation.lfos[size_t(i)];
        if (lfo.depth == 0)
            continue;
        ModSlot& slot = group.modulators[3 + i];
        SetSingleTarget(slot, kTargets[i], Intensity(double(lfo.depth) * (1.0 / 1200.0)));
        slot.kind = ModKind::kLfo;
        slot.LFO.type = kLfoTriangle;
        SetFinite(slot.frequency, DlsCentsToFactor(lfo.frequency));
    }
}

} // namespace

bool SetGigaCrossfade(RoutingEntry& entry, const DlsWaveSample& sample)
{
    if (sample.controllerFlag == 0)
        return false;
    SetSingleRouting(entry, entry.source, ModTarget::kVolume, sample.controllerInvert != 0 ? -1.0f : 1.0f);
    if (sample.controller == 0x80)
        entry.source = RoutingSource::kVelocity;
    else if (sample.controller < 0x80) {
        entry.source = RoutingSource::kMidiCC;
        entry.ccNumber = uint8_t(sample.controller);
    }
    std::array<int32_t, 4> points = sample.crossfade;
    for (int32_t& point : points)
        point = std::clamp(point, 0, RoutingEntry::kTableSize - 1);
    const auto [a, b, c, d] = points;
    if (a <= 0 && b <= 0 && c <= 0 && d <= 0)
        return true;
    entry.FillDefaultTable(false);
    entry.tableBuilt = 1;
    std::fill(std::begin(entry.table), std::end(entry.table), 0.0f);
    const double s = b - a > 0 ? 1.0 / double(b - a) : 0.0;
    for (int32_t i = a; i <= b; ++i)
        entry.table[i] = float(double(i - a) * s);
    for (int32_t i = b; i <= c; ++i)
        entry.table[i] = 1.0f;
    const double t = d - c > 0 ? 1.0 / double(d - c) : 0.0;
    for (int32_t i = c; i <= d; ++i)
        entry.table[i] = float(1.0 - double(i - c) * t);
    for (int32_t point : points)
        SetModTablePointMark(entry, point, true);
    entry.hasTable = 1;
    return true;
}

void ApplyGigaArticulation(Group& group, const GigaArticulation& articulation, const DlsWaveSample& sample,
                           int32_t entry, bool releaseCounter, bool bypassFilter)
{
    group.keyTracking = sample.pitchTrackingOff == 0 ? 1 : 0;
    SetFilter(group.filter, articulation.filter, bypassFilter);
    SetEnvelopes(group, articulation);
    SetLfos(group, articulation);

    // The layer entries came first; there is room for these and the release counter after them.
    int32_t m = std::min(entry, Group::kRoutings - 5);
    const double depth = (6.0 - double(articulation.velocity.depth)) / 6.0;
    SetSingleRouting(group.routings[m++], RoutingSource::kVelocity, ModTarget::kVolume,
                     float(std::clamp(depth, 0.0, 1.0)));
    const int32_t scale = articulation.filter.velocityScale;
    if (scale < 100) {
        const double x = double(100 - scale) * double(0.01f);
        const float intensity = float(std::min(x * x, 1.0));
        SetSingleRouting(group.routings[m++], RoutingSource::kVelocity, ModTarget::kFilterCutoff, intensity);
        float& cutoffDepth = group.modulators[1].targets[0].intensity;
        if (intensity + cutoffDepth > 0.85f)
            cutoffDepth = std::max(0.85f - intensity, 0.0f);
    }
    // A full bend moves the channel's bend range (the player scales it to range / 12 semitones).
    SetSingleRouting(group.routings[m], RoutingSource::kPitchBend, ModTarget::kPitch, 1.0f);
    // The release counter follows the pitch bend.
    if (releaseCounter)
        SetSingleRouting(group.routings[m + 1], RoutingSource::kRlsTrigCounter, ModTarget::kVolume, 1.0f);
}
