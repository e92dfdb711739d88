#pragma once

#include <cstdint>

#include "model/EnvelopeSettings.h"
#include "model/ModAssignment.h"
#include "model/NoteValueSync.h"

struct LfoSettings
{
    int32_t type = 0; // 0 sine, 1 rectangle, 2 triangle, 3 sawtooth, 4 random, 5 multi
    float delay = 0.0f;
    NoteValueSync noteValue_delay;
    float levelSine = 0.5f;
    float levelRectangle = -0.5f;
    float levelTriangle = 0.5f;
    float levelSawtooth = -0.5f;
    float levelRandom = 0.0f;
};

struct ArpeggSettings
{
    static constexpr int kSteps = 32;

    // Version word (major * 256 + minor) of the element the settings came from;
    // old arpeggiator settings are converted by it after loading.
    uint32_t version = 0;
    int32_t type = 0; // 0 "_32step"
    int32_t numSteps = 16;
    float steps[kSteps] = {}; // the patch keys step_0 .. step_31
    uint8_t singleTrigger = 0;
};

struct EnvFollowSettings
{
    int32_t type = 0; // 0 typeA, 1 typeB
    float attack = 25.0f;
    float decay = 750.0f;
    float gain = 1.0f;
    float adaptionSpeed = 0.25f;
};

struct GlideSettings
{
    int32_t type = 0; // 0 speed, 1 time
    float coef = 250.0f;
    NoteValueSync notevalue_coef;
};

// Modulator kinds of a slot.
namespace ModKind {
constexpr int32_t kNone = 0;
constexpr int32_t kLfo = 1;
constexpr int32_t kEnvelope = 2;
constexpr int32_t kArpegg = 3;
constexpr int32_t kEnvFollow = 4;
constexpr int32_t kGlide = 5;
constexpr int32_t kXSync = 6;
} // namespace ModKind

// One of the sixteen modulator slots of a group (a `VuRU_IntMod` element).
struct ModSlot : ModAssignmentList
{
    LfoSettings LFO;
    EnvelopeSettings Envelope;
    ArpeggSettings Arpegg;
    EnvFollowSettings EnvFollow;
    GlideSettings Glide;
    int32_t kind = ModKind::kNone;
    int32_t modIdx = 0; // XSync: the slot followed
    float frequency = 1.0f;
    float pulseWidth = 0.5f;
    uint8_t retrigger = 1;
    float frequencyNorm = 0.4506f; // the normalised form of 1 Hz
    NoteValueSync noteValue_frequency;

    ModSlot() { Clear(); }

    // The state of an empty slot. `modIdx`, the arpeggiator's version word
    // and ev8 breakpoints 3..31 are kept.
    void Clear();
};
