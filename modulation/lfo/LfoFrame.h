#pragma once

// The one render frame of the LFO family, run on the audio thread: a template over a generator
// policy (the shape) whose five render operations differ only in what they do with a sample's
// wave value v and fade factor g.
//
// Per call, with span s = 1 for the per-sample operations and s = step for the control
// operations, output k covers samples k·s .. min(k·s + s, count) − 1:
// 1. bind the block buffers;
// 2. with an intensity input on a modulator of several targets, one intensity refresh from its
//    element 0 (the caller has just set the target's own amount);
// 3. read path: output k from the stored pair (v, g) at sample k·s with the call's own amounts;
//    with an intensity input the tick test, the refresh and the counter; nothing else moves;
// 4. write or direct path: per output one generator step and the output, then the steps of the
//    rest of its span (the write path stores every sample's pair: v in plane 0, g in plane 1);
//    with a counting input attached the tick test and, on a tick, the rate, intensity and pulse
//    width updates from their next elements, then the counter += s;
// 5. PrepareBlock, never after the read path.
// The three paths apply the same formula to the same (v, g), so they agree bit for bit.
//
// A shape policy supplies:
//   using Object;                       the class
//   static constexpr bool kPulseWidth;  the pulse-width input counts
//   static constexpr bool kMixOrder;    the multi's order of the control formulas
//   struct State; static State Load(const Object&); static void Store(Object&, const State&);
//   static float Step(State&, float& v); one generator step (the fade first); answers g
//   static Amounts LoadAmounts(const Object&);
// and may supply steps made ahead of the render (see TriangleLfo::PreparedSteps):
//   static int TakePreparedSteps(Object&);  the record's step count; the record is dropped
//   static bool StartsPrepared(const Object&, const State&);  the steps start from this state
//   static void EndPrepared(const Object&, State&);  the state after them
//   static const float* PreparedPairs(const Object&);  their pairs, or null

#include <algorithm>
#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "modulation/core/Lfo.h"
#include "modulation/core/Modulator.h"
#include "modulation/core/PitchSeries4.h"
#include "modulation/core/RateCurve.h"

namespace lfo {

// The amount fields an output formula uses: a (signed half amount), d (its magnitude), b (the
// range offset of an "intensity_upper" target).
struct Amounts
{
    float a;
    float d;
    float b;
};

// The fade-in of the depth: the multiplier and counter increment that bit 31 of the counter
// selects.
struct FadeState
{
    float gain;
    uint32_t phase;
    float step[2];
    uint32_t increment[2];

    void Load(const Lfo& o)
    {
        gain = o.fadeGain;
        phase = o.fadePhase;
        step[0] = o.fadeStep[0];
        step[1] = o.fadeStep[1];
        increment[0] = o.fadeIncrement[0];
        increment[1] = o.fadeIncrement[1];
    }
    void Store(Lfo& o) const
    {
        o.fadeGain = gain;
        o.fadePhase = phase;
    }
    // One fade step; answers g = fadeGain − 0.3.
    float Advance()
    {
        const uint32_t i = phase >> 31;
        gain *= step[i];
        phase += increment[i];
        return gain - 0.3f;
    }
};

inline Amounts StandardAmounts(const Lfo& o)
{
    return {o.intensity, o.halfDepth, o.rangeOffset};
}

// first..last - 1 = 1, four at a time where the target has them.
inline void FillOnes(float* first, float* last)
{
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f);
    for (; last - first >= 4; first += 4)
        _mm_storeu_ps(first, one);
#endif
    for (; first != last; ++first)
        *first = 1.0f;
}

template <bool kMixOrder>
struct Formulas
{
    static float Amplitude(const Amounts& m, float v, float g) { return 1.0f - (v * m.a + m.d) * g - m.b; }
    static float Unipolar(const Amounts& m, float v, float g) { return (v * m.a + m.d) * g + m.b; }
    static float Additive(const Amounts& m, float v, float g)
    {
        if constexpr (kMixOrder)
            return ((v * g) * m.a) * 2.0f;
        else
            return 2.0f * (v * m.a) * g;
    }
    static float Exponent(const Amounts& m, float v, float g, float twoLn2)
    {
        if constexpr (kMixOrder)
            return ((v * g) * m.a) * twoLn2;
        else
            return ((v * m.a) * g) * twoLn2;
    }
#if defined(__SSE2__)
    // Exponent of four pairs, lane by lane.
    static __m128 Exponent4(const Amounts& m, __m128 v, __m128 g, float twoLn2)
    {
        const __m128 a = _mm_set1_ps(m.a);
        if constexpr (kMixOrder)
            return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(v, g), a), _mm_set1_ps(twoLn2));
        else
            return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(v, a), g), _mm_set1_ps(twoLn2));
    }
