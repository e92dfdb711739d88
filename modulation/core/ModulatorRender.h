#pragma once

// Runs on the audio thread: the one implementation of the five render operations of every
// modulator class, bound at compile time to the class (no virtual call per sample).
//
// Each operation binds its buffers, then either replays cached raw values or computes them by
// advancing the class's state, stores them in the cache when asked, combines v into the
// destination with the operation's first flag, and (after computing) hands the state to the
// shared prototype. Caches hold one raw value per sample position, whatever the step of the
// render that filled them, so a replay at any step reads output k at index k × step.
//
// Derived supplies:
//   void ComputeRaw(float* raw, int count, int step);  // advance over count samples for an
//       operation at `step` (1 for per-sample operations), raw[i] = m at every position i
//   float AmplitudeValue(float m) const, UnipolarValue(m), AdditiveValue(m),
//   float ExponentArgument(float m) const;             // v · ln 2 as the class forms it
// and, when it derives from ModulatableModulator, gets the intensity refresh of the inputs.

#include <algorithm>
#include <cassert>
#include <concepts>
#include <new>
#include <type_traits>

#include "modulation/core/ModulatableModulator.h"
#include "modulation/core/Modulator.h"
#include "modulation/core/PitchSeries4.h"

template <class Derived, class Base>
class RenderedModulator : public Base
{
public:
    RenderedModulator() = default;
    RenderedModulator(const RenderedModulator&) = default;

    void ModulateMono(float* audio, int count) override { ModulateChannels(audio, nullptr, count); }

    void ModulateStereo(StereoBuffers* pair, int count) override
    {
        ModulateChannels(pair->left, pair->right, count);
    }

    void CombineUnipolar(float* control, int count, int step, bool first) override
    {
        if (step < 1)
            step = 1;
        Run(count, step, [&](const float* raw, int n) {
            int k = 0;
            Outputs(n, step, [&](int i) {
                const float v = Self().UnipolarValue(raw[i]);
                control[k] = first ? v : 1.0f - (1.0f - control[k]) * (1.0f - v);
                ++k;
            });
        });
    }

    void AddToControl(float* control, int count, int step, bool first) override
    {
        if (step < 1)
            step = 1;
        Run(count, step, [&](const float* raw, int n) {
            int k = 0;
            Outputs(n, step, [&](int i) {
                const float v = Self().AdditiveValue(raw[i]);
                control[k] = first ? v : control[k] + v;
                ++k;
            });
        });
    }

    void MultiplyControl(float* control, int count, bool first) override
    {
        if constexpr (!kModulatable) {
            Run(count, 1, [&](const float* raw, int n) {
                if constexpr (kHasUnitFactors<Derived>) {
                    // A pitch route of amount 0: every factor is 1, so only the state moves.
                    if (Self().FactorsAreOne()) {
                        if (first)
                            std::fill_n(control, n, 1.0f);
                        return;
                    }
                }
                Factors(raw, n, control, first);
            });
            return;
        }
        Run(count, 1, [&](const float* raw, int n) {
            Outputs(n, 1, [&](int i) {
                const float factor = this->Pow2Series(Self().ExponentArgument(raw[i]));
                control[i] = first ? factor : control[i] * factor;
            });
        });
    }

    Modulator* CloneInto(void* place) const override
    {
        return new (place) Derived(static_cast<const Derived&>(*this));
    }

private:
    // Scales one channel, or two when right is not null, by the modulator's amplitude.
    void ModulateChannels(float* left, float* right, int count)
    {
        auto scaleByGains = [&](const float* raw, int n) {
            alignas(64) float gain[Modulator::kBufferSamples];
            Gains(raw, n, gain);
            ApplyGains(left, gain, n);
            if (right != nullptr)
                ApplyGains(right, gain, n);
        };
        if constexpr (kComputesGains<Derived>) {
            RunWith(count, scaleByGains, [&](float* raw, int n) { Self().ComputeGains(raw, left, right, n); });
            return;
        }
        Run(count, 1, [&](const float* raw, int n) {
            if constexpr (!kModulatable) {
                scaleByGains(raw, n);
                return;
            }
            if (right == nullptr) {
                Outputs(n, 1, [&](int i) { left[i] *= Self().AmplitudeValue(raw[i]); });
                return;
            }
            Outputs(n, 1, [&](int i) {
                const float v = Self().AmplitudeValue(raw[i]);
                left[i] *= v;
                right[i] *= v;
            });
        });
    }

