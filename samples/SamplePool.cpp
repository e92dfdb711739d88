#include "samples/SamplePool.h"

#include <new>

#include "platform/text/ContentPath.h"
#include "samples/SampleData.h"

SamplePool::SamplePool()
{
    entries.reset(new (std::nothrow) SamplePoolEntry[kInitialEntries]);
    count = entries ? kInitialEntries : 0;
}

SamplePool::~SamplePool()
{
    for (int32_t i = 0; i < count; ++i) {
        delete entries[i].object;
        entries[i].object = nullptr;
    }
}

SamplePoolEntry* SamplePool::FindEntry(const SampleData* sample) const
{
    if (sample == nullptr)
        return nullptr;
    const int32_t cached = sample->poolIndex;
    if (cached >= 0 && cached < count && entries[cached].object == sample)
        return &entries[cached];
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].object == sample)
            return &entries[i];
    return nullptr;
}

int32_t SamplePool::IndexOf(const SampleData* sample) const
{
    const SamplePoolEntry* entry = FindEntry(sample);
    return entry == nullptr ? -1 : int32_t(entry - entries.get());
}

void SamplePool::Purge(SamplePoolEntry& entry)
{
    delete entry.object;
    entry.object = nullptr;
    entry.refCount = 0;
    entry.voiceFlags.store(0, std::memory_order_relaxed);
}

void SamplePool::PurgeReleased()
{
    for (int32_t i = 0; i < count; ++i) {
        SamplePoolEntry& entry = entries[i];
        const uint16_t flags = entry.voiceFlags.load(std::memory_order_acquire);
        if (entry.refCount <= 0 && (flags & SamplePoolEntry::kVoiceMask) == 0 &&
            (flags & SamplePoolEntry::kReleased) != 0)
            Purge(entry);
    }
}

bool SamplePool::Grow()
{
    if (count > INT32_MAX / 2)
        return false;
    const int32_t grown = count * 2 > 0 ? count * 2 : kInitialEntries;
    std::unique_ptr<SamplePoolEntry[]> larger(new (std::nothrow) SamplePoolEntry[grown]);
    if (!larger)
        return false;
    // Samples keep their index, so their poolIndex stays valid.
    for (int32_t i = 0; i < count; ++i) {
        larger[i].object = entries[i].object;
        larger[i].refCount = entries[i].refCount;
        larger[i].voiceFlags.store(entries[i].voiceFlags.load(std::memory_order_relaxed),
                                   std::memory_order_relaxed);
    }
    entries = std::move(larger);
    count = grown;
    return true;
}

SampleData* SamplePool::Acquire(const ContentPath& location, bool toFloat, int32_t preloadBytes,
                                int32_t preloadStart, bool* newlyLoaded, bool loadData)
{
    PurgeReleased();
    lastLoadResult = 0;
    if (newlyLoaded != nullptr)
        *newlyLoaded = false;

    int32_t freeIndex = -1;
    for (int32_t i = 0; i < count; ++i) {
        SamplePoolEntry& entry = entries[i];
        SampleData* sample = entry.object;
        if (sample == nullptr) {
            if (freeIndex < 0)
                freeIndex = i;
            continue;
        }
        if (sample->location.Equals(location, true) && sample->preloadBytes == preloadBytes &&
            (preloadBytes == 0 || sample->preloadStart == preloadStart)) {
            ++entry.refCount;
            entry.voiceFlags.fetch_and(SamplePoolEntry::kVoiceMask, std::memory_order_relaxed);
            return sample;
        }
    }
    if (freeIndex < 0) {
        const int32_t oldCount = count;
        if (!Grow())
            return nullptr;
        freeIndex = oldCount;
    }

    SamplePoolEntry& entry = entries[freeIndex];
    SampleData* sample = new (std::nothrow) SampleData();
    if (sample == nullptr) {
        lastLoadResult = 4;
        return nullptr;
    }
    entry.object = sample;
    entry.refCount = 0;
    entry.voiceFlags.store(0, std::memory_order_relaxed);
    sample->outputRate = outputRate;
    sample->pitchRatio = 1.0;
    sample->toFloat = toFloat ? 1 : 0;
    sample->poolIndex = freeIndex;
    sample->preloadBytes = preloadBytes;
    sample->preloadStart = preloadStart;
    sample->soundFontState = soundFontState;
    sample->gigaState = gigaState;

    lastLoadResult = m_loader != nullptr
                         ? m_loader(m_loaderContext, *sample, location, loadData, preloadStart)
                         : 1;
    if (lastLoadResult != 0) {
        Purge(entry);
        return nullptr;
    }
    if (newlyLoaded != nullptr)
        *newlyLoaded = true;
    entry.refCount = 1;
    return sample;
}

void SamplePool::Release(SampleData* sample, bool purge)
{
    SamplePoolEntry* entry = FindEntry(sample);
    if (entry == nullptr)
        return;
    if (uint16_t(entry->refCount) != 0)
        --entry->refCount;
    if (entry->refCount == 0)
        entry->voiceFlags.fetch_or(SamplePoolEntry::kReleased, std::memory_order_relaxed);
    if (purge)
        PurgeReleased();
}

void SamplePool::ReleaseAll(bool purge)
{
    for (int32_t i = 0; i < count; ++i) {
        SamplePoolEntry& entry = entries[i];
        if (uint16_t(entry.refCount) != 0)
            --entry.refCount;
        if (entry.refCount == 0)
            entry.voiceFlags.fetch_or(SamplePoolEntry::kReleased, std::memory_order_relaxed);
    }
    if (purge)
        PurgeReleased();
}

void SamplePool::BeginPlayback(const SampleData* sample)
{
    SamplePoolEntry* entry = FindEntry(sample);
    if (entry == nullptr)
        return;
    // Only the audio thread changes the count; the released bit is kept as it is. A full count
    // stays full rather than run into the released bit.
    const uint16_t flags = entry->voiceFlags.load(std::memory_order_relaxed);
    if ((flags & SamplePoolEntry::kVoiceMask) != SamplePoolEntry::kVoiceMask)
        entry->voiceFlags.fetch_add(1, std::memory_order_release);
}

void SamplePool::EndPlayback(const SampleData* sample)
{
    SamplePoolEntry* entry = FindEntry(sample);
    if (entry == nullptr)
        return;
    const uint16_t flags = entry->voiceFlags.load(std::memory_order_relaxed);
    if ((flags & SamplePoolEntry::kVoiceMask) != 0)
        entry->voiceFlags.fetch_sub(1, std::memory_order_release);
}

int32_t SamplePool::GetMemoryUsage() const
{
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].refCount != 0 && entries[i].object != nullptr)
            total += entries[i].object->GetMemorySize(false);
    return total > INT32_MAX ? INT32_MAX : int32_t(total);
}
