#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "model/SampleProvider.h"

class DiskFile;
class GigaWaveReader;
class SoundFontHeaderReader;
struct SampleData;

// One entry of the pool: the sample it holds (null: free), its holders and its playing voices.
// Entries never move (see SamplePool), so the audio thread may reach one while the loading
// thread adds entries.
struct SamplePoolEntry
{
    static constexpr uint32_t kReleased = 0x80000000u; // no holder: may be purged
    static constexpr uint32_t kVoiceMask = 0x7FFFFFFFu;

    std::atomic<SampleData*> object{nullptr};
    // Zones (and pending previews) that hold the sample. 32 bits: a 16-bit count wraps to 0
    // after 65536 holders and the next purge would free a held sample.
    std::atomic<int32_t> refCount{0};
    // Bits 0..30: voices playing the sample (changed on the audio thread only); bit 31:
    // kReleased (set by a release to 0 holders, cleared by an acquire).
    std::atomic<uint32_t> voiceFlags{0};
};

// The engine's sample pool: loads each location once and hands the same sample to every zone
// that names it, counts the zones that hold it and the voices that play it, and frees a sample
// only when nobody holds it and no voice plays it.
//
// Purge rule: an entry is purged when its refCount is at most 0, no voice plays it and it is
// released. Acquire purges before it searches, so an idle released sample is read afresh.
//
// Threads: Acquire, ReleaseAll, GetMemoryUsage and Release with purge run on the loading thread
// only (the one that edits instruments). BeginPlayback, EndPlayback and Release without purge
// may run on the audio thread while the loading thread acquires other samples, so entries live
// in blocks of kBlockEntries that are never moved or freed before the pool goes: growing adds
// blocks behind the table's last one and a sample's poolIndex stays valid for its whole life.
//
// Samples load through SampleData::Load; a test may install a loader of its own instead.
class SamplePool : public SampleProvider
{
public:
    static constexpr int32_t kBlockEntries = 256;
    static constexpr int32_t kInitialEntries = kBlockEntries;
    // Doubling from 256 entries: 4096 blocks give room for 1,048,576 entries.
    static constexpr int32_t kMaxBlocks = 4096;

    // Fills the new sample from the location; answers the reader's code (0 loaded).
    using Loader = int32_t (*)(void* context, SampleData& sample, const ContentPath& location,
                               bool loadData, int32_t preloadStart);

    SamplePool();
    ~SamplePool() override;
    SamplePool(const SamplePool&) = delete;
    SamplePool& operator=(const SamplePool&) = delete;

    // SampleProvider. Loading thread, under the edit lock. Null when the location does not load
    // (the reader's code in lastLoadResult) or when memory for the sample or for more entries
    // is short (lastLoadResult 4).
    SampleData* Acquire(const ContentPath& location, bool toFloat, int32_t preloadBytes,
                        int32_t preloadStart, bool* newlyLoaded, bool loadData) override;
    // Without purge it may run on the audio thread (a preview voice hands its sample back).
    void Release(SampleData* sample, bool purge) override;
    int32_t LastLoadResult() const override { return lastLoadResult; }
    std::string LastLoadRefusal() const override { return lastLoadRefusal; }
    // The installation folder's QuickSearch database, read on a file the pool keeps open from
    // the first candidate of a sample to its last.
    ContentPath NextQuickSearchCandidate(const ContentPath& wanted, bool first, ProgressReport* progress) override;
    // How the QuickSearch shows its lines in a progress dialog (the dialog's update, passed down
    // by the owner); none by default, so the search runs without showing anything.
    void SetSearchProgressShow(bool (*show)(void* dialog, const char* line)) { m_showSearchProgress = show; }
    // Reads the container's directory.
    void ListContainerFolder(const ContentPath& container, const ContentPath& folder, uint16_t type,
                             std::vector<HeapString>& names) override;
    // Pitch and tempo grain: the marker analysis from the cache, else analysed and cached, when
    // the sample has none; beat slicing: the transient analysis of the group's type.
    void AnalyzeBoundSample(SampleData& sample, int32_t grainType, int32_t analysisType,
                            ProgressReport* progress) override;
    // The first word of each record of the file's REX application chunk (ReadRexSlicesFromAiff).
    bool ReadSampleFileSlices(const SampleData& sample, const ContentPath& location,
                              std::vector<uint32_t>& lengths) override;

    // Gives up one reference of every entry; with purge, unloads what nobody holds or plays.
    void ReleaseAll(bool purge);
    // Entry index of the sample, or -1.
    int32_t IndexOf(const SampleData* sample) const;
    // Voice start and end (audio thread): the sample's playing-voice count up and down.
    void BeginPlayback(const SampleData* sample);
    void EndPlayback(const SampleData* sample);
    // Bytes of the held samples as stored in their files (capped at the preload).
    int64_t GetMemoryUsage() const;

    // Replaces SampleData::Load (null: back to it).
    void SetLoader(Loader loader, void* context)
    {
        m_loader = loader;
        m_loaderContext = context;
    }

    int32_t Count() const { return count.load(std::memory_order_acquire); }
    // The entry at an index below Count().
    const SamplePoolEntry& Entry(int32_t index) const { return *EntryAt(index); }
    // Whether the first block of entries could be allocated.
    bool IsValid() const { return entryBlocks[0] != nullptr; }

    // Block b holds entries b × kBlockEntries on; filled in order up to Count() entries.
    SamplePoolEntry* entryBlocks[kMaxBlocks] = {};
    // The pool's own SoundFont reader, made by the registered factory (null without one); every
    // sample the pool makes shares it, so a bank is parsed once for all its samples.
    SoundFontHeaderReader* soundFontState = nullptr;
    // The pool's own Giga/DLS reader, likewise: a Giga file is parsed once for all its waves.
    GigaWaveReader* gigaState = nullptr;
    // Written by the loading thread when the pool grows (after the new blocks), read by the
    // audio thread's search.
    std::atomic<int32_t> count{0};
    int32_t outputRate = 0;    // the engine's output rate; copied into each new sample
    int32_t streamClient = -1; // the engine's disk-streaming client index, -1 none
    int32_t lastLoadResult = 0;
    std::string lastLoadRefusal;

protected:
    // Makes the SampleData of a new entry; null when memory is short.
    virtual SampleData* NewSample();

private:
    SamplePoolEntry* EntryAt(int32_t index) const
    {
        return &entryBlocks[index / kBlockEntries][index % kBlockEntries];
    }
    SamplePoolEntry* FindEntry(const SampleData* sample) const;
    void PurgeReleased();
    static void Purge(SamplePoolEntry& entry);
    static void DropReference(SamplePoolEntry& entry);
    bool Grow();

    Loader m_loader = nullptr;
    void* m_loaderContext = nullptr;
    std::unique_ptr<DiskFile> m_quickSearch; // the database, made on first use
    bool (*m_showSearchProgress)(void* dialog, const char* line) = nullptr;
};
