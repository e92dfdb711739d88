// The sample-and-hold filter: its recursion runs on the audio thread, its coefficients are set on
// the GUI thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "filters/SectionMath.h"

FilterProcessor* SampleAndHoldFilter::CloneInto(void* place) const
{
    return new (place) SampleAndHoldFilter(*this);
}

void SampleAndHoldFilter::ComputeResponse(float* out, int32_t count) const
{
    // The recursion applies no output gain: the sections alone.
    CascadeResponse(working.section, 4, 1.0, out, count);
}

void SampleAndHoldFilter::SwapChannelState()
{
    FourPoleFilter::SwapChannelState();
    std::swap(held1, held2);
    std::swap(last1, last2);
}

void SampleAndHoldFilter::GetState(FilterState& state) const
{
    FourPoleFilter::GetState(state);
    std::memcpy(&state.coefficients[kHoldCounterWord], &holdCounter, sizeof(holdCounter));
}

void SampleAndHoldFilter::SetState(const FilterState& state)
{
    FourPoleFilter::SetState(state);
    std::memcpy(&holdCounter, &state.coefficients[kHoldCounterWord], sizeof(holdCounter));
}

void SampleAndHoldFilter::Reset()
{
    FourPoleFilter::Reset();
    held1 = last1 = 0.0f;
    holdCounter = 0;
}

void SampleAndHoldFilter::CopySettingsFrom(const FilterProcessor& tmpl)
{
    // No glide exists here, so a voice copy jumps to the template's settings at any distance.
    const auto& other = static_cast<const SampleAndHoldFilter&>(tmpl);
    FilterProcessor::CopySettingsFrom(tmpl);
    currentCutoff = other.currentCutoff;
    targetCutoff = other.targetCutoff;
    resonance = other.resonance;
    working = other.working;
    holdPeriod = other.holdPeriod;
}

int32_t SampleAndHoldFilter::HoldPeriodOf(double w, double factor)
{
    const double period = std::nearbyint(std::numbers::pi / w * factor);
    // Zero, negative and NaN periods refresh every frame; the period stays an int32.
    if (!(period >= 1.0))
        return 1;
    return period >= 2147483647.0 ? 2147483647 : int32_t(period);
}

void SampleAndHoldFilter::UpdateCoefficients(double c, double r)
{
    const double w = BaseAngle(c) * 0.99;
    displayFrequency = float(w);
    const double level = ResonanceCurve(r);
    const double k = LowPassWarp(w);
    Section s1;
    Section s2;
    TransformFourPole(prototype, level, k, false, k, false, s1, s2);
    const double g = ((1.0 - level) * 0.7800000011920929 + 0.2199999988079071) *
                     (2.0 - (s1.b1 + s1.b2 + s2.b1 + s2.b2)) /
                     (s1.a0 + s1.a1 + s1.a2 + s2.a0 + s2.a1 + s2.a2);
    s1.ScaleNumerator(g);
    s2.ScaleNumerator(g);
    working.section[0] = s1.Store();
    working.section[1] = s2.Store();
    holdPeriod = HoldPeriodOf(w, double(holdParameter));
}

void SampleAndHoldFilter::Process(float* buffer, int32_t frames)
{
    if (frames <= 0)
        return;
    Run(buffer, frames);
    bool finite = std::isfinite(held1) && std::isfinite(last1);
    for (int i = 0; i < 8; ++i)
        finite = finite && std::isfinite(history1[i]);
    if (!finite) {
        for (int i = 0; i < 8; ++i)
            history1[i] = 0.0f;
        held1 = last1 = 0.0f;
    }
}

void SampleAndHoldFilter::Run(float* buffer, int32_t frames)
{
    const BiquadCoefficients c1 = working.section[0];
    const BiquadCoefficients c2 = working.section[1];
    const uint32_t period = uint32_t(holdPeriod > 0 ? holdPeriod : 1);
    float h[8];
    std::copy(history1, history1 + 8, h);
    float held = held1;
    float last = last1;
    uint32_t counter = holdCounter;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        last = SectionSum(c1, h + 0, h + 4, x);
        Shift(h + 0, x);
        Shift(h + 4, last);
        if (counter % period == 0)
            held = last;
        ++counter;
        const float y = SectionSum(c2, h + 2, h + 6, held);
        Shift(h + 2, held);
        Shift(h + 6, y);
        buffer[i] = y;
    }
    std::copy(h, h + 8, history1);
    held1 = held;
    last1 = last;
    holdCounter = counter;
}
