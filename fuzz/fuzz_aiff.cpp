// The AIFF reader as the sample pool calls it: header, chunk walk, data read and load finish.
#include "fuzz/SampleReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return notara::fuzz::ReadSampleInput(
        "input.aif",
        [](SampleData& sample, const ContentPath& location) {
            return sample.ReadAiff(location, true, 0);
        },
        data, size);
}
