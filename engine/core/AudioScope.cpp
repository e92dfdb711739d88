// Runs on the audio thread (scopes) and on the GUI thread (edit holds).
#include "engine/core/AudioScope.h"

#include <thread>

#include "platform/memory/AudioSideMark.h"

namespace {

// The gate whose scope the thread is in; one per thread, restored when a scope closes.
thread_local RenderGate* tl_insideGate = nullptr;
// Whether the thread took that gate through an AudioScope (the audio side), not an edit hold.
thread_local bool tl_audioSide = false;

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
        previousAudioSide_ = tl_audioSide;
        tl_insideGate = &gate;
        tl_audioSide = true;
        SetAudioSideThread(tl_audioSide);
    }
}

AudioScope::~AudioScope()
{
    if (!outermost_)
        return;
    tl_insideGate = previousGate_;
    tl_audioSide = previousAudioSide_;
    SetAudioSideThread(tl_audioSide);
    gate_->Leave();
}

bool AudioScope::IsInside(const RenderGate& gate)
{
    return tl_insideGate == &gate;
}

bool AudioScope::IsAudioSide(const RenderGate& gate)
{
    return tl_insideGate == &gate && tl_audioSide;
}

EditGateHold::EditGateHold(RenderGate& gate) : gate_(&gate), previousGate_(tl_insideGate)
{
    if (tl_insideGate == &gate)
        return;
    while (!gate.TryTakeForEdit())
        std::this_thread::yield();
    taken_ = true;
    previousAudioSide_ = tl_audioSide;
    tl_insideGate = &gate;
    tl_audioSide = false;
    SetAudioSideThread(tl_audioSide);
}

EditGateHold::~EditGateHold()
{
    if (!taken_)
        return;
    tl_insideGate = previousGate_;
    tl_audioSide = previousAudioSide_;
    SetAudioSideThread(tl_audioSide);
    gate_->Leave();
}
