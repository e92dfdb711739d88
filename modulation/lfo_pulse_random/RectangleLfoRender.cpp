#include <cmath>

#include "modulation/core/RectangleLfo.h"
#include "modulation/lfo/LfoFrame.h"

namespace {

// The pulse: the value takes the polarity of bit 31 before the advance; a phase that falls
// before the threshold flips bit 31, which keeps it in [threshold, threshold + 2^31).
struct RectangleShape
{
    using Object = RectangleLfo;
    static constexpr bool kPulseWidth = true;
    static constexpr bool kMixOrder = false;

    struct State
    {
        lfo::FadeState fade;
        float value, output, smoothing;
        uint32_t phase, increment, threshold;
    };
    static State Load(const RectangleLfo& o)
    {
        State s;
        s.fade.Load(o);
        s.value = o.value;
        s.output = o.output;
        s.smoothing = o.smoothing;
        s.phase = o.phase;
        s.increment = o.increment;
        s.threshold = o.pulseThreshold;
        return s;
    }
    static void Store(RectangleLfo& o, const State& s)
    {
        s.fade.Store(o);
        o.value = s.value;
        o.output = s.output;
        o.phase = s.phase;
    }
    static float Step(State& s, float& v)
    {
        const float g = s.fade.Advance();
        s.value = std::copysign(s.value, (s.phase & 0x80000000u) ? -1.0f : 1.0f);
        uint32_t p = s.phase + s.increment;
        if ((p - s.threshold) & 0x80000000u)
            p ^= 0x80000000u;
        s.phase = p;
        s.output = s.output + (s.value - s.output) * s.smoothing;
        v = s.output;
        return g;
    }
    static lfo::Amounts LoadAmounts(const RectangleLfo& o) { return lfo::StandardAmounts(o); }
};

} // namespace

NOTARA_LFO_RENDER_OPERATIONS(RectangleLfo, RectangleShape)
