#pragma once
// Runs on the audio thread (the scope) and on the GUI thread (the gate's GUI side).
//
// The render gate keeps the GUI thread's structural edits and the engine's audio processing
// apart without a lock the audio thread could wait on: each side takes the gate with one
// compare-and-swap. The audio side never retries: when the GUI holds the gate its entry does
// nothing for this block. The GUI side retries with yields; the audio side holds the gate for at
// most one entry, so the GUI's wait is short.

#include <atomic>
#include <cstdint>

class RenderGate
{
public:
    RenderGate() = default;
    RenderGate(const RenderGate&) = delete;
    RenderGate& operator=(const RenderGate&) = delete;

    // One attempt each; true when the gate was free and is now held by the caller's side.
    bool TryTakeForAudio() { return TryTake(kAudio); }
    bool TryTakeForEdit() { return TryTake(kEdit); }
    void Leave() { holder_.store(kFree, std::memory_order_release); }

    bool IsHeld() const { return holder_.load(std::memory_order_acquire) != kFree; }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kAudio = 1;
    static constexpr uint32_t kEdit = 2;

    bool TryTake(uint32_t side)
    {
        uint32_t expected = kFree;
        return holder_.compare_exchange_strong(expected, side, std::memory_order_acquire,
                                               std::memory_order_relaxed);
    }

    std::atomic<uint32_t> holder_{kFree};
};

// Opened by every public audio-thread entry of the engine. The outermost scope of a thread takes
// the gate; scopes opened inside it (an entry calling another) only count. While a scope is open
// the thread is marked as inside that engine's audio processing, so operations that would
// otherwise post their work to the next block may run at once.
class AudioScope
{
public:
    explicit AudioScope(RenderGate& gate);
    ~AudioScope();
    AudioScope(const AudioScope&) = delete;
    AudioScope& operator=(const AudioScope&) = delete;

    // False when the GUI holds the gate: the entry must do nothing.
    bool Entered() const { return entered_; }

    // True when the calling thread is inside an open scope of this gate, or holds it for an edit
    // through an EditGateHold.
    static bool IsInside(const RenderGate& gate);
    // True inside an open scope of this gate only (the audio side, not an edit hold): where
    // nothing may be allocated or released.
    static bool IsAudioSide(const RenderGate& gate);

private:
    friend class EditGateHold;

    RenderGate* gate_;
    RenderGate* previousGate_;
    bool previousAudioSide_ = false;
    bool entered_ = false;
    bool outermost_ = false;
};

// The GUI side: takes the gate by retrying with yields and marks the thread as inside it, so the
// audio-thread operations the edit runs (freeing voices) see themselves in place.
class EditGateHold
{
public:
    explicit EditGateHold(RenderGate& gate);
    ~EditGateHold();
    EditGateHold(const EditGateHold&) = delete;
    EditGateHold& operator=(const EditGateHold&) = delete;

private:
    RenderGate* gate_;
    RenderGate* previousGate_;
    bool previousAudioSide_ = false;
    bool taken_ = false;
};
