#pragma once

#include <cstdint>

class ContentPath;
struct SampleData;

// Where zones get their samples: the engine's sample pool, or a fake in tests.
class SampleProvider
{
public:
    virtual ~SampleProvider() = default;

    // The sample at the location, loaded or shared with the zones that hold it already; null on
    // failure, with the reader's code in LastLoadResult(). toFloat converts the data to 32-bit
    // float; preloadBytes above 0 lets a long sample stream from preloadStart on; newlyLoaded
    // (may be null) tells whether this call loaded it; loadData false reads only the header.
    virtual SampleData* Acquire(const ContentPath& location, bool toFloat, int32_t preloadBytes,
                                int32_t preloadStart, bool* newlyLoaded, bool loadData) = 0;
    // Gives up one reference; with purge an unreferenced sample is unloaded at once.
    virtual void Release(SampleData* sample, bool purge) = 0;
    // The reader's code of the last Acquire: 0 loaded, 1 open failed, 2 damaged, 3 unsupported
    // feature, 4 no memory, 5 unknown format.
    virtual int32_t LastLoadResult() const = 0;
};
