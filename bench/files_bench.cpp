// Throughput of the file layer: patch streams, path translation, chunk searches.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/HostPath.h"
#include "platform/files/CompressedMemoryStream.h"
#include "platform/files/CompressedStream.h"
#include "platform/files/DiskFile.h"
#include "platform/files/StreamPrintf.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder mapped as drive B for the whole run.
class Scratch
{
public:
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "notara-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
        os::SetDriveRoot('B', m_folder.c_str());
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    const fs::path& Folder() const { return m_folder; }

private:
    fs::path m_folder;
};

Scratch& GetScratch()
{
    static Scratch scratch;
    return scratch;
}

ContentPath PathOf(const char* windowsText)
{
    ContentPath path;
    path.ParseNative(HeapString(windowsText), kWindowsSyntax);
    return path;
}

constexpr int kPatchLines = 14000; // about 1 MiB of XML

// The lines of an instrument patch: zones with their settings, nested three deep.
int64_t WritePatchLines(DiskFile& stream)
{
    int64_t bytes = 0;
    bytes += StreamPrintf(&stream, 0, "<?xml version=\"1.0\"?>");
    bytes += StreamPrintf(&stream, 0, "<VuRU_Program version=\"%x.%x\">", 1, 0);
    for (int i = 0; i < kPatchLines; ++i) {
        if (i % 8 == 0)
            bytes += StreamPrintf(&stream, 1, "<Zone index=\"%d\" sample=\"@v001Cd007Samplesf010kick%04d.wav\">", i / 8, i / 8);
        bytes += StreamPrintf(&stream, 2, "<V name=\"%s\" value=\"%.23g\"/>", "pitchKeyTrack", 0.5 + i * 0.001);
        if (i % 8 == 7)
            bytes += StreamPrintf(&stream, 1, "</Zone>");
    }
    bytes += StreamPrintf(&stream, 0, "</VuRU_Program>");
    return bytes;
}

const char* PatchText() { return "B:\\bench.vpi"; }

void EnsurePatchFile()
{
    static bool written = false;
    if (written)
        return;
    GetScratch();
    CompressedStream stream;
    if (stream.Open(PathOf(PatchText()), true, true, false, 0) == kFileOk) {
        char header[36] = {};
        stream.WriteRaw(header, sizeof header);
        WritePatchLines(stream);
        stream.Close();
    }
    written = true;
}

