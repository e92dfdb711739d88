// Audio-thread cost of the disk recorder: ProcessAudio per 512-frame block while the writer is
// throttled to a slow disk. The audio thread must not follow the disk: its time stays that of the
// clamp and the conversion, and blocks the writer cannot take are dropped.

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

namespace {

// Every data write takes 20 ms: a disk far slower than real time.
class ThrottledDisk : public TFileWriteHook
{
public:
    int32_t BeforeWrite(int64_t position, int32_t count) override
    {
        if (position >= 112)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return count;
    }
};

void BM_ProcessAudioThrottledWriter(benchmark::State& state)
{
    VT::PXL::InitFileTypes();
    const std::string path = (std::filesystem::temp_directory_path() / "notara-stream-bench.wav").string();
    VT::PXL::FilePath filePath(path.c_str());
    filePath.SetFileType(VT::PXL::GetStandardFileType(VT::PXL::kFileTypeWav));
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
BENCHMARK(BM_ProcessAudioThrottledWriter)->Iterations(20000);

} // namespace
