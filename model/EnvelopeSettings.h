#pragma once

#include <cstdint>

#include "model/NoteValueSync.h"

// The `Envelope` record of a modulator slot: the five-stage ahdsr values,
// the 32-point ev8 table and the two-slope dbd values. Times are in ms.
struct EnvelopeSettings
{
    static constexpr int kPoints = 32;

    int32_t type = 0; // 0 ahdsr, 1 ev8, 2 dbd
    float sustain = 0.25f;
    float attack = 1.0f;
    float hold = 0.0f;
    float decay = 750.0f;
    float release = 1050.0f;
    float atkCurving = -0.332f;
    uint8_t noteOffLessMode = 0;
    NoteValueSync notevalue_attack;
    NoteValueSync notevalue_hold;
    NoteValueSync notevalue_decay;
    NoteValueSync notevalue_release;
    float level[kPoints] = {};
    float time[kPoints] = {};
    float slope[kPoints] = {};
    int32_t loopEnd = 1;
    int32_t loopStart = 0;
    int32_t releaseEnd = 2;
    NoteValueSync notevalue_grid;
    float breakLevel = -1.0f; // the patch key "break"
    float decay1 = 250.0f;
    float decay2 = 750.0f;
    NoteValueSync notevalue_decay1;
    NoteValueSync notevalue_decay2;

    EnvelopeSettings() { Clear(); }

    // The state of an empty slot's envelope. Breakpoints 3..31 keep their
    // values: only the first three shape a new ev8 envelope.
    void Clear();
};
