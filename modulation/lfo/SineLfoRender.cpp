#include "modulation/core/SineLfo.h"
#include "modulation/lfo/LfoFrame.h"

namespace {

// The coupled-form oscillator; `value` follows the new sine through the smoothing.
struct SineShape
{
    using Object = SineLfo;
    static constexpr bool kPulseWidth = false;
    static constexpr bool kMixOrder = false;

    struct State
    {
        lfo::FadeState fade;
        float sinState, cosState, rotation, value, smoothing;
    };
    static State Load(const SineLfo& o)
    {
        State s;
        s.fade.Load(o);
        s.sinState = o.sinState;
        s.cosState = o.cosState;
        s.rotation = o.rotation;
        s.value = o.value;
        s.smoothing = o.smoothing;
        return s;
    }
    static void Store(SineLfo& o, const State& s)
    {
        s.fade.Store(o);
        o.sinState = s.sinState;
        o.cosState = s.cosState;
        o.value = s.value;
    }
    static float Step(State& s, float& v)
    {
        const float g = s.fade.Advance();
        s.sinState = s.sinState - s.rotation * s.cosState;
        s.cosState = s.cosState + s.rotation * s.sinState;
        s.value = s.value + (s.sinState - s.value) * s.smoothing;
        v = s.value;
        return g;
    }
    static lfo::Amounts LoadAmounts(const SineLfo& o) { return lfo::StandardAmounts(o); }
};

} // namespace

NOTARA_LFO_RENDER_OPERATIONS(SineLfo, SineShape)
