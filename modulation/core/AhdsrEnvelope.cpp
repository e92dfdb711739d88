// Render operations run on the audio thread; the table setters run while no voice renders.
#include "modulation/core/AhdsrEnvelope.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "model/VoiceMonitor.h"
#include "modulation/core/AhdsrLanes.h"

namespace {

// 1.075 × 13.333333333333334: the decay and release accumulators fall by this ratio per stage.
constexpr double kFallRatio = 14.333333333333334;

// n = trunc(0.001 × T × rate) in single precision, saturated to an unsigned 32-bit count.
uint32_t StageSamples(float ms, float rate)
{
    const float samples = 0.001f * ms * rate;
    if (!(samples > 0.0f))
        return 0;
    if (samples >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return uint32_t(samples);
}

uint32_t IncrementFor(uint32_t steps)
{
    if (steps == 0)
        return AhdsrEnvelope::kStageEnd;
    return uint32_t(2147483648.0 / double(steps));
}

} // namespace

AhdsrEnvelope::AhdsrEnvelope()
{
    tracksRelease = 1;
    smoothing = 0.2f;
    factoryType = kFactoryType;
}

void AhdsrEnvelope::PublishDisplayState(VoiceMonitor* owner, int slotIndex)
{
    if (owner == nullptr || slotIndex < 0 || slotIndex >= VoiceMonitor::kRows)
        return;
    VoiceMonitor::Row& row = owner->rows[slotIndex];
    const float values[5] = {displayAttack, displayHold, displayDecay, displaySustain, displayRelease};
    static_assert(sizeof(row.values) == sizeof(values));
    std::memcpy(row.values, values, sizeof(values));
    row.flag = 1;
}

void AhdsrEnvelope::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    attackScale = 1.0;
    attackStart = 0.0;
    attackBase = 0.0;
    for (int s : {kHold, kSustain, kDone}) {
        stepMultiplier[s] = 1.0;
        sampleMultiplier[s] = 1.0;
    }
    for (int s : {kSustain, kDone}) {
        stepIncrement[s] = 0;
        sampleIncrement[s] = 0;
    }
    stageBase[kDone] = 0.0f;
    stageScale[kDone] = 1.0f;
    envelopeStep = 1;
    envelopeStepInverse = 1.0f;
}

void AhdsrEnvelope::SetSustain(float level)
{
    if (!std::isfinite(level))
        level = 0.0f;
    sustainLevel = level;
    displaySustain = level;
}

void AhdsrEnvelope::SetAttackCurve(float curving)
{
    double c = std::isfinite(curving) ? double(curving) : 0.0;
    if (c < -1.0)
        c = -1.0;
    if (c > 1.0)
        c = 1.0;
    // e = 0.00005 × 500000^(1 − |c|): 25 for c = 0 (nearly straight), 0.00005 for |c| = 1.
    const double e = std::exp(std::log(0.00005) + (1.0 - std::fabs(c)) * (std::log(25.0) - std::log(0.00005)));
    if (c > 0.0) {
        // 1 + e − accumulator: a fast rise that flattens.
        attackScale = -1.0;
        attackStart = 1.0 + e;
        attackBase = 1.0 + e - 0.075;
        attackRatio = e / (1.0 + e);
    } else {
        // accumulator − e: a slow rise that steepens.
        attackScale = 1.0;
        attackStart = e;
        attackBase = 0.075 - e;
        attackRatio = (1.0 + e) / e;
    }
}

void AhdsrEnvelope::SetStageTime(int stageIndex, float ms)
{
    switch (stageIndex) {
    case kAttack: displayAttack = ms; break;
    case kHold: displayHold = ms; break;
    case kDecay: displayDecay = ms; break;
    case kRelease: displayRelease = ms; break;
    default: return;
    }
    const uint32_t n = StageSamples(ms, sampleRate);
    const uint32_t stepSize = envelopeStep > 0 ? uint32_t(envelopeStep) : 1u;
    const uint32_t steps = n / stepSize;
    auto multiplier = [&](uint32_t count) {
        const double exponent = 1.0 / double(count > 0 ? count : 1u);
        if (stageIndex == kAttack)
            return std::pow(attackRatio, exponent);
        if (stageIndex == kHold)
            return 1.0;
        return std::pow(kFallRatio, -exponent);
    };
    stepIncrement[stageIndex] = IncrementFor(steps);
    stepMultiplier[stageIndex] = multiplier(steps);
    if (envelopeStep > 1) {
        sampleIncrement[stageIndex] = IncrementFor(n);
        sampleMultiplier[stageIndex] = multiplier(n);
    }
}

