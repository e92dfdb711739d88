// Runs on the GUI thread: the engine edit lock. The audio thread's half (acknowledging the lock
// and giving every active voice its release) is at the start of Render.
//
// The lock keeps the effects an edit relies on (every voice released with a 10 ms fade and freed,
// instruments busy, MIDI ignored, sequences stopped) but never hangs: it waits in short slices,
// watches whether an audio thread renders at all, and frees the voices itself when none does or
// when they outlive their release. It nests: only the outermost pair locks and unlocks.
#include "engine/core/SamplerEngine.h"

#include <chrono>

#include "platform/pxl/FatalError.h"
#include "samples/StreamingClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// The audio thread's progress is checked between slices of the wait.
constexpr uint32_t kWaitSliceMs = 5;
// No render for this long: no audio thread runs.
constexpr auto kNoAudioAfter = std::chrono::milliseconds(250);
// Voices still active this long after the acknowledgement are freed directly.
constexpr auto kReleaseLimit = std::chrono::milliseconds(2000);

void SetBusy(Multi& multi, uint8_t busy)
{
    for (int slot = 0; slot < Multi::kSlots; ++slot) {
        if (Instrument* instrument = multi.GetInstrument(slot))
            instrument->busy.store(busy, std::memory_order_release);
    }
}

// Waits until the audio thread has acknowledged the lock and freed every voice; false when the
// engine must free them itself.
bool WaitForAudioThread(SamplerEngine& engine)
{
    const auto start = Clock::now();
    auto lastProgress = start;
    uint32_t lastChunk = engine.renderChunks.load(std::memory_order_acquire);
    bool acknowledged = false;
    auto acknowledgedAt = start;
    for (;;) {
        if (!acknowledged && engine.lockAck.load(std::memory_order_acquire) ==
                                 engine.lockRequest.load(std::memory_order_acquire)) {
            acknowledged = true;
            acknowledgedAt = Clock::now();
        }
        if (acknowledged && engine.voicePool.ActiveCount() == 0)
            return true;
        engine.voicePool.allVoicesFree.WaitFor(kWaitSliceMs);
        const auto now = Clock::now();
        const uint32_t chunk = engine.renderChunks.load(std::memory_order_acquire);
        if (chunk != lastChunk) {
            lastChunk = chunk;
            lastProgress = now;
        }
        if (now - lastProgress >= kNoAudioAfter)
            return false;
        if (acknowledged && now - acknowledgedAt >= kReleaseLimit) {
            VT::PXL::DebugPrintf("SuspendAudio: %d voices still active 2 s after their release\n",
                                 int(engine.voicePool.ActiveCount()));
            return false;
        }
    }
}

} // namespace

void SamplerEngine::FreeAllVoices()
{
    for (int32_t i = voicePool.ActiveCount() - 1; i >= 0; --i)
        voicePool.FreeVoice(uint16_t(i));
}

void SamplerEngine::FinishSuspend()
{
    ClearPendingNotes();
    streamingRequest.store(0, std::memory_order_release);
    qbsStreamThread.Resume();
    // Freeing hands a voice's stream record back; a record still attached (a voice that never
    // became active) is handed back here.
    for (Voice* voice : voicePool.voicesByIndex) {
        if (voice != nullptr && voice->streamVoice != nullptr) {
            voice->streamVoice->idle.store(1, std::memory_order_release);
            voice->streamVoice = nullptr;
        }
    }
    // The thread is paused now or not running: requests it did not serve must not keep their
    // records from being taken again.
    for (uint32_t i = 0; i < voicePool.streamBuffers.GetCount(); ++i) {
        StreamVoice* record = voicePool.streamBuffers.At(i);
        if (record->idle.load(std::memory_order_acquire) != 0)
            record->requestPending.store(0, std::memory_order_release);
    }
}

void SuspendAudio(SamplerEngine* engine)
{
    if (engine == nullptr)
        return;
    if (engine->editLockDepth > 0) {
        ++engine->editLockDepth;
        SetBusy(engine->multi, 1);
        return;
    }
    engine->editLockDepth = 1;
    engine->editLocked.store(1, std::memory_order_release);
    SetBusy(engine->multi, 1);

    // From inside this engine's audio processing: waiting would wait for itself.
    if (AudioScope::IsInside(engine->renderGate)) {
        engine->FreeAllVoices();
        const uint32_t request = engine->lockRequest.fetch_add(1, std::memory_order_acq_rel) + 1;
        engine->lockAck.store(request, std::memory_order_release);
        engine->FinishSuspend();
        return;
    }

    engine->lockRequest.fetch_add(1, std::memory_order_acq_rel);

    // Nothing plays: no need to wait for an acknowledgement.
    if (engine->renderGate.TryTakeForEdit()) {
        const bool idle = engine->voicePool.ActiveCount() == 0;
        if (idle) {
            engine->lockAck.store(engine->lockRequest.load(std::memory_order_acquire),
                                  std::memory_order_release);
            engine->FinishSuspend();
        }
        engine->renderGate.Leave();
        if (idle)
            return;
    }

    const bool freedByAudio = WaitForAudioThread(*engine);
    EditGateHold hold(engine->renderGate);
    if (!freedByAudio) {
        engine->FreeAllVoices();
        engine->lockAck.store(engine->lockRequest.load(std::memory_order_acquire),
                              std::memory_order_release);
    }
    engine->FinishSuspend();
}

void ResumeAudio(SamplerEngine* engine)
{
    if (engine == nullptr)
        return;
    if (engine->editLockDepth <= 0) {
        VT::PXL::DebugPrintf("ResumeAudio without SuspendAudio\n");
        return;
    }
    if (--engine->editLockDepth > 0)
        return;
    // A rate change during the lock skipped the busy instruments: they get it while still busy.
    const float rate = engine->instrumentRate.load(std::memory_order_acquire);
    for (int slot = 0; rate > 0.0f && slot < Multi::kSlots; ++slot) {
        if (Instrument* instrument = engine->multi.GetInstrument(slot))
            instrument->SetSampleRate(rate);
    }
    SetBusy(engine->multi, 0);
    engine->editLocked.store(0, std::memory_order_release);
}
