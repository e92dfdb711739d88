#pragma once

#include <cstdint>

struct ModAssignmentList;

// The patch keywords of the destination codes 1..97. Codes 0, 38 and 41 and every code outside
// 1..97 have none: null, and such an assignment is not written.
const char* ModTargetName(int32_t code);

// The code of a keyword, compared byte for byte; "intensity_nc" also reads as 11 (and is written
// back as "intensity"). False, with *code untouched, for any other text, null or empty.
bool ModTargetFromName(const char* keyword, int16_t* code);

// Samples per control update of a modulator, by its assignments: 32 when its one assignment
// drives a setting that is read once per 32 samples (filter cutoff and Q 4..5, loop offsets,
// modulator settings, EQ and versatile filter 9..26, insert amounts 32..37, envelope and step
// settings of other slots 42 and above); otherwise, and with none or several assignments, 1.
int32_t ControlStepForTarget(const ModAssignmentList& list);
