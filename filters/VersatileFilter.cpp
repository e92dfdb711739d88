// The versatile filter: its recursion and modulation run on the audio thread, its setters on the
// GUI thread and its display curve on the GUI thread.
#include <algorithm>
#include <cmath>
#include <complex>
#include <new>

#include "filters/Filters.h"

namespace {

constexpr int32_t kStageA = 0;
constexpr int32_t kStageB = 1;
constexpr int32_t kStageC = 2;
constexpr int32_t kLow = 0;
constexpr int32_t kBand = 1;
constexpr int32_t kHigh = 2;
constexpr double kShiftRange = 80.0; // semitones at a shift value of 1
constexpr float kStateBias = 1e-30f;

bool ValidStage(int32_t stage) { return stage >= 0 && stage < VersatileFilter::kStages; }

// The frequency in hertz of a note number.
double NoteFrequency(double note) { return 440.0 * std::exp2((note - 69.0) * 0.08333333333333333); }

// A cross term's denominator 6 * ratio - 5, kept at 1 or more: where a stage's limit cuts a
// higher stage below 5/6 of a lower one the plain term would turn infinite or change sign.
double CrossDenominator(double ratio)
{
    const double d = 6.0 * ratio - 5.0;
    return d >= 1.0 ? d : 1.0;
}

// A stage's resonance peak term for the gain compensation: the amount blends the peak of the
// filtered signal, 1 / ((1 - r) 1.4 + 0.05), with the dry input's 1.
float PeakTerm(double amount, double resonance)
{
    return float(amount / ((1.0 - resonance) * 1.4 + 0.05) + 1.0 - amount);
}

// The fields GetState and SetState exchange after the unwritten word, in their order.
template <class Filter, class Visit>
void VisitState(Filter& f, Visit visit)
{
    visit(f.frequency, 3);
    visit(f.damping, 3);
    visit(&f.mix[0][0], 9);
    visit(f.amount, 3);
    visit(&f.gainCompensation, 1);
    visit(&f.pitch, 1);
    visit(&f.shiftB, 1);
    visit(&f.shiftC, 1);
    visit(f.stageResonance, 3);
    visit(f.maxFrequency, 3);
    visit(f.peak, 3);
    visit(f.typeBase, 3);
    visit(f.amountBase, 3);
    visit(f.resonanceBase, 3);
    visit(&f.level, 1);
}

} // namespace

int CreateVersatileFilter(ModuleSlot& slot) { return slot.block.Create<VersatileFilter>(); }

FilterProcessor* VersatileFilter::CloneInto(void* place) const { return new (place) VersatileFilter(*this); }

void VersatileFilter::UpdateFrequency(int32_t stage, double shiftToB, double shiftToC)
{
    double note = pitch;
    if (stage >= kStageB)
        note += shiftToB;
    if (stage >= kStageC)
        note += shiftToC;
    const double coefficient = NoteFrequency(note) * double(radiansPerHertz);
    frequency[stage] = float(std::min(coefficient, double(maxFrequency[stage])));
}

void VersatileFilter::UpdateGainCompensation()
{
    const double pa = peak[kStageA];
    const double pb = peak[kStageB];
    const double pc = peak[kStageC];
    const double fa = frequency[kStageA];
    const double fb = frequency[kStageB];
    const double fc = frequency[kStageC];
    const double sum = pa + pb + pc + (pa - 1.0) * (pb - 1.0) / CrossDenominator(fb / fa) +
                       (pb - 1.0) * (pc - 1.0) / CrossDenominator(fc / fb) +
                       (pa - 1.0) * (pc - 1.0) / CrossDenominator(fc / fa);
    gainCompensation = float(3.0 / sum);
}

void VersatileFilter::SetCutoff(float cutoff, bool store)
{
    if (store)
        currentCutoff = cutoff;
    pitch = float(111.0 * Clamp01(cutoff) + 20.0);
    for (int32_t s = 0; s < kStages; ++s)
        UpdateFrequency(s, shiftB, shiftC);
    UpdateGainCompensation();
}

