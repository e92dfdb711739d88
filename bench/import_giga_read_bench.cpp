// Giga file reading. Parse: a generated file of 64 instruments of 16 regions of 32 dimension
// regions each, with 512 waves, read by a reader whose cache is defeated (two copies of the file
// in turn; files/s). Decode: a wave of 64 MiB of 16-bit stereo frames read through the sample
// stream, compressed (mode 0x0101 blocks) in one request per 1 MiB and in 4-byte requests, and
// stored plainly (MB/s of delivered bytes). A cost per request that grows with the position
// shows as a fall of the 4-byte figure.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "importers/dls/DlsReader.h"
#include "importers/dls/DlsSampleFile.h"
#include "platform/text/HeapString.h"
#include "tests/common/GigaTestFile.h"
#include "tests/common/TempDir.h"

using namespace notara::test;

namespace {

ContentPath HostFile(const std::string& file)
{
    ContentPath path;
    path.ParseNative(HeapString(file.c_str()), kSlashSyntax);
    return path;
}

const TempDir& Folder()
{
    static const TempDir folder;
    return folder;
}

std::string LargeInstrumentFile()
{
    std::array<GigaTestDimension, 5> dimensions{};
    dimensions[0] = {0x82, 5, 0, 31};  // velocity, 32 zones
    std::vector<uint32_t> waves(32);
    std::string instruments;
    for (uint32_t i = 0; i < 64; ++i) {
        std::string regions;
        for (uint32_t r = 0; r < 16; ++r) {
            for (uint32_t d = 0; d < 32; ++d)
                waves[d] = (i * 16 + r + d) % 512;
            std::string cells;
            for (uint32_t d = 0; d < 32; ++d)
                cells += RiffList("3ewl", WsmpChunk(60, 0, 0, true, 0, 100) + EwaChunk(EwaBody{}));
            regions += RiffList("rgn ", RgnhChunk(uint16_t(r * 8), uint16_t(r * 8 + 7)) + WlnkChunk(0) +
                                            LnkChunk(32, dimensions, waves) + RiffList("3prg", cells));
        }
        instruments += RiffList("ins ", InshChunk(16, 0, i) + RiffList("lrgn", regions) +
                                            InfoList({{"INAM", "Instrument " + std::to_string(i)}}));
    }
    std::string pool;
    for (uint32_t w = 0; w < 512; ++w)
        pool += WaveList("Wave " + std::to_string(w), 1, 16, std::string(64, '\1'));
    return GigaFile(64, RiffList("lins", instruments) + PtblChunk(512) + RiffList("wvpl", pool));
}

void BM_GigaParse(benchmark::State& state)
{
    static const std::string bytes = LargeInstrumentFile();
    const std::string files[2] = {Folder().File("large-a.gig"), Folder().File("large-b.gig")};
    for (const std::string& file : files)
        WriteFileBytes(file, bytes);
    const ContentPath paths[2] = {HostFile(files[0]), HostFile(files[1])};
    DlsReader reader;
    size_t n = 0;
    for (auto _ : state) {
        const int32_t result = reader.Parse(paths[n++ % 2]);
        if (result != kDlsParsed) {
            state.SkipWithError("the generated file did not parse");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(n));
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_GigaParse)->Unit(benchmark::kMillisecond);

// 64 MiB of decoded frames, plain (0) or compressed (1).
ContentPath WaveFile(int compressed)
{
    static const std::array<std::string, 2> files = [] {
        const std::vector<int16_t> frames = SmoothStereoFrames(16u << 20);
        std::string plain(frames.size() * 2, '\0');
        for (size_t i = 0; i < frames.size(); ++i) {
            plain[2 * i] = char(frames[i] & 0xFF);
            plain[2 * i + 1] = char(uint16_t(frames[i]) >> 8);
        }
        const auto write = [](const std::string& name, const std::string& wave) {
            const std::string file = Folder().File(name);
            // Wave names count as the collection's until an instrument was read.
            const std::string instrument = RiffList("lins", RiffList("ins ", InshChunk(0, 0, 0)));
            WriteFileBytes(file, GigaFile(1, instrument + PtblChunk(1) + RiffList("wvpl", wave)));
            return file;
        };
        return std::array<std::string, 2>{
            write("plain.gig", WaveList("Wave", 2, 16, plain)),
            write("packed.gig", WaveList("Wave", 2, 16, CompressedBlocks(frames, {0x0101}), true))};
    }();
    return HostFile(files[size_t(compressed)]);
}

// Arguments: compressed (0 or 1), request size in bytes.
void BM_GigaDecode(benchmark::State& state)
{
    const ContentPath file = WaveFile(int(state.range(0)));
    const uint32_t request = uint32_t(state.range(1));
    DlsReader reader;
    if (reader.Parse(file) != kDlsParsed) {
        state.SkipWithError("the generated file did not parse");
        return;
    }
    ContentPath location;
    location.MakeGigaLocation(file, HeapString("Wave"), HeapString(), 0, -1);
    std::vector<uint8_t> buffer(request);
    int64_t delivered = 0;
    for (auto _ : state) {
        DlsSampleFile stream(&reader);
        if (const int opened = stream.Open(location, false, false, false, 0); opened != 0) {
            state.SkipWithError(("the wave did not open: " + std::to_string(opened) + " waves " +
                                 std::to_string(reader.GetCollection()->currentWave + 1)).c_str());
            return;
        }
        uint32_t got = 0;
        while ((got = stream.Read(buffer.data(), request, 0)) > 0)
            delivered += got;
        stream.Close();
    }
    state.SetBytesProcessed(delivered);
}
BENCHMARK(BM_GigaDecode)
    ->ArgNames({"compressed", "request"})
    ->Args({1, 1 << 20})
    ->Args({1, 4})
    ->Args({0, 1 << 20})
    ->Args({0, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

