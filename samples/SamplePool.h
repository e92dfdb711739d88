#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "model/SampleProvider.h"

class ContentPath;
struct SampleData;

// One entry of the pool: the sample it holds (null: free), its holders and its playing voices.
struct SamplePoolEntry
{
    static constexpr uint16_t kReleased = 0x8000; // no holder: may be purged
    static constexpr uint16_t kVoiceMask = 0x7FFF;

    SampleData* object = nullptr;
    int16_t refCount = 0;
    // Bits 0..14: voices playing the sample (written on the audio thread); bit 15: kReleased.
    std::atomic<uint16_t> voiceFlags{0};
};

// The engine's sample pool: loads each location once and hands the same sample to every zone
// that names it, counts the zones that hold it and the voices that play it, and frees a sample
// only when nobody holds it and no voice plays it.
//
// Purge rule: an entry is purged when its refCount is at most 0, no voice plays it and it is
// released. Acquire purges before it searches, so an idle released sample is read afresh.
//
// Sample files are not read yet: the pool loads through a loader that the owner installs (tests
// build in-memory samples with it); without one every load fails with result 1 (open failed).
class SamplePool : public SampleProvider
{
public:
    static constexpr int32_t kInitialEntries = 256;

    // Fills the new sample from the location; answers the reader's code (0 loaded).
    using Loader = int32_t (*)(void* context, SampleData& sample, const ContentPath& location,
                               bool loadData, int32_t preloadStart);

    SamplePool();
    ~SamplePool() override;
    SamplePool(const SamplePool&) = delete;
    SamplePool& operator=(const SamplePool&) = delete;

    // SampleProvider. GUI thread, under the edit lock.
    SampleData* Acquire(const ContentPath& location, bool toFloat, int32_t preloadBytes,
                        int32_t preloadStart, bool* newlyLoaded, bool loadData) override;
    void Release(SampleData* sample, bool purge) override;
    int32_t LastLoadResult() const override { return lastLoadResult; }

    // Gives up one reference of every entry; with purge, unloads what nobody holds or plays.
    void ReleaseAll(bool purge);
    // Entry index of the sample, or -1.
    int32_t IndexOf(const SampleData* sample) const;
    // Voice start and end (audio thread): the sample's playing-voice count up and down.
    void BeginPlayback(const SampleData* sample);
    void EndPlayback(const SampleData* sample);
    // Bytes of the held samples as stored in their files (capped at the preload).
    int32_t GetMemoryUsage() const;

    void SetLoader(Loader loader, void* context)
    {
        m_loader = loader;
        m_loaderContext = context;
    }

    int32_t Count() const { return count; }
    const SamplePoolEntry& Entry(int32_t index) const { return entries[index]; }

    std::unique_ptr<SamplePoolEntry[]> entries;
    void* soundFontState = nullptr; // the shared bank readers, with the importers
    void* gigaState = nullptr;
    int32_t count = 0;
    int32_t outputRate = 0;    // the engine's output rate; copied into each new sample
    int32_t streamClient = -1; // the engine's disk-streaming client index, -1 none
    int32_t lastLoadResult = 0;

private:
    SamplePoolEntry* FindEntry(const SampleData* sample) const;
    void PurgeReleased();
    static void Purge(SamplePoolEntry& entry);
    bool Grow();

    Loader m_loader = nullptr;
    void* m_loaderContext = nullptr;
};
