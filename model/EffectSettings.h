#pragma once

#include <cmath>
#include <cstdint>

#include "model/KeywordTable.h"
#include "model/NoteValueSync.h"

// Send effects of an instrument. `present` says the effect exists; an absent
// effect has no processor and is written as the empty element.
struct DelaySettings
{
    uint8_t present = 0;
    uint8_t bypass = 0;
    float returnLevel = 1.0f;
    float time = 500.0f; // ms
    NoteValueSync noteValue_time;
    float feedback = 0.4f;
    float damping = 0.2f;
    float panning = 0.2f;
};

struct ChorusSettings
{
    uint8_t present = 0;
    uint8_t bypass = 0;
    float returnLevel = 1.0f;
    float delay = 20.0f; // base delay, ms; not stored in patches
    float depth = 0.75f;
    float speed = 0.85f;
    float phase = 0.85f;
    NoteValueSync noteValue_speed;
};

struct FlangerSettings
{
    uint8_t present = 0;
    uint8_t bypass = 0;
    float returnLevel = 1.0f;
    float color = 1.5f;
    float depth = 0.5f;
    float speed = 0.5f;
    float phase = 0.25f;
    float feedback = 0.5f;
    NoteValueSync noteValue_speed;
};

struct PhaserSettings
{
    uint8_t present = 0;
    uint8_t bypass = 0;
    float returnLevel = 1.0f;
    float depth = 0.5f;
    float speed = 0.6f;
    float phase = 0.5f;
    float feedback = 0.25f;
    NoteValueSync noteValue_speed;
};

struct ReverbSettings
{
    uint8_t present = 0;
    uint8_t bypass = 0;
    float returnLevel = 1.0f;
    float preDelay = 25.0f;
    float roomsize = 0.75f;
    float color = 0.5f;
    float stereo = 0.8f;
    float filter = 0.5f;
};

// The head every insert record starts with. `executionOrder` 1..7 is the
// effect's place in the insert chain, 0 or less means absent; `version` is
// the version word of the element the record was last read from, by which
// old patches get their chain renumbered.
struct InsertSettingsHead
{
    int32_t executionOrder = 0;
    float outLevel = 1.0f;
    uint8_t bypass = 0;
    uint16_t version = 0;

    // In the chain and not bypassed.
    bool IsActive() const { return executionOrder > 0 && bypass == 0; }

protected:
    // The comparison rules of Differs: outLevel differs from 1e-12 on, the other floats from
    // 1e-6; bypass and version never count.
    static bool FloatDiffers(float a, float b) { return !(std::fabs(double(a) - double(b)) < 1e-6); }
    bool HeadDiffers(const InsertSettingsHead& other) const
    {
        return executionOrder != other.executionOrder || !(std::fabs(double(outLevel) - double(other.outLevel)) < 1e-12);
    }
};

struct CompressorSettings : InsertSettingsHead
{
    float threshold = 0.125f;
    float ratio = 0.25f;
    float attack = 50.0f;
    float release = 300.0f;
    uint8_t stereoLink = 1;
    int32_t model = 0; // 0 classic, 1 enhanced

    bool Differs(const CompressorSettings& o) const
    {
        return HeadDiffers(o) || FloatDiffers(threshold, o.threshold) || FloatDiffers(ratio, o.ratio) ||
               FloatDiffers(attack, o.attack) || FloatDiffers(release, o.release) || model != o.model ||
               stereoLink != o.stereoLink;
    }
};

struct InverterSettings : InsertSettingsHead
{
    uint8_t phase = 0;
    uint8_t panorama = 0;

    bool Differs(const InverterSettings& o) const
    {
        return phase != o.phase || panorama != o.panorama;
    }
};

struct LoFiSettings : InsertSettingsHead
{
    float bits = 0.0f;
    float downSample = 0.0f;
    float noiseLevel = 0.0f;
    float noiseColor = 0.0f;

    bool Differs(const LoFiSettings& o) const
    {
        return HeadDiffers(o) || FloatDiffers(downSample, o.downSample) || FloatDiffers(noiseLevel, o.noiseLevel) ||
               FloatDiffers(noiseColor, o.noiseColor);
    }
};

