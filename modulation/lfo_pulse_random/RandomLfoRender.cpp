#include "modulation/core/RandomLfo.h"
#include "modulation/lfo/LfoFrame.h"

namespace {

// Every step draws into the slot that is not the target: valueB while bit 31 of the advanced
// phase is clear (target valueA), valueA while it is set (target valueB).
struct RandomShape
{
    using Object = RandomLfo;
    static constexpr bool kPulseWidth = false;
    static constexpr bool kMixOrder = false;

    struct State
    {
        lfo::FadeState fade;
        float values[2];
        float output, smoothing;
        uint32_t generator, phase, increment;
    };
    static State Load(const RandomLfo& o)
    {
        State s;
        s.fade.Load(o);
        s.values[0] = o.valueA;
        s.values[1] = o.valueB;
        s.output = o.output;
        s.smoothing = o.smoothing;
        s.generator = o.generator;
        s.phase = o.phase;
        s.increment = o.increment;
        return s;
    }
    static void Store(RandomLfo& o, const State& s)
    {
        s.fade.Store(o);
        o.valueA = s.values[0];
        o.valueB = s.values[1];
        o.output = s.output;
        o.generator = s.generator;
        o.phase = s.phase;
    }
    static float Step(State& s, float& v)
    {
        const float g = s.fade.Advance();
        const float drawn = Lfo::Draw(s.generator);
        s.phase += s.increment;
        const uint32_t h = s.phase >> 31;
        s.values[1 - h] = drawn;
        s.output = s.output + (s.values[h] - s.output) * s.smoothing;
        v = s.output;
        return g;
    }
    static lfo::Amounts LoadAmounts(const RandomLfo& o) { return lfo::StandardAmounts(o); }
};

} // namespace

NOTARA_LFO_RENDER_OPERATIONS(RandomLfo, RandomShape)
