#pragma once

#include <cstdint>

#include "model/AutObj.h"

class SamplerEngine;

// The automation assignments of an instrument or a group: up to 256 owned objects, with holes.
// `count` is one past the highest entry handed out; loops run over 0..count-1 and skip nulls.
class AutomationList
{
public:
    static constexpr int32_t kCapacity = 256;

    AutomationList() = default;
    ~AutomationList() { Clear(); }
    AutomationList(const AutomationList&) = delete;
    AutomationList& operator=(const AutomationList&) = delete;

    // Deletes every object of all 256 entries; count and both flags 0.
    void Clear();
    int Count() const { return count; }

    // A new assignment of the parameter; one of the same parameter, type and module (modIdx
    // below 0 counts as 0) is replaced. Null, creating nothing, when the list would reach 256.
    AutObj* Add(SamplerEngine* engine, int32_t paramId, int32_t type, int32_t slot,
                int32_t groupIdx, int32_t modIdx);
    // The first object of the parameter, module (max(0, modIdx)) and type (5 = any type).
    AutObj* Find(int32_t paramId, int32_t type, int32_t modIdx) const;
    // Deletes what Find answers; trailing holes leave the count.
    void Remove(int32_t paramId, int32_t type, int32_t modIdx);

    AutObj* objects[kCapacity] = {};
    int32_t count = 0;
    uint8_t hasMidiController = 0;
    uint8_t hasHostAutomation = 0;
    uint8_t moving = 0;

private:
    void UpdateFlags();
};