struct ShaperSettings : InsertSettingsHead
{
    float shape = 0.0f;

    bool Differs(const ShaperSettings& o) const
    {
        return HeadDiffers(o) || FloatDiffers(shape, o.shape);
    }
};

struct StereoSettings : InsertSettingsHead
{
    float spread = 0.0f;

    bool Differs(const StereoSettings& o) const
    {
        return HeadDiffers(o) || FloatDiffers(spread, o.spread);
    }
};

struct DistortionSettings : InsertSettingsHead
{
    float drive = 0.25f;
    float damping = 0.0f;
    int32_t type = 0; // 0 tube, 1 transistor

    bool Differs(const DistortionSettings& o) const
    {
        return HeadDiffers(o) || FloatDiffers(drive, o.drive) || FloatDiffers(damping, o.damping) || type != o.type;
    }
};

// Patch keywords of `CompressorSettings::model` and `DistortionSettings::type`, by value.
inline constexpr const char* kCompressorModelNames[] = {"classic", "enhanced"};
inline constexpr const char* kDistortionTypeNames[] = {"tube", "transistor"};

inline const char* CompressorModelName(int32_t model) { return KeywordOf(kCompressorModelNames, model); }
inline bool CompressorModelFromName(const char* keyword, int32_t* model)
{
    return ValueOfKeyword(kCompressorModelNames, keyword, model);
}
inline const char* DistortionTypeName(int32_t type) { return KeywordOf(kDistortionTypeNames, type); }
inline bool DistortionTypeFromName(const char* keyword, int32_t* type)
{
    return ValueOfKeyword(kDistortionTypeNames, keyword, type);
}

// Filter types with a meaning to the model.
namespace FilterType {
constexpr int32_t kNone = 0;
constexpr int32_t kVersatile = 15;
constexpr int32_t kEq1Band = 16;
constexpr int32_t kEq3Band = 18;
} // namespace FilterType

// Patch keywords of the filter types 1..18; type 0 (no filter) has none.
inline constexpr const char* kFilterTypeNames[] = {
    nullptr,   "lp1pole", "hp1pole", "lp2pole", "hp2pole", "bp2pole",       "lp4pole",
    "hp4pole", "bp4pole", "br4pole", "lp6pole", "phaser",  "vowelA",        "vowelB",
    "sampleAndHold", "versatile", "eq1band", "eq2band", "eq3band"};

inline const char* FilterTypeName(int32_t type) { return KeywordOf(kFilterTypeNames, type); }
inline bool FilterTypeFromName(const char* keyword, int32_t* type)
{
    return ValueOfKeyword(kFilterTypeNames, keyword, type);
}

// A filter: a group's own, or the one inside the instrument's filter insert.
struct FilterSettings
{
    int32_t type = FilterType::kNone; // 0..18
    uint16_t version = 0;
    int32_t executionOrder = 1;
    uint8_t bypass = 0;
    float cutoff = 0.4f;
    float resonance = 0.0f;
    float shiftB = 0.0f;
    float shiftC = 0.0f;
    float resB = 0.0f;
    float resC = 0.0f;
    float typeA = 0.0f;
    float typeB = 0.0f;
    float typeC = 0.0f;
    float bypA = 0.0f;
    float bypB = 0.0f;
    float bypC = 0.0f;
    float gain = 0.5f;
    float sampleAndHoldFactor = 0.0f;
    float freq_1 = 250.0f;
    float bandWidth_1 = 0.5f;
    float gain_1 = 1.0f;
    float freq_2 = 1450.0f;
    float bandWidth_2 = 0.5f;
    float gain_2 = 1.0f;
    float freq_3 = 7500.0f;
    float bandWidth_3 = 0.5f;
    float gain_3 = 1.0f;
};

// The instrument's filter insert: an insert head and its filter, an eq3band
// by default.
struct FilterInsertSettings : InsertSettingsHead
{
    FilterSettings filter;

    FilterInsertSettings() { filter.type = FilterType::kEq3Band; }
};

// The five levels by which a group feeds the send effects.
struct SendLevels
{
    float delay = 1.0f;
    float chorus = 1.0f;
    float flanger = 1.0f;
    float phaser = 1.0f;
    float reverb = 1.0f;
};
