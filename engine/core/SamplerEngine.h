#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/VoiceStart.h"
#include "model/Multi.h"
#include "platform/files/CompressedMemoryStream.h"
#include "aio/AudioHost.h"
#include "aio/InstrumentPlugin.h"
#include "engine/core/AudioScope.h"
#include "engine/core/BusPeakRing.h"
#include "engine/core/EngineLfoLanes.h"
#include "engine/core/EngineRequestQueue.h"
#include "engine/core/EngineMidi.h"
#include "engine/core/VoiceAreaLayout.h"
#include "engine/core/VoiceLanes.h"
#include "engine/core/VoicePool.h"
#include "engine/render/VoiceScratch.h"
#include "modulation/core/AhdsrLanes.h"
#include "modulation/core/ModulationScratch.h"
#include "engine/core/ParamRangeTable.h"
#include "engine/core/ParamValue.h"
#include "platform/memory/AlignedBlock.h"
#include "samples/SegmentRequests.h"
#include "samples/StreamingClient.h"

class ContentPath;
class Group;
class ProgressReport;
class SampleProvider;
class Zone;
struct TimeInfo;

// The sampler engine: the multi with its 32 instrument slots, the sample pool, the output rate
// and the tempo. The patch loaders live with the patch reader (patch/EnginePatch.cpp); the edit
// lock in EngineEditLock.cpp.
//
// Voices start in EngineNoteOn.cpp, render in EngineRender.cpp (audio thread), and take posted
// work in EngineRequests.cpp; construction, Init and teardown are in EngineLifecycle.cpp.
class SamplerEngine : public InstrumentPlugin, public StreamThreadClient
{
public:
    SamplerEngine();
    ~SamplerEngine() override;
    SamplerEngine(const SamplerEngine&) = delete;
    SamplerEngine& operator=(const SamplerEngine&) = delete;

    // Patch files (patch/EnginePatch.cpp, with the patch reader and writers).
    // Loads an instrument (any extension but vpm) into `slot` (-1: the first free slot) or a
    // multi (vpm) into all slots. 0 loaded, 1 cancelled, 4 no free slot, 5 newer version,
    // 8 not a patch of the expected kind, 10 any other failure.
    int32_t LoadPatch(int32_t slot, const ContentPath& path, bool akaiOption, bool variantOption,
                      bool checkOutputs, bool noProgress);
    // Writes one instrument (slot 0..31) or the whole multi (-1) as a patch into `patchStream`;
    // *out points at the bytes, which stay valid until the stream is used again. The number of
    // bytes, or 0 with *out null.
    int32_t SaveStateChunk(int32_t slot, uint8_t** out);
    // Reads a multi patch in memory into the engine.
    void LoadStateChunk(const void* data, int32_t size);

    // Engine services that loading calls.
    // The first instrument (slot order) with a song tempo above 0 gives it to `tempo`.
    void AdoptInstrumentTempo();
    // The default controller automation of the slot's instrument while `useStdCCs` is on
    // (params/EngineStdControllers.cpp).
    void ApplyStdControllers(int32_t slot);
    // Builds the slot's send-effect processors; 0, or a bit mask of the sends that could not be
    // created (1 delay, 2 chorus, 4 flanger, 8 phaser, 16 reverb). With `probe`, and always on
    // the audio side of the render gate, nothing is created: a missing processor only sets its
    // bit. For an instrument that may render (playable, not busy) off the audio thread and
    // outside the edit lock, missing processors are created and published, and the record
    // values reach the running ones through an effect refresh at the next block.
    int32_t UpdateInstrumentSends(int32_t slot, bool probe);
    // Applies the slot's insert-effect records to their processors, creating missing ones off
    // the audio thread; values reach a live instrument as above.
    void UpdateInstrumentInserts(int32_t slot);

