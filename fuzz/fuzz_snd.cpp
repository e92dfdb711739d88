// The SND reader as the sample pool calls it: header, data read and load finish.
#include "fuzz/SampleReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return notara::fuzz::ReadSampleInput(
        "input.snd",
        [](SampleData& sample, const ContentPath& location) {
            return sample.ReadSnd(location, true);
        },
        data, size);
}
