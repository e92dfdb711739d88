#pragma once

// One playing voice of the engine. The engine owns 256 of these records for its whole life;
// starting a voice fills one, freeing it hands it back. Written on the audio thread; other
// threads reach a voice only by index and only through the atomic fields.

#include <atomic>
#include <cstdint>

class FilterProcessor;
class Instrument;
class Modulator;
class PlaybackObject;
class StreamVoice;
class TwoPoleFilter;
struct LoopRecord;
struct SampleData;
struct VoiceMonitor;
class VoiceScratch;

inline constexpr int kVoiceCount = 256;
inline constexpr int kVoiceModulators = 48;   // 16 modulator slots, then 32 routing entries
inline constexpr int kVoiceModuleCopies = 8;  // filter, then the group inserts
inline constexpr int kVoiceSendCount = 5;     // delay, chorus, flanger, phaser, reverb

// One target of a voice's modulator: what it drives and by how much. Destinations 11..14 and
// those above 41 name another modulator of the voice through `modulatorIndex` (its list index).
struct ModulationTarget
{
    int16_t destination = 0;
    int16_t modulatorIndex = 0;
    float amount = 0.0f;
    int32_t spare = 0;
};

// The target table of one modulator item: 16 entries and the number in use.
struct ModulationTargetList
{
    static constexpr int kMaxTargets = 16;

    ModulationTarget entries[kMaxTargets];
    int32_t count = 0;
};

struct Voice
{
    Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // The release request: the renderer mixes `offset` more frames of the next block, then
    // fades out over `fadeMs` and marks the voice finished.
    void RequestRelease(int32_t offset, float fadeMs)
    {
        releaseOffset[0] = offset;
        releaseOffset[1] = offset;
        releaseState = 1;
        releaseFadeMs = fadeMs;
        releaseFadeStep[0] = -1.0f;
        releaseFadeStep[1] = -1.0f;
    }

    // The key of the voice went up: clears keyHeld, lets an until-release loop end, tells the
    // playback object and gives the zone's slice sequence one more pass of an until-release
    // loop (EngineMidi.cpp).
    void ReleaseKey();

    // --- Render steps of the voice renderer (audio thread; VoiceRender.cpp) ---
    // Moves to the next usable loop slot after the current one once a loop has played out;
    // answers whether the new slot loops.
    bool AdvanceLoop();
    // The loop record of `slot` in the zone's table; slot 8, any slot outside 0..7 and a voice
    // without a table read an inactive record (mode 0, tuning 1.0).
    const LoopRecord& LoopAt(int32_t slot) const;
    // Renders the modulators that drive modulator c's intensity, rate and pulse width into
    // three areas of scratch and points c's inputs at them (null where nothing drives).
    void RouteModulation(VoiceScratch& buffers, float* scratch, int32_t frames, int32_t c);
    // Runs the voice's filter and insert copies over work buffers 0 and 1.
    void ProcessModules(VoiceScratch& buffers, int32_t frames);
    // The filter copy over the voice's rendered block, modulated at control rate.
    void RunFilter(VoiceScratch& buffers, int32_t frames);
    // The voice's only module is a two-pole low- or high-pass filter copy, whose recursion may
    // run beside other voices' (filters/TwoPoleLanes.h); null otherwise.
    TwoPoleFilter* LaneFilter() const;
    // RunFilter's steps around the recursion: the filter copy's modulation inputs rendered and
    // attached (the copy is answered, or null), and the monitored voice's cutoff and resonance.
    FilterProcessor* AttachFilterControls(VoiceScratch& buffers, int32_t frames);
    void ShowFilterValues();
    // Renders every modulator target of `destination` into `control`, one value per 32 frames
    // (the first writer stores, the others add); answers whether anything was routed there.
    bool RenderControl(VoiceScratch& buffers, int16_t destination, float* control, int32_t frames);
    // Points the insert copies' modulation inputs at their rendered control buffers, or null.
    void AttachInsertControls(VoiceScratch& buffers, int32_t frames);
    // Adds work buffers 0/1 at the voice's send levels into the send buffers of the
    // instrument's per-group (mode 2) sends, from chunkOffset on; buffers 0/1 come back as given.
    void FeedSends(VoiceScratch& buffers, int32_t chunkOffset, int32_t frames);

    // --- Record bookkeeping, shared by the whole engine core ---
    std::atomic<uint8_t> active{0};
    // The stream record of a streamed voice, else null. When the voice ends, the record's
    // `idle` byte is set and this pointer cleared.
    StreamVoice* streamVoice = nullptr;
    // Set off the audio thread: rebuild the modulator and module copies after this block.
    std::atomic<uint8_t> modulationRefresh{0};
    uint8_t keyHeld = 0;
    uint8_t sostenutoState = 0;  // 0 none, 2 held by sostenuto, 1 note-off deferred by it
    uint8_t sustainDeferred = 0;
    uint8_t noInstrument = 0;    // preview voice: no instrument, plays to channels 0 and 1
    int32_t age = 0;             // blocks rendered since the start