    // Output rate, tempo and host transport (EngineTempo.cpp).
    // Audio thread. A rate below 10 Hz is 44100; busy or not yet playable instruments get the rate
    // from ResumeAudio or at the end of their load.
    void SetSampleRate(int32_t rate);
    // Once per block: follows the host tempo while any instrument has tempo-dependent modulation.
    void ProcessHostTransport(const TimeInfo* info);
    void ApplyHostTempo(const TimeInfo* info);
    // Rebuilds the tempo-dependent modulation of playing instruments: at once on the audio
    // thread, else at the next Render.
    void ResyncTempoModulation();
    void UpdateTimeInfoFlag();
    // Keeps the host callback's order; the engine has no transport clock.
    void AdvanceTempoClock(int32_t frames, const TimeInfo* timeInfo);

    // Services (EngineEdits.cpp). GUI thread unless said otherwise.
    // Analyses the slot's samples not yet analysed under the edit lock; false when cancelled.
    bool AnalyzeSamples(int32_t slot, int32_t group, int32_t groupCount, int32_t groupNumber,
                        ProgressReport* dialog);
    // After a load: with a soloed instrument, every unmuted one is muted and faded out.
    void UpdateSoloMutes();
    // Active voices of the slot (-1: all); any thread.
    int32_t CountVoices(int32_t slot) const;
    // The active voices of every slot at once, counts[s] for s below VoicePool::kSlots (one pass
    // over the active voices instead of one over all records per slot); audio thread.
    void CountVoicesBySlot(int32_t (&counts)[VoicePool::kSlots]) const;
    // A three-byte message to each MIDI output port; audio or GUI thread.
    void SendMidiOut(int32_t status, int32_t data1, int32_t data2);
    void NotifyHostAutomation(int32_t index, int32_t value);
    // Removes the slot's instrument under the edit lock; a slot outside 0..31 is left alone. 0.
    int32_t EraseSlot(int32_t slot);
    void MarkInstrumentDirty(int32_t slot);
    void UpdatePreviewGain();
    // The one zone of the group, or -1 (none or several).
    int32_t FindOnlyZoneOfGroup(int32_t slot, int32_t group) const;
    // The cutoff shown for a group filter (group >= 0) or the instrument filter; 0.0 without a
    // filter object, -1.0 for an instrument without filter.
    float GetFilterDisplayCutoff(int32_t slot, int32_t group) const;
    // LoadPatch, then the solo mutes after a successful load; LoadPatch's result
    // (patch/EnginePatch.cpp).
    int32_t LoadProgram(int32_t slot, bool akaiOption, const ContentPath& path, bool variantOption,
                        bool checkOutputs, bool noProgress);
    // Slot accessors: out of range or empty gives false or null.
    bool IsSlotOccupied(int32_t slot) const;
    Instrument* GetInstrument(int32_t slot) const;
    Multi* GetMulti() { return &multi; }
    Group* GetGroup(int32_t slot, int32_t group) const;
    Zone* GetZone(int32_t slot, int32_t zone) const;
    // Fits a zone without slices to its sample (Zone::SyncWithSample) with audio suspended
    // while its instrument is playable: 1; no zone, no sample or slices already there: 0.
    int32_t PrepareZoneSlices(int32_t slot, int32_t zone, float value);
    // Parameters by id (params/). SetParameter writes one of seven settings of an occupied
    // slot's instrument (98 reverb return, 116 volume, 117 pan, 118 tune, 167 output, 236 reverb
    // bypass; 279 only marks the instrument changed) and makes it heard; any other write is
    // rejected and changes nothing. Always 0. GUI thread; 236 also on the audio thread.
    int32_t SetParameter(int32_t slot, int32_t id, ParamValue value, int32_t module, int32_t group,
                         int32_t subIndex);
    // A setting of a slot's instrument or group by id; the zero cell when nothing is read. Raw
    // reads write nothing and serve the audio thread; Normalized and Text reads write the range
    // table and paramTextBuffer, so only one thread may make them.
    ParamValue GetParameter(int32_t slot, int32_t id, ParamMode mode, int32_t module, int32_t group,
                            int32_t subIndex);
    // Hands the wanted overload detection to the host when it differs from what was applied.
    void ApplyOutputState();
    // Rebuilds the filter and insert modules of one group (-1: all) under the edit lock.
    void SetGroupModule(int32_t slot, int32_t group);
    // Writes the slot's instrument (-1: the multi) as a patch file; mode 0 keeps the sample
    // references. 0, or non-zero on failure (modes 1 and 2 are not available)
    // (patch/EngineExport.cpp).
    int32_t ImportedSampleExport(int32_t slot, const ContentPath& patchPath,
                                 const ContentPath& sampleFolder, int32_t saveMode);

