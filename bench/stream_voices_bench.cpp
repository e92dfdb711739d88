// Streamed voices: an engine plays N voices of a 60 s sample streamed from disk (looped over the
// whole file, so no voice ends); each iteration is one 512-frame block plus the segment pass on
// the same thread. Counters: voices_per_core (N x 11.61 ms / CPU time of a block), the shares
// of the render and of the segment pass, and the MB/s read from the file. The cold variants drop
// the file's pages from the cache before each repetition and every 64 blocks.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/EngineBenchSetup.h"
#include "bench/TempFiles.h"
#include "engine/core/SamplerEngine.h"
#include "extension/VT_QBS.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/memory/PrivateHeap.h"
#include "samples/QbsExtension.h"
#include "samples/StreamingClient.h"
#include "settings/Preferences.h"

namespace {

using engine_bench::BenchOutputs;
using engine_bench::kBlock;
using engine_bench::kRate;

constexpr int32_t kSeconds = 60;
constexpr int32_t kFrames = kSeconds * kRate;
constexpr int32_t kVoiceBytes = 98304;
constexpr int32_t kPreloadBytes = 49152;
constexpr double kBlockMs = 1000.0 * kBlock / kRate;  // 11.61 ms

struct Format
{
    const char* name;
    int bits;
    bool isFloat;
};
constexpr Format kFormats[3] = {{"16-bit", 16, false}, {"24-bit", 24, false}, {"float", 32, true}};

void Put(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

// A stereo WAV of the format in a temporary folder, written once per process.
const std::string& SampleFile(int format)
{
    static std::string paths[3];
    std::string& path = paths[format];
    if (!path.empty())
        return path;
    static std::string folder;
    if (folder.empty()) {
        std::string pattern = benchtemp::Pattern("notara-stream-bench-");
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("stream_voices_bench: making a temporary folder");
            std::abort();
        }
        folder = pattern;
        // The files go with the process.
        std::atexit([] {
            for (const std::string& file : paths)
                if (!file.empty())
                    std::remove(file.c_str());
            rmdir(folder.c_str());
        });
    }
    const Format& f = kFormats[format];
    const int bytes = f.bits / 8;
    std::string data;
    data.reserve(size_t(kFrames) * 2 * size_t(bytes) + 44);
    uint32_t noise = 1;
    for (int32_t i = 0; i < kFrames; ++i) {
        for (int c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 0.6 * std::sin(0.0005 * i + c) + 0.3 * (double(noise >> 8) / double(1 << 24) - 0.5);
            if (f.isFloat) {
                const float x = float(v);
                uint32_t u;
                std::memcpy(&u, &x, 4);
                Put(data, u, 4);
            } else {
                Put(data, uint64_t(int64_t(std::lround(v * double((int64_t(1) << (f.bits - 1)) - 1)))), bytes);
            }
        }
    }
    std::string file = "RIFF";
    Put(file, 36 + data.size(), 4);
    file += "WAVEfmt ";
    Put(file, 16, 4);
    Put(file, f.isFloat ? 3 : 1, 2);
    Put(file, 2, 2);
    Put(file, kRate, 4);
    Put(file, uint64_t(kRate * 2 * bytes), 4);
    Put(file, uint64_t(2 * bytes), 2);
    Put(file, uint64_t(f.bits), 2);
    file += "data";
    Put(file, data.size(), 4);
    file += data;
    path = folder + "/" + f.name + ".wav";
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    return path;
}

void DropPages(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

int64_t bytesRead = 0;

const uint8_t* CountedLoadSegment(int32_t client, int fd, int64_t offset, int32_t length, int32_t alignment)
{
    bytesRead += length;
    return ::LoadSegment(client, fd, offset, length, alignment);
}

// The extension's own code bound in process, streaming preferences set, one engine whose
// segment passes run on the benchmark's thread.
class StreamEngine : public BenchOutputs
{
public:
    StreamEngine(int format, int voices, double pitch)
    {
        if (!PrivateHeap::Exists())
            PrivateHeap::Create();
        qbsExtension.module = &qbsExtension;
        qbsExtension.GetNumClients = ::GetNumClients;
        qbsExtension.GetSegment = ::GetSegment;
        qbsExtension.LoadSegment = CountedLoadSegment;
        qbsExtension.SetBufferSize = ::SetBufferSize;
        qbsExtension.Terminate = ::Terminate;
        qbsExtension.Initialize = ::Initialize;
        enableQBS = true;
        numVoicesQBS = 256;
        bufferSizeQBS = kPreloadBytes;
        bufferSizeVoiceQBS = kVoiceBytes;
        engine = std::make_unique<SamplerEngine>();
        engine->Init();
        engine->SetSampleRate(kRate);
        if (qbsStreamThread.IsStarted())
            qbsStreamThread.Stop();
        built = Build(format, pitch);
        ready = built && Start(voices);
    }

    ~StreamEngine()
    {
        engine->ReleaseStreamingClient();
        engine.reset();
    }

    bool Build(int format, double pitch)
    {
        Instrument* instrument = engine->multi.GetOrCreateInstrument(0, &engine->voicePool);
        if (instrument == nullptr || instrument->AddGroup(-1, float(kRate), 120.0f) == nullptr)
            return false;
        instrument->voiceGroups[0].maxNumVoices = 256;
        Zone* zone = instrument->AddZone(0);
        if (zone == nullptr)
            return false;
        zone->sample = engine->voicePool.Acquire(
            ContentPath::ContentPathFromName(HeapString(SampleFile(format).c_str()), false), false,
            kPreloadBytes, 0, nullptr, true);
        if (zone->sample == nullptr || zone->sample->streamed == 0)
            return false;
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = uint8_t(60 - std::lround(12.0 * std::log2(pitch)));
        zone->loops[0].start = 0;
        zone->loops[0].length = zone->sample->frames;
        zone->loops[0].mode = 3;
        zone->playable = 1;
        instrument->playable.store(1);
        return true;
    }

    bool Start(int voices)
    {
        for (int i = 0; engine->voicePool.ActiveCount() < voices && i < 4 * voices; ++i)
            engine->NoteOn(1, 60, 100, i % kBlock, 0, -1, 0);
        return engine->voicePool.ActiveCount() == voices;
    }

    std::unique_ptr<SamplerEngine> engine;
    bool built = false;
    bool ready = false;
};

void StreamVoices(benchmark::State& state)
{
    const int format = int(state.range(0));
    const int voices = int(state.range(1));
    const double pitch = state.range(2) != 0 ? 1.4983 : 1.0;
    const bool cold = state.range(3) != 0;
    StreamEngine bench(format, voices, pitch);
    if (!bench.ready) {
        state.SkipWithError(bench.built ? ("voices started: " + std::to_string(bench.engine->voicePool.ActiveCount())).c_str()
                                        : "the streamed sample did not load");
        return;
    }
    if (cold)
        DropPages(SampleFile(format));
    bytesRead = 0;
    double renderMs = 0.0;
    double segmentMs = 0.0;
    int64_t blocks = 0;
    for (auto _ : state) {
        if (cold && blocks % 64 == 63) {
            state.PauseTiming();
            DropPages(SampleFile(format));
            state.ResumeTiming();
        }
        const double t0 = ThreadCpuMs();
        bench.ClearOutputs();
        bench.engine->Render(bench.outputs, nullptr, kBlock, true);
        const double t1 = ThreadCpuMs();
        bench.engine->QbsGetSegments();
        const double t2 = ThreadCpuMs();
        renderMs += t1 - t0;
        segmentMs += t2 - t1;
        ++blocks;
    }
    const double perBlock = (renderMs + segmentMs) / double(std::max<int64_t>(blocks, 1));
    state.counters["voices_per_core"] = perBlock > 0.0 ? voices * kBlockMs / perBlock : 0.0;
    state.counters["render_share"] = renderMs / std::max(renderMs + segmentMs, 1e-9);
    state.counters["segment_share"] = segmentMs / std::max(renderMs + segmentMs, 1e-9);
    state.counters["MB/s"] = benchmark::Counter(double(bytesRead) / 1e6, benchmark::Counter::kIsRate);
    state.counters["underrun"] = bench.engine->streamUnderrun.load();
    state.counters["active"] = bench.engine->voicePool.ActiveCount();
    state.SetLabel(std::string(kFormats[format].name) + (cold ? " cold" : ""));
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int format = 0; format < 3; ++format)
        for (int pitch = 0; pitch < 2; ++pitch)
            for (int voices : {8, 64, 128, 248})
                b->Args({format, voices, pitch, 0});
    for (int format = 0; format < 3; ++format)
        for (int voices : {64, 248})
            b->Args({format, voices, 0, 1});
}

BENCHMARK(StreamVoices)->Apply(Arguments)->ArgNames({"format", "voices", "pitch1.4983", "cold"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
