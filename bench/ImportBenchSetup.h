#pragma once

// Shared pieces of the import benchmarks: host file locations, a sample pool answered from memory
// (one small sample per location) and an engine with the importers registered.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Instrument.h"
#include "model/SampleProvider.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/EngineFixtures.h"

namespace import_bench {

inline ContentPath HostFile(const std::string& file)
{
    ContentPath path;
    path.ParseNative(HeapString(file.c_str()), kSlashSyntax);
    return path;
}

// A sample of its own for every location, made once and kept: zones on one sample would be
// combined across keys, so a single shared sample would hide the zones a file has.
class SampleByLocation : public SampleProvider
{
public:
    SampleData* Acquire(const ContentPath& location, bool, int32_t, int32_t, bool* newlyLoaded, bool) override
    {
        std::unique_ptr<SampleData>& slot = samples[location.ToCodedText().GetText()];
        if (slot == nullptr) {
            slot = std::make_unique<SampleData>();
            slot->frames = 64;
            slot->channels = 1;
            slot->fileRate = 44100;
            slot->bitsPerSample = 32;
            slot->formatCode = kSampleFormatFloat;
            slot->buffersFloat[0].Allocate(slot->frames);
            slot->location = location;
        }
        if (newlyLoaded != nullptr)
            *newlyLoaded = false;
        return slot.get();
    }
    void Release(SampleData*, bool) override {}
    int32_t LastLoadResult() const override { return 0; }

private:
    std::map<std::string, std::unique_ptr<SampleData>> samples;
};

// An engine whose pool has the container readers (the importers are registered before it is
// made), answered from memory unless realSamples.
class ImportEngine
{
public:
    explicit ImportEngine(bool realSamples)
    {
        if (!PrivateHeap::Exists())
            PrivateHeap::Create();
        RegisterImporters();
        activateQBSOnLoad_Giga = false;
        engine = std::make_unique<SamplerEngine>();
        engine->SetHost(&host);
        engine->Init();
        engine->samplePool = realSamples ? static_cast<SampleProvider*>(&engine->voicePool) : &provider;
    }
    ~ImportEngine()
    {
        for (int32_t slot = 0; slot < 32; ++slot)
            engine->EraseSlot(slot);
        engine->voicePool.ReleaseAll(true);
        engine->ReleaseStreamingClient();
        engine.reset();
        UnregisterImporters();
    }
    ImportEngine(const ImportEngine&) = delete;
    ImportEngine& operator=(const ImportEngine&) = delete;

    // Imports into slot 0 and answers the zones made (0 when the import failed).
    int32_t Import(const ContentPath& location)
    {
        if (engine->LoadPatch(0, location, false, false, true, true) != 0)
            return 0;
        const Instrument* instrument = engine->multi.GetInstrument(0);
        return instrument != nullptr ? instrument->zoneCount : 0;
    }

    // Imports into slot 0 in a timed loop; the slot and the pool are emptied untimed afterwards, so
    // that the next import loads its samples again. The zones made (0 when the import failed).
    int32_t ImportWithLoads(benchmark::State& state, const ContentPath& location)
    {
        const int32_t made = Import(location);
        state.PauseTiming();
        engine->EraseSlot(0);
        engine->voicePool.ReleaseAll(true);
        state.ResumeTiming();
        return made;
    }

    notara::test::FakeAudioHost host;
    SampleByLocation provider;
    std::unique_ptr<SamplerEngine> engine;
};

} // namespace import_bench