void VersatileFilter::SetStageResonance(int32_t stage, float value, bool store)
{
    if (!ValidStage(stage))
        return;
    stageResonance[stage] = float(Clamp01(value));
    const double r = stageResonance[stage];
    const double g = r <= 0.5 ? 1.3 * r : (r - 0.5) * 0.66 + 0.65;
    maxFrequency[stage] = float((1.3075 + g) * 0.293 * g + 0.7352);
    UpdateFrequency(stage, shiftB, shiftC);
    damping[stage] = float(2.0 - 2.0 * g);
    peak[stage] = PeakTerm(amount[stage], r);
    if (store) {
        UpdateGainCompensation();
        resonanceBase[stage] = stageResonance[stage];
    }
}

void VersatileFilter::SetStageAmount(int32_t stage, float value, bool store)
{
    if (!ValidStage(stage))
        return;
    amount[stage] = float(Clamp01(value));
    peak[stage] = PeakTerm(amount[stage], stageResonance[stage]);
    if (store) {
        UpdateGainCompensation();
        amountBase[stage] = amount[stage];
    }
}

void VersatileFilter::SetStageType(int32_t stage, float value, bool store)
{
    if (!ValidStage(stage))
        return;
    const double t = Clamp01(value);
    if (store)
        typeBase[stage] = float(t);
    float* w = mix[stage];
    if (t >= 0.5) {
        w[kLow] = 0.0f;
        w[kBand] = float((1.0 - t) * 2.0);
        w[kHigh] = float((t - 0.5) * 2.0);
    } else {
        w[kLow] = float((0.5 - t) * 2.0);
        w[kBand] = float(2.0 * t);
        w[kHigh] = 0.0f;
    }
}

void VersatileFilter::SetShifts(float b, float c)
{
    shiftB = float(kShiftRange * Clamp01(b));
    shiftC = float(kShiftRange * Clamp01(c));
    UpdateFrequency(kStageB, shiftB, shiftC);
    UpdateFrequency(kStageC, shiftB, shiftC);
    UpdateGainCompensation();
}

void VersatileFilter::ApplyStageSettings(const FilterSettings& settings)
{
    SetShifts(settings.shiftB, settings.shiftC);
    SetStageResonance(kStageB, settings.resB, true);
    SetStageResonance(kStageC, settings.resC, true);
    SetStageType(kStageA, settings.typeA, true);
    SetStageType(kStageB, settings.typeB, true);
    SetStageType(kStageC, settings.typeC, true);
    SetStageAmount(kStageA, settings.bypA, true);
    SetStageAmount(kStageB, settings.bypB, true);
    SetStageAmount(kStageC, settings.bypC, true);
    level = float(std::pow(10.0, (Clamp01(settings.gain) - 0.5) * 3.0));
}

void VersatileFilter::SetParameters(float cutoff, float res)
{
    SetCutoff(cutoff, true);
    SetStageResonance(kStageA, res, true);
}

void VersatileFilter::SetSampleRate(float rate)
{
    FilterProcessor::SetSampleRate(rate);
    Reset();
    const double r = FilterSampleRate();
    radiansPerHertz = float(1.0 / r * 6.283);
    gainSmoothing = float(1.0 / r * 20.0);
    tickCounter = 0;
}

void VersatileFilter::Reset()
{
    const float gain = level * gainCompensation;
    for (int i = 0; i < 2 * kStages; ++i)
        history1[i] = history2[i] = 0.0f;
    history1[2 * kStages] = history2[2 * kStages] = gain;
}

void VersatileFilter::SwapChannelState() { std::swap(history1, history2); }

void VersatileFilter::GetState(FilterState& state) const
{
    state.currentCutoff = currentCutoff;
    state.targetCutoff = targetCutoff;
    state.tickCounter = tickCounter;
    float* word = state.coefficients + 1;
    VisitState(*this, [&word](const float* field, int n) { word = std::copy(field, field + n, word); });
}

