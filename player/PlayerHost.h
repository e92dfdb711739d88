#pragma once

#include <atomic>
#include <cstdint>

#include "aio/AudioEvent.h"
#include "player/EngineHost.h"
#include "stream/HDStreamingHost.h"

class Player;

// The player's audio host. Around every block (audio thread) it switches off the send reverbs
// of slots that have been silent for 7 seconds, or one per block while the processor load is
// high, and feeds the first output pair to the disk recorder while a recording runs. SendMidi
// (GUI thread) is the player's MIDI road into the engine.
class PlayerHost : public EngineHost
{
public:
    static constexpr uint64_t kReverbIdleMicroseconds = 7000000;

    explicit PlayerHost(Player* owner);
    ~PlayerHost() override;

    void Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                 int32_t frames) override;

    // GUI thread. direct false queues the event for the audio thread, true posts it to the
    // engine at once. `slot` is the player slot (0..31) whose records the event updates. song:
    // the host's own event (its song), which a running take times by its clock; a live one
    // (the keyboard panel) never waits for it.
    void SendMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t slot, bool direct, bool song = false);
    // The slot's instrument has a send reverb and its bypass (id 236) reads 0. Any thread.
    bool IsReverbRunning(int32_t slot);
    // The reverb switch is on and the reverb processor exists.
    bool HasSendReverb(int32_t slot) const;

    // The recorder's stop handshake with Player::StopRecord (sequentially consistent): the GUI
    // thread sets recordStop and waits while recordBusy is set; the audio thread sets recordBusy
    // and feeds the recorder only when it then still sees recordStop clear.
    std::atomic<bool> recordStop{true};
    std::atomic<int32_t> recordBusy{0};
    // The recording's frames and the sum over its blocks of the active voices times the block's
    // frames: their ratio is the mean voice count. Written by the audio thread while it feeds the
    // recorder, read once the recording has stopped.
    std::atomic<uint64_t> recordFrames{0};
    std::atomic<uint64_t> recordVoiceFrames{0};
    // In real time: the recording's start on the events' clock (microseconds), from which the
    // first block it takes starts the take's clock (AudioDeviceManager::AnchorTakeClock), and the
    // frames the take may hold at most, set by the stop: a device that runs ahead of the stop's
    // time adds nothing past it.
    std::atomic<uint64_t> recordStartUs{0};
    std::atomic<uint64_t> recordFrameLimit{UINT64_MAX};
    HDStreamingHost recorder;
    Player* player = nullptr;

    // Read from the store at construction, percent.
    int32_t overloadDetection = 96;
    std::atomic<int32_t> reverbMaxEnableLevel{73};
    std::atomic<int32_t> reverbMinDisableLevel{80};

protected:
    // Hands a queued event to the device manager's event ring.
    virtual void QueueEvent(const AudioEvent& event);

private:
    void SwitchIdleReverbs();
    void FeedRecorder(float** outputs, int32_t outputCount, int32_t frames);

    // Stands in for a missing side of the recorded pair: zero from construction, only ever read.
    alignas(16) float silence_[kChunkFrames] = {};
};
