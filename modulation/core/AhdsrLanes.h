#pragma once

#include <cstdint>
#include <memory>

#include "modulation/core/AhdsrEnvelope.h"
#include "platform/memory/AlignedBlock.h"

// The steps of one envelope's moving stage made ahead for its next per-sample render of `count`
// samples: the state they start from (everything a step reads), their raw values and the
// accumulator after them. `steps` is count, or fewer when the stage ends inside the run (the
// step that ends it is the last one prepared).
struct AhdsrLaneRecord
{
    const AhdsrEnvelope* owner = nullptr;
    // The lanes' block serial, and the block the record was made in: a record of an earlier
    // block is void.
    const uint32_t* clock = nullptr;
    uint32_t serial = 0;
    int32_t count = 0;
    int32_t steps = 0;
    uint8_t endsStage = 0;
    int32_t stage = 0;
    uint32_t counter = 0;
    uint32_t increment = 0;
    float scale = 0.0f;
    float base = 0.0f;
    double multiplier = 0.0;
    double accumulator = 0.0;
    double accumulatorAfter = 0.0;
    float* raw = nullptr;
};

// Runs on the audio thread (Allocate aside): the per-sample steps of the moving stages of many
// envelopes, made once per engine block side by side in vector lanes, each lane with exactly
// the operations and order of the envelope's own steps, so that the values are the same bits.
// The chain a = a × m of one envelope leaves the processor idle between its multiplies; the
// chains of independent envelopes fill that time.
//
// Per block: BeginBlock, Add for each envelope about to render, Run. Each added envelope then
// takes its record in its next per-sample render (AhdsrEnvelope::TakePrepared) when that render
// covers `count` samples from the recorded state; otherwise the record is dropped and the
// envelope steps on its own.
class AhdsrLanes
{
public:
    static constexpr int kSteps = 512;

    AhdsrLanes() = default;
    AhdsrLanes(const AhdsrLanes&) = delete;
    AhdsrLanes& operator=(const AhdsrLanes&) = delete;

    // Room for `capacity` records; false (and no room) when the memory is not there. Not on the
    // audio thread.
    bool Allocate(int capacity);
    // Voids every record made so far.
    void BeginBlock();
    // Prepares the envelope's next `count` per-sample steps (1..kSteps) when its stage moves;
    // false when the stage holds its level, the state is off the stage grid, or the table is
    // full.
    bool Add(AhdsrEnvelope& envelope, int count);
    // Makes the values of the records added since BeginBlock.
    void Run();

    int Pending() const { return m_pending; }
    // Off: Add prepares nothing, and every envelope steps on its own (the tests compare both).
    bool enabled = true;
    // Sixteen lanes to a group in AVX registers, set by Allocate where the processor has AVX2;
    // otherwise eight in SSE2 registers. The values are the same bits either way.
    bool wide = false;

private:
    AlignedBlock m_rows{true};
    std::unique_ptr<AhdsrLaneRecord[]> m_records;
    std::unique_ptr<int32_t[]> m_order;
    float* m_spareRow = nullptr;
    int m_capacity = 0;
    int m_pending = 0;
    uint32_t m_serial = 0;
};
