#include "importers/halion/HalionConversions.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "importers/framework/ImportHelpers.h"
#include "model/Group.h"

const HalionSyncNote HalionSyncNoteTable[kHalionSyncNotes] = {
    {1.0f / 32.0f, 1}, {1.0f / 24.0f, 1}, {1.0f / 16.0f, 1}, {1.0f / 12.0f, 1}, {1.0f / 32.0f, 3},
    {1.0f / 8.0f, 1},  {1.0f / 6.0f, 1},  {1.0f / 16.0f, 3}, {1.0f / 4.0f, 1},  {1.0f / 3.0f, 1},
    {1.0f / 8.0f, 3},  {1.0f / 2.0f, 1},  {1.0f / 4.0f, 3},  {1.0f, 1},
};

int32_t HalionSyncIndex(float rate)
{
    const double scaled = std::trunc(double(rate) * 14.0);
    if (!(scaled == scaled))
        return 0;
    return int32_t(std::clamp(scaled, 0.0, double(kHalionSyncNotes - 1)));
}

double HalionLoopTuneCents(float x)
{
    return 10.0 * (std::exp(5.42 * double(x) - 2.36) - 1.0) / (std::exp(3.06) - 1.0);
}

double HalionCutoffCurve(float x)
{
    return (std::exp(1.25 * double(x)) - 1.0) / (std::exp(1.375) - 1.0);
}

void ConvertHalionEnvelope(Group& group, int32_t& slot, const HalionEnvelopeRecord& envelope,
                           const HalionCurveRecord& curve)
{
    if (slot < 0 || slot >= Group::kModulators)
        return;
    ModSlot& s = group.modulators[slot];
    EnvelopeSettings& e = s.Envelope;
    s.targetCount = 1;
    s.kind = ModKind::kEnvelope;
    e.type = 1;
    int o = 0;
    if (envelope.level(0) > 0.0) {
        // Levels are 0..1 like the other stages'; a damaged first one would play the voice at
        // any multiple of full scale.
        SetFinite(e.level[0], std::min(envelope.level(0), 1.0));
        e.time[0] = 0.0f;
        o = 1;
    }
    for (int k = 0; k < 6; ++k)
        SetFinite(e.level[o + k], std::clamp(envelope.level(k + 1), 0.0, 1.0));
    e.level[o + 6] = 0.0f;
    for (int k = 0; k < 7; ++k)
        SetFinite(e.time[o + k], std::clamp(envelope.time(k) * 10000.0, 0.0, 30000.0));
    for (int k = 0; k < 8; ++k)
        SetFinite(e.slope[o + k], std::clamp((1.0 - 0.6 * curve.values[k]) * 0.5, 0.05, 1.0));
    // Seven points exist: damaged counts stay within the stage table.
    const int32_t points = std::clamp(envelope.pointCount(), 0, 7);
    const int32_t sustain = std::clamp(envelope.sustainPoint(), 0, 7);
    e.loopStart = sustain + o - 2;
    e.loopEnd = sustain + o - 1;
    e.releaseEnd = points + o - 2;
    ++slot;
}

void ConvertHalionLfo(Group& group, int32_t& slot, int32_t waveform, float delayPosition, float rate,
                      float rateScale, bool sync)
{
    if (slot < 0 || slot >= Group::kModulators)
        return;
    ModSlot& s = group.modulators[slot];
    if (sync) {
        const HalionSyncNote& note = HalionSyncNoteTable[HalionSyncIndex(rate)];
        s.frequency = float(note.multiplier);
        s.noteValue_frequency.noteValue = 4.0f * note.fraction;
        s.noteValue_frequency.enabled = 1;
    } else {
        SetFinite(s.frequency, double(rate) * double(rateScale));
    }
    s.targetCount = 1;
    s.kind = ModKind::kLfo;
    // Waveforms 0..6: the LFO type and the pulse width (negative: unchanged); 4 and any other
    // value leave both as they are.
    static constexpr struct
    {
        int32_t type;
        float pulseWidth;
    } kShapes[] = {{0, -1.0f}, {2, -1.0f}, {1, 0.5f}, {3, -1.0f}, {-1, -1.0f}, {1, 0.15f}, {1, 0.3f}};
    if (waveform >= 0 && waveform < int32_t(std::size(kShapes)) && kShapes[waveform].type >= 0) {
        s.LFO.type = kShapes[waveform].type;
        if (kShapes[waveform].pulseWidth >= 0.0f)
            s.pulseWidth = kShapes[waveform].pulseWidth;
    }
    if (delayPosition > 0.5f)
        SetFinite(s.LFO.delay, (6.0 * double(delayPosition) - 3.0) * 1000.0);
    ++slot;
}