#endif
};

template <class Shape>
class Frame
{
public:
    using Object = typename Shape::Object;
    using F = Formulas<Shape::kMixOrder>;

    static void ModulateMono(Object& o, float* audio, int count)
    {
        Run(o, count, 1, [audio](const Amounts& m, int k, float v, float g) { audio[k] *= F::Amplitude(m, v, g); });
    }

    static void ModulateStereo(Object& o, StereoBuffers* pair, int count)
    {
        float* left = pair->left;
        float* right = pair->right;
        Run(o, count, 1, [left, right](const Amounts& m, int k, float v, float g) {
            const float gain = F::Amplitude(m, v, g);
            left[k] *= gain;
            right[k] *= gain;
        });
    }

    static void CombineUnipolar(Object& o, float* control, int count, int step, bool first)
    {
        step = std::max(step, 1);
        if (first)
            Run(o, count, step, [control](const Amounts& m, int k, float v, float g) {
                control[k] = F::Unipolar(m, v, g);
            });
        else
            Run(o, count, step, [control](const Amounts& m, int k, float v, float g) {
                control[k] = 1.0f - (1.0f - control[k]) * (1.0f - F::Unipolar(m, v, g));
            });
    }

    static void AddToControl(Object& o, float* control, int count, int step, bool first)
    {
        step = std::max(step, 1);
        if (first)
            Run(o, count, step, [control](const Amounts& m, int k, float v, float g) {
                control[k] = F::Additive(m, v, g);
            });
        else
            Run(o, count, step, [control](const Amounts& m, int k, float v, float g) {
                control[k] += F::Additive(m, v, g);
            });
    }

    static void MultiplyControl(Object& o, float* control, int count, bool first)
    {
        const float twoLn2 = o.twoLn2;
        const Object& series = o;
        // At depth 0 the exponent is a zero or not a number, and the series answers 1 for both:
        // the factor is 1 without the series (a vibrato whose wheel is down), and a read of the
        // stored wave fills such a run at once. A read at another depth makes the factors four
        // at a time.
        if (first)
            Run(
                o, count, 1,
                [control, twoLn2, &series](const Amounts& m, int k, float v, float g) {
                    control[k] = m.a == 0.0f ? 1.0f : series.Pow2Series(F::Exponent(m, v, g, twoLn2));
                },
                [control](const Amounts& m, int begin, int end) {
                    if (m.a != 0.0f)
                        return false;
                    FillOnes(control + begin, control + end);
                    return true;
                },
                [control, twoLn2, &series](const Amounts& m, int begin, int end, const float* values,
                                           const float* gains) {
                    return ReadFactors<true>(series, m, twoLn2, control, begin, end, values, gains);
                });
        else
            Run(
                o, count, 1,
                [control, twoLn2, &series](const Amounts& m, int k, float v, float g) {
                    if (m.a != 0.0f)
                        control[k] *= series.Pow2Series(F::Exponent(m, v, g, twoLn2));
                },
                [](const Amounts& m, int, int) { return m.a == 0.0f; },
                [control, twoLn2, &series](const Amounts& m, int begin, int end, const float* values,
                                           const float* gains) {
                    return ReadFactors<false>(series, m, twoLn2, control, begin, end, values, gains);
                });
    }

private:
    // The pitch factors of the stored pairs begin..end - 1 (amount not 0) into control, or
    // times control; false where there are no vector operations (apply then makes them).
    template <bool kFirst>
    static bool ReadFactors(const Object& series, const Amounts& m, float twoLn2, float* control, int begin,
                            int end, const float* values, const float* gains)
    {
#if defined(__SSE2__)
        int k = begin;
        for (; end - k >= 4; k += 4) {
            const __m128 x = F::Exponent4(m, _mm_loadu_ps(values + k), _mm_loadu_ps(gains + k), twoLn2);
            const __m128 factor = Pow2Series4(x, series.expTerms);
            if constexpr (kFirst)
                _mm_storeu_ps(control + k, factor);
            else
                _mm_storeu_ps(control + k, _mm_mul_ps(_mm_loadu_ps(control + k), factor));
        }
        for (; k < end; ++k) {
            const float factor = series.Pow2Series(F::Exponent(m, values[k], gains[k], twoLn2));
            if constexpr (kFirst)
                control[k] = factor;
            else
                control[k] *= factor;
        }
        return true;
#else
        (void)series, (void)m, (void)twoLn2, (void)control, (void)begin, (void)end, (void)values, (void)gains;
        return false;
#endif
    }

