// Sample sources. Monolith containers: LocateMonolithEntry lookups per second in a container of
// 4096 members in 64 folders, and SampleData::Load of a 32 MB 24-bit stereo WAV member, plain
// and keyed (MB/s of member data, from the page cache). TQuickSearchDb::Search over 10 000
// records that all miss (records per second). EnergyEnvelope::Build over 60 s of 44.1 kHz
// stereo, with and without the high-pass filter (frames per second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/files/DiskFile.h"
#include "platform/memory/PrivateHeap.h"
#include "samples/EnergyEnvelope.h"
#include "samples/MonolithDirectory.h"
#include "samples/QuickSearchDb.h"
#include "samples/SampleData.h"
#include "tests/samples/MonolithWriter.h"

namespace {

using notara::test::MonolithFolder;
using notara::test::MonolithNode;
using notara::test::MonolithSample;

// The benchmark's files, removed at exit.
struct ScratchFolder
{
    ScratchFolder()
        : path(std::filesystem::temp_directory_path() / ("notara_sources_bench_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const std::filesystem::path& Folder()
{
    static const ScratchFolder folder;
    return folder.path;
}

ContentPath HostPath(const std::filesystem::path& path)
{
    ContentPath content;
    content.ParseNative(HeapString(path.string().c_str()), kSlashSyntax);
    return content;
}

void Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

ContentPath Inner(const std::string& text)
{
    ContentPath path;
    path.ParseNative(HeapString(text.c_str()), kSlashSyntax);
    return path;
}

void EnsureHeap()
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
}

void LocateEntry(benchmark::State& state)
{
    const std::filesystem::path file = Folder() / "dir.vps";
    std::vector<MonolithNode> folders;
    for (int f = 0; f < 64; ++f) {
        std::vector<MonolithNode> members;
        for (int m = 0; m < 64; ++m)
            members.push_back(MonolithSample("member" + std::to_string(m) + ".wav", "x", 1));
        folders.push_back(MonolithFolder("Folder" + std::to_string(f), members));
    }
    Write(file, notara::test::WriteMonolith(MonolithFolder("", folders)));
    std::vector<ContentPath> paths;
    for (int i = 0; i < 4096; i += 37)
        paths.push_back(Inner("folder" + std::to_string(i % 64) + "/MEMBER" + std::to_string(i / 64) + ".wav"));
    DiskFile stream;
    stream.Open(HostPath(file), false, false, false, 0);
    TMonolithDirectory directory;
    size_t next = 0;
    for (auto _ : state) {
        int64_t position = 0;
        stream.Seek(0, false);
        benchmark::DoNotOptimize(directory.LocateMonolithEntry(stream, paths[next], &position));
        next = (next + 1) % paths.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LocateEntry);

// A 24-bit stereo WAV of 32 MB of data.
const std::string& BigWav()
{
    static const std::string wav = [] {
        const uint32_t data = 32u << 20;
        std::string bytes(44 + data, '\0');
        auto put = [&](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                bytes[at + size_t(i)] = char(v >> (8 * i));
        };
        std::memcpy(bytes.data(), "RIFF", 4);
        put(4, 36 + data, 4);
        std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
        put(16, 16, 4);
        put(20, 1, 2);
        put(22, 2, 2);
        put(24, 48000, 4);
        put(28, 48000 * 6, 4);
        put(32, 6, 2);
        put(34, 24, 2);
        std::memcpy(bytes.data() + 36, "data", 4);
        put(40, data, 4);
        uint32_t x = 1;
        for (size_t i = 44; i < bytes.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            bytes[i] = char(x >> 24);
        }
        return bytes;
    }();
    return wav;
}

void ReadMember(benchmark::State& state, uint32_t keyIndex)
{
    EnsureHeap();
    const std::filesystem::path file = Folder() / (keyIndex == 255 ? "plain.vps" : "keyed.vps");
    Write(file, notara::test::WriteMonolith(MonolithFolder("", {MonolithSample("big.wav", BigWav(), 1, keyIndex)})));
    ContentPath location;
    location.MakeMonolithLocation(HostPath(file), Inner("big.wav"));
    for (auto _ : state) {
        SampleData sample;
        benchmark::DoNotOptimize(sample.Load(location, true, 0));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(32u << 20));
}
BENCHMARK_CAPTURE(ReadMember, plain, 255u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadMember, keyed, 5u)->Unit(benchmark::kMillisecond);

void QuickSearchMisses(benchmark::State& state)
{
    const std::filesystem::path file = Folder() / "QuickSearch.db";
    std::string db;
    for (int i = 0; i < 10000; ++i) {
        ContentPath folder = HostPath(Folder() / ("missing" + std::to_string(i) + "/"));
        const std::string coded = folder.ToCodedText().GetText();
        char length[8];
        std::snprintf(length, sizeof length, "%04d", int(coded.size()));
        db += length + coded;
    }
    Write(file, db);
    DiskFile stream;
    stream.Open(HostPath(file), false, false, false, 0);
    const ContentPath wanted = HostPath("/elsewhere/a.wav");
    for (auto _ : state) {
        stream.Seek(0, false);
        benchmark::DoNotOptimize(TQuickSearchDb::Search(stream, wanted, {}));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(QuickSearchMisses)->Unit(benchmark::kMillisecond);

void Envelope(benchmark::State& state, float cutoff)
{
    EnsureHeap();
    SampleData sample;
    const int32_t frames = 60 * 44100;
    sample.AllocateBuffers(2, 32, 44100.0f, frames);
    for (int c = 0; c < 2; ++c) {
        auto* data = reinterpret_cast<float*>(sample.buffersFloat[c].DataStart());
        for (int32_t i = 0; i < frames; ++i)
            data[i] = float((i * (c + 3)) % 200) / 100.0f - 1.0f;
    }
    for (auto _ : state) {
        ResetEnergyEnvelope();
        EnergyEnvelope::Build(&sample, 240, cutoff);
        benchmark::DoNotOptimize(EnergyEnvelope::Values());
    }
    ResetEnergyEnvelope();
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK_CAPTURE(Envelope, plain, 0.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Envelope, highpass2000, 2000.0f)->Unit(benchmark::kMillisecond);

} // namespace
