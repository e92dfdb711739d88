#pragma once

#include <atomic>
#include <cstdint>

// The shared sample-file cache: while on, sample readers keep up to 8 container files open
// between samples. The patch loader switches it on for one read.
extern std::atomic<uint8_t> sampleFileCacheOn;

// Closes the shared sample-file records and switches the cache off.
void ResetSampleFileCache();
