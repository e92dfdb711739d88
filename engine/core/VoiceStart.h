#pragma once
// Runs on the audio thread: the rules of a note start that depend only on the instrument model,
// apart from the engine object so that each can be checked alone.

#include <cstdint>

class Group;
class Instrument;
class PlaybackObject;
class Zone;
struct SampleData;
struct Voice;

// The note-on's random numbers, one state for the whole program: state × 196314165 + 907633515
// (mod 2^32); the float with bits (state & 0x7FFFFF) | 0x40000000 lies in [2, 4), minus 3 gives
// r in [-1, 1).
struct NoteRandom
{
    uint32_t state = 0;
    bool seeded = false;

    void Seed(uint32_t seed)
    {
        state = seed;
        seeded = true;
    }
    float Draw();
};

// The record as a voice start (a note or a preview) leaves it before its set-up fills it.
void InitVoice(Voice& voice);

// Start-time modulation rules for amount a, source value v and curve mode m (0 or not).
float StartLevelFactor(float amount, float value, int32_t curveMode);       // L
float StartPanRule(float x, float amount, float value, int32_t curveMode);  // P(x)
// 2^(a·v): exact for m ≠ 0; for m = 0 the sixth-order series of e^y, y = a·v·ln 2, and exactly
// 1 when |y| < 1e-5.
float StartPitchFactor(float amount, float value, int32_t curveMode);

// Balance law, p in 0..1 with 0.5 the centre.
float BalanceLeft(float p);
float BalanceRight(float p);

// Product of the zone's key and velocity crossfades at the played key and velocity.
float ZoneCrossfade(const Zone& zone, uint8_t key, uint8_t velocity);

// The running slice sequences: the slot and zone of each, in start order.
struct SequenceList
{
    static constexpr int32_t kCapacity = 128;
    struct Entry
    {
        int32_t slot = -1;
        int32_t zone = -1;
    };

    int32_t count = 0;
    Entry entries[kCapacity];
};

// The values a voice starts from before its gains are formed.
struct StartValues
{
    float volumeFactor = 1.0f;
    float panOffset = 0.0f;
    float tune = 1.0f;
    float sendLevels[5] = {}; // delay, chorus, flanger, phaser, reverb
    float playPosOffset = 0.0f;
    float loopStartOffset = 0.0f;
    float loopLengthOffset = 0.0f;
};

// The group's values, then every routing record with a note-time source (or destination
// playPos) applied by its destination. The formant factor goes to a grain object (0x20, 0x21).
void ComputeStartValues(const Group& group, StartValues& values, PlaybackObject* playback);

// Direction, start position and play bounds in direction coordinates. False for a sample
// without frames: no bounds exist.
bool SetPlayBounds(Voice& voice, const Zone& zone, const Group& group, const SampleData& sample,
                   float playPosOffset);

// The loop slot the voice starts in and, for a looping slot, its window; the window always lies
// inside the sample.
void ChooseLoop(Voice& voice, Zone& zone, const Group& group, const SampleData& sample,
                float loopStartOffset, float loopLengthOffset);

// The start-condition pre-pass of one instrument for a note: key switches, round robin, random
// choice and slice triggers set each record's result; every group's cached verdict is cleared.
void PrepareStartConditions(Instrument& instrument, uint8_t key, uint8_t trigger,
                            int32_t sequenceZone, int32_t sliceIndex, NoteRandom& random);

// Note-time routing values of the group: random and constant controller numbers 129..131, key
// position, velocity and the release-trigger counter (keyTimerMs since the key's note-on).
void SetNoteRoutingValues(Group& group, uint8_t key, uint8_t velocity, float keyTimerMs,
                          NoteRandom& random);
