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
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::Reset()
{
    for (int i = 0; i < H; ++i)
        history1[i] = history2[i] = 0.0f;
    tickCounter = 0;
    currentCutoff = targetCutoff;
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
}

template <class C, int H, class P>
void SectionFilter<C, H, P>::Process(float* buffer, int32_t frames)
{
    const bool modulated = cutoffMod != nullptr || resonanceMod != nullptr;
    if (modulated)
        currentCutoff = targetCutoff;
    if (frames > 0) {
        const float distance = targetCutoff - currentCutoff;
        if (!modulated && !(std::fabs(double(distance)) > kSteadyDistance)) {
            Run(buffer, frames);
        } else {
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
                    UpdateCoefficients(c, r);
                }
                const int32_t run = std::min<int32_t>(frames - done, int32_t(kControlStep - phase));
                Run(buffer + done, run);
                tickCounter += uint32_t(run);
                done += run;
            }
        }
        // A non-finite sample would stay in the recursion for the rest of the note: the
        // channel's history starts again from silence.
        bool finite = true;
        for (int i = 0; i < H; ++i)
            finite = finite && std::isfinite(history1[i]);
        if (!finite) {
            for (int i = 0; i < H; ++i)
                history1[i] = 0.0f;
        }
    }
}

template class SectionFilter<OnePoleCoefficients, 2, OnePolePrototype>;
template class SectionFilter<BiquadCoefficients, 4, BiquadCoefficients>;
template class SectionFilter<BandPassTwoPoleCoefficients, 4, OnePolePrototype>;
template class SectionFilter<TwoSections, 8, TwoSections>;
template class SectionFilter<ThreeSections, 12, ThreeSections>;
template class SectionFilter<PhaserCoefficients, 8, NoPrototype>;
