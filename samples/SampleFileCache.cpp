#include "samples/SampleFileCache.h"

constinit std::atomic<uint8_t> sampleFileCacheOn{0};

// No reader keeps files open yet, so there is nothing to close.
void ResetSampleFileCache()
{
    sampleFileCacheOn.store(0, std::memory_order_relaxed);
}
