#pragma once
// What the patch benchmarks share: a sample provider that answers every location with one
// small sample, and a workload built once for the whole run.

#include <cstdint>

#include "model/SampleProvider.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"
#include "samples/SampleData.h"

namespace patch_bench {

// Every location gives the same small sample, so that loading measures the patch text and the
// model, not sample memory.
class SharedSampleProvider : public SampleProvider
{
public:
    explicit SharedSampleProvider(int32_t frames)
    {
        sample.frames = frames;
        sample.channels = 1;
        sample.fileRate = 44100;
        sample.bitsPerSample = 32;
        sample.formatCode = kSampleFormatFloat;
        sample.buffersFloat[0].Allocate(sample.frames);
    }
    SampleData* Acquire(const ContentPath& location, bool, int32_t, int32_t, bool* newlyLoaded,
                        bool) override
    {
        sample.location = location;
        if (newlyLoaded != nullptr)
            *newlyLoaded = false;
        return &sample;
    }
    void Release(SampleData*, bool) override {}
    int32_t LastLoadResult() const override { return 0; }

    SampleData sample;
};

// The workload lives for the whole run, so the private heap under it does too.
template <class Workload>
Workload& PersistentWorkload()
{
    static const bool heapCreated = [] {
        PrivateHeap::Create();
        return true;
    }();
    (void)heapCreated;
    static Workload workload;
    return workload;
}

} // namespace patch_bench