void VersatileFilter::SetState(const FilterState& state)
{
    currentCutoff = state.currentCutoff;
    targetCutoff = state.targetCutoff;
    tickCounter = state.tickCounter;
    const float* word = state.coefficients + 1;
    VisitState(*this, [&word](float* field, int n) {
        std::copy(word, word + n, field);
        word += n;
    });
}

void VersatileFilter::CopySettingsFrom(const FilterProcessor& other)
{
    // The caller copies only between objects of one kind; order and bypass stay this copy's.
    const auto& tmpl = static_cast<const VersatileFilter&>(other);
    currentCutoff = tmpl.currentCutoff;
    shiftB = tmpl.shiftB;
    shiftC = tmpl.shiftC;
    if (cutoffMod == nullptr && shiftMod == nullptr) {
        std::copy(tmpl.frequency, tmpl.frequency + kStages, frequency);
    } else if (cutoffMod == nullptr) {
        pitch = tmpl.pitch;
        frequency[kStageA] = tmpl.frequency[kStageA];
    }
    if (resonanceMod != nullptr) {
        std::copy(tmpl.resonanceBase, tmpl.resonanceBase + kStages, resonanceBase);
    } else {
        std::copy(tmpl.stageResonance, tmpl.stageResonance + kStages, stageResonance);
        std::copy(tmpl.damping, tmpl.damping + kStages, damping);
    }
    std::copy(tmpl.typeBase, tmpl.typeBase + kStages, typeBase);
    if (typeMod == nullptr)
        std::copy(&tmpl.mix[0][0], &tmpl.mix[0][0] + 3 * kStages, &mix[0][0]);
    if (amountMod != nullptr) {
        std::copy(tmpl.amountBase, tmpl.amountBase + kStages, amountBase);
    } else {
        std::copy(tmpl.amount, tmpl.amount + kStages, amount);
        std::copy(tmpl.peak, tmpl.peak + kStages, peak);
    }
    level = tmpl.level;
    gainCompensation = tmpl.gainCompensation;
}

void VersatileFilter::ApplyModulation(int32_t update)
{
    if (cutoffMod != nullptr) {
        modulatedCutoff = float(double(currentCutoff) + double(cutoffMod[update]));
        pitch = float(111.0 * Clamp01(modulatedCutoff) + 20.0);
        for (int32_t s = 0; s < kStages; ++s)
            UpdateFrequency(s, shiftB, shiftC);
        UpdateGainCompensation();
    }
    if (resonanceMod != nullptr) {
        const float m = resonanceMod[update];
        for (int32_t s = 0; s < kStages; ++s)
            SetStageResonance(s, resonanceBase[s] + m, false);
        UpdateGainCompensation();
    }
    if (shiftMod != nullptr) {
        const double d = kShiftRange * double(shiftMod[update]);
        const double b = std::max(0.0, double(shiftB) + d);
        const double c = std::max(0.0, double(shiftC) + d);
        UpdateFrequency(kStageB, b, c);
        UpdateFrequency(kStageC, b, c);
        UpdateGainCompensation();
    }
    if (amountMod != nullptr) {
        for (int32_t s = 0; s < kStages; ++s)
            SetStageAmount(s, amountBase[s] + amountMod[update], false);
        UpdateGainCompensation();
    }
    if (typeMod != nullptr) {
        for (int32_t s = 0; s < kStages; ++s)
            SetStageType(s, typeBase[s] + typeMod[update], false);
    }
}

