// Sample loading throughput. FinishLoad: 32 MB of sample data (in memory, so the figure is the
// conversion, not the disk) into the channel buffers: 24-bit stereo and 16-bit mono as a plain
// copy, 24-bit stereo into float buffers and with a 48 -> 44.1 kHz conversion; 16-bit mono from
// 32 kHz and 16-bit stereo from 22.05 kHz (into float) to 44.1 kHz; MB/s of file data.
// SamplePool::Acquire: 1000 small WAV files on disk into a fresh pool; samples per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/TempFiles.h"
#include "platform/files/Stream.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"

namespace {

constexpr int64_t kDataBytes = 32 << 20;
constexpr int32_t kFrameBytes = 6; // 24-bit stereo

// The data bytes of the file behind the stream interface.
class MemoryStream : public Stream
{
public:
    explicit MemoryStream(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    int Open(const ContentPath&, bool, bool, bool, uint32_t) override { return 0; }
    bool IsOpen() const override { return true; }
    int64_t Tell() override { return m_position; }
    int Seek(int64_t offset, bool relative) override
    {
        m_position = relative ? m_position + offset : offset;
        return m_position < 0 ? 4 : 0;
    }
    int64_t GetSize() override { return int64_t(m_bytes.size()); }
    int Close() override { return 0; }
    bool AtEnd() override { return m_position >= GetSize(); }
    uint32_t Read(void* buffer, uint32_t count, int) override
    {
        const int64_t left = std::max<int64_t>(GetSize() - m_position, 0);
        const uint32_t n = uint32_t(std::min<int64_t>(left, count));
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return n;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }

private:
    const std::vector<uint8_t>& m_bytes;
    int64_t m_position = 0;
};

const std::vector<uint8_t>& WavData()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(static_cast<size_t>(kDataBytes));
        uint32_t x = 1;
        for (auto& b : bytes) {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
        return bytes;
    }();
    return data;
}

// The 32 MB of data as a sample of the given width and channels at fileRate.
void FinishLoad(benchmark::State& state, int32_t bits, int32_t channels, bool toFloat, int32_t fileRate,
                int32_t outputRate)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    const auto& data = WavData();
    const int64_t frameBytes = int64_t(bits / 8) * channels;
    for (auto _ : state) {
        SampleData sample;
        sample.bitsPerSample = bits;
        sample.channels = channels;
        sample.frames = int32_t(kDataBytes / frameBytes);
        sample.fileRate = fileRate;
        sample.outputRate = outputRate;
        sample.toFloat = toFloat ? 1 : 0;
        MemoryStream stream(data);
        const int result = sample.FinishLoad(stream, kDataBytes, false, 0);
        if (result != 0)
            state.SkipWithError("FinishLoad failed");
        benchmark::DoNotOptimize(sample.BufferBlockStart(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}

void BM_FinishLoadCopy24(benchmark::State& state) { FinishLoad(state, 24, 2, false, 48000, 0); }
// A SoundFont bank's 16-bit mono samples at the output rate.
void BM_FinishLoadCopy16Mono(benchmark::State& state) { FinishLoad(state, 16, 1, false, 44100, 44100); }
void BM_FinishLoadToFloat(benchmark::State& state) { FinishLoad(state, 24, 2, true, 48000, 0); }
void BM_FinishLoadConvert48To44(benchmark::State& state) { FinishLoad(state, 24, 2, false, 48000, 44100); }
// The common case of a SoundFont bank: 16-bit mono samples at 32 kHz played at 44.1 kHz.
void BM_FinishLoadConvert16Mono32To44(benchmark::State& state) { FinishLoad(state, 16, 1, false, 32000, 44100); }
void BM_FinishLoadConvert16Stereo22To44Float(benchmark::State& state)
{
    FinishLoad(state, 16, 2, true, 22050, 44100);
}

BENCHMARK(BM_FinishLoadCopy24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishLoadCopy16Mono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishLoadToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishLoadConvert48To44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishLoadConvert16Mono32To44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishLoadConvert16Stereo22To44Float)->Unit(benchmark::kMillisecond);

constexpr int kPoolFiles = 1000;
constexpr int kPoolFileFrames = 256;

// kPoolFiles 16-bit mono 44.1 kHz WAV files of kPoolFileFrames frames in a temporary folder,
// removed at exit.
class PoolFiles
{
public:
    PoolFiles()
    {
        std::string pattern = benchtemp::Pattern("notara_pool_bench_");
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_folder = pattern;
        std::string wav = Header();
        for (int i = 0; i < kPoolFileFrames; ++i) {
            const int16_t v = int16_t((i * 97) % 20000 - 10000);
            wav.push_back(char(v & 0xFF));
            wav.push_back(char((v >> 8) & 0xFF));
        }
        for (int i = 0; i < kPoolFiles; ++i) {
            const std::string file = m_folder + "/s" + std::to_string(i) + ".wav";
            std::ofstream(file, std::ios::binary) << wav;
            ContentPath path;
            path.ParseNative(HeapString(file.c_str()), kSlashSyntax);
            m_locations.push_back(path);
        }
    }
    ~PoolFiles()
    {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    const std::vector<ContentPath>& Locations() const { return m_locations; }

private:
    static std::string Header()
    {
        std::string h;
        auto u32 = [&h](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                h.push_back(char((v >> (8 * i)) & 0xFF));
        };
        auto u16 = [&h](uint16_t v) {
            h.push_back(char(v & 0xFF));
            h.push_back(char(v >> 8));
        };
        const uint32_t dataBytes = kPoolFileFrames * 2;
        h += "RIFF";
        u32(36 + dataBytes);
        h += "WAVEfmt ";
        u32(16);
        u16(1);         // PCM
        u16(1);         // mono
        u32(44100);
        u32(44100 * 2); // byte rate
        u16(2);         // block align
        u16(16);
        h += "data";
        u32(dataBytes);
        return h;
    }

    std::string m_folder;
    std::vector<ContentPath> m_locations;
};

void BM_SamplePoolAcquireWavFiles(benchmark::State& state)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    static const PoolFiles files;
    if (files.Locations().size() != size_t(kPoolFiles)) {
        state.SkipWithError("cannot write the WAV files");
        return;
    }
    for (auto _ : state) {
        SamplePool pool;
        for (const ContentPath& location : files.Locations()) {
            SampleData* sample = pool.Acquire(location, false, 0, 0, nullptr, true);
            if (sample == nullptr) {
                state.SkipWithError("Acquire failed");
                return;
            }
            benchmark::DoNotOptimize(sample);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoolFiles);
}

BENCHMARK(BM_SamplePoolAcquireWavFiles)->Unit(benchmark::kMillisecond);

} // namespace
