#include <cmath>

#include "modulation/core/MultiLfo.h"
#include "modulation/lfo/LfoFrame.h"

namespace {

// The five waves of one step, in this order: rectangle (its own phase word, one step late),
// sawtooth (the triangle before its step, signed by the half), random (drawn into the slot that
// bit 30 of the position does not show), triangle, master phase (a wrap turns the direction and
// restarts the position at the increment), sine; then the mix in double and the smoothing.
struct MultiShape
{
    using Object = MultiLfo;
    static constexpr bool kPulseWidth = true;
    static constexpr bool kMixOrder = true;

    struct State
    {
        lfo::FadeState fade;
        double sine, cosine, coefficient;
        double levelSine, levelRectangle, levelTriangle, levelSawtooth, levelRandom;
        double smoothing;
        float rectValue, randomA, randomB, triValue, triSlope, output;
        uint32_t rectPhase, threshold, generator, triPosition, increment;
    };
    static State Load(const MultiLfo& o)
    {
        State s;
        s.fade.Load(o);
        s.sine = o.sine;
        s.cosine = o.cosine;
        s.coefficient = o.sineCoefficient;
        s.levelSine = o.levelSine;
        s.levelRectangle = o.levelRectangle;
        s.levelTriangle = o.levelTriangle;
        s.levelSawtooth = o.levelSawtooth;
        s.levelRandom = o.levelRandom;
        s.smoothing = o.smoothing;
        s.rectValue = o.rectValue;
        s.randomA = o.randomA;
        s.randomB = o.randomB;
        s.triValue = o.triValue;
        s.triSlope = o.triSlope;
        s.output = o.output;
        s.rectPhase = o.rectPhase;
        s.threshold = o.pulseThreshold;
        s.generator = o.generator;
        s.triPosition = o.triPosition;
        s.increment = o.increment;
        return s;
    }
    static void Store(MultiLfo& o, const State& s)
    {
        s.fade.Store(o);
        o.sine = s.sine;
        o.cosine = s.cosine;
        o.rectValue = s.rectValue;
        o.randomA = s.randomA;
        o.randomB = s.randomB;
        o.triValue = s.triValue;
        o.triSlope = s.triSlope;
        o.output = s.output;
        o.rectPhase = s.rectPhase;
        o.generator = s.generator;
        o.triPosition = s.triPosition;
    }
    static float Step(State& s, float& v)
    {
        const float g = s.fade.Advance();
        s.rectValue = std::copysign(s.rectValue, (s.rectPhase & 0x80000000u) ? -1.0f : 1.0f);
        const float r = s.rectValue;
        uint32_t p = s.rectPhase + (s.increment >> 1);
        if ((p - s.threshold) & 0x80000000u)
            p ^= 0x80000000u;
        s.rectPhase = p;
        const float saw = std::signbit(s.triSlope) ? -s.triValue : s.triValue;
        const float drawn = Lfo::Draw(s.generator);
        float x;
        if (s.triPosition & 0x40000000u) {
            s.randomA = drawn;
            x = s.randomB;
        } else {
            s.randomB = drawn;
            x = s.randomA;
        }
        s.triValue = s.triValue + s.triSlope;
        const float t = s.triValue;
        const uint32_t q = s.triPosition + s.increment;
        if (q & 0x80000000u) {
            s.triSlope = -s.triSlope;
            s.triPosition = s.increment;
        } else {
            s.triPosition = q;
        }
        s.sine = s.sine - s.coefficient * s.cosine;
        s.cosine = s.cosine + s.coefficient * s.sine;
        const double mix = s.levelRectangle * r + s.levelSawtooth * saw + s.levelRandom * x +
                           s.levelTriangle * t + s.levelSine * s.sine;
        const double out = s.output;
        s.output = float(out + (mix - out) * s.smoothing);
        v = s.output;
        return g;
    }
    static lfo::Amounts LoadAmounts(const MultiLfo& o) { return {o.mixGain, o.mixOffset, o.rangeOffset}; }
};

} // namespace

NOTARA_LFO_RENDER_OPERATIONS(MultiLfo, MultiShape)
