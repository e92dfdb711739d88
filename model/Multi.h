#pragma once

#include <atomic>
#include <cstdint>

#include "model/Instrument.h"
#include "model/VoiceGroupSettings.h"
#include "platform/text/HeapString.h"

class SampleProvider;

// The engine's multi (bank): 32 instrument slots and the output layout.
class Multi
{
public:
    static constexpr int kSlots = 32;

    Multi();

    // "New Multi" with 32 empty slots and the engine-wide voice limit.
    void Reset();
    // Deletes every instrument.
    void Clear();
    void RemoveInstrument(int32_t slot);

    // The slot's instrument cleared in place, or a new one bound to `pool`;
    // null for a slot outside 0..31 or when memory is short. The instrument
    // is not playable until its builder says so.
    Instrument* GetOrCreateInstrument(int32_t slot, SampleProvider* pool, bool keepSettings = true);

    Instrument* GetInstrument(int32_t slot) const
    {
        return slot >= 0 && slot < kSlots ? slots[slot].Get() : nullptr;
    }

    // The slot's instrument for the audio thread: set only once the instrument is constructed,
    // cleared before it is deleted. The audio side still tests the instrument's `playable`.
    Instrument* GetPublishedInstrument(int32_t slot) const
    {
        return slot >= 0 && slot < kSlots ? publishedSlots[slot].load(std::memory_order_acquire)
                                          : nullptr;
    }

    InstrumentBlock slots[kSlots];
    std::atomic<Instrument*> publishedSlots[kSlots] = {};
    int32_t numOutStereo = 8;
    int32_t numOutMono = 0;
    HeapString name{"New Multi"};
    uint8_t changed = 0;
    VoiceGroupSettings engineVoiceLimit;
};
