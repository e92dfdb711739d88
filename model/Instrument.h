#pragma once

#include <cstdint>

#include "model/AutomationList.h"
#include "model/EffectSettings.h"
#include "model/VoiceGroupSettings.h"
#include "model/VoiceMonitor.h"
#include "platform/memory/AlignedBlock.h"
#include "platform/memory/ChainNode.h"
#include "platform/memory/ModuleSlot.h"
#include "platform/memory/ObjectBlock.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"

#include <atomic>
#include <string>
#include <vector>

class FilterProcessor;
class Group;
class Zone;
class SampleProvider;

// A record that begins with a string; instruments keep 64 of them.
struct StringField
{
    HeapString text;
};

// The instrument's bus pair for processing after the voices.
struct StereoBufferPair
{
    int32_t frames = 0;
    AlignedBlock left{true};
    AlignedBlock right{true};
};

// Output levels of one insert effect.
struct LevelPair
{
    float left = 1.0f;
    float right = 1.0f;
};

// An instrument (program): groups and zones, the instrument-wide settings,
// its send and insert effects. Structural edits run on the GUI thread while
// `playable` is 0 or audio is suspended; the model takes no lock.
class Instrument
{
public:
    static constexpr int kMaxZones = 4096;
    static constexpr int kMaxGroups = 4096;
    static constexpr int kVoiceGroups = 64;
    static constexpr int kSends = 5; // delay, chorus, flanger, phaser, reverb
    static constexpr int kInserts = 7; // compressor, inverter, lofi, shaper, stereo, filter, distortion
    static constexpr int kStringFields = 64;

    explicit Instrument(SampleProvider* pool = nullptr);
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // True when the zone and group tables could be allocated.
    bool IsValid() const { return zones != nullptr && groups != nullptr; }

    void Init();
    void Clear(bool keep);

    Group* AddGroup(int32_t copyIndex, float rate, float tempo);
    bool RemoveGroup(int32_t index);
    Zone* AddZone(int32_t groupIndex);
    bool RemoveZone(int32_t index);
    int32_t IndexOfGroup(const Group* group) const;
    int32_t IndexOfZone(const Zone* zone) const;
    void ResetGroups(float rate, float tempo);
    void MarkZonesChanged();

    bool HasActiveModulation(int32_t flag) const;
    bool HasActiveInserts() const;
    void ResetInsertLevels(float left, float right);
    // The filter insert runs and its filter plays (defined with the effects, filters/).
    bool BlockBufferReady() const;
    void UpdateGroupFxFlags();
    void SetSampleRate(float rate);
    int32_t GetSampleMemory(bool a, bool b) const;
    void RemoveBypassedInserts();
    void CompactInsertOrder();
    void PrepareGroupSampleMarkers();
    void RefreshZoneLoopsOfGroup(int32_t groupIndex);
    void RefreshSlicesOfGroup(int32_t groupIndex);
    uint8_t ClassifyZoneSample(const Zone* zone) const;
    int32_t FitZoneRanges(int32_t zoneIndex, bool velocity, bool both);
    Zone* ResolveZoneOverlaps(Zone* zone, bool narrow);

    // Identity and ranges.
    HeapString name;
    ContentPath sourcePath;
    int8_t midiChannel = 0; // 0 any, -1 per group, 1..32
    int8_t transpose = 0;
    uint8_t lowKey = 0;
    uint8_t highKey = 127;
    uint8_t lowVelocity = 0;
    uint8_t highVelocity = 127;
    int16_t muteMode = 0; // 0 none, 1 mute, 2 solo, 3 solo_above_mute, 4 mute_above_mute
    int8_t output = 0; // 0..63 stereo pair, 64 + k mono output k, -1 per group
    // Samples the load went on without (Ignore, or a load error the user let pass): their zones
    // are gone, and the player shows the instrument as missing that many samples. Not stored.
    int32_t skippedSamples = 0;
    // The files those samples were to come from, each once (a bank or container once for all of
    // its samples), with how many of them it failed to give and whether it was found at all. Not
    // stored.
    struct SkippedSampleFile
    {
        ContentPath file;
        bool found = false; // the file exists but its sample was refused (its format, damage)
        int32_t samples = 0;
        // Of a found file, what the reader said of it where it said more than its code (a Giga
        // file of a later version); empty otherwise.
        std::string refusal;
    };
    std::vector<SkippedSampleFile> skippedSampleFiles;
    // Counts a sample the load went on without, and the file it was to come from.
    void NoteSkippedSample(const ContentPath& file, bool found, const std::string& refusal = {});

    // Levels and timing.
    float masterVolume = 0.5f;
    float masterPan = 0.5f;
    float masterTune = 1.0f;
    float songTempo = 0.0f;
    int32_t inputQuantizeMode = 0; // 0 off, 1 note_on, 2 note_on_off
    float inputQuantizeNoteValue = 1.0f;

    // Run-time state shared with the audio thread.
    std::atomic<uint8_t> playable{0};
    std::atomic<uint8_t> busy{0};
    std::atomic<uint8_t> activity{0};
    uint8_t changed = 0;
    int32_t roundRobinCounter = 0;
    float tuneFactor = 1.0f;
    SampleProvider* pool = nullptr;