void VersatileFilter::Run(float* history, float* buffer, int32_t frames) const
{
    // Everything the loop reads, held locally: the history and the buffer could otherwise alias
    // the coefficient fields.
    float band[kStages];
    float low[kStages];
    float f[kStages];
    float q[kStages];
    float m[kStages];
    float w[kStages][3];
    for (int32_t s = 0; s < kStages; ++s) {
        band[s] = history[2 * s];
        low[s] = history[2 * s + 1];
        f[s] = frequency[s];
        q[s] = damping[s];
        m[s] = amount[s];
        for (int32_t k = 0; k < 3; ++k)
            w[s][k] = mix[s][k];
    }
    const float target = level * gainCompensation;
    const float smoothing = gainSmoothing;
    float gain = history[2 * kStages];
    for (int32_t i = 0; i < frames; ++i) {
        float x = buffer[i];
        for (int32_t s = 0; s < kStages; ++s) {
            const float c = std::clamp(band[s], -4.0f, 4.0f);
            // A soft nonlinearity of at most +-0.12 on the feedback.
            const float high = x - (q[s] * band[s] + low[s]) + (0.06f * c - 0.0075f * c * std::fabs(c));
            band[s] = band[s] + f[s] * high;
            low[s] = band[s] * f[s] + low[s] + kStateBias;
            x = x + (w[s][kLow] * low[s] + w[s][kBand] * band[s] + w[s][kHigh] * high - x) * m[s];
        }
        gain = gain + (target - gain) * smoothing + kStateBias;
        buffer[i] = x * gain;
    }
    for (int32_t s = 0; s < kStages; ++s) {
        history[2 * s] = band[s];
        history[2 * s + 1] = low[s];
    }
    history[2 * kStages] = gain;
}

void VersatileFilter::Process(float* buffer, int32_t frames)
{
    if (frames <= 0)
        return;
    const bool modulated = cutoffMod != nullptr || resonanceMod != nullptr || shiftMod != nullptr ||
                           typeMod != nullptr || amountMod != nullptr;
    if (!modulated) {
        Run(history1, buffer, frames);
    } else {
        int32_t done = 0;
        int32_t update = 0;
        while (done < frames) {
            const uint32_t phase = tickCounter & uint32_t(kControlStep - 1);
            if (phase == 0)
                ApplyModulation(update++);
            const int32_t run = std::min<int32_t>(frames - done, int32_t(kControlStep - phase));
            Run(history1, buffer + done, run);
            tickCounter += uint32_t(run);
            done += run;
        }
    }
    // A non-finite sample would stay in the stages for the rest of the note: the channel starts
    // again from silence at its settled gain.
    if (!std::all_of(history1, history1 + kHistory, [](float v) { return std::isfinite(v); })) {
        std::fill(history1, history1 + 2 * kStages, 0.0f);
        history1[2 * kStages] = level * gainCompensation;
    }
}

void VersatileFilter::ComputeResponse(float* out, int32_t count) const
{
    if (count <= 0)
        return;
    using Complex = std::complex<float>;
    const double ratio = count > 1 ? std::pow(1025.5813953488373, 1.0 / double(count - 1)) : 1.0;
    const float scale = level * gainCompensation;
    for (int32_t i = 0; i < count; ++i) {
        const float w = float(21.5 * std::pow(ratio, double(i)) * double(radiansPerHertz));
        const Complex z(std::cos(w), -std::sin(w)); // the delay operator
        const Complex u = 1.0f - z;
        Complex product = 1.0f;
        for (int32_t s = 0; s < kStages; ++s) {
            const float f = frequency[s];
            const float q = damping[s] + 0.012f;
            const float* weights = mix[s];
            Complex h;
            if (typeBase[s] >= 0.5f) {
                const Complex hp = 1.0f / (1.0f + f * q * z / u + f * f * z / (u * u));
                const Complex bp = 1.0f / (u / f + q * z + f * z / u);
                h = weights[kHigh] * hp + weights[kBand] * bp;
            } else {
                const Complex bp = 1.0f / (u / f + q * z + f * z / u);
                const Complex lp = 1.0f / (u * u / (f * f) + q * u * z / f + z);
                h = weights[kBand] * bp + weights[kLow] * lp;
            }
            product *= 1.0f + amount[s] * (h - 1.0f);
        }
        out[i] = std::abs(product) * scale;
    }
}
