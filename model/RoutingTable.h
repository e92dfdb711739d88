#pragma once

#include <cstdint>

// The run-time record of one routing entry that the note-on code and the
// group modulation update read. `source` 0 marks a free record. `lookup` is
// an owned heap copy of the entry's 128 table values, or null.
struct RoutingTable
{
    uint8_t source = 0;
    uint8_t ccNumber = 0;
    uint8_t ccIndex = 0;
    int32_t destination = 0;
    uint8_t targetModIdx = 0;
    float intensity = 0.0f;
    float value = 0.0f;
    float* lookup = nullptr;
    int32_t curveMode = 0;

    RoutingTable() = default;
    ~RoutingTable() { delete[] lookup; }
    RoutingTable(const RoutingTable&) = delete;
    RoutingTable& operator=(const RoutingTable&) = delete;

    // Back to a free record, releasing the lookup copy.
    void Reset()
    {
        delete[] lookup;
        lookup = nullptr;
        source = 0;
        ccNumber = 0;
        ccIndex = 0;
        destination = 0;
        targetModIdx = 0;
        intensity = 0.0f;
        value = 0.0f;
        curveMode = 0;
    }
};
