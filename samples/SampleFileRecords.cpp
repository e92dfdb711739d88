#include "samples/SampleFileRecords.h"

constinit std::atomic<uint8_t> sampleFileCacheOn{0};

namespace {

// Function-local tables: built on the first call (file objects are not constant-initialised),
// so nothing runs when the library is loaded. Their files close at process exit.
SampleFileRecord* CacheTable()
{
    static SampleFileRecord records[kSampleFileCacheSize];
    return records;
}

SampleFileRecord* StreamTable()
{
    static SampleFileRecord records[kStreamFileRecordCount];
    return records;
}

void FreeRecord(SampleFileRecord& record)
{
    record.path.Clear();
    record.file.Close();
    record.boundSamples = 0;
}

} // namespace

SampleFileRecord* SampleFileCacheRecords()
{
    return CacheTable();
}

SampleFileRecord* StreamFileRecords()
{
    return StreamTable();
}

int32_t FindSampleFileRecord(const SampleFileRecord* records, int32_t count,
                             const ContentPath& location)
{
    if (location.IsEmpty())
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (!records[i].path.IsEmpty() && records[i].path.Equals(location, true))
            return i;
    return -1;
}

int32_t FindFreeSampleFileRecord(const SampleFileRecord* records, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (records[i].path.IsEmpty())
            return i;
    return -1;
}

void ResetSampleFileCache()
{
    sampleFileCacheOn.store(0, std::memory_order_relaxed);
    SampleFileRecord* records = CacheTable();
    for (int32_t i = 0; i < kSampleFileCacheSize; ++i)
        FreeRecord(records[i]);
}

void ResetStreamFileRecords()
{
    SampleFileRecord* records = StreamTable();
    for (int32_t i = 0; i < kStreamFileRecordCount; ++i)
        if (records[i].boundSamples <= 0)
            FreeRecord(records[i]);
}

void BindStreamFileRecord(int32_t index)
{
    if (index >= 0 && index < kStreamFileRecordCount)
        ++StreamTable()[index].boundSamples;
}

void UnbindStreamFileRecord(int32_t index)
{
    if (index < 0 || index >= kStreamFileRecordCount)
        return;
    SampleFileRecord& record = StreamTable()[index];
    if (--record.boundSamples <= 0)
        FreeRecord(record);
}