void AhdsrEnvelope::SetNoteOffLessMode(bool enabled)
{
    noteOffLess = enabled ? 1 : 0;
    const uint32_t increment = enabled ? kStageEnd : 0u;
    stageIncrement[kSustain] = increment;
    stepIncrement[kSustain] = increment;
    sampleIncrement[kSustain] = increment;
}

void AhdsrEnvelope::Trigger()
{
    released = 0;
    started = 1;
    stageCounter = 0;
    stage = kAttack;
    // Attack, hold and decay shorter than two steps are skipped.
    while (stage < kSustain && stepIncrement[stage] == kStageEnd)
        ++stage;
    const float s = sustainLevel;
    const double start[kStages] = {attackStart, 1.075, 1.075, 0.075, 1.075, 0.075};
    for (int i = 0; i < kStages; ++i) {
        accumulator[i] = start[i];
        stageIncrement[i] = stepIncrement[i];
    }
    const float base[5] = {float(attackBase), 0.0f, s, s, 0.0f};
    const float scale[5] = {float(attackScale), 1.0f, 1.0f - s, 1.0f, s};
    for (int i = 0; i < 5; ++i) {
        stageBase[i] = base[i];
        stageScale[i] = scale[i];
    }
}

void AhdsrEnvelope::Release(uint32_t delaySamples)
{
    if (noteOffLess)
        return;
    uint32_t n = delaySamples / uint32_t(envelopeStep > 0 ? envelopeStep : 1);
    if (!released) {
        released = 1;
        if (stage < kRelease && started) {
            if (n == 0)
                n = 1;
            // Find the stage the note-off falls in, counting the steps each stage has left.
            int k = stage;
            while (k < kSustain) {
                const uint32_t remaining = k == stage ? kStageEnd - stageCounter : kStageEnd;
                const uint32_t increment = stageIncrement[k] > 0 ? stageIncrement[k] : 1u;
                const uint32_t left = remaining / increment;
                if (left >= n)
                    break;
                n -= left;
                ++k;
            }
            if (k == kSustain) {
                // The sustain ends at the note-off (at least one step: a delay beyond 2^31
                // steps would otherwise leave an endless sustain).
                const uint32_t increment = kStageEnd / n;
                stageIncrement[kSustain] = increment > 0 ? increment : 1u;
            } else {
                const uint32_t remaining = k == stage ? kStageEnd - stageCounter : kStageEnd;
                stageIncrement[k] = remaining / n;
                if (stageIncrement[k] == 0)
                    stageIncrement[k] = 1;
                const float v = float((std::pow(stepMultiplier[k], double(n)) * accumulator[k] - 0.075) *
                                          double(stageScale[k]) +
                                      double(stageBase[k]));
                // The release falls from the reached level; the stages up to the sustain
                // hold it for one step each.
                stageScale[kRelease] = v;
                for (int j = k + 1; j <= kSustain; ++j) {
                    stageIncrement[j] = kStageEnd;
                    stageScale[j] = v;
                    stageBase[j] = 0.0f;
                    accumulator[j] = 1.075;
                }
            }
        }
    }
    shared->SetReleased(true);
}

void AhdsrEnvelope::SetPosition(const ModulatorPosition& position)
{
    int32_t s = position.stage;
    stage = s < 0 ? 0 : (s > kDone ? kDone : s);
    const double counter = position.position * 2147483648.0;
    stageCounter = std::isfinite(counter) && counter > -9.2e18 && counter < 9.2e18
                       ? uint32_t(uint64_t(int64_t(counter)))
                       : 0u;
    const double start[kStages] = {attackStart, 1.075, 1.075, 0.075, 1.075, 0.075};
    for (int i = 0; i < kStages; ++i)
        accumulator[i] = start[i];
    if (stepIncrement[stage] != 0)
        accumulator[stage] *= std::pow(stepMultiplier[stage], counter / double(stepIncrement[stage]));
}

void AhdsrEnvelope::GetPosition(ModulatorPosition& position)
{
    position.stage = stage;
    position.position = double(float(double(stageCounter) * (1.0 / 2147483648.0)));
}

void AhdsrEnvelope::CopyStateFrom(const Modulator& other)
{
    const auto& source = static_cast<const AhdsrEnvelope&>(other);
    stageCounter = source.stageCounter;
    stage = source.stage;
    for (int i = 0; i < kStages; ++i)
        accumulator[i] = source.accumulator[i];
}

float AhdsrEnvelope::CurrentValue() const
{
    const float m = float((accumulator[stage] - 0.075) * double(stageScale[stage]) + double(stageBase[stage]));
    return m * intensity + offset;
}

