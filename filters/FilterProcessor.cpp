// The base operations and the control-rate frame; Process runs on the audio thread.
#include <cmath>
#include <cstring>

#include "filters/Filters.h"

namespace {

constexpr double kSteadyDistance = 0.00001;
constexpr double kGlideStep = double(0.009f);
constexpr double kCopyDistance = 0.001;

} // namespace

void FilterProcessor::ComputeResponse(float*, int32_t) const {}
void FilterProcessor::Process(float*, int32_t) {}

void FilterProcessor::ProcessStereo(float* left, float* right, int32_t frames)
{
    FilterState saved;
    GetState(saved);
    Process(left, frames);
    SetState(saved);
    SwapChannelState();
    Process(right, frames);
    SwapChannelState();
}
void FilterProcessor::SetSampleRate(float rate) { SetFilterSampleRate(rate); }
void FilterProcessor::SetGlobalSampleRate(float rate) { SetFilterSampleRate(rate); }

void FilterProcessor::CopySettingsFrom(const FilterProcessor& tmpl)
{
    executionOrder = tmpl.executionOrder;
    bypass = tmpl.bypass;
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::SwapChannelState()
{
    for (int i = 0; i < H; ++i) {
        const float keep = history1[i];
        history1[i] = history2[i];
        history2[i] = keep;
    }
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::GetState(FilterState& state) const
{
    state.currentCutoff = currentCutoff;
    state.targetCutoff = targetCutoff;
    state.tickCounter = tickCounter;
    std::memcpy(state.coefficients, &working, sizeof(C));
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::SetState(const FilterState& state)
{
    currentCutoff = state.currentCutoff;
    targetCutoff = state.targetCutoff;
    tickCounter = state.tickCounter;
    std::memcpy(&working, state.coefficients, sizeof(C));
    computedValid = 0;
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::Reset()
{
    for (int i = 0; i < H; ++i)
        history1[i] = history2[i] = 0.0f;
    tickCounter = 0;
    currentCutoff = targetCutoff;
    computedValid = 0;
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::CopySettingsFrom(const FilterProcessor& tmpl)
{
    FilterProcessor::CopySettingsFrom(tmpl);
    if (cutoffMod != nullptr || resonanceMod != nullptr) {
        targetCutoff = currentCutoff = tmpl.currentCutoff;
    } else if (std::fabs(double(currentCutoff) - double(tmpl.currentCutoff)) >= kCopyDistance) {
        targetCutoff = tmpl.currentCutoff;
    } else {
        // The caller copies only between objects of one kind.
        working = static_cast<const SectionFilter&>(tmpl).working;
        if (CopiesOutputGain())
            outputGain = tmpl.outputGain;
        computedValid = 0;
    }
    if (CopiesResonance())
        resonance = tmpl.resonance;
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::SetParameters(float cutoff, float res)
{
    currentCutoff = targetCutoff = cutoff;
    resonance = res;
    UpdateCoefficients(double(cutoff), double(res));
    computedValid = 0;
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::UpdateIfChanged(double c, double r)
{
    const float rate = FilterSampleRate();
    const float scale = FilterRateScale();
    // Compared bit for bit: a NaN input or a signed zero counts as a change.
    if (computedValid != 0 && std::memcmp(&computedCutoff, &c, sizeof c) == 0 &&
        std::memcmp(&computedResonance, &r, sizeof r) == 0 && std::memcmp(&computedRate, &rate, sizeof rate) == 0 &&
        std::memcmp(&computedScale, &scale, sizeof scale) == 0)
        return;
    UpdateCoefficients(c, r);
    computedCutoff = c;
    computedResonance = r;
    computedRate = rate;
    computedScale = scale;
    computedValid = 1;
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::RunStereo(float* left, float* right, int32_t frames)
{
    Run(left, frames);
    SwapChannelState();
    Run(right, frames);
    SwapChannelState();
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::ClearIfNotFinite(float* history)
{
    bool finite = true;
    for (int i = 0; i < H; ++i)
        finite = finite && std::isfinite(history[i]);
    if (!finite) {
        for (int i = 0; i < H; ++i)
            history[i] = 0.0f;
    }
}

template <class C, int H, class P>
template <class RunSpan>
void SectionFilter<C, H, P>::Frame(int32_t frames, RunSpan run)
{
    const bool modulated = cutoffMod != nullptr || resonanceMod != nullptr;
    if (modulated)
        currentCutoff = targetCutoff;
    const float distance = targetCutoff - currentCutoff;
    if (!modulated && !(std::fabs(double(distance)) > kSteadyDistance)) {
        run(0, frames);
        return;
    }
    int32_t done = 0;
    int32_t update = 0;
    while (done < frames) {
        const uint32_t phase = tickCounter & uint32_t(kControlStep - 1);
        if (phase == 0) {
            double c = currentCutoff;
            double r = resonance;
            if (modulated) {
                if (cutoffMod != nullptr) {
                    modulatedCutoff = float(c + double(cutoffMod[update]));
                    c = modulatedCutoff;
                }
                if (resonanceMod != nullptr) {
                    modulatedResonance = float(r + double(resonanceMod[update]));
                    r = modulatedResonance;
                }
                ++update;
            } else {
                currentCutoff = float(double(currentCutoff) +
                                      double(targetCutoff - currentCutoff) * kGlideStep);
                c = currentCutoff;
            }
            UpdateIfChanged(c, r);
        }
        const int32_t span = std::min<int32_t>(frames - done, int32_t(kControlStep - phase));
        run(done, span);
        tickCounter += uint32_t(span);
        done += span;
    }
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::Process(float* buffer, int32_t frames)
{
    if (frames <= 0) {
        if (cutoffMod != nullptr || resonanceMod != nullptr)
            currentCutoff = targetCutoff;
        return;
    }
    Frame(frames, [&](int32_t at, int32_t count) { Run(buffer + at, count); });
    // A non-finite sample would stay in the recursion for the rest of the note: the
    // channel's history starts again from silence.
    ClearIfNotFinite(history1);
}

template <class C, int H, class P>
int32_t SectionFilter<C, H, P>::PlanSpans(int32_t frames, int32_t* starts, C* coefficients)
{
    if (frames <= 0) {
        if (cutoffMod != nullptr || resonanceMod != nullptr)
            currentCutoff = targetCutoff;
        return 0;
    }
    int32_t count = 0;
    Frame(frames, [&](int32_t at, int32_t) {
        if (count > 0 && std::memcmp(&coefficients[count - 1], &working, sizeof(C)) == 0)
            return;
        starts[count] = at;
        coefficients[count] = working;
        ++count;
    });
    return count;
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::EndPlannedRun(bool stereo)
{
    ClearIfNotFinite(history1);
    if (stereo)
        ClearIfNotFinite(history2);
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::ProcessStereo(float* left, float* right, int32_t frames)
{
    if (frames <= 0) {
        if (cutoffMod != nullptr || resonanceMod != nullptr)
            currentCutoff = targetCutoff;
        return;
    }
    Frame(frames, [&](int32_t at, int32_t count) { RunStereo(left + at, right + at, count); });
    ClearIfNotFinite(history1);
    ClearIfNotFinite(history2);
}

template class SectionFilter<OnePoleCoefficients, 2, OnePolePrototype>;
template class SectionFilter<BiquadCoefficients, 4, BiquadCoefficients>;
template class SectionFilter<BandPassTwoPoleCoefficients, 4, OnePolePrototype>;
template class SectionFilter<TwoSections, 8, TwoSections>;
template class SectionFilter<ThreeSections, 12, ThreeSections>;
template class SectionFilter<PhaserCoefficients, 8, NoPrototype>;