    // Streaming configuration and sample reloads (EngineStreaming.cpp).
    // Applies the streaming sizes (indices, -1 keeps the setting) and rebuilds the per-voice
    // buffers under the edit lock; 1 when streaming is on afterwards.
    int32_t ConfigureStreaming(int32_t bufferIndex, int32_t voiceBufferIndex, int32_t voiceCount);
    // Reloads the sample of every zone (of every slot, or of the slot's group); 0, or the first
    // failing load result.
    int32_t ReloadAllSamples(bool silent);
    int32_t ReloadSamples(int32_t slot, int32_t group, bool silent);

    // The segment pass (EngineSegments.cpp, stream thread; tests call it while the thread is not
    // started): builds the requests of every stream record, reads and copies their segments, then
    // clears the records' and the engine's request flags.
    void QbsGetSegments();
    // Appends the requests of stream record `index` to the request table from `count` on; the
    // first service copies the preload into the ring first. Returns the new count.
    int32_t QbsBuildRequests(int32_t index, int32_t count);
    // Reads length bytes at offset (from the start of the sample data) of the streamed sample's
    // file into the engine's extension buffer; null when nothing could be read.
    const uint8_t* QbsLoadSegment(const SampleData& sample, int64_t offset, int32_t length);
    bool HasSegmentRequests() const override
    {
        return streamingRequest.load(std::memory_order_acquire) != 0;
    }
    void ServeSegmentRequests() override { QbsGetSegments(); }

    bool overloadDetectionWanted = true;
    int8_t overloadDetectionApplied = -1; // -1 none yet, else 0 or 1
    // Set by ResyncTempoModulation off the audio thread; Render runs the resync.
    std::atomic<uint8_t> tempoResyncPending{0};
    // The output rate as last set by SetSampleRate (0 before), for instruments that were busy or
    // loading then: ResumeAudio and the end of a load hand it on.
    std::atomic<float> instrumentRate{0.0f};
    void ResyncTempoModulationNow();

    // Note-on and voice allocation (EngineNoteOn.cpp; audio thread).
    // Starts a voice for every zone of the 32 slots that answers the note; the active-list
    // position of the last voice started, or -1 (also when the voice list is full).
    int32_t NoteOn(uint8_t channel, uint8_t key, uint8_t velocity, int32_t frameOffset,
                   uint8_t trigger, int32_t sequenceZone, int32_t sliceIndex);
    // Fills the prepared voice at `position` from the zone; false when it cannot sound.
    bool SetupVoice(int32_t position, int32_t zoneIndex, int32_t slot);
    // Gains, pan position and tune factor of a voice from its volumeFactor and panOffset and the
    // present settings of its zone, group and instrument.
    void ApplyVoiceLevels(Voice& voice);
    void ApplyVoiceLimits(int32_t position);
    void ShedVoices();
    void FastReleaseSlotVoices(int32_t slot);
    bool GetOutputChannels(int32_t slot, int32_t zoneIndex, int32_t* first, int32_t* second);
    // The voice's modulator copies from its group (refresh keeps copies of the same class and
    // prototype with their state), and its playback-object copy.
    void BuildVoiceModulators(Voice& voice, bool refresh);
    void RefreshVoiceModules(Voice& voice);
    // The voice's copy of its group's filter template in module place 0: made at voice start
    // (and reset), or on a refresh when the voice has none or one of another kind.
    void BindVoiceFilter(Voice& voice, const Group& group, uint8_t* area, bool refresh);
    void BindVoiceInserts(Voice& voice, const Group& group, uint8_t* area, bool refresh);

