#pragma once

#include <cstdint>

#include "model/KeywordTable.h"
#include "model/NoteValueSync.h"

// Playback modes of a group (`GrainSettings::type`).
namespace PlaybackMode {
constexpr int32_t kSampler = 0;
constexpr int32_t kPitchGrain = 1;
constexpr int32_t kTempoGrain = 2;
constexpr int32_t kStreaming = 3;
constexpr int32_t kSliceGrain = 4;
constexpr int32_t kTempoGrain2 = 5;
} // namespace PlaybackMode

// Patch keywords of the playback modes; the sampler mode has none (the empty Grain form).
inline constexpr const char* kPlaybackModeNames[] = {
    nullptr, "pitch_grain", "tempo_grain", "streaming", "slice_grain", "tempo_grain2"};

inline const char* PlaybackModeName(int32_t type) { return KeywordOf(kPlaybackModeNames, type); }
inline bool PlaybackModeFromName(const char* keyword, int32_t* type)
{
    return ValueOfKeyword(kPlaybackModeNames, keyword, type);
}

// A group's playback mode with its grain, slice and transient settings. The
// factor of `noteValue_speed` holds the group's sample length in seconds.
struct GrainSettings
{
    int32_t type = PlaybackMode::kSampler;
    float smooth = 1.0f;
    float speed = 1.0f;
    NoteValueSync noteValue_speed;
    uint8_t hiQuality = 1;
    uint8_t dcFilter = 0;
    float formantShift = 1.0f;
    float grainLength = 6.0f; // ms
    uint8_t retrigger = 1;
    float sliceAttack = 3.0f; // ms
    float sliceRelease = 12.5f; // ms
    uint8_t sliceAutoPlay = 1;
    uint8_t transientCopy = 0;
    int32_t transientSize = 2048;
    int32_t analysisGrainSize = 0;
};

// Offset of the sample start as a fraction of the sample's length.
struct PlayPosOffsetSettings
{
    uint8_t snapToZero = 0;
    float offset = 0.0f;
    NoteValueSync noteValue_offset;
};

// Offsets of the loop start and length.
struct LoopOffsetSettings
{
    uint8_t snapToZero = 0;
    float offsetLoopStart = 0.0f;
    float offsetLoopLength = 0.0f;
    NoteValueSync noteValue_offsetLoopStart;
    NoteValueSync noteValue_offsetLoopLength;
};
