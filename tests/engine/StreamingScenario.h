#pragma once

// The streaming scenario of the engine tests: engine A streams its samples from disk (preload,
// rings, segment passes of the extension's own code), engine B holds the same files whole, and
// both play the same notes. The block hook decides who serves A: the test thread after every
// block, or the stream thread. The extension is bound in process, or loaded from a folder the
// way the player loads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/QbsExtension.h"
#include "samples/SampleData.h"
#include "samples/StreamingClient.h"
#include "samples/StreamVoice.h"
#include "settings/Preferences.h"
#include "tests/common/BoundQbsExtension.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"
#include "tests/common/WavBytes.h"

extern uint8_t sseEnabled;

namespace notara::test {

inline constexpr int32_t kFileFrames = 441000;
constexpr int32_t kRate = 44100;
constexpr int32_t kVoiceBytes = 98304;
constexpr int32_t kPreloadBytes = 49152;
constexpr int kChannels = 16;
constexpr int32_t kBlock = 512;
constexpr uint8_t kLowRoot = 40;   // zones of keys 0..63
constexpr uint8_t kHighRoot = 90;  // zones of keys 64..127

// One fixture file format.
struct FileFormat
{
    const char* name;
    int channels;
    int bits;
    bool isFloat;
    bool aiff;
};

inline void PrintTo(const FileFormat& f, std::ostream* os)
{
    *os << f.name;
}

// Deterministic noise plus a slow sine, in [-0.9, 0.9].
inline double Signal(int channel, int32_t frame, uint32_t& noise)
{
    noise = noise * 1664525u + 1013904223u;
    const double n = double(int32_t(noise >> 8) - (1 << 23)) / double(1 << 23);
    return 0.6 * std::sin(2.0 * M_PI * 3.7 * frame / kRate + channel) + 0.3 * n;
}

// The sample data of the format, interleaved, little-endian (big-endian for AIFF).
inline std::string SampleBytes(const FileFormat& f)
{
    std::string data;
    data.reserve(size_t(kFileFrames) * size_t(f.channels) * size_t(f.bits / 8));
    uint32_t noise = 12345;
    for (int32_t i = 0; i < kFileFrames; ++i) {
        for (int c = 0; c < f.channels; ++c) {
            const double v = Signal(c, i, noise);
            if (f.isFloat) {
                const float x = float(v);
                uint32_t u;
                std::memcpy(&u, &x, 4);
                PutLe(data, u, 4);
            } else {
                const int64_t scale = int64_t(1) << (f.bits - 1);
                const uint64_t u = uint64_t(int64_t(std::lround(v * double(scale - 1))));
                if (f.aiff)
                    PutBe(data, u, f.bits / 8);
                else
                    PutLe(data, u, f.bits / 8);
            }
        }
    }
    return data;
}

inline std::string WavFile(const FileFormat& f)
{
    return WavFileBytes(f.isFloat ? 3 : 1, f.channels, f.bits, kRate, SampleBytes(f));
}

inline std::string AiffFile(const FileFormat& f)
{
    const std::string data = SampleBytes(f);
    std::string out = "FORM";
    PutBe(out, 4 + 26 + 16 + data.size(), 4);
    out += "AIFFCOMM";
    PutBe(out, 18, 4);
    PutBe(out, uint64_t(f.channels), 2);
    PutBe(out, kFileFrames, 4);
    PutBe(out, uint64_t(f.bits), 2);
    // 44100 as an 80-bit extended float.
    const unsigned char rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    out.append(reinterpret_cast<const char*>(rate), 10);
    out += "SSND";
    PutBe(out, 8 + data.size(), 4);
    PutBe(out, 0, 4);
    PutBe(out, 0, 4);
    return out + data;
}

// sox's reading of the header: "channels rate precision samples".
inline std::string SoxInfo(const std::string& path)
{
    std::string text;
    FILE* pipe = popen(("sox --i '" + path + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return text;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        text += line;
    pclose(pipe);
    return text;
}

// The instrument of both engines: every zone plays the same file over its own keys and
// velocities, so notes reach plain voices, loops and a sample start above 0.
struct Layout
{
    int32_t sampleStart = 1000;
};

// Loads the extension library from a folder through the player's loader, with streaming on and a
// per-voice buffer of voiceBufferBytes; unloads it and restores the folder and both preferences
// when it goes. The engines must be gone by then, so that the library has no clients left.
class LoadedQbsExtension
{
public:
    LoadedQbsExtension(const char* folder, int32_t voiceBufferBytes)
        : m_savedVoiceBuffer(bufferSizeVoiceQBS), m_savedEnable(enableQBS)
    {
        // Streaming is on before the load, which starts the stream thread.
        enableQBS = true;
        bufferSizeVoiceQBS = voiceBufferBytes;
        SetQbsExtensionFolder(folder);
        loaded = LoadQbsExtension();
    }

    ~LoadedQbsExtension()
    {
        UnloadQbsExtension();
        // Freed with no clients left: nothing points into the library any more.
        EXPECT_EQ(qbsExtension.GetNumClients, nullptr) << "the library still has clients";
        qbsExtension = QbsExtension{};
        SetQbsExtensionFolder(nullptr);
        bufferSizeVoiceQBS = m_savedVoiceBuffer;
        enableQBS = m_savedEnable;
    }

    LoadedQbsExtension(const LoadedQbsExtension&) = delete;
    LoadedQbsExtension& operator=(const LoadedQbsExtension&) = delete;

    bool loaded = false;

private:
    int32_t m_savedVoiceBuffer;
    bool m_savedEnable;
};

class StreamingScenario : public ::testing::TestWithParam<std::tuple<FileFormat, bool>>
{
protected:
    // extensionFolder null: the extension's code linked into the test program is bound in
    // process; else the library in that folder is loaded. Never both in one process at once.
    explicit StreamingScenario(const char* extensionFolder = nullptr)
        : saved_{numVoicesQBS.load(), bufferSizeQBS}
    {
        if (extensionFolder == nullptr)
            bound_.emplace(kVoiceBytes);
        else
            loaded_.emplace(extensionFolder, kVoiceBytes);
        numVoicesQBS = 64;
        bufferSizeQBS = kPreloadBytes;
        numOutStereo = 8;
        numOutMono = 0;
        a_ = MakeEngine();
        b_ = MakeEngine();
        // The segment passes run on this thread, after every block of A (the loader started
        // the stream thread).
        StopStreamThread();
        for (int e = 0; e < 3; ++e)
            for (int c = 0; c < kChannels; ++c) {
                channels_[e][c].assign(kBlock, 0.0f);
                outputs_[e][c] = channels_[e][c].data();
            }
    }

    ~StreamingScenario() override
    {
        for (auto* engine : {a_.get(), b_.get(), c_.get()})
            if (engine != nullptr)
                engine->ReleaseStreamingClient();
        a_.reset();
        b_.reset();
        c_.reset();
        numVoicesQBS = saved_.voices;
        bufferSizeQBS = saved_.size;
        qbsUnavailable = 0;
    }

    static void StopStreamThread()
    {
        if (qbsStreamThread.IsStarted()) {
            EXPECT_TRUE(qbsStreamThread.Stop());
        }
    }

    std::unique_ptr<SamplerEngine> MakeEngine()
    {
        auto engine = std::make_unique<SamplerEngine>();
        engine->SetHost(&host_);
        engine->Init();
        return engine;
    }

    // Writes the file (twice: the zone with a later start streams its own preload).
    void WriteFiles(const FileFormat& f)
    {
        const std::string bytes = f.aiff ? AiffFile(f) : WavFile(f);
        for (const char* name : {"s", "t"}) {
            const std::string file = std::string(name) + (f.aiff ? ".aif" : ".wav");
            dir_.Put(file, bytes);
            files_.push_back(dir_.File(file));
        }
    }

    SampleData* Acquire(SamplerEngine& engine, const std::string& file, bool streamed, int32_t start)
    {
        const ContentPath location = ContentPath::ContentPathFromName(HeapString(file.c_str()), false);
        return engine.voicePool.Acquire(location, false, streamed ? kPreloadBytes : 0, streamed ? start : 0,
                                        nullptr, true);
    }

    // Zones: keys 0..63 plain (velocity < 64) or an endless loop; keys 64..127 a loop counted
    // twice then a second loop (velocity < 64), or plain from a sample start above 0.
    bool Build(SamplerEngine& engine, bool streamed)
    {
        Instrument* instrument = engine.multi.GetOrCreateInstrument(0, &engine.voicePool);
        if (instrument == nullptr || instrument->AddGroup(-1, float(kRate), 120.0f) == nullptr)
            return false;
        const int32_t group = instrument->groupCount - 1;
        instrument->voiceGroups[0].maxNumVoices = 256;
        struct Spec
        {
            uint8_t lowKey, highKey, lowVelocity, highVelocity;
            int loops;
            int32_t start;
        } specs[] = {{0, 63, 1, 63, 0, 0},
                     {0, 63, 64, 127, 1, 0},
                     {64, 127, 1, 63, 2, 0},
                     {64, 127, 64, 127, 0, layout_.sampleStart}};
        for (const Spec& spec : specs) {
            Zone* zone = instrument->AddZone(group);
            if (zone == nullptr)
                return false;
            zone->sample = Acquire(engine, files_[spec.start > 0 ? 1 : 0], streamed, spec.start);
            if (zone->sample == nullptr || (zone->sample->streamed != 0) != streamed)
                return false;
            zone->lowKey = spec.lowKey;
            zone->highKey = spec.highKey;
            zone->lowVelocity = spec.lowVelocity;
            zone->highVelocity = spec.highVelocity;
            zone->rootKey = spec.lowKey == 0 ? kLowRoot : kHighRoot;
            zone->sampleStart = spec.start;
            zone->sampleEnd = 0;
            // Loop ends lie 288 frames before a quarter boundary of every format, starts 424
            // after one: more than a block of travel before the end of their quarter.
            if (spec.loops >= 1) {
                LoopRecord& loop = zone->loops[0];
                loop.start = 25000;
                loop.length = 36576 - 25000;
                loop.count = spec.loops == 2 ? 2 : 0;
                loop.mode = 3;
            }
            if (spec.loops == 2) {
                LoopRecord& loop = zone->loops[1];
                loop.start = 49576;
                loop.length = 61152 - 49576;
                loop.count = 0;
                loop.mode = 3;
            }
            zone->playable = 1;
        }
        instrument->playable.store(1, std::memory_order_release);
        return true;
    }

    void Render(int e, SamplerEngine& engine)
    {
        for (auto& channel : channels_[e])
            std::fill(channel.begin(), channel.end(), 0.0f);
        engine.Render(outputs_[e], nullptr, kBlock, true);
    }

    // The scenario: 48 voices over 345 blocks at six steps, note-ons at several block frames
    // and one past the block, releases; after every block of A its segment pass. `atBlock`
    // runs before each block (for the tests that change something meanwhile). With cPlays_, C
    // streams too and plays the same notes, each of its blocks rendered on a thread of its own
    // while A renders, and is held to B's bits as A is.
    template <class Hook>
    void Play(Hook&& atBlock)
    {
        Play(atBlock, [this] { a_->QbsGetSegments(); }, true);
    }

    // serve runs after every block of A; with exact unset only safety is checked: finite
    // output, and a voice of A that ends before B's has raised the underrun flag.
    template <class Hook, class Serve>
    void Play(Hook&& atBlock, Serve&& serve, bool exact)
    {
        // Semitones for the steps 0.5, 0.7937, 1.0, 1.4983, 2.0 and 2.9966.
        const int semitones[6] = {-12, -4, 0, 7, 12, 19};
        const int32_t offsets[5] = {0, 17, 255, 511, 700};
        int started = 0;
        // Random note values come from the same seed in both engines.
        a_->noteRandom.Seed(1);
        b_->noteRandom.Seed(1);
        if (cPlays_)
            c_->noteRandom.Seed(1);
        // Engines set the kernel form when they are built: the parameter's goes last.
        sseEnabled = std::get<1>(GetParam()) ? 1 : 0;
        for (int32_t block = 0; block < 345; ++block) {
            atBlock(block);
            if (block % 6 == 0 && started < 48) {
                for (int k = 0; k < 8 && started < 48; ++k, ++started) {
                    // Zones in turn; the one with a later sample start only at steps of 1 or
                    // more, whose taps never reach before it.
                    const int zone = (started / 6) % 4;
                    const int step = zone == 3 ? 2 + started % 4 : started % 6;
                    const uint8_t key = uint8_t((zone < 2 ? kLowRoot : kHighRoot) + semitones[step]);
                    const uint8_t velocity = zone % 2 == 0 ? 40 : 100;
                    const int32_t offset = offsets[started % 5];
                    a_->NoteOn(1, key, velocity, offset, 0, -1, 0);
                    b_->NoteOn(1, key, velocity, offset, 0, -1, 0);
                    if (cPlays_)
                        c_->NoteOn(1, key, velocity, offset, 0, -1, 0);
                    keysPlayed_[started] = key;
                }
            }
            if (block % 40 == 39) {
                const uint8_t key = keysPlayed_[(block / 40) * 5 % 48];
                a_->NoteOff(1, key, 0, 100, -1, -1, 0);
                b_->NoteOff(1, key, 0, 100, -1, -1, 0);
                if (cPlays_)
                    c_->NoteOff(1, key, 0, 100, -1, -1, 0);
            }
            if (cPlays_) {
                std::thread device([this] { Render(2, *c_); });
                Render(0, *a_);
                device.join();
            } else {
                Render(0, *a_);
            }
            serve();
            Render(1, *b_);
            if (!exact) {
                ASSERT_TRUE(FiniteOutputs(block));
                if (a_->voicePool.ActiveCount() < b_->voicePool.ActiveCount()) {
                    ASSERT_EQ(a_->streamUnderrun.load(), 1) << "block " << block;
                }
                continue;
            }
            ASSERT_TRUE(SameVoices(block));
            ASSERT_EQ(a_->streamUnderrun.load(), 0) << "block " << block;
            ASSERT_TRUE(SameOutputs(block, 0)) << std::get<0>(GetParam()).name;
            if (cPlays_) {
                ASSERT_EQ(c_->streamUnderrun.load(), 0) << "block " << block << " of C";
                ASSERT_TRUE(SameOutputs(block, 2)) << std::get<0>(GetParam()).name << " C";
            }
            peakVoices_ = std::max(peakVoices_, a_->voicePool.ActiveCount());
            if (block > 0 && a_->voicePool.ActiveCount() > 0)
                ++streamedBlocks_;
        }
    }

    bool FiniteOutputs(int32_t block)
    {
        for (int c = 0; c < kChannels; ++c)
            for (int32_t t = 0; t < kBlock; ++t)
                if (!std::isfinite(channels_[0][c][size_t(t)])) {
                    ADD_FAILURE() << "block " << block << " channel " << c << " frame " << t;
                    return false;
                }
        return true;
    }

    // Engine e's outputs (0: A, 2: C) against B's.
    bool SameOutputs(int32_t block, int e)
    {
        for (int c = 0; c < kChannels; ++c)
            for (int32_t t = 0; t < kBlock; ++t)
                if (std::memcmp(&channels_[e][c][size_t(t)], &channels_[1][c][size_t(t)], sizeof(float)) != 0) {
                    ADD_FAILURE() << "block " << block << " channel " << c << " frame " << t << ": "
                                  << channels_[e][c][size_t(t)] << " vs " << channels_[1][c][size_t(t)];
                    return false;
                }
        return true;
    }

    bool SameVoices(int32_t block)
    {
        const int32_t n = a_->voicePool.ActiveCount();
        EXPECT_EQ(n, b_->voicePool.ActiveCount()) << "block " << block;
        if (n != b_->voicePool.ActiveCount())
            return false;
        for (int32_t i = 0; i < n; ++i) {
            const Voice& va = *a_->voicePool.activeVoices[uint32_t(i)];
            const Voice& vb = *b_->voicePool.activeVoices[uint32_t(i)];
            if (va.position != vb.position || va.fraction != vb.fraction || va.releaseState != vb.releaseState) {
                ADD_FAILURE() << "block " << block << " voice " << i << ": " << va.position << "/" << va.fraction
                              << "/" << int(va.releaseState) << " vs " << vb.position << "/" << vb.fraction << "/"
                              << int(vb.releaseState);
                return false;
            }
            if ((va.streamVoice != nullptr) != (va.sample != nullptr && va.sample->streamed != 0)) {
                ADD_FAILURE() << "block " << block << " voice " << i << " has no stream record";
                return false;
            }
        }
        return true;
    }

    struct Saved
    {
        int32_t voices;
        int32_t size;
    } saved_;
    std::optional<BoundQbsExtension> bound_;
    std::optional<LoadedQbsExtension> loaded_;
    PrivateHeapScope heap_;
    FakeAudioHost host_;
    TempDir dir_;
    std::vector<std::string> files_;
    Layout layout_;
    std::unique_ptr<SamplerEngine> a_;
    std::unique_ptr<SamplerEngine> b_;
    std::unique_ptr<SamplerEngine> c_;
    bool cPlays_ = false;
    std::vector<float> channels_[3][kChannels];
    float* outputs_[3][kChannels] = {};
    uint8_t keysPlayed_[48] = {};
    int32_t peakVoices_ = 0;
    int32_t streamedBlocks_ = 0;
};

} // namespace notara::test