    static bool Counting(const Object& o)
    {
        if (o.rateInput != nullptr || o.intensityInput != nullptr)
            return true;
        return Shape::kPulseWidth && o.pulseWidthInput != nullptr;
    }

    // The updates of a control tick, each for an attached input with element t.
    static void Tick(Object& o, int t)
    {
        if (o.rateInput != nullptr)
            o.UpdateRate(o.rateInput[t]);
        if (o.intensityInput != nullptr)
            o.RefreshIntensity(o.intensityInput[t]);
        if constexpr (Shape::kPulseWidth) {
            if (o.pulseWidthInput != nullptr) {
                const float set = o.pulseWidth;
                o.SetPulseWidth(HoldUnit(set + o.pulseWidthInput[t]));
                o.pulseWidth = set;
            }
        }
    }

    // A run filler that never fills: every output goes through apply.
    struct NoFill
    {
        bool operator()(const Amounts&, int, int) const { return false; }
    };
    // A read of a run that leaves every output to apply.
    struct NoReadRun
    {
        bool operator()(const Amounts&, int, int, const float*, const float*) const { return false; }
    };

    // The shape takes steps made ahead of the render.
    static constexpr bool kPrepares = requires(Object& o) { Shape::TakePreparedSteps(o); };

    // fill(m, begin, end) may make the outputs begin..end - 1 of a call at span 1 at once from
    // the amounts alone, answering true, or leave them to apply (false). On the read path,
    // readRun(m, begin, end, values, gains) may then make them from the stored pairs in the same
    // way.
    template <class Apply, class Fill = NoFill, class ReadRun = NoReadRun>
    static void Run(Object& o, int count, int span, Apply apply, Fill fill = Fill(), ReadRun readRun = ReadRun())
    {
        int prepared = 0;
        if constexpr (kPrepares)
            prepared = Shape::TakePreparedSteps(o);
        o.BindBlockBuffers();
        if (o.intensityInput != nullptr && o.multiTarget)
            o.RefreshIntensity(o.intensityInput[0]);
        count = std::clamp(count, 0, Modulator::kBufferSamples);
        if (o.readBuffer != nullptr) {
            if (span == 1 && !std::is_same_v<Fill, NoFill>) {
                if (o.intensityInput != nullptr)
                    ReadRuns<true>(o, count, apply, fill, readRun);
                else
                    ReadRuns<false>(o, count, apply, fill, readRun);
            } else if (o.intensityInput != nullptr) {
                Read<true>(o, count, span, apply);
            } else {
                Read<false>(o, count, span, apply);
            }
            return;
        }
        const bool counting = Counting(o);
        WithFlags(o.writeBuffer != nullptr, counting, [&](auto writing, auto counted) {
            if constexpr (!std::is_same_v<Fill, NoFill>) {
                if (span == 1) {
                    GenerateRuns<decltype(writing)::value, decltype(counted)::value>(o, count, apply, fill,
                                                                                     readRun, prepared);
                    return;
                }
            }
            Generate<decltype(writing)::value, decltype(counted)::value>(o, count, span, apply);
        });
        (void)prepared;
        o.PrepareBlock();
    }

    // Calls f with the two flags as std::bool_constant arguments, one instantiation per pair.
    template <class F>
    static void WithFlags(bool a, bool b, F&& f)
    {
        if (a) {
            if (b)
                f(std::true_type{}, std::true_type{});
            else
                f(std::true_type{}, std::false_type{});
        } else {
            if (b)
                f(std::false_type{}, std::true_type{});
            else
                f(std::false_type{}, std::false_type{});
        }
    }

    template <bool kCounting, class Apply>
    static void Read(Object& o, int count, int span, Apply& apply)
    {
        const float* values = o.readBuffer;
        const float* gains = values + Modulator::kPlaneStride;
        Amounts m = Shape::LoadAmounts(o);
        int t = 0;
        for (int k = 0, i = 0; i < count; ++k, i += span) {
            apply(m, k, values[i], gains[i]);
            if constexpr (kCounting) {
                if (o.TicksIn(uint32_t(span))) {
                    o.RefreshIntensity(o.intensityInput[t++]);
                    m = Shape::LoadAmounts(o);
                }
                o.controlCounter += uint32_t(span);
            }
        }
    }

