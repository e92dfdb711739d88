#pragma once
// The body of the sample-reader targets: the input as a file of the scratch folder, read the way
// the sample pool reads a new sample, twice: as stored (no rate conversion) and converted to
// float at an output rate that differs from the usual file rates, so that the load finish runs
// its width and rate conversions; a sample read is analysed for its pitch as a grain mode's
// load analyses it.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"

namespace notara::fuzz {

using SampleReader = int (*)(SampleData& sample, const ContentPath& location);

inline int ReadSampleInput(const char* fileName, SampleReader read, const uint8_t* data, size_t size)
{
    const ContentPath location = HostContentPath(WriteScratchFile(fileName, data, size));
    struct Options
    {
        int32_t outputRate;
        uint8_t toFloat;
    };
    for (const Options options : {Options{0, 0}, Options{48000, 1}}) {
        SampleData sample;
        sample.outputRate = options.outputRate;
        sample.toFloat = options.toFloat;
        // The pitch, and the channels' relation pitch_grain measures over the whole sample.
        const RelationSpan whole;
        if (read(sample, location) == 0)
            static_cast<void>(MeasureSamplePitch(sample, &whole));
    }
    return 0;
}

} // namespace notara::fuzz
