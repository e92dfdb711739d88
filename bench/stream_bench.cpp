// Audio-thread cost of the disk recorder: ProcessAudio per 512-frame block while the writer is
// throttled to a slow disk, for WAV and AIFF. The audio thread must not follow the disk: its time
// stays that of the clamp and the conversion, and blocks the writer cannot take are dropped.
// Also the byte-order conversion of a write block into AIFF's big-endian samples, per frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/pxl/FileType.h"
#include "stream/HDStreamingHost.h"
#include "stream/TAIFFFile.h"

namespace {

// Every data write takes 20 ms: a disk far slower than real time.
class ThrottledDisk : public TFileWriteHook
{
public:
    int32_t BeforeWrite(int64_t position, int32_t count) override
    {
        if (position >= 108)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return count;
    }
};

// state.range(0): the file type, WAV or AIFF.
void BM_ProcessAudioThrottledWriter(benchmark::State& state)
{
    VT::PXL::InitFileTypes();
    const bool aiff = state.range(0) == VT::PXL::kFileTypeAiff;
    state.SetLabel(aiff ? "aiff" : "wav");
    const std::string path =
        (std::filesystem::temp_directory_path() / (aiff ? "notara-stream-bench.aif" : "notara-stream-bench.wav"))
            .string();
    VT::PXL::FilePath filePath(path.c_str());
    filePath.SetFileType(VT::PXL::GetStandardFileType(int(state.range(0))));
    ThrottledDisk disk;
    HDStreamingHost host;
    host.GetImpl().SetWriteHook(&disk);
    host.AddJob(filePath, 16, 2, 44100, 1);

    std::vector<float> left(512), right(512);
    double totalNs = 0.0;
    double maxNs = 0.0;
    int64_t blocks = 0;
    for (auto _ : state) {
        for (int i = 0; i < 512; ++i)
            left[i] = right[i] = (i & 1) ? 0.5f : -0.5f;
        const auto start = std::chrono::steady_clock::now();
        host.ProcessAudio(512, left.data(), right.data(), 0);
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        totalNs += ns;
        maxNs = std::max(maxNs, ns);
        ++blocks;
    }
    state.counters["mean_ns"] = blocks > 0 ? totalNs / double(blocks) : 0.0;
    state.counters["max_ns"] = maxNs;
    state.counters["dropped_frames"] = double(host.GetImpl().GetDroppedFrames());
    host.Stop(1);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ProcessAudioThrottledWriter)
    ->Arg(VT::PXL::kFileTypeWav)
    ->Arg(VT::PXL::kFileTypeAiff)
    ->Iterations(20000);

// ns per frame of ConvertWriteBlock for stereo AIFF blocks of 16374 frames; state.range(0) is
// the bit depth (16 or 24).
void BM_ConvertWriteBlockAiff(benchmark::State& state)
{
    VT::PXL::InitFileTypes();
    const int bits = int(state.range(0));
    const std::string path = (std::filesystem::temp_directory_path() / "notara-convert-bench.aif").string();
    constexpr int kFrames = 16374;
    {
        TAIFFFile file;
        file.SetPath(VT::PXL::FilePath(path.c_str()));
        file.GetFile().OpenForWriting(file.GetPath());
        file.SetFormat(0, 1, bits, 2, 44100, 0x40000, 0);
        file.SetFrameCount(0);
        file.WriteHeader();
        IAudioBuf* block = file.BeginWrite(kFrames);
        std::fill_n(static_cast<unsigned char*>(block->GetBuffers()[0]), kFrames * 2 * ((bits + 7) / 8), 0x5A);
        for (auto _ : state) {
            file.ConvertWriteBlock(block, kFrames, 0);
            benchmark::ClobberMemory();
        }
        state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * kFrames,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        file.EndWrite();
        file.Close();
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ConvertWriteBlockAiff)->Arg(16)->Arg(24);

} // namespace
