#pragma once

#include <atomic>
#include <cstdint>

#include "model/Multi.h"
#include "platform/files/CompressedMemoryStream.h"

class ContentPath;
class SampleProvider;

// The sampler engine: the multi with its 32 instrument slots, the sample pool, the output rate
// and the tempo. The patch loaders live in EnginePatch.cpp; the edit lock in EngineEditLock.cpp.
//
// Only what loading and saving patches needs is here so far; voices, MIDI and the render join
// this class later.
class SamplerEngine
{
public:
    SamplerEngine();
    ~SamplerEngine();
    SamplerEngine(const SamplerEngine&) = delete;
    SamplerEngine& operator=(const SamplerEngine&) = delete;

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
    // The default controller automation of the slot's instrument while `useStdCCs` is on.
    void ApplyStdControllers(int32_t slot);
    // Builds the slot's send-effect processors; 0, or a bit mask of the sends that could not be
    // created (1 delay, 2 chorus, 4 flanger, 8 phaser, 16 reverb).
    int32_t UpdateInstrumentSends(int32_t slot, bool flag);
    // Applies the slot's insert-effect records to their processors.
    void UpdateInstrumentInserts(int32_t slot);

    Multi multi;
    SampleProvider* samplePool = nullptr; // the engine's sample pool (tests set a fake)
    float sampleRate = 44100.0f;
    float tempo = 120.0f; // beats per minute
    // 1 while LoadPatch runs; no state chunk is produced then, and a nested load is refused.
    std::atomic<uint8_t> loadingPatch{0};
    // 1 between SuspendAudio and ResumeAudio: MIDI is ignored and busy instruments are skipped.
    std::atomic<uint8_t> editLocked{0};
    CompressedMemoryStream patchStream; // state chunks
    uint8_t hasTimeDependentModulation = 0;
    // Seconds since 1970-01-01 UTC for the time field of saved patch headers; null reads the
    // system clock (tests fix it).
    uint32_t (*patchClock)() = nullptr;
};

// The engine edit lock: marks the engine edit-locked and every slot's instrument busy; the audio
// thread renders nothing from busy instruments. The pair does not nest.
void SuspendAudio(SamplerEngine* engine);
void ResumeAudio(SamplerEngine* engine);

// Reloads the samples of one group of a slot's instrument (after the group left streaming).
// 0 when done.
int32_t ReloadSamples(SamplerEngine* engine, int32_t slot, int32_t groupIndex, bool flag);
