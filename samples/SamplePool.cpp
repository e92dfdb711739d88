#include "samples/SamplePool.h"

#include <new>

#include "platform/text/ContentPath.h"
#include "samples/ContainerReaders.h"
#include "samples/SampleData.h"
#include "samples/SoundFontHeaderReader.h"

namespace {

int32_t LoadFromFile(void*, SampleData& sample, const ContentPath& location, bool loadData,
                     int32_t preloadStart)
{
    return sample.Load(location, loadData, preloadStart);
}

} // namespace

SamplePool::SamplePool()
{
    entryBlocks[0] = new (std::nothrow) SamplePoolEntry[kBlockEntries];
    count.store(entryBlocks[0] != nullptr ? kBlockEntries : 0, std::memory_order_release);
    if (GetContainerReaders().makeSoundFont != nullptr)
        soundFontState = GetContainerReaders().makeSoundFont();
    if (GetContainerReaders().makeGiga != nullptr)
        gigaState = GetContainerReaders().makeGiga();
}

SamplePool::~SamplePool()
{
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i) {
        SamplePoolEntry& entry = *EntryAt(i);
        delete entry.object.exchange(nullptr, std::memory_order_relaxed);
    }
    for (SamplePoolEntry*& block : entryBlocks) {
        delete[] block;
        block = nullptr;
    }
    // The readers go after the samples that refer to them, the Giga reader first.
    delete gigaState;
    gigaState = nullptr;
    delete soundFontState;
    soundFontState = nullptr;
}

SampleData* SamplePool::NewSample()
{
    return new (std::nothrow) SampleData();
}

SamplePoolEntry* SamplePool::FindEntry(const SampleData* sample) const
{
    if (sample == nullptr)
        return nullptr;
    const int32_t n = Count();
    const int32_t cached = sample->poolIndex;
    if (cached >= 0 && cached < n) {
        SamplePoolEntry* entry = EntryAt(cached);
        if (entry->object.load(std::memory_order_acquire) == sample)
            return entry;
    }
    for (int32_t i = 0; i < n; ++i) {
        SamplePoolEntry* entry = EntryAt(i);
        if (entry->object.load(std::memory_order_acquire) == sample)
            return entry;
    }
    return nullptr;
}

int32_t SamplePool::IndexOf(const SampleData* sample) const
{
    if (sample == nullptr)
        return -1;
    const int32_t n = Count();
    const int32_t cached = sample->poolIndex;
    if (cached >= 0 && cached < n && EntryAt(cached)->object.load(std::memory_order_acquire) == sample)
        return cached;
    for (int32_t i = 0; i < n; ++i)
        if (EntryAt(i)->object.load(std::memory_order_acquire) == sample)
            return i;
    return -1;
}

void SamplePool::Purge(SamplePoolEntry& entry)
{
    delete entry.object.exchange(nullptr, std::memory_order_acq_rel);
    entry.refCount.store(0, std::memory_order_relaxed);
    entry.voiceFlags.store(0, std::memory_order_relaxed);
}

void SamplePool::PurgeReleased()
{
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i) {
        SamplePoolEntry& entry = *EntryAt(i);
        // Acquire pairs with the release of EndPlayback and of a release on the audio thread:
        // whatever a voice read of the sample happened before it is freed.
        const uint32_t flags = entry.voiceFlags.load(std::memory_order_acquire);
        if (entry.refCount.load(std::memory_order_acquire) <= 0 &&
            (flags & SamplePoolEntry::kVoiceMask) == 0 && (flags & SamplePoolEntry::kReleased) != 0)
            Purge(entry);
    }
}

bool SamplePool::Grow()
{
    const int32_t n = Count();
    const int32_t usedBlocks = n / kBlockEntries;
    // Doubling: as many blocks again as there are.
    const int32_t addedBlocks = usedBlocks > 0 ? usedBlocks : 1;
    if (usedBlocks + addedBlocks > kMaxBlocks)
        return false;
    for (int32_t b = usedBlocks; b < usedBlocks + addedBlocks; ++b) {
        entryBlocks[b] = new (std::nothrow) SamplePoolEntry[kBlockEntries];
        if (entryBlocks[b] == nullptr) {
            for (int32_t k = usedBlocks; k < b; ++k) {
                delete[] entryBlocks[k];
                entryBlocks[k] = nullptr;
            }
            return false;
        }
    }
    // The blocks are complete before a reader can see the larger count.
    count.store((usedBlocks + addedBlocks) * kBlockEntries, std::memory_order_release);
    return true;
}