    static constexpr bool kModulatable = std::is_base_of_v<ModulatableModulator, Base>;
    // A class whose settings stay put through the block may make its amplitude gains as it
    // computes its values (ComputeGains, the values and state of ComputeRaw at step 1): the
    // amplitude operations then skip the separate passes over the gains.
    template <class D>
    static constexpr bool kComputesGains =
        !kModulatable && requires(D& d, float* p, int n) { d.ComputeGains(p, p, p, n); };

    // A class that can tell that all its pitch factors are exactly 1 (FactorsAreOne) spares the
    // series then.
    template <class D>
    static constexpr bool kHasUnitFactors = requires(const D& d) { { d.FactorsAreOne() } -> std::same_as<bool>; };

    Derived& Self() { return static_cast<Derived&>(*this); }

    // The amplitude values of n raw values of a class whose settings stay put through the
    // block, into a local array: nothing written can alias the object. Groups of eight (a
    // fixed count) are what the compiler turns into vector operations at every optimisation
    // level.
    void Gains(const float* raw, int n, float (&gain)[Modulator::kBufferSamples])
    {
        const Derived& self = Self();
        const int grouped = n - n % 8;
        for (int i = 0; i < grouped; i += 8)
            for (int j = 0; j < 8; ++j)
                gain[i + j] = self.AmplitudeValue(raw[i + j]);
        for (int i = grouped; i < n; ++i)
            gain[i] = self.AmplitudeValue(raw[i]);
    }

    // The pitch factors of n raw values of a class whose settings stay put through the block,
    // into control (first) or times it: the exponents into a local array, then the series four
    // at a time where the processor has vector operations (each lane with the scalar's bits).
    void Factors(const float* raw, int n, float* control, bool first)
    {
        const Derived& self = Self();
        alignas(64) float x[Modulator::kBufferSamples];
        for (int i = 0; i < n; ++i)
            x[i] = self.ExponentArgument(raw[i]);
        int i = 0;
#if defined(__SSE2__)
        for (; n - i >= 4; i += 4) {
            const __m128 factor = Pow2Series4(_mm_load_ps(x + i), this->expTerms);
            _mm_storeu_ps(control + i, first ? factor : _mm_mul_ps(_mm_loadu_ps(control + i), factor));
        }
#endif
        for (; i < n; ++i) {
            const float factor = this->Pow2Series(x[i]);
            control[i] = first ? factor : control[i] * factor;
        }
    }

    static void ApplyGains(float* audio, const float (&gain)[Modulator::kBufferSamples], int n)
    {
        const int grouped = n - n % 8;
        for (int i = 0; i < grouped; i += 8)
            for (int j = 0; j < 8; ++j)
                audio[i + j] *= gain[i + j];
        for (int i = grouped; i < n; ++i)
            audio[i] *= gain[i];
    }

    // Bind, then replay or compute (and store), combine, and hand the state on after computing.
    template <class Combine>
    void Run(int count, int step, Combine combine)
    {
        RunWith(count, combine, [&](float* raw, int n) {
            Self().ComputeRaw(raw, n, step);
            combine(raw, n);
        });
    }

    // As above, with computeAndCombine(raw, n) (n > 0) in place of ComputeRaw and combine on
    // the compute path.
    template <class Combine, class ComputeAndCombine>
    void RunWith(int count, Combine combine, ComputeAndCombine computeAndCombine)
    {
        assert(count <= Modulator::kBufferSamples);
        if (count < 0)
            count = 0;
        if (count > Modulator::kBufferSamples)
            count = Modulator::kBufferSamples;
        this->BindBlockBuffers();
        if constexpr (kModulatable) {
            // The voice has just set this target's amount; the input's first entry applies.
            if (this->intensityInput != nullptr && this->multiTarget)
                this->RefreshIntensity(this->intensityInput[0]);
            m_inputEntry = 0;
        }
        if (this->readBuffer != nullptr) {
            combine(this->readBuffer, count);
            return;
        }
        alignas(64) float local[Modulator::kBufferSamples];
        float* raw = this->writeBuffer != nullptr ? this->writeBuffer : local;
        if (count > 0)
            computeAndCombine(raw, count);
        this->PrepareBlock();
    }

    // Calls output(i) for every sample position i = k × step below count. A modulatable class
    // refreshes its intensity after every output whose span holds a control tick (TicksIn; that
    // output still uses the settings before the refresh).
    template <class Output>
    void Outputs(int count, int step, Output output)
    {
        for (int i = 0; i < count; i += step) {
            output(i);
            if constexpr (kModulatable) {
                if (this->TicksIn(uint32_t(step)) && this->intensityInput != nullptr &&
                    m_inputEntry < Modulator::kBufferSamples)
                    this->RefreshIntensity(this->intensityInput[m_inputEntry++]);
                this->controlCounter += uint32_t(step);
            }
        }
    }

    int m_inputEntry = 0;
};
