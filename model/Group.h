#pragma once

#include <cstdint>

#include "model/AutomationList.h"
#include "model/EffectSettings.h"
#include "model/ModSlot.h"
#include "model/PlaybackSettings.h"
#include "model/RoutingEntry.h"
#include "model/RoutingTable.h"
#include "model/StartCriteria.h"
#include "platform/memory/ModuleSlot.h"
#include "platform/text/HeapString.h"

struct SampleData;
struct NameValueList;
class Modulator;
class Lfo;
class ArpeggModulator;
class EnvFollowModulator;
class GlideModulator;
class RoutingSourceModulator;
struct ModulationScratch;

// The stored settings of a group: everything a patch file holds, plus the
// dimension mark, which an importer sets and group matching compares. A copy
// of a group copies exactly these.
struct GroupSettings
{
    static constexpr int kModulators = 16;
    static constexpr int kRoutings = 32;

    HeapString name{"default group"};
    float volume = 0.5f;
    float pan = 0.5f;
    float tune = 1.0f;
    int8_t midiChannel = 0; // 0 any
    int8_t output = 0;
    int32_t voiceGroup = -1; // index into the instrument's 64 voice groups, -1 none
    uint8_t keyTracking = 1;
    uint8_t reverse = 0;
    uint8_t releaseTrigger = 0;
    uint8_t releaseTriggerNoteMonophonic = 0;
    uint8_t m_bMuted = 0;
    int32_t rlsTrigCounter = 0; // ms
    uint8_t snapStartToSlice = 0;
    uint8_t snapLoopToSlices = 0;
    uint8_t selectedForEdit = 0;
    int32_t m_iRow = 0;
    int32_t m_iCol = 0;

    SendLevels sendLevels;
    StartCriteria startCriteria[StartCriteria::kPerGroup];
    PlayPosOffsetSettings playPosOffset;
    LoopOffsetSettings loopOffset;
    GrainSettings grain;
    FilterSettings filter;
    CompressorSettings compressor;
    InverterSettings inverter;
    LoFiSettings lofi;
    ShaperSettings shaper;
    StereoSettings stereo;
    DistortionSettings distortion;
    ModSlot modulators[kModulators];
    RoutingEntry routings[kRoutings];

    int32_t dimensionMark = -1; // never saved
};

// A group of an instrument: the settings its zones share, the holders of the
// processing objects built from them, and the run-time state of note starts.
class Group : public GroupSettings
{
public:
    static constexpr int kModuleSlots = 48; // 0..15 modulators, 16..47 routing sources
    static constexpr int kInsertSlots = 7; // compressor, inverter, lofi, shaper, stereo, unused, distortion
    static constexpr int kSendTargets = 5; // destination codes 27..31

    Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // Takes the other group's settings; holders stay empty, routing tables
    // free and the run-time fields reset.
    void CopySettingsFrom(const Group& other);

    // Every modulator slot and routing entry to its cleared state.
    void ResetModulators();

    // Stores the rate and hands it to every object held in the modulator and routing holders
    // (StoreSampleRate only): rate-dependent values stay as built until the next build. Body in
    // modulation/core.
    void SetSampleRate(float rate);

    bool HasActiveModulation() const;

    // Marker data of the sample for the play-position and loop-offset snaps.
    void EnsureSampleMarkers(bool flag, SampleData* sample);
    void EnsureSampleMarkers2(bool flag, SampleData* sample);

    // Stores the sample length in seconds into the four sample-length syncs
    // that are not yet set (all four with force); true when it stored one. A caller that
    // wants the playback engine refreshed with it rebuilds the engine itself.
    bool UpdateSyncLengths(float seconds, bool force);

    // Post-load passes over the modulation and the insert chain.
    bool FixupLoadedModulation();
    bool ConvertLegacyRoutings();
    bool ConvertLegacyArpeggRoutings();
    void RemoveBypassedInserts();
    void NumberInsertEffects();
    bool RebuildModulationRouting();

    // Counts the assignments to the send levels (codes 27..31) afresh.
    void RecountSendTargetUses();