    // Read at span 1 in runs that end on the output whose counter ticks (or at the count): the
    // amounts hold within a run, and the tick, refresh and counter come out as in Read.
    template <bool kCounting, class Apply, class Fill, class ReadRun>
    static void ReadRuns(Object& o, int count, Apply& apply, Fill& fill, ReadRun& readRun)
    {
        const float* values = o.readBuffer;
        const float* gains = values + Modulator::kPlaneStride;
        Amounts m = Shape::LoadAmounts(o);
        int t = 0;
        for (int i = 0; i < count;) {
            int run = count - i;
            if constexpr (kCounting)
                run = std::min(run, int((0u - o.controlCounter) & 31u) + 1);
            if (!fill(m, i, i + run) && !readRun(m, i, i + run, values, gains)) {
                for (int k = i; k < i + run; ++k)
                    apply(m, k, values[k], gains[k]);
            }
            i += run;
            if constexpr (kCounting) {
                o.controlCounter += uint32_t(run - 1);
                if (o.TicksIn(1u)) {
                    o.RefreshIntensity(o.intensityInput[t++]);
                    m = Shape::LoadAmounts(o);
                }
                o.controlCounter += 1u;
            }
        }
    }

    // Whether the call's steps were made ahead: the record's count from this very state, with
    // pairs where the call stores them, and no rate input whose ticks would change the steps.
    static bool StepsAhead(const Object& o, const typename Shape::State& s, int count, int prepared, bool writing)
    {
        if constexpr (kPrepares) {
            return prepared == count && count > 0 && o.rateInput == nullptr &&
                   (!writing || Shape::PreparedPairs(o) != nullptr) && Shape::StartsPrepared(o, s);
        } else {
            (void)o, (void)s, (void)count, (void)prepared, (void)writing;
            return false;
        }
    }

    // Generate at span 1 in runs that end on the output whose counter ticks (or at the count), as
    // ReadRuns reads: a run that fill makes at once only steps the generator (and stores its
    // pairs), the tick and its updates come out as in Generate.
    //
    // Steps made ahead (StepsAhead) stand in for the generator's: a call that stores its pairs
    // copies them and makes every output from them as a read does; one that stores none leaves
    // the generator where it is while fill makes the runs, catches up where a run needs the
    // pairs, and takes the state after the steps if no run did. The ticks change no generator
    // state then, so a state left behind across them is still the state the steps start from.
    template <bool kWrite, bool kCounting, class Apply, class Fill, class ReadRun>
    static void GenerateRuns(Object& o, int count, Apply& apply, Fill& fill, ReadRun& readRun, int prepared)
    {
        float* values = o.writeBuffer;
        float* gains = kWrite ? values + Modulator::kPlaneStride : nullptr;
        // With a run reader the generator's steps only make the pairs (stored, or kept here),
        // and the reader makes the outputs from them afterwards: the steps' recursions leave the
        // processor little room for the outputs' work.
        constexpr bool kReads = !std::is_same_v<ReadRun, NoReadRun>;
        alignas(16) float kept[kReads && !kWrite ? Modulator::kBufferFloats : 1];
        float* pairValues = kWrite ? values : kept;
        float* pairGains = kWrite ? gains : kept + (kReads && !kWrite ? Modulator::kPlaneStride : 0);
        typename Shape::State s = Shape::Load(o);
        Amounts m = Shape::LoadAmounts(o);
        bool ahead = StepsAhead(o, s, count, prepared, kWrite);
        if constexpr (kPrepares && kWrite) {
            if (ahead) {
                const float* made = Shape::PreparedPairs(o);
                std::copy(made, made + count, values);
                std::copy(made + Modulator::kPlaneStride, made + Modulator::kPlaneStride + count, gains);
            }
        }
        int behind = 0;
        int t = 0;
        for (int i = 0; i < count;) {
            int run = count - i;
            if constexpr (kCounting)
                run = std::min(run, int((0u - o.controlCounter) & 31u) + 1);
            const int end = i + run;
            if constexpr (kPrepares) {
                if (ahead) {
                    if constexpr (kWrite) {
                        if (!fill(m, i, end) && !readRun(m, i, end, values, gains)) {
                            for (int j = i; j < end; ++j)
                                apply(m, j, values[j], gains[j]);
                        }
                        i = end;
                        if constexpr (kCounting)
                            CountRun(o, s, m, t, run);
                        continue;
                    } else {
                        if (fill(m, i, end)) {
                            behind += run;
                            i = end;
                            if constexpr (kCounting)
                                CountRun(o, s, m, t, run);
                            continue;
                        }
                        ahead = false;
                        for (; behind > 0; --behind) {
                            float v;
                            Shape::Step(s, v);
                        }
                    }
                }
            }
            if (fill(m, i, end)) {
                for (int j = i; j < end; ++j) {
                    float v;
                    const float g = Shape::Step(s, v);
                    if constexpr (kWrite) {
                        values[j] = v;
                        gains[j] = g;
                    }
                }
            } else if constexpr (kReads) {
                for (int j = i; j < end; ++j) {
                    float v;
                    const float g = Shape::Step(s, v);
                    pairValues[j] = v;
                    pairGains[j] = g;
                }
                if (!readRun(m, i, end, pairValues, pairGains)) {
                    for (int j = i; j < end; ++j)
                        apply(m, j, pairValues[j], pairGains[j]);
                }
            } else {
                for (int j = i; j < end; ++j) {
                    float v;
                    const float g = Shape::Step(s, v);
                    if constexpr (kWrite) {
                        values[j] = v;
                        gains[j] = g;
                    }
                    apply(m, j, v, g);
                }
            }
            i = end;
            if constexpr (kCounting)
                CountRun(o, s, m, t, run);
        }
        if constexpr (kPrepares) {
            if (ahead)
                Shape::EndPrepared(o, s);
        }
        Shape::Store(o, s);
    }