SampleData* SamplePool::Acquire(const ContentPath& location, bool toFloat, int32_t preloadBytes,
                                int32_t preloadStart, bool* newlyLoaded, bool loadData)
{
    PurgeReleased();
    lastLoadResult = 0;
    lastLoadRefusal.clear();
    if (newlyLoaded != nullptr)
        *newlyLoaded = false;

    const int32_t n = Count();
    int32_t freeIndex = -1;
    for (int32_t i = 0; i < n; ++i) {
        SamplePoolEntry& entry = *EntryAt(i);
        SampleData* sample = entry.object.load(std::memory_order_relaxed);
        if (sample == nullptr) {
            if (freeIndex < 0)
                freeIndex = i;
            continue;
        }
        if (sample->location.Equals(location, true) && sample->preloadBytes == preloadBytes &&
            (preloadBytes == 0 || sample->preloadStart == preloadStart)) {
            entry.refCount.fetch_add(1, std::memory_order_acq_rel);
            // A revived sample keeps its voice count.
            entry.voiceFlags.fetch_and(SamplePoolEntry::kVoiceMask, std::memory_order_acq_rel);
            return sample;
        }
    }
    if (freeIndex < 0) {
        if (!Grow()) {
            lastLoadResult = 4;
            return nullptr;
        }
        freeIndex = n;
    }

    SamplePoolEntry& entry = *EntryAt(freeIndex);
    SampleData* sample = NewSample();
    if (sample == nullptr) {
        lastLoadResult = 4;
        return nullptr;
    }
    sample->outputRate = outputRate;
    sample->pitchRatio = 1.0;
    sample->toFloat = toFloat ? 1 : 0;
    sample->poolIndex = freeIndex;
    sample->preloadBytes = preloadBytes;
    sample->preloadStart = preloadStart;
    sample->soundFontState = soundFontState;
    sample->gigaState = gigaState;
    entry.refCount.store(0, std::memory_order_relaxed);
    entry.voiceFlags.store(0, std::memory_order_relaxed);
    // The entry is taken while the reader runs; nothing else knows the sample yet.
    entry.object.store(sample, std::memory_order_release);

    const Loader loader = m_loader != nullptr ? m_loader : &LoadFromFile;
    lastLoadResult = loader(m_loaderContext, *sample, location, loadData, preloadStart);
    if (lastLoadResult != 0) {
        if (sample->refusedGigaVersion != 0)
            lastLoadRefusal = GigaVersionRefusal(sample->refusedGigaVersion);
        Purge(entry);
        return nullptr;
    }
    entry.refCount.store(1, std::memory_order_relaxed);
    if (newlyLoaded != nullptr)
        *newlyLoaded = true;
    return sample;
}

void SamplePool::DropReference(SamplePoolEntry& entry)
{
    // Never below 0; the count may be lowered by the audio thread and the loading thread.
    int32_t holders = entry.refCount.load(std::memory_order_relaxed);
    while (holders != 0 &&
           !entry.refCount.compare_exchange_weak(holders, holders - 1, std::memory_order_acq_rel))
    {
    }
    if (holders == 0 || holders == 1)
        entry.voiceFlags.fetch_or(SamplePoolEntry::kReleased, std::memory_order_acq_rel);
}

void SamplePool::Release(SampleData* sample, bool purge)
{
    SamplePoolEntry* entry = FindEntry(sample);
    if (entry == nullptr)
        return;
    DropReference(*entry);
    if (purge)
        PurgeReleased();
}

void SamplePool::ReleaseAll(bool purge)
{
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i)
        DropReference(*EntryAt(i));
    if (purge)
        PurgeReleased();
}

void SamplePool::BeginPlayback(const SampleData* sample)
{
    SamplePoolEntry* entry = FindEntry(sample);
    if (entry == nullptr)
        return;
    // Only the audio thread changes the voice count; it never reaches the released bit (the
    // engine plays at most 256 voices).
    entry->voiceFlags.fetch_add(1, std::memory_order_acq_rel);
}

void SamplePool::EndPlayback(const SampleData* sample)
{
    SamplePoolEntry* entry = FindEntry(sample);
    if (entry == nullptr)
        return;
    const uint32_t flags = entry->voiceFlags.load(std::memory_order_relaxed);
    // Release: the voice's reads of the sample come before a purge that sees the lower count.
    if ((flags & SamplePoolEntry::kVoiceMask) != 0)
        entry->voiceFlags.fetch_sub(1, std::memory_order_release);
}

int64_t SamplePool::GetMemoryUsage() const
{
    int64_t total = 0;
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i) {
        const SamplePoolEntry& entry = *EntryAt(i);
        const SampleData* sample = entry.object.load(std::memory_order_relaxed);
        if (entry.refCount.load(std::memory_order_relaxed) != 0 && sample != nullptr)
            total += sample->GetMemorySize(false);
    }
    return total;
}
