// Runs on the audio thread: no allocation, no lock.
#include <cstdint>

#include "engine/core/SamplerEngine.h"
#include "engine/core/Voice.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"

void SamplerEngine::ProcessPendingNotes(int32_t frames)
{
    AudioScope scope(renderGate);
    // The edit lock stops the sequences; nothing runs until it is released.
    if (!scope.Entered() || editLocked.load(std::memory_order_acquire) != 0)
        return;
    if (sequenceList.count > SequenceList::kCapacity)
        sequenceList.count = SequenceList::kCapacity;

    // The count is re-read: a removed entry closes the gap and the same place is looked at again.
    for (int32_t i = 0; i < sequenceList.count;) {
        const SequenceList::Entry entry = sequenceList.entries[i];
        Instrument* instrument = multi.GetPublishedInstrument(entry.slot);
        Zone* zone = instrument != nullptr && entry.zone >= 0 && entry.zone < instrument->zoneCount
                         ? instrument->zones[entry.zone]
                         : nullptr;
        if (instrument != nullptr && zone != nullptr &&
            instrument->busy.load(std::memory_order_acquire) != 0) {
            ++i; // an instrument being edited keeps its sequences still
            continue;
        }
        if (zone == nullptr || zone->sequence.index >= zone->sequence.endIndex) {
            if (zone != nullptr)
                zone->sequence.running = 0;
            for (int32_t j = i + 1; j < sequenceList.count; ++j)
                sequenceList.entries[j - 1] = sequenceList.entries[j];
            --sequenceList.count;
            continue;
        }

        LoopCursor& cursor = zone->sequence;
        while (cursor.positions != nullptr && cursor.index >= 0 && cursor.index < cursor.count) {
            // The frame of this slice within the sub-block; file positions wrap, never overflow.
            int32_t p = int32_t(uint32_t(cursor.Position(cursor.index)) - uint32_t(cursor.base) +
                                uint32_t(cursor.offset));
            if (p >= frames)
                break;
            // A position table out of order (file data) puts a slice before the sub-block: it
            // plays at its start.
            if (p < 0)
                p = 0;
            if (cursor.index > 0)
                NoteOff(cursor.channel, cursor.key, 64, p, -1, entry.zone, cursor.mark);
            // The last position only ends the last slice.
            if (cursor.index < cursor.count - 1) {
                const int32_t position = NoteOn(cursor.channel, cursor.key, cursor.velocity, p, 0,
                                                entry.zone, cursor.index);
                if (position >= 0 && position < voicePool.ActiveCount()) {
                    Voice& voice = *voicePool.activeVoices[position];
                    // The slice voice's own group decides, not the sequence zone's.
                    const int32_t g = voice.groupIndex.load(std::memory_order_relaxed);
                    const Group* group =
                        g >= 0 && g < instrument->groupCount ? instrument->groups[g] : nullptr;
                    if (group != nullptr && group->keyTracking)
                        voice.pitchRatio = cursor.rate;
                }
            }
            cursor.Advance();
        }
        cursor.base = int32_t(uint32_t(cursor.base) + uint32_t(frames));
        ++i;
    }
}