    // Modulator building (bodies in modulation/core, which holds the classes). Each build makes
    // the holder's object match the record and applies the record's settings; *changed: an
    // object was created or released. A build reports false when no object could be made for
    // the settings (a failed allocation, XSync, a type without a class); settings then reach no
    // object. Loader or GUI thread, under the edit lock or on a group not yet playable; a build
    // that keeps kinds and types allocates nothing.
    // All 16 slots or all 32 entries in index order; *anyChanged ORs the single reports. True.
    bool BuildAllModulators(bool* anyChanged = nullptr);
    bool BuildAllRoutingSources(bool* anyChanged = nullptr);
    // Slot (holder `index`) or entry (holder 16 + `index`, routing record `index`); false for
    // an index out of range.
    bool BuildModulatorAt(int32_t index, bool* changed = nullptr);
    bool BuildRoutingSourceAt(int32_t index, bool* changed = nullptr);
    bool BuildModulator(ModSlot& slot, ModuleSlot& holder, bool* changed, bool* released);
    bool BuildRoutingSource(RoutingEntry& entry, ModuleSlot& holder, RoutingTable& record, bool* changed,
                            bool* released);
    // Settings of a slot into its LFO or envelope object (rate, delay, intensity; the stage
    // tables). The rate is kept to 0.02..210 Hz; the slot's frequencyNorm is refreshed.
    void ApplyLfoSettings(ModSlot& slot, Lfo& lfo);
    void ApplyEnvelopeSettings(const ModSlot& slot, Modulator& envelope);
    // The step modulator's count, single trigger, rate (kept to 0.02..210 Hz, the slot's
    // frequencyNorm refreshed), the one target's amount and the steps in use: pitch factors for
    // a retriggered pitch target, plain values otherwise.
    void ApplyArpeggSettings(ModSlot& slot, ArpeggModulator& arpegg);
    // A type-A follower's level, coefficients and gain, and the one target's amount.
    void ApplyEnvFollowSettings(const ModSlot& slot, EnvFollowModulator& follower);
    // Glide mode and time (tempo-synced: 0..25000 ms) and the one target's amount.
    void ApplyGlideSettings(const ModSlot& slot, GlideModulator& glide);
    // A routing entry's settings into its source object: bypass, polarity, the one target's
    // amount, the smoothing and the entry's response table (allocated only when missing).
    // False when the table could not be allocated.
    bool ApplyRoutingSourceSettings(const RoutingEntry& entry, RoutingSourceModulator& source);
    // For an assignment to "intensity" or "intensity_upper" (11, 12): the Category of the object
    // in the holder its targetModIdx names (2 LFO family and step modulator, 1 envelopes), 0
    // when there is none; 0 for every other target.
    int32_t GetModulatorSource(const ModAssignment& assignment) const;
    // (Re)creates the playback-mode object of `grain.type` in playbackEngineSlot and applies the
    // settings; *changed tells whether an object was released or created. False for an unknown
    // mode or a failed creation. The body lives with the playback objects in the engine.
    bool RebuildPlaybackEngine(bool* changed = nullptr);
    // The note-time modulation of the playback-mode object from the pass's copy of the grain
    // record: the grain length (code 7) or the speed (code 8). Allocates nothing; body with the
    // playback objects.
    void ModulatePlaybackEngine(int32_t code, const GrainSettings& modulated);
    // Makes the insert templates (lo-fi, compressor, inverter, stereo, shaper, distortion) match
    // their records: order 0 releases, an unchanged type keeps the object and its state, the
    // record is applied. False at the first holder whose object could not be made; the later
    // ones stay as they were. Body with the effect classes.
    bool BuildInsertEffects(bool* changed = nullptr);
    // The insert templates take the rate without a reset and their records again; allocates
    // nothing.
    void UpdateInsertSampleRate(float rate);
    // Recomputes the group's modulation from its per-note sources at a note-on (false) or after
    // a release-velocity change (true); audio thread, between voice renders.
    // The pass works on copies of the slot records in `scratch` (an engine member: one pass at
    // a time); it writes the group's objects only, never its records. Allocates nothing.
    void UpdateModulation(bool releaseVelocityOnly, ModulationScratch& scratch);

    // Brings the assignments in line with what the group offers; true when any changed.
    bool RouteModulation(bool delay, bool chorus, bool flanger, bool phaser, bool reverb);

    // Patch elements of the modulators: a `VuRU_IntMod` element on slot `index`, a
    // `VuRU_ExtMod` element and its `ModTable` on routing entry `index`. The number of values
    // recognised, or -1 while the element's reader does not apply anything yet.
    int32_t ReadModulatorRouting(const NameValueList* list, int32_t index, const HeapString& kindName,
                                 const HeapString& kindType, uint16_t version, uint16_t kindVersion);
    int32_t ReadRoutingEntry(const NameValueList* list, int32_t index, uint16_t version);
    int32_t ReadRoutingValue(const NameValueList* list, int32_t index, uint16_t version);

    RoutingTable routingTable[kRoutings];
    ModuleSlot moduleSlots[kModuleSlots];
    ModuleSlot filterSlot;
    ModuleSlot playbackEngineSlot;
    ModuleSlot insertSlots[kInsertSlots];

    float sampleRate = 44100.0f;
    float tempo = 120.0f;
    int16_t lastKey = -1;
    uint8_t criteriaCached = 0;
    uint8_t criteriaResult = 0;
    uint8_t sliceExcluded = 0;
    uint8_t sendTargetUses[kSendTargets] = {};
    int32_t zoneCount = 0;
    AutomationList automation;

private:
    void ResetRunTimeState();
    // The group's insert records with an order, in one list for renumbering.
    int CollectChain(int32_t* orders[7]);
};