inline void AhdsrEnvelope::Advance(uint32_t increment)
{
    const uint32_t sum = stageCounter + increment;
    if ((sum & kStageEnd) != 0 && stage < kDone) {
        ++stage;
        stageCounter = 0;
    } else {
        stageCounter = sum & ~kStageEnd;
    }
}

inline float AhdsrEnvelope::StepOnce()
{
    const int s = stage;
    value = float((accumulator[s] - 0.075) * double(stageScale[s]) + double(stageBase[s]));
    accumulator[s] = accumulator[s] * stepMultiplier[s];
    accumulator[s] = accumulator[s] + 1e-28;
    Advance(stageIncrement[s]);
    return value;
}

inline void AhdsrEnvelope::SampleStep()
{
    const int s = stage;
    value = float((accumulator[s] - 0.075) * double(stageScale[s]) + double(stageBase[s]));
    accumulator[s] = accumulator[s] * sampleMultiplier[s];
    accumulator[s] = accumulator[s] + 1e-28;
    uint32_t increment = sampleIncrement[s];
    if (released) {
        // A released envelope keeps what Release wrote into its working increments.
        const uint32_t working = stageIncrement[s];
        increment = working / uint32_t(envelopeStep);
        if (working != 0 && increment == 0)
            increment = 1;
    }
    Advance(increment);
}

namespace {

// n copies of v: groups of eight (a fixed count) become vector stores.
void FillValue(float* out, int n, float v)
{
    const int grouped = n - n % 8;
    for (int k = 0; k < grouped; k += 8)
        for (int j = 0; j < 8; ++j)
            out[k + j] = v;
    for (int k = grouped; k < n; ++k)
        out[k] = v;
}

// The sinks of StepRun: At(k, m) takes the value m of step k as it is made, Fill(end, m) the
// value m of steps 0 .. end − 1, Span(raw, end) the values raw[0 .. end − 1] once they are
// final. (The recurrence of a moving stage leaves the processor no room for more work per
// step: its values go to the sink in a pass of their own.)

struct RawOnly
{
    void At(int, float) const {}
    void Fill(int, float) const {}
    void Span(const float*, int) const {}
};

// The amplitude operations: each channel sample k times m × intensity + offset, the gain and
// the product that the replay path forms from the stored values. Groups of eight (a fixed
// count) become vector operations; the channels one at a time, since the compiler cannot tell
// them apart.
template <bool kStereo>
struct GainSink
{
    float* left;
    float* right;
    float intensity;
    float offset;

    void At(int k, float m) const
    {
        const float gain = m * intensity + offset;
        left[k] *= gain;
        if constexpr (kStereo)
            right[k] *= gain;
    }
    static void Scale(float* audio, int end, float gain)
    {
        const int grouped = end - end % 8;
        for (int k = 0; k < grouped; k += 8)
            for (int j = 0; j < 8; ++j)
                audio[k + j] *= gain;
        for (int k = grouped; k < end; ++k)
            audio[k] *= gain;
    }
    void Fill(int end, float m) const
    {
        const float gain = m * intensity + offset;
        Scale(left, end, gain);
        if constexpr (kStereo)
            Scale(right, end, gain);
    }
    // The raw values are the modulator's own buffer, never a channel's.
    static void ScaleBy(float* __restrict audio, const float* __restrict raw, int end, float intensity,
                        float offset)
    {
        const int grouped = end - end % 8;
        for (int k = 0; k < grouped; k += 8)
            for (int j = 0; j < 8; ++j)
                audio[k + j] *= raw[k + j] * intensity + offset;
        for (int k = grouped; k < end; ++k)
            audio[k] *= raw[k] * intensity + offset;
    }
    void Span(const float* raw, int end) const
    {
        ScaleBy(left, raw, end, intensity, offset);
        if constexpr (kStereo)
            ScaleBy(right, raw, end, intensity, offset);
    }
};

} // namespace

