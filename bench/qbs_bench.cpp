// Throughput of the disk-streaming extension: the segment copy kernels, and segment reads from a
// cached file and, where the file system allows it, through an unbuffered descriptor.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/TempFiles.h"
#include "extension/VT_QBS.h"

namespace {

constexpr int32_t kSegmentBytes = 64 * 1024;

// Arguments: bits, channels, mode (bit 0 swap, bit 1 key).
void BM_GetSegment(benchmark::State& state)
{
    const int32_t bits = static_cast<int32_t>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const bool swap = (state.range(2) & 1) != 0;
    const bool keyed = (state.range(2) & 2) != 0;
    std::vector<uint8_t> source(kSegmentBytes);
    std::mt19937 random(1);
    for (uint8_t& b : source)
        b = static_cast<uint8_t>(random());
    const uint8_t key[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    const int32_t frames = kSegmentBytes / (bits / 8 * channels);
    std::vector<uint8_t> left(kSegmentBytes + 64), right(kSegmentBytes + 64);
    for (auto _ : state) {
        GetSegment(0, swap, bits, left.data(), channels == 2 ? right.data() : nullptr, 0, frames,
                   keyed ? key : nullptr, 7, 0, 0, source.data());
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSegmentBytes);
}
BENCHMARK(BM_GetSegment)
    ->ArgNames({"bits", "channels", "mode"})
    ->ArgsProduct({{16, 24, 32}, {1, 2}, {0, 1, 2, 3}});

// A temporary 16 MiB file read in 64 KiB segments at sector-aligned offsets.
class SegmentFile
{
public:
    SegmentFile()
    {
        std::string name = benchtemp::Pattern("notara_qbs_bench");
        const int fd = mkstemp(name.data());
        path = name;
        std::vector<uint8_t> chunk(1 << 20, 0x5A);
        for (int i = 0; i < 16 && fd >= 0; ++i) {
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                break;
        }
        if (fd >= 0)
            close(fd);
    }
    ~SegmentFile() { unlink(path.c_str()); }
    std::string path;
    static constexpr int64_t kBytes = 16 << 20;
};

void ReadSegments(benchmark::State& state, bool unbuffered)
{
    SegmentFile file;
    const int fd = open(file.path.c_str(), O_RDONLY | (unbuffered ? O_DIRECT : 0));
    if (fd < 0) {
        state.SkipWithError("the file system refuses unbuffered reading");
        return;
    }
    const int32_t client = Initialize();
    SetBufferSize(client, kSegmentBytes, 0);
    int64_t offset = 0;
    for (auto _ : state) {
        const uint8_t* segment = LoadSegment(client, fd, offset, kSegmentBytes, 512);
        benchmark::DoNotOptimize(segment);
        offset = (offset + kSegmentBytes) % SegmentFile::kBytes;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSegmentBytes);
    Terminate(client);
    close(fd);
}

void BM_LoadSegmentCached(benchmark::State& state)
{
    ReadSegments(state, false);
}
BENCHMARK(BM_LoadSegmentCached);

void BM_LoadSegmentUnbuffered(benchmark::State& state)
{
    ReadSegments(state, true);
}
BENCHMARK(BM_LoadSegmentUnbuffered);

} // namespace
