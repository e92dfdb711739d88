// Runs on the audio thread (scopes) and on the GUI thread (edit holds).
#include "engine/core/AudioScope.h"

#include <thread>

namespace {

// The gate whose scope the thread is in; one per thread, restored when a scope closes.
thread_local RenderGate* tl_insideGate = nullptr;

} // namespace

AudioScope::AudioScope(RenderGate& gate) : gate_(&gate), previousGate_(tl_insideGate)
{
    if (tl_insideGate == &gate) {
        entered_ = true;
        return;
    }
    if (gate.TryTakeForAudio()) {
        entered_ = true;
        outermost_ = true;
        tl_insideGate = &gate;
    }
}

AudioScope::~AudioScope()
{
    if (!outermost_)
        return;
    tl_insideGate = previousGate_;
    gate_->Leave();
}

bool AudioScope::IsInside(const RenderGate& gate)
{
    return tl_insideGate == &gate;
}

EditGateHold::EditGateHold(RenderGate& gate) : gate_(&gate), previousGate_(tl_insideGate)
{
    if (tl_insideGate == &gate)
        return;
    while (!gate.TryTakeForEdit())
        std::this_thread::yield();
    taken_ = true;
    tl_insideGate = &gate;
}

EditGateHold::~EditGateHold()
{
    if (!taken_)
        return;
    tl_insideGate = previousGate_;
    gate_->Leave();
}