template <class Apply>
int AhdsrEnvelope::StepRun(float* raw, int count, Apply apply)
{
    const int s = stage;
    const uint32_t increment = stageIncrement[s];
    const uint32_t counter = stageCounter;
    // A counter or an increment outside the stage grid, or a done stage whose counter wraps:
    // one exact step.
    if (counter >= kStageEnd || increment > kStageEnd || (s == kDone && increment != 0)) {
        raw[0] = StepOnce();
        apply.At(0, raw[0]);
        return 1;
    }
    // The steps left in the stage, the last of them the one that ends it.
    int run = count;
    bool ends = false;
    if (increment != 0) {
        const uint32_t left = (kStageEnd - counter + increment - 1) / increment;
        if (left <= uint32_t(count)) {
            run = int(left);
            ends = true;
        }
    }
    const double scale = double(stageScale[s]);
    const double base = double(stageBase[s]);
    const double m = stepMultiplier[s];
    double a = accumulator[s];
    bool exact = !(a >= kAddendAbsorbed && m > 0.0);
    if (!exact && m == 1.0) {
        // A level stage: every step outputs the same value and leaves the accumulator as it was.
        const float v = float((a - 0.075) * scale + base);
        FillValue(raw, run, v);
        apply.Fill(run, v);
        value = v;
    } else if (!exact) {
        // The products move one way; when the last one is still large enough, so were the others.
        const double start = a;
        for (int k = 0; k < run; ++k) {
            raw[k] = float((a - 0.075) * scale + base);
            a = a * m;
        }
        if (m < 1.0 && !(a >= kAddendAbsorbed)) {
            a = start;
            exact = true;
        } else {
            accumulator[s] = a;
            value = raw[run - 1];
            apply.Span(raw, run);
        }
    }
    if (exact) {
        for (int k = 0; k < run; ++k) {
            const float v = float((a - 0.075) * scale + base);
            raw[k] = v;
            apply.At(k, v);
            a = a * m;
            a = a + 1e-28;
        }
        accumulator[s] = a;
        value = raw[run - 1];
    }
    if (ends) {
        stage = s + 1;
        stageCounter = 0;
    } else {
        stageCounter = counter + uint32_t(run) * increment;
    }
    return run;
}

const float* AhdsrEnvelope::TakePrepared(int count, int* steps)
{
    const AhdsrLaneRecord* r = prepared.record;
    if (r == nullptr)
        return nullptr;
    prepared.record = nullptr;
    const int s = stage;
    if (r->owner != this || r->serial != *r->clock || r->count != count || r->stage != s ||
        r->counter != stageCounter || r->increment != stageIncrement[s] ||
        std::bit_cast<uint32_t>(r->scale) != std::bit_cast<uint32_t>(stageScale[s]) ||
        std::bit_cast<uint32_t>(r->base) != std::bit_cast<uint32_t>(stageBase[s]) ||
        std::bit_cast<uint64_t>(r->multiplier) != std::bit_cast<uint64_t>(stepMultiplier[s]) ||
        std::bit_cast<uint64_t>(r->accumulator) != std::bit_cast<uint64_t>(accumulator[s]))
        return nullptr;
    *steps = r->steps;
    accumulator[s] = r->accumulatorAfter;
    value = r->raw[r->steps - 1];
    if (r->endsStage) {
        stage = s + 1;
        stageCounter = 0;
    } else {
        stageCounter = r->counter + uint32_t(r->steps) * r->increment;
    }
    return r->raw;
}

void AhdsrEnvelope::ComputeGains(float* raw, float* left, float* right, int count)
{
    // Per sample, as ComputeRaw at step 1 runs. The prepared values scale the channels from
    // where they are; raw needs them only when it is the cache that later renders replay (else
    // it is scratch that nothing reads after this call).
    int taken = 0;
    if (const float* values = TakePrepared(count, &taken)) {
        if (raw == this->writeBuffer)
            std::memcpy(raw, values, sizeof(float) * size_t(taken));
        if (right == nullptr)
            GainSink<false>{left, nullptr, intensity, offset}.Span(values, taken);
        else
            GainSink<true>{left, right, intensity, offset}.Span(values, taken);
    }
    if (right == nullptr) {
        for (int i = taken; i < count;)
            i += StepRun(raw + i, count - i, GainSink<false>{left + i, nullptr, intensity, offset});
        return;
    }
    for (int i = taken; i < count;)
        i += StepRun(raw + i, count - i, GainSink<true>{left + i, right + i, intensity, offset});
}

void AhdsrEnvelope::ComputeRaw(float* raw, int count, int step)
{
    if (step <= 1 || envelopeStep <= 1) {
        // Per sample: the audio and exponent operations, and a control operation of an
        // envelope that steps every sample (it still advances exactly count samples). Each run
        // goes to the end of the block or to the step that ends the stage.
        int i = 0;
        if (const float* values = TakePrepared(count, &i))
            std::memcpy(raw, values, sizeof(float) * size_t(i));
        while (i < count)
            i += StepRun(raw + i, count - i, RawOnly{});
        return;
    }
    // One step per full span; a final partial span of r samples outputs the present value, then
    // advances r per-sample steps, so that the envelope moves exactly count samples.
    prepared.record = nullptr;
    int i = 0;
    for (; i + step <= count; i += step)
        FillValue(raw + i, step, StepOnce());
    if (i < count) {
        const int s = stage;
        const float v = float((accumulator[s] - 0.075) * double(stageScale[s]) + double(stageBase[s]));
        FillValue(raw + i, count - i, v);
        for (int j = i; j < count; ++j)
            SampleStep();
    }
}
