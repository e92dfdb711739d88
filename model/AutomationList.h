#pragma once

#include <cstdint>

#include "model/AutObj.h"

class SamplerEngine;
class DiskFile;

// The automation assignments of an instrument or a group: up to 255 owned objects, with holes.
// `count` is one past the highest entry handed out; loops run over 0..count-1 and skip nulls.
// The list takes no lock: its owner guards changes against the audio thread (see Instrument).
class AutomationList
{
public:
    static constexpr int32_t kCapacity = 256;
    static constexpr int32_t kAnyType = 5;

    AutomationList() = default;
    ~AutomationList() { Clear(); }
    AutomationList(const AutomationList&) = delete;
    AutomationList& operator=(const AutomationList&) = delete;

    // Deletes every object of all 256 entries; count and both flags 0.
    void Clear();
    int Count() const { return count; }

    // A new assignment of the parameter, of the class that the id names; one of the same
    // parameter, type and module (modIdx below 0 counts as 0) is replaced. Null, changing
    // nothing, for an id without a class, a group-only id without a group, and when the list
    // would reach 256 entries (a replacement still succeeds on a full list).
    AutObj* Add(SamplerEngine* engine, int32_t paramId, int32_t type, int32_t slot,
                int32_t groupIdx, int32_t modIdx);
    // The first object of the parameter, module (max(0, modIdx)) and type (5 = any type).
    AutObj* Find(int32_t paramId, int32_t type, int32_t modIdx) const;
    // Deletes what Find answers; trailing holes leave the count.
    void Remove(int32_t paramId, int32_t type, int32_t modIdx);
    // The first object of the source, enabled or not.
    AutObj* FindBySource(int32_t midiCC, int32_t type) const;

    // Audio thread. One source value 0..1 for the enabled objects of that source whose level
    // (group or instrument) is `groupLevel`: soft takeover, a smoothing step, then Apply.
    void OnSourceValue(int32_t midiCC, int32_t type, float value, bool groupLevel);
    // One smoothing step and Apply for each moving object; returns at once while none moves.
    void Tick();
    // AutObj::SendFeedback for every object that Find would match (type 5: any type).
    void SendFeedback(int32_t paramId, int32_t type, int32_t modIdx, float value);
    // Enables the grain-parameter objects that the group playback mode uses.
    void SetGrainModeEnables(int32_t playbackMode);

    // The `Automation` element with one `AutObj` per saved object at `level`; nothing, and 0,
    // when no object is to be saved (standard controllers never are); else 1.
    int WriteXml(DiskFile* stream, int32_t level) const;

    // Recomputes both has-flags over 0..count-1.
    void UpdateFlags();

    AutObj* objects[kCapacity] = {};
    int32_t count = 0;
    uint8_t hasMidiController = 0;
    uint8_t hasHostAutomation = 0;
    uint8_t moving = 0;

    // The place Add fills for a new object: the first hole, else `count`; -1 when the list is
    // full. The parameter layer makes the object.
    int32_t FreeIndex() const;
};
