#include "modulation/core/TriangleLfo.h"
#include "modulation/lfo/LfoFrame.h"

namespace {

// The triangle: the position's wrap into bit 31 turns the direction; `output` follows the
// value of this step.
struct TriangleShape
{
    using Object = TriangleLfo;
    static constexpr bool kPulseWidth = false;
    static constexpr bool kMixOrder = false;

    struct State
    {
        lfo::FadeState fade;
        float value, slope, output, smoothing;
        uint32_t position, increment;
    };
    static State Load(const TriangleLfo& o)
    {
        State s;
        s.fade.Load(o);
        s.value = o.value;
        s.slope = o.slope;
        s.output = o.output;
        s.smoothing = o.smoothing;
        s.position = o.position;
        s.increment = o.increment;
        return s;
    }
    static void Store(TriangleLfo& o, const State& s)
    {
        s.fade.Store(o);
        o.value = s.value;
        o.slope = s.slope;
        o.output = s.output;
        o.position = s.position;
    }
    static float Step(State& s, float& v)
    {
        const float g = s.fade.Advance();
        s.value = s.value + s.slope;
        s.position += s.increment;
        if (s.position & 0x80000000u) {
            s.position &= 0x7FFFFFFFu;
            s.slope = -s.slope;
        }
        s.output = s.output + (s.value - s.output) * s.smoothing;
        v = s.output;
        return g;
    }
    static lfo::Amounts LoadAmounts(const TriangleLfo& o) { return lfo::StandardAmounts(o); }
};

} // namespace

NOTARA_LFO_RENDER_OPERATIONS(TriangleLfo, TriangleShape)