    // --- Release ---
    uint8_t releaseState = 0;           // 0 playing, 1 release requested, 2 finished
    int32_t releaseOffset[2] = {0, 0};  // frames still mixed before the fade, per output
    float releaseFadeMs = 10.0f;
    float releaseFadeStep[2] = {-1.0f, -1.0f};  // per-frame gain step; -1 until the fade begins

    // --- What plays, and where the read is ---
    SampleData* sample = nullptr;
    const LoopRecord* loopTable = nullptr;  // the zone's 9 loop records (slot 8 never loops)
    int32_t loopSlot = 8;                   // 0..7, 8 = no loop
    // Play position in direction coordinates: forward, x is frame x; in reverse, frame F - x.
    int32_t position = 0;
    float fraction = 0.0f;  // 0 <= fraction < 1
    int32_t direction = 1;  // 1 forward, -1 reverse
    int32_t startOffset = 0;  // frames of the next block that pass before the voice sounds

    // Pitch: the product of the three, the loop tuning while `inLoop` and the sample's own
    // pitch ratio is the read step.
    float pitchRatio = 1.0f;  // key tracking: 2^((key - root) / 12)
    float tuneFactor = 1.0f;  // zone tune x instrument tune x global tuning
    float tune = 1.0f;        // the group's tune with its start-time modulation

    // --- Gains ---
    float gainLeft = 1.0f;  // the gains the mix ramps towards
    float gainRight = 1.0f;
    float startGainLeft = 1.0f;  // the gains the ramps have reached
    float startGainRight = 1.0f;
    float blockGain[2] = {1.0f, 1.0f};  // block-constant volume and pan factors
    float panPosition = 0.5f;           // 0 left, 0.5 centre, 1 right
    float volumeFactor = 1.0f;          // start-time modulation results
    float panOffset = 0.0f;
    float sendLevels[kVoiceSendCount] = {};

    // --- Output routing ---
    int32_t outLeft = 0;   // device channels of a direct-output voice
    int32_t outRight = 0;  // -1: mono
    uint8_t directOutput = 0;

    // --- Modulation ---
    // Copies placed in the voice's area; an item may hold null.
    Modulator* modulators[kVoiceModulators] = {};
    ModulationTargetList modulatorTargets[kVoiceModulators];
    int32_t modulatorSlot[kVoiceModulators] = {};  // the group slot each item came from
    uint8_t modulatorCount = 0;
    // Copies of the group's filter and inserts in the voice's area; typed when those
    // module classes exist.
    void* moduleCopies[kVoiceModuleCopies] = {};
    // The voice's copy of its group's playback-mode object; null in sampler mode.
    PlaybackObject* playbackObject = nullptr;

    // --- Identity ---
    int32_t index = 0;  // position in the engine's fixed voice table
    uint8_t key = 0;    // as played, after transposition
    uint8_t channel = 0;
    uint8_t velocity = 0;
    int16_t voiceGroup = -1;
    int16_t exclusionGroup = -1;
    std::atomic<int16_t> slot{-1};
    std::atomic<int16_t> zoneIndex{-1};
    std::atomic<int16_t> groupIndex{-1};
    int16_t sequenceZone = -1;  // slice-sequence identity; -1 for plain notes
    int16_t sliceIndex = -1;
    Instrument* instrument = nullptr;
    VoiceMonitor* monitor = nullptr;

    // --- Loop state of the current slot, direction coordinates ---
    int32_t loopCount = 0;   // wraps left before the next slot, 0 = endless
    int32_t loopStart = 0;
    int32_t loopLength = 0;  // at least 4 while a loop plays
    int32_t endBound = 0;    // -F..0: play end = F + endBound
    int32_t startBound = 0;  // 0..F
    uint8_t loopSnap = 0;    // loop ends snap to slice boundaries

    // --- Renderer state ---
    uint8_t inLoop = 0;      // set at every wrap; the loop tuning applies while set
    // 0 stay in the loop; 1 leave an until-release loop at its end; 2 the same, leaving an
    // alternating loop that plays backwards.
    uint8_t loopExit = 0;
    uint8_t zoneRemoved = 0;  // the zone was deleted while the voice played
    int32_t preWrapPosition = 0;
    uint8_t xfadeActive = 0;  // loop crossfade
    float xfadeGain = 0.0f;
    float xfadeStep = 0.0f;
    int32_t controlCounter = 0;  // output frames, for modulated loop bounds
    uint8_t snapToZero = 0;      // modulated loop bounds snap to zero crossings
    int32_t snapHintStart = 0;   // search hints into the zero-crossing list
    int32_t snapHintEnd = 0;
    uint8_t monoCopied = 0;      // work buffer 1 holds a copy of the mono buffer 0
};