    VoiceGroupSettings voiceGroups[kVoiceGroups];
    VoiceMonitor monitor;
    AutomationList automation;

    // Taken by the audio thread around each automation pass (one exchange; a pass that finds
    // it taken does nothing) and by list changes on a playable instrument (AutomationEditHold).
    std::atomic<uint8_t> automationGuard{0};

    // Incoming automation sources (audio thread): a MIDI controller's value 0..1 and a host
    // parameter's value, for the assignments of the instrument and then of its groups; the
    // per-block smoothing step; and the assignment behind a source (type 2 controller, 3 host
    // parameter). Bodies with the automation classes (params/). The audio-thread entries skip
    // a busy or unplayable instrument.
    void OnControllerAutomation(int32_t controller, float value);
    void OnHostAutomation(int32_t index, float value);
    void TickAutomation();
    AutObj* FindAutomationObject(int32_t index, int32_t type) const;

    // Tables of 4096 pointers, allocated once; the first `zoneCount` and
    // `groupCount` entries are used.
    Zone** zones = nullptr;
    int32_t zoneCount = 0;
    Group** groups = nullptr;
    int32_t groupCount = 0;

    // Send effects.
    DelaySettings delay;
    ChorusSettings chorus;
    FlangerSettings flanger;
    PhaserSettings phaser;
    ReverbSettings reverb;
    ModuleSlot sendSlots[kSends];
    int16_t sendMode[kSends] = {}; // 0 off, 1 one common level, 2 levels per group
    float commonSendLevel[kSends] = {};
    // The two above as the audio thread reads them: UpdateGroupFxFlags may rewrite them on the
    // GUI thread meanwhile (relaxed atomic stores).
    int16_t SendModeOf(int send) const
    {
        return std::atomic_ref<int16_t>(const_cast<int16_t&>(sendMode[send])).load(std::memory_order_relaxed);
    }
    float CommonSendLevelOf(int send) const
    {
        return std::atomic_ref<float>(const_cast<float&>(commonSendLevel[send])).load(std::memory_order_relaxed);
    }

    // Insert effects.
    CompressorSettings compressor;
    InverterSettings inverter;
    LoFiSettings lofi;
    ShaperSettings shaper;
    StereoSettings stereo;
    DistortionSettings distortion;
    FilterInsertSettings fxFilter;
    ModuleSlot insertSlots[kInserts];
    LevelPair insertGain[kInserts];
    // The engine tempo the send records were last applied with.
    float sendTempo = 120.0f;

    // Effect building and processing; bodies with the effect classes (filters/effects).
    // The send processors from their records, in the order delay, chorus, flanger, phaser,
    // reverb: an absent record disables its processor; a present one without a processor sets
    // its bit (1, 2, 4, 8, 16) in the answer under `probe`, else is created at `rate` (a failed
    // creation sets the bit); then return level, bypass and parameters are applied and the
    // processor enabled. Last, UpdateGroupFxFlags.
    int32_t UpdateSendEffects(float rate, float tempo, bool probe);
    // Only the missing processors of present sends (or of inserts): each is built, configured
    // from its record and then published, so that a renderer never sees it half made; the
    // running ones are left alone. The answer as above.
    // With `probe` nothing is made: the missing ones only set their bits.
    int32_t CreateMissingSends(float rate, float tempo, bool probe);
    void CreateMissingInserts(float rate);
    // The seven insert processors from their records; with `create` a missing one is created
    // first (it stays missing when it cannot be); one whose rate is still 0 gets `rate`.
    void ApplyInsertSettings(float rate, bool create);
    // The insert chain on the bus pair: each processor takes its gains from insertGain, then
    // orders 1..7 run, skipping bypassed inserts and a filter insert whose filter is bypassed.
    void ProcessInserts(float** buses, int32_t frames);
    // The filter insert's current filter; null when there is none.
    FilterProcessor* GetFilterObject() const;
    // There is a filter object and its own bypass is off.
    bool FilterObjectPlays() const;
    // The effect steps of SetSampleRate: the sends restart at the rate, the inserts take it
    // without a reset, and every record is applied again. Allocates nothing.
    void UpdateEffectSampleRate(float rate);

    StereoBufferPair buffers;
    StringField stringFields[kStringFields];
    HeapStringChainNode textList;
    StringPairChainNode pairList;

private:
    void DeleteZonesAndGroups();
    void ReleaseZoneSample(Zone& zone);
    void DeleteZoneAt(int32_t index);
    // The seven insert heads in the order of `insertGain`.
    InsertSettingsHead* InsertHead(int index);
    const InsertSettingsHead* InsertHead(int index) const;
    // The insert at `index` is active and has a processor.
    bool InsertPlays(int index) const;
    // ApplyInsertSettings with the holder of each insert.
    template <class Effect, class Settings>
    void ApplyInsert(int index, int32_t type, const Settings& settings, float rate, bool create);
};

// The holder of an instrument in a multi slot.
class InstrumentBlock : public ObjectBlock<Instrument>
{
public:
    InstrumentBlock() : ObjectBlock<Instrument>(true) {}
};
