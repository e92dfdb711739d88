#include <cstring>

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

    static int TakePreparedSteps(TriangleLfo& o)
    {
        const int steps = o.prepared.steps;
        o.prepared.steps = 0;
        return steps;
    }
    // Bit for bit: a step is a function of these bits alone.
    static bool StartsPrepared(const TriangleLfo& o, const State& s)
    {
        TriangleLfo::StepState now;
        now.fadeGain = s.fade.gain;
        now.fadePhase = s.fade.phase;
        now.fadeStep[0] = s.fade.step[0];
        now.fadeStep[1] = s.fade.step[1];
        now.fadeIncrement[0] = s.fade.increment[0];
        now.fadeIncrement[1] = s.fade.increment[1];
        now.value = s.value;
        now.slope = s.slope;
        now.output = s.output;
        now.smoothing = s.smoothing;
        now.position = s.position;
        now.increment = s.increment;
        return std::memcmp(&now, &o.prepared.from, sizeof now) == 0;
    }
    static void EndPrepared(const TriangleLfo& o, State& s)
    {
        const TriangleLfo::StepState& to = o.prepared.to;
        s.fade.gain = to.fadeGain;
        s.fade.phase = to.fadePhase;
        s.value = to.value;
        s.slope = to.slope;
        s.output = to.output;
        s.position = to.position;
    }
    static const float* PreparedPairs(const TriangleLfo& o) { return o.prepared.pairs; }
};

} // namespace

NOTARA_LFO_RENDER_OPERATIONS(TriangleLfo, TriangleShape)