    // MIDI input (EngineMidi.cpp). PostMidi runs on the GUI thread, SetAutomationValue and
    // FindAutomationTarget on the host's parameter thread, the rest on the audio thread. Channels
    // are 1..32; a channel argument 0 takes the channel from the status byte.
    // Sends the message to the MIDI outputs and, unless localOff, queues it for the next block
    // (dropped when the 32 records are in use); 0.
    int32_t PostMidi(uint8_t status, uint8_t data1, uint8_t data2, uint8_t channel);
    // Handles the queued messages at frame 0 and frees their records.
    void DispatchQueuedMidi();
    // One MIDI event at frameOffset; status 0 flushes the block's coalesced bend and controllers.
    void HandleMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset,
                         uint8_t channel);
    // A bend (0xE0), pressure (0xA0, 0xD0) or controller (0xB0) value to the routing sources,
    // routing records, voices, start conditions and controller automation.
    void ApplyControllerEvent(uint8_t channel, uint8_t kind, uint8_t data1, uint8_t data2,
                              int32_t frameOffset);
    // Releases the voices of the key (voiceIndex -1: every active voice; else that one), or of
    // the slice sequence step when sequenceZone >= 0.
    void NoteOff(uint8_t channel, uint8_t key, uint8_t velocity, int32_t frameOffset,
                 int32_t voiceIndex, int32_t sequenceZone, int32_t sliceIndex);
    // Starts the queued sample previews, or drops them.
    void StartPreviewVoices();
    // Sets up and activates the first free voice for the request; false when none can start.
    bool StartPreviewVoice(PreviewRequest& request);
    // A host automation value for the slot's instrument (slot < 0: every slot).
    void SetAutomationValue(int32_t index, float value, int32_t slot);
    // The assignment behind a host parameter index, or null.
    AutObj* FindAutomationTarget(int32_t index, uint8_t isMidi);

    MidiInputQueue midiInput;
    PreviewRequest previewRequests[2];
    uint32_t sustainMask = 0;   // bit channel - 1: the sustain pedal holds the channel's notes
    uint32_t sostenutoMask = 0; // bit channel - 1: the channel's sostenuto pedal is down
    int32_t controllerValues[32][128] = {};
    uint32_t changedControllers[32][4] = {}; // changed since the last flush, bit per controller
    int32_t pendingBend[32] = {};            // data1 × 256 + data2 of the block's last bend, or -1
    uint8_t controllerStateReady = 0;

    uint8_t keyRecords[128][3] = {}; // per key: velocity and channel of the last note-on
    NoteRandom noteRandom;           // seeded at the first note-on (tests seed it)
    SequenceList sequenceList;       // running slice sequences

    // --- Lifecycle ---
    void SetHost(AudioHost* engineHost);
    // Once, after construction and SetHost: buses, meters, counters and the streaming set-up.
    void Init();
    // Ends the engine's disk-streaming client; the host calls it before deleting the engine.
    void ReleaseStreamingClient();
    // False until Init has allocated the buses, or when the voice area, the voice records or the
    // render buffers could not be allocated: Render then writes nothing and NoteOn starts nothing.
    bool IsReady() const { return ready.load(std::memory_order_acquire); }
    // Voice n's slice of the voice area (voiceAreaLayout.voiceAreaSize bytes), null when absent.
    uint8_t* VoiceAreaOf(int32_t voiceIndex) const;

    // --- Render (audio thread) ---
    // One chunk of at most 512 frames into the host's channels (a null channel pointer is
    // skipped); with replace, the first writer of a channel overwrites it. Runs the posted work
    // first. Does nothing while the GUI holds the render gate or before the engine is ready.
    void Render(float** outputs, float** inputs, int32_t frames, bool replace);
    // Sheds one voice when the smoothed host load passes cpuThrottleThreshold.
    void ThrottleCpu();
    // The host's processor load in percent; 0 without a host.
    int32_t GetCpuLoad() const;
    // Peaks and clip bytes of output pair n (buses 2n, 2n + 1) from the meter rings, looking
    // back the hold time; 0. A pair outside 0..31 answers zeros.
    int32_t GetBusPeak(int32_t n, float* peaks, uint8_t* clips);
    // The slot's instrument insert chain over its two buses, in place.
    void ProcessInstrumentInserts(float** buses, int32_t frames, int32_t slot);
    // Applies the slot's send (without creating any) and insert records to their processors.
    void RefreshInstrumentEffectsNow(int32_t slot);

    // --- Work for the audio thread, from any thread ---
    // A 10 ms release for every active voice of the engine (slot -1), the slot (group -1) or
    // the slot's group: at once inside the engine's audio processing, else at the next Render.
    void ReleaseVoices(int32_t slot, int32_t group);
    // FastReleaseSlotVoices(slot) at the next Render.
    void RequestSlotFastRelease(int32_t slot);
    // Recomputes the gains, pan and tuning of the matching voices from their instrument, group
    // and zone: at once inside the audio processing, else the slot's voices at the next Render.
    void UpdateVoiceLevels(int32_t slot, int32_t group, int32_t zone);
    // Marks the matching active voices (-1 any) to rebuild their modulator and module copies
    // after their next block.
    void RequestModulationRefresh(int32_t slot, int32_t group);
    // Stops every running slice sequence; voices already started keep playing.
    void ClearPendingNotes();
    // Moves every running slice sequence over the next `frames` (1..512) frames: each slice
    // that begins in them releases the voice of the slice before and starts its own, at its
    // frame (EngineSequences.cpp; audio thread).
    void ProcessPendingNotes(int32_t frames);

    // Parts of the edit lock (EngineEditLock.cpp): free every active voice, last to first; and
    // the steps that follow once no voice is left (the caller holds the render gate).
    void FreeAllVoices();
    void FinishSuspend();

    static constexpr int32_t kBlockFrames = 512;
    static constexpr int32_t kBusCount = 64;
    static constexpr size_t kBusBytes = 2048;
    static constexpr float kEditReleaseFadeMs = 10.0f;

    // Channels not yet written in this chunk; 256 channels.
    struct ReplaceMask
    {
        static constexpr int32_t kChannels = 256;
        uint64_t words[kChannels / 64] = {};
        void SetAll()
        {
            for (uint64_t& word : words)
                word = ~uint64_t(0);
        }
        // Clears the channel's bit; true when it was set.
        bool TakeBit(int32_t channel);
    };

    // The voice records, the sample pool and the voice counters (first: the pool outlives
    // everything that holds samples).
    VoicePool voicePool;

    Multi multi;
    SampleProvider* samplePool = nullptr; // the engine's sample pool (tests set a fake)
    float sampleRate = 44100.0f;
    // Beats per minute. Written by the host tempo on the audio thread and by patch loads on the
    // GUI thread, read by both.
    std::atomic<float> tempo{120.0f};
    // 1 while LoadPatch runs; no state chunk is produced then, and a nested load is refused.
    std::atomic<uint8_t> loadingPatch{0};
    // 1 between SuspendAudio and ResumeAudio: MIDI is ignored and busy instruments are skipped.
    std::atomic<uint8_t> editLocked{0};
    CompressedMemoryStream patchStream; // state chunks
    std::atomic<uint8_t> hasTimeDependentModulation{0};
    // Seconds since 1970-01-01 UTC for the time field of saved patch headers; null reads the
    // system clock (tests fix it).
    uint32_t (*patchClock)() = nullptr;

    ParamRangeTable paramRanges; // the parameter curves, built by the constructor
    static constexpr size_t kParamTextSize = 64;
    char paramTextBuffer[kParamTextSize] = {}; // the last number text of GetParameter
    VoiceScratch renderScratch;
    VoiceLanes voiceLanes;
    LfoLanePass lfoLanes; // the block's LFO steps made for many voices at once
    // Set by the renderer when a streamed voice needs its next segment.
    std::atomic<uint8_t> streamingRequest{0};
    // Set by every segment read; the player window reads and clears it.
    std::atomic<uint8_t> diskActivity{0};
    // Set when a streamed voice ran out of data.
    std::atomic<uint8_t> streamUnderrun{0};
    // The segment pass's request table, allocated with the stream records.
    std::unique_ptr<SegmentRequest[]> segmentRequests;
    int32_t streamBufferSize = 0;
    int32_t streamVoiceBufferSize = 0;
    int32_t streamVoiceCount = 0;
    AudioHost* host = nullptr;
    int32_t midiOutPorts[32];
    int32_t midiOutPortCount = 0;
    BusPeakRing levelMeters[kBusCount];
    VoiceAreaLayout voiceAreaLayout;
    AlignedBlock voiceArea{true};
    // One 512-float cache per place of a voice's modulator list: a mode-1 copy keeps its
    // values in the cache of its list index until its last target of the voice block.
    AlignedBlock modulatorCaches{true};
    // The working copies of the note-time modulation pass (Group::UpdateModulation): one per
    // engine, since several engines may run at once; audio thread only.
    ModulationScratch modulationScratch;
    // The per-sample envelope steps of the block, made ahead across voices (audio thread).
    AhdsrLanes envelopeLanes;
    uint8_t initialised = 0;
    float keyTimers[128] = {}; // ms since each key's last note-on
    // Frames rendered since Init; unsigned so that it wraps after about 27 h at 44.1 kHz.
    uint32_t frameCounter = 0;
    std::atomic<int32_t> lastBlockFrames{0}; // read by the level-meter query
    int32_t meterHoldBlocks = 0;
    AlignedBlock busBlock{true};
    float* busBuffers[kBusCount] = {};
    float previewGain = 1.0f;
    float cpuLoad = 0.0f;

    // Edit lock and render gate (D: GUI thread takes the lock, the audio thread acknowledges).
    RenderGate renderGate;
    EngineRequestQueue requests;
    std::atomic<uint32_t> lockRequest{0};
    std::atomic<uint32_t> lockAck{0};
    std::atomic<uint32_t> renderChunks{0}; // one per Render call: shows an audio thread runs
    int32_t editLockDepth = 0;             // GUI thread only
    std::atomic<bool> ready{false};
    bool memoryReady = false;

    void ConstructRuntime();
    void DestroyRuntime();
    void ConfigureStreamBuffers();
    void RunPostedWork();
    void ReleaseVoicesNow(int32_t slot, int32_t group);
    void UpdateVoiceLevelsNow(int32_t slot, int32_t group, int32_t zone);
    void RenderVoice(Voice& voice, float** outputs, int32_t channelCount, int32_t frames,
                     ReplaceMask& mask);
    // A voice's destination pair (taking the channels of a direct voice from the replace mask)
    // and its monitor's pitch normaliser, before its render.
    void PrepareVoiceRender(Voice& voice, float** outputs, int32_t channelCount, ReplaceMask& mask,
                            float** destination);
    // After a voice's render: its age, and the rebuild of its copies that was asked for.
    void EndVoiceRender(Voice& voice);
    // Lane rendering (EngineVoiceLanes.cpp): whether the voice may wait in a lane; its render up
    // to the finishing stage of its first sub-block, in a lane of its own; the waiting voices'
    // filter recursions side by side, then each voice finished in turn.
    bool RendersInLane(const Voice& voice) const;
    void StartLaneVoice(Voice& voice, float** outputs, int32_t channelCount, int32_t frames,
                        ReplaceMask& mask);
    void FinishLaneVoices();
    // Points the voice's mode-1 modulator caches into caches (one per list place), or leaves
    // them when caches is null.
    static void PointModulatorCaches(Voice& voice, float* caches);
    void RunSendEffects(Instrument& instrument, int32_t slot, float** outputs, int32_t channelCount,
                        int32_t frames);
    static void WriteBusToChannel(float* const* outputs, int32_t channelCount, int32_t channel,
                                  const float* bus, int32_t frames, ReplaceMask& mask);
};

// The engine edit lock (GUI thread): marks the engine edit-locked and every slot's instrument
// busy, and returns once every voice has been released and freed; the audio thread renders
// nothing from busy instruments. Pairs nest: only the outermost pair locks and unlocks.
void SuspendAudio(SamplerEngine* engine);
void ResumeAudio(SamplerEngine* engine);

// 1 when the processor's SSE is usable (set by every engine construction from the detected
// processor features); the Info dialog shows it.
extern uint8_t sseEnabled;

// Reloads the samples of one group of a slot's instrument (after the group left streaming).
// 0 when done.
int32_t ReloadSamples(SamplerEngine* engine, int32_t slot, int32_t groupIndex, bool flag);