    // The counter after a run at span 1, with the tick and its updates on its last output.
    static void CountRun(Object& o, typename Shape::State& s, Amounts& m, int& t, int run)
    {
        o.controlCounter += uint32_t(run - 1);
        if (o.TicksIn(1u)) {
            Shape::Store(o, s);
            Tick(o, t++);
            s = Shape::Load(o);
            m = Shape::LoadAmounts(o);
        }
        o.controlCounter += 1u;
    }

    template <bool kWrite, bool kCounting, class Apply>
    static void Generate(Object& o, int count, int span, Apply& apply)
    {
        float* values = o.writeBuffer;
        float* gains = kWrite ? values + Modulator::kPlaneStride : nullptr;
        typename Shape::State s = Shape::Load(o);
        Amounts m = Shape::LoadAmounts(o);
        int t = 0;
        for (int k = 0, i = 0; i < count; ++k, i += span) {
            float v;
            float g = Shape::Step(s, v);
            if constexpr (kWrite) {
                values[i] = v;
                gains[i] = g;
            }
            apply(m, k, v, g);
            const int end = std::min(i + span, count);
            for (int j = i + 1; j < end; ++j) {
                g = Shape::Step(s, v);
                if constexpr (kWrite) {
                    values[j] = v;
                    gains[j] = g;
                }
            }
            if constexpr (kCounting) {
                if (o.TicksIn(uint32_t(span))) {
                    Shape::Store(o, s);
                    Tick(o, t++);
                    s = Shape::Load(o);
                    m = Shape::LoadAmounts(o);
                }
                o.controlCounter += uint32_t(span);
            }
        }
        Shape::Store(o, s);
    }
};

} // namespace lfo

// Defines the five render operations of Class through the frame of Shape.
#define NOTARA_LFO_RENDER_OPERATIONS(Class, Shape)                                                 \
    void Class::ModulateMono(float* audio, int count)                                              \
    {                                                                                              \
        lfo::Frame<Shape>::ModulateMono(*this, audio, count);                                      \
    }                                                                                              \
    void Class::ModulateStereo(StereoBuffers* pair, int count)                                     \
    {                                                                                              \
        lfo::Frame<Shape>::ModulateStereo(*this, pair, count);                                     \
    }                                                                                              \
    void Class::CombineUnipolar(float* control, int count, int step, bool first)                   \
    {                                                                                              \
        lfo::Frame<Shape>::CombineUnipolar(*this, control, count, step, first);                    \
    }                                                                                              \
    void Class::AddToControl(float* control, int count, int step, bool first)                      \
    {                                                                                              \
        lfo::Frame<Shape>::AddToControl(*this, control, count, step, first);                       \
    }                                                                                              \
    void Class::MultiplyControl(float* control, int count, bool first)                             \
    {                                                                                              \
        lfo::Frame<Shape>::MultiplyControl(*this, control, count, first);                          \
    }
