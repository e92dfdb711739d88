#pragma once

#include <cstdint>

// The tempo-sync record of a time or rate setting. One beat lasts 60 / tempo
// seconds; a setting whose sync is enabled follows the note value instead of
// its plain value. `factor` carries a length in seconds for the group's
// sample-length syncs. The conversions are in NoteValueSync.cpp.
struct NoteValueSync
{
    uint8_t enabled = 0;
    float noteValue = 1.0f;
    uint8_t rounding = 1;
    float factor = 0.0f;
    uint8_t noRounding = 0;

    // The cleared state: off, note value 1.0, rounding on, factor 0, exact off.
    void Clear() { *this = NoteValueSync{}; }

    // Tempo conversions. A tempo below 0.1 counts as 120 bpm; P = 60 x noteValue / tempo is
    // the note value's length in seconds. With `enabled` clear each answers `value` unchanged.
    // 1 / (value x P) Hz; with `rounding`, rounded to the nearest whole number, at least 1.
    float ToRateHz(float value, float tempo) const;
    // value / (P x 1000); with `rounding`, rounded, at least 1. A quotient, unlike the
    // clamped form: only normalized reads use it.
    float ToTimeMs(float value, float tempo) const;
    // With `rounding` the count is first raised to 1; 1 / (count x P) Hz, then raised to
    // minimum and lowered to maximum, in that order.
    float ToRateHzClamped(float value, float tempo, float minimum, float maximum) const;
    // As above with count x P x 1000 ms.
    float ToTimeMsClamped(float value, float tempo, float minimum, float maximum) const;
    // factor / (count x P x 1000), limited as above; the value unchanged unless `enabled` is
    // set and `factor` is at least 1e-9.
    float ToTimeMsScaled(float value, float tempo, float minimum, float maximum) const;

    // The note-value index 1..15 whose value lies within 1e-6 of `noteValue`; 5 (one beat)
    // when none does; 0 when sync is off.
    int32_t GetNoteValueIndex() const;
    // Index 1..15 switches sync on with that note value (15 also sets `noRounding`, which no
    // other index clears); 0 and any index outside 0..15 switch it off and keep the note value.
    // `rounding` and `factor` are never touched.
    void SetNoteValueIndex(int32_t index);
};

// The note values (in beats) of the note-value indices; index 0 means sync off. Index 15 is
// 1/64, not 1/32: the table does not continue its halving at the end.
inline constexpr int32_t kNoteValueIndexCount = 16;
inline constexpr float kNoteValueOfIndex[kNoteValueIndexCount] = {
    0.0f,        4.0f,        8.0f / 3.0f, 2.0f,        4.0f / 3.0f, 1.0f,
    2.0f / 3.0f, 0.5f,        1.0f / 3.0f, 0.25f,       1.0f / 6.0f, 0.125f,
    1.0f / 12.0f, 0.0625f,    1.0f / 24.0f, 1.0f / 64.0f};
