#include "modulation/core/SawtoothLfo.h"
#include "modulation/lfo/LfoFrame.h"

namespace {

// The falling ramp: `output` follows the value of the step before; the wrap of the phase word
// into bit 31 negates the value.
struct SawtoothShape
{
    using Object = SawtoothLfo;
    static constexpr bool kPulseWidth = false;
    static constexpr bool kMixOrder = false;

    struct State
    {
        lfo::FadeState fade;
        float value, slope, output, smoothing;
        uint32_t phase, increment;
    };
    static State Load(const SawtoothLfo& o)
    {
        State s;
        s.fade.Load(o);
        s.value = o.value;
        s.slope = o.slope;
        s.output = o.output;
        s.smoothing = o.smoothing;
        s.phase = o.phase;
        s.increment = o.increment;
        return s;
    }
    static void Store(SawtoothLfo& o, const State& s)
    {
        s.fade.Store(o);
        o.value = s.value;
        o.output = s.output;
        o.phase = s.phase;
    }
    static float Step(State& s, float& v)
    {
        const float g = s.fade.Advance();
        s.output = s.output + (s.value - s.output) * s.smoothing;
        s.value = s.value + s.slope;
        s.phase += s.increment;
        if (s.phase & 0x80000000u) {
            s.phase &= 0x7FFFFFFFu;
            s.value = -s.value;
        }
        v = s.output;
        return g;
    }
    static lfo::Amounts LoadAmounts(const SawtoothLfo& o) { return lfo::StandardAmounts(o); }
};

} // namespace

NOTARA_LFO_RENDER_OPERATIONS(SawtoothLfo, SawtoothShape)
