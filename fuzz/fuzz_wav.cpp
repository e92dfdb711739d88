// The WAV reader as the sample pool calls it: header, chunk walk, data read and load finish.
#include "fuzz/SampleReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return notara::fuzz::ReadSampleInput(
        "input.wav",
        [](SampleData& sample, const ContentPath& location) {
            return sample.ReadWav(location, true, 0);
        },
        data, size);
}
