#pragma once

#include <cstdint>

// The tempo-sync record of a time or rate setting. One beat lasts 60 / tempo
// seconds; a setting whose sync is enabled follows the note value instead of
// its plain value. `factor` carries a length in seconds for the group's
// sample-length syncs. The conversions live with the modulators.
struct NoteValueSync
{
    uint8_t enabled = 0;
    float noteValue = 1.0f;
    uint8_t rounding = 1;
    float factor = 0.0f;
    uint8_t noRounding = 0;

    // The cleared state: off, note value 1.0, rounding on, factor 0, exact off.
    void Clear() { *this = NoteValueSync{}; }
};
