#pragma once
// Runs on the audio thread: activation, limits, stealing and freeing of voices. Only the
// constructor and destructor run elsewhere (the GUI thread, while no audio reaches the engine).

#include <atomic>
#include <cstdint>

#include "engine/core/Voice.h"
#include "model/VoiceGroupSettings.h"
#include "platform/memory/VirtualArray.h"
#include "platform/pxl/Win32Event.h"
#include "samples/SamplePool.h"
#include "samples/StreamVoice.h"

class Instrument;

// The engine's 256 voice records and their bookkeeping, on top of the sample pool whose entries
// count the voices that play each sample.
//
// `activeVoices` holds the active voices first, in start order (oldest first), then the free
// records; a start prepares the record at position `activeVoiceCount` and activates it there.
// `voicesByIndex` never changes order: other threads reach voices only through it.
//
// The counters of the voices per voice group, per slot and per output bus live here because
// activation and freeing are what move them; the render reads and lowers the bus counters.
class VoicePool : public SamplePool
{
public:
    static constexpr int kSlots = 32;
    static constexpr int kVoiceGroupsPerSlot = 64;
    static constexpr int kBuses = 2 * kSlots;

    VoicePool();
    ~VoicePool() override;
    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;

    // Makes the prepared voice at `position` (the callers pass `activeVoiceCount`) the last
    // active voice and counts it. False, with nothing changed, while the edit lock is held or
    // when a streamed voice finds no free stream record.
    bool ActivateVoice(int32_t position, bool streamed);
    // The same for a preview voice: no slot, no counters.
    bool ActivatePreviewVoice(int32_t position, bool streamed);

    // Gives one voice a release request with the record's fade time, chosen by the record's
    // steal mode among the active voices that are not yet releasing: other than the reference
    // voice at `position`, of its slot unless anySlot, of its voice group when sameVoiceGroup.
    // Without a reference voice (position < 0) only anySlot without sameVoiceGroup is allowed.
    void StealVoice(int32_t position, const VoiceGroupSettings* record, bool sameVoiceGroup,
                    bool anySlot);

    // Returns the active voice at `position` to the free records, undoing its counts; the later
    // active voices move down one place in order. False only for a position that holds no
    // active voice.
    bool FreeVoice(uint16_t position);

    // The limits after a start, in order, at most one steal each: the exclusion choke and the
    // maximum of the voice's voice group, the instrument's maximum (voice group record 0), the
    // engine's.
    void ApplyVoiceLimits(int32_t position, const VoiceGroupSettings& engineLimit);
    // Overload relief: a tenth of the active voices plus one, oldest and released first, with
    // a 1 ms fade.
    void ShedVoices();
    // A muted (muteMode 1 or 4) or busy instrument's voices fade out in 10 ms.
    void FastReleaseSlotVoices(int32_t slot, const Instrument* instrument);

    // The voice-group counter of slot s and voice group g, or null for a slot outside 0..31 or
    // a voice group outside 0..63 (which counts as none).
    int16_t* VoiceGroupCounter(int32_t slot, int32_t voiceGroup);

    int32_t ActiveCount() const { return activeVoiceCount.load(std::memory_order_relaxed); }
    // The record a start prepares: the first free one (null with 256 active voices).
    Voice* NextFreeVoice() const
    {
        const int32_t n = ActiveCount();
        return n < kVoiceCount ? activeVoices[n] : nullptr;
    }
    bool IsValid() const { return records_ != nullptr; }

    Voice* activeVoices[kVoiceCount] = {};
    Voice* voicesByIndex[kVoiceCount] = {};
    VirtualArray<StreamVoice> streamBuffers{true};
    int32_t nextStreamBuffer = 0;
    // Signalled while no voice is active; the edit lock waits on it.
    VT::PXL::Win32Event allVoicesFree;
    std::atomic<int32_t> activeVoiceCount{0};

    int16_t busUseCounts[kBuses] = {};
    // Slot s, voice group g at s * 64 + g: each slot has its own 64 counters.
    int16_t voiceGroupCounts[kSlots * kVoiceGroupsPerSlot] = {};
    int16_t slotVoiceCounts[kSlots] = {};

    // The engine's edit-lock flag; while it is set no voice is activated. Null: never locked.
    const std::atomic<uint8_t>* editLockFlag = nullptr;

private:
    bool TakeStreamRecord(Voice& voice);
    void Enlist(Voice& voice);
    bool EditLocked() const
    {
        return editLockFlag != nullptr && editLockFlag->load(std::memory_order_acquire) != 0;
    }

    Voice* records_ = nullptr;
    VoiceGroupSettings shedRecord_;
};

// Output channels of the slot's instrument, or of the zone's group when the instrument sends
// each group to its own outputs (output -1): stereo pair c gives 2c and 2c + 1, mono output k
// gives 2 × numOutStereo + k and -1. False, leaving 0 and 1, for a code that names no output of
// the layout in use.
bool GetOutputChannels(const Instrument* instrument, int32_t zoneIndex, int32_t* first,
                       int32_t* second);
