#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/ContentPath.h"

struct SampleData;

namespace notara::test {

// The folder of sample files that tests/samples/make_sample_fixtures.py writes (python3 and
// sox). Generated once per build tree and script version, beside the test program's working
// folder; a test fails when the script cannot run.
const std::string& SampleFixtureDir();
// The host path and the ContentPath of one of those files.
std::string SampleFixturePath(const std::string& name);
ContentPath SampleFixture(const std::string& name);
// A ContentPath for any absolute host path.
ContentPath HostContentPath(const std::string& hostPath);

// The interleaved native floats of "<name>.f32", sox's decoding of the file.
std::vector<float> SoxReference(const std::string& name);
// Fields of a file parsed by the fixture script: data offset, frames, channels, rate, bits;
// all -1 when the file is not listed.
struct FixtureInfo
{
    int64_t dataOffset = -1;
    int32_t frames = -1;
    int32_t channels = -1;
    int32_t rate = -1;
    int32_t bits = -1;
};
FixtureInfo SampleFixtureInfo(const std::string& name);

// Sample i of channel c as the buffers of the sample's format hold it.
float LoadedSampleAt(const SampleData& sample, int32_t channel, int32_t i);

} // namespace notara::test