void BM_PatchWriteFile(benchmark::State& state)
{
    GetScratch();
    int64_t total = 0;
    for (auto _ : state) {
        CompressedStream stream;
        if (stream.Open(PathOf("B:\\write.vpi"), true, true, false, 0) != kFileOk) {
            state.SkipWithError("cannot open the scratch file");
            return;
        }
        char header[36] = {};
        stream.WriteRaw(header, sizeof header);
        total += WritePatchLines(stream);
        stream.Close();
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_PatchWriteFile)->Unit(benchmark::kMillisecond);

void BM_PatchWriteMemory(benchmark::State& state)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    int64_t total = 0;
    for (auto _ : state) {
        CompressedMemoryStream stream;
        stream.OpenMemory(nullptr, 0, true);
        char header[36] = {};
        stream.WriteRaw(header, sizeof header);
        total += WritePatchLines(stream);
        stream.Close();
        benchmark::DoNotOptimize(stream.GetDataSize());
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_PatchWriteMemory)->Unit(benchmark::kMillisecond);

// Reading a patch back as the patch reader does, with the line count first (arg 1) or without.
void BM_PatchRead(benchmark::State& state)
{
    EnsurePatchFile();
    const bool countLines = state.range(0) != 0;
    int64_t total = 0;
    char piece[4096];
    for (auto _ : state) {
        CompressedStream stream;
        stream.Open(PathOf(PatchText()), false, false, false, 0);
        char header[36];
        stream.ReadRaw(header, sizeof header);
        if (countLines)
            benchmark::DoNotOptimize(stream.CountLines(36, 0));
        while (uint32_t got = stream.Read(piece, sizeof piece, 0))
            total += got;
        stream.Close();
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_PatchRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A folder of 1000 entries; the name looked up is the 1000th.
void EnsureWideFolder()
{
    static bool made = false;
    if (made)
        return;
    fs::path folder = GetScratch().Folder() / "wide";
    fs::create_directories(folder);
    for (int i = 0; i < 1000; ++i)
        std::ofstream(folder / ("sample_" + std::to_string(i) + ".wav"));
    made = true;
}

void BM_ToHostPathExactHit(benchmark::State& state)
{
    EnsureWideFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(os::ToHostPath("B:\\wide\\sample_999.wav"));
}
BENCHMARK(BM_ToHostPathExactHit);

void BM_ToHostPathCaseMiss(benchmark::State& state)
{
    EnsureWideFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(os::ToHostPath("B:\\WIDE\\SAMPLE_999.WAV"));
}
BENCHMARK(BM_ToHostPathCaseMiss);

// A RIFF file of 64 chunks; the search looks for the last one.
void BM_FindChunk(benchmark::State& state)
{
    static bool made = false;
    fs::path file = GetScratch().Folder() / "chunks.wav";
    if (!made) {
        auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
        std::string body = "WAVE";
        for (int i = 0; i < 63; ++i)
            body += "jk" + std::to_string(10 + i) + le32(101) + std::string(101, 'x') + '\0';
        body += "data" + le32(16) + std::string(16, 'd');
        std::ofstream(file, std::ios::binary) << "RIFF" << le32(uint32_t(body.size())) << body;
        made = true;
    }
    DiskFile stream;
    stream.Open(PathOf("B:\\chunks.wav"), false, false, true, 0);
    for (auto _ : state) {
        stream.Seek(0, false);
        ChunkInfo riff;
        riff.id = FourCC("RIFF");
        riff.type = FourCC("WAVE");
        stream.FindChunk(riff, false, 2);
        ChunkInfo data;
        data.id = FourCC("data");
        benchmark::DoNotOptimize(stream.FindChunkWithin(data, riff, false, false, 2));
    }
}
BENCHMARK(BM_FindChunk);

} // namespace

#include "platform/pxl/RectRegion.h"
#include "platform/pxl/RegionPool.h"

// Region union and subtraction of two regions of 32 rectangles each (4 bands of 8 squares),
// offset so that every square overlaps one of the other region: the invalidation and clipping
// work of window painting.
namespace {

void MakeSquareGrid(VT::PXL::RectRegion& region, int32_t offset)
{
    for (int32_t i = 0; i < 32; ++i)
    {
        VT::PXL::RectRegion square;
        square.extents = {(i % 8) * 20 + offset, (i / 8) * 20 + offset, (i % 8) * 20 + offset + 12,
                          (i / 8) * 20 + offset + 12};
        region.Union(region, square);
    }
}

template <class Operation>
void RunRegionOperation(benchmark::State& state, Operation operation)
{
    VT::PXL::AcquireRegionPool();
    {
        VT::PXL::RectRegion a, b, result;
        MakeSquareGrid(a, 0);
        MakeSquareGrid(b, 6);
        for (auto _ : state)
        {
            operation(result, a, b);
            benchmark::DoNotOptimize(result.count);
        }
        state.counters["rectangles"] = static_cast<double>(result.count);
    }
    VT::PXL::ReleaseRegionPool();
}

void BM_RegionUnion32(benchmark::State& state)
{
    RunRegionOperation(state, [](auto& r, const auto& a, const auto& b) { r.Union(a, b); });
}
BENCHMARK(BM_RegionUnion32);

void BM_RegionSubtract32(benchmark::State& state)
{
    RunRegionOperation(state, [](auto& r, const auto& a, const auto& b) { r.Subtract(a, b); });
}
BENCHMARK(BM_RegionSubtract32);

} // namespace
