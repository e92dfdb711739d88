#pragma once

#include <atomic>
#include <cstdint>

#include "platform/files/DiskFile.h"
#include "platform/text/ContentPath.h"

// An open file shared between samples: the file object and the file it holds (empty path =
// the record is free).
struct SampleFileRecord
{
    DiskFile file;
    ContentPath path;
    // Samples bound to a stream-file record for their segment reads; the record closes when the
    // last of them goes, so one engine's teardown never closes another engine's streamed files.
    int32_t boundSamples = 0;
};

inline constexpr int32_t kSampleFileCacheSize = 8;
inline constexpr int32_t kStreamFileRecordCount = 32;

// The sample-file cache: while on (during one patch load), container readers keep their
// container files open here and the WAV and AIFF readers read members through them.
extern std::atomic<uint8_t> sampleFileCacheOn;

// The 8 records of the sample-file cache and the 32 stream-file records. Built on first use,
// never at load time; only the loading thread claims or frees records, the stream thread reads
// through the stream-file records' files.
SampleFileRecord* SampleFileCacheRecords();
SampleFileRecord* StreamFileRecords();

// The first record of count whose path equals the location (names compared exactly), or -1.
int32_t FindSampleFileRecord(const SampleFileRecord* records, int32_t count,
                             const ContentPath& location);
// The first free record (empty path) of count, or -1.
int32_t FindFreeSampleFileRecord(const SampleFileRecord* records, int32_t count);

// Switches the cache off, then clears the path and closes the file of each of its records.
void ResetSampleFileCache();
// Clears and closes every stream-file record that no sample is bound to.
void ResetStreamFileRecords();

// Binds a streamed sample's segment reads to stream-file record index, or lets go of it (the
// record closes with its last sample). Indices outside the table are ignored.
void BindStreamFileRecord(int32_t index);
void UnbindStreamFileRecord(int32_t index);
