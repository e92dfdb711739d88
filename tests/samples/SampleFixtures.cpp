#include "tests/samples/SampleFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/TempDir.h"

namespace notara::test {

namespace {

const char* const kScript = NOTARA_SOURCE_DIR "/tests/samples/make_sample_fixtures.py";

// The folder name carries a digest of the script, so a changed script writes a fresh folder.
// Test programs run in parallel: each writes into a folder of its own and renames it into place;
// the loser of a race throws its copy away.
std::string MakeFixtures()
{
    const std::string script = ReadFileBytes(kScript);
    if (script.empty()) {
        ADD_FAILURE() << "cannot read " << kScript;
        return {};
    }
    char digest[32];
    std::snprintf(digest, sizeof digest, "%016zx", std::hash<std::string>{}(script));
    // Beside the test program, whatever the working folder (never inside the source tree).
    const std::filesystem::path dir =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / ("sample_fixtures_" + std::string(digest));
    if (std::filesystem::exists(dir / "manifest.txt"))
        return dir.string();
    const std::filesystem::path scratch = dir.string() + ".tmp" + std::to_string(getpid());
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    int status = 0;
    const std::string output =
        RunShell(Python3() + " '" + kScript + "' '" + scratch.string() + "' 2>&1", &status);
    if (status != 0) {
        ADD_FAILURE() << "make_sample_fixtures.py failed:\n" << output;
        std::filesystem::remove_all(scratch);
        return {};
    }
    std::error_code error;
    std::filesystem::rename(scratch, dir, error);
    if (error)
        std::filesystem::remove_all(scratch);
    return dir.string();
}

} // namespace

const std::string& SampleFixtureDir()
{
    static const std::string dir = MakeFixtures();
    return dir;
}

std::string SampleFixturePath(const std::string& name) { return SampleFixtureDir() + "/" + name; }

ContentPath HostContentPath(const std::string& hostPath)
{
    // A text without a drive is a host path.
    ContentPath path;
    path.ParseNative(HeapString(hostPath.c_str()), kSlashSyntax);
    return path;
}

ContentPath SampleFixture(const std::string& name) { return HostContentPath(SampleFixturePath(name)); }

std::vector<float> SoxReference(const std::string& name)
{
    const std::string bytes = ReadFileBytes(SampleFixturePath(name + ".f32"));
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

FixtureInfo SampleFixtureInfo(const std::string& name)
{
    std::ifstream manifest(SampleFixturePath("manifest.txt"));
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string file;
        FixtureInfo info;
        fields >> file >> info.dataOffset >> info.frames >> info.channels >> info.rate >> info.bits;
        if (file == name)
            return info;
    }
    return {};
}

float LoadedSampleAt(const SampleData& sample, int32_t channel, int32_t i)
{
    switch (sample.formatCode) {
    case kSampleFormat16: return sample.buffers16[channel].SampleAt(i);
    case kSampleFormat24: return sample.buffers24[channel].SampleAt(i);
    case kSampleFormatFloat: return sample.buffersFloat[channel].SampleAt(i);
    default: return -100.0f;
    }
}

} // namespace notara::test
