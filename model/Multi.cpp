#include "model/Multi.h"

Multi::Multi()
{
    Reset();
}

void Multi::Reset()
{
    for (std::atomic<Instrument*>& published : publishedSlots)
        published.store(nullptr, std::memory_order_release);
    for (InstrumentBlock& slot : slots)
        slot.Release();
    numOutStereo = 8;
    numOutMono = 0;
    name = HeapString("New Multi");
    changed = 0;
    engineVoiceLimit.Reset();
    engineVoiceLimit.maxNumVoices = 256;
}

void Multi::Clear()
{
    for (std::atomic<Instrument*>& published : publishedSlots)
        published.store(nullptr, std::memory_order_release);
    for (InstrumentBlock& slot : slots)
        slot.Release();
    changed = 1;
    name = HeapString("New Multi");
}

void Multi::RemoveInstrument(int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    publishedSlots[slot].store(nullptr, std::memory_order_release);
    slots[slot].Release();
    changed = 1;
}

Instrument* Multi::GetOrCreateInstrument(int32_t slot, SampleProvider* pool, bool keepSettings)
{
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    InstrumentBlock& block = slots[slot];
    Instrument* instrument = block.Get();
    if (instrument != nullptr) {
        instrument->Clear(keepSettings);
    } else {
        if (block.Create(pool) != kMemoryOk)
            return nullptr;
        instrument = block.Get();
        if (!instrument->IsValid()) {
            block.Release();
            return nullptr;
        }
        publishedSlots[slot].store(instrument, std::memory_order_release);
    }
    changed = 1;
    return instrument;
}
