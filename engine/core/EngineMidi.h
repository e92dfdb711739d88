#pragma once
// The MIDI queue and the sample-preview requests: written by the GUI thread, read and freed by
// the audio thread at the start of each block.

#include <atomic>
#include <cstdint>

struct SampleData;
class Zone;

// One queued MIDI message. The producer writes the four bytes, then `inUse` = 1 (release); the
// consumer reads `inUse` (acquire), handles the bytes and clears it (release).
struct MidiInputRecord
{
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t channel = 0; // 1..32, 0: from the status byte
    std::atomic<uint8_t> inUse{0};
};

struct MidiInputQueue
{
    static constexpr int32_t kRecords = 32;
    MidiInputRecord records[kRecords];
};

// A sample the editor wants to hear. The fields are written before `pending` = 1 (release).
struct PreviewRequest
{
    SampleData* sample = nullptr;
    Zone* zone = nullptr;    // whose loop table the preview uses
    int32_t firstLoop = -1;  // loop slot the search starts at; negative: no loop
    int32_t start = 0;       // start frame
    int32_t end = 0;         // 0 or negative, from the sample's end
    uint8_t releaseSample = 0; // the request holds a pool reference to hand back
    std::atomic<uint8_t> pending{0};
};
