// End to end through SamplerEngine::Render: a sample of four 0.25 s sine bursts (220, 330, 440
// and 660 Hz, made by sox) played as slice_grain, tempo_grain2 and pitch_grain voices; sox
// measures the frequency and level of each part of the output. And an AIFF file of four drum
// hits whose REX application chunk cuts it into four slices, loaded through the zone's sample
// loader and played as slice_grain.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "engine/core/SliceCursor.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/SliceList.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "platform/text/ContentPath.h"
#include "samples/SampleData.h"
#include "tests/common/TempDir.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBurst = kRate / 4;
const double kFrequencies[] = {220.0, 330.0, 440.0, 660.0};

std::string Run(const std::string& command)
{
    std::string report;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            report += line;
        pclose(pipe);
    }
    return report;
}

double StatValue(const std::string& report, const std::string& label)
{
    const size_t at = report.find(label);
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(report.c_str() + report.find(':', at) + 1, nullptr);
}

// The four bursts, one after the other, as sox makes them.
std::vector<float> MakeBursts(const TempDir& dir)
{
    std::vector<float> all;
    for (double f : kFrequencies) {
        const std::string path = dir.File("burst.raw");
        Run("sox -n -t f32 -r 44100 -c 1 '" + path + "' synth 0.25 sine " + std::to_string(int(f)));
        const std::string bytes = ReadFileBytes(path);
        std::vector<float> burst(bytes.size() / sizeof(float));
        std::memcpy(burst.data(), bytes.data(), burst.size() * sizeof(float));
        EXPECT_EQ(int32_t(burst.size()), kBurst);
        all.insert(all.end(), burst.begin(), burst.end());
    }
    return all;
}

// The engine's mono output (left channel) over seconds, as raw floats.
class Take
{
public:
    Take(EngineTestBench& bench, double seconds)
    {
        numOutStereo = 1;
        int32_t frames = int32_t(seconds * kRate);
        while (frames > 0) {
            const int32_t chunk = frames < 512 ? frames : 512;
            bench.Render(chunk);
            samples.insert(samples.end(), bench.channels[0].begin(), bench.channels[0].begin() + chunk);
            frames -= chunk;
        }
    }
    // sox's stat of the part from start for length seconds.
    std::string Stat(const TempDir& dir, double start, double length) const
    {
        const std::string path = dir.File("out.raw");
        WriteFileBytes(path, std::string(reinterpret_cast<const char*>(samples.data()),
                                         samples.size() * sizeof(float)));
        return Run("sox -t f32 -r 44100 -c 1 '" + path + "' -n trim " + std::to_string(start) + " " +
                   std::to_string(length) + " stat");
    }
    std::vector<float> samples;
};

class PlaybackModesEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(std::system("sox --version > /dev/null 2>&1"), 0) << "sox is not installed";
        instrument = bench.Build(0, {ZoneSpec{}});
        ASSERT_NE(instrument, nullptr);
        bench.engine->Init();
        zone = instrument->zones[0];
        group = instrument->groups[0];
        // The fixture's sample becomes the bursts followed by silence.
        const std::vector<float> bursts = MakeBursts(dir);
        SampleBufferFloat& buffer = zone->sample->buffersFloat[0];
        ASSERT_GE(buffer.frameCount, int32_t(bursts.size()));
        float* data = reinterpret_cast<float*>(buffer.DataStart());
        for (int32_t i = -16; i < buffer.frameCount + 16; ++i)
            data[i] = i >= 0 && i < int32_t(bursts.size()) ? bursts[std::size_t(i)] : 0.0f;
    }

    void ExpectParts(const Take& take, double slot, double from, double length)
    {
        for (int k = 0; k < 4; ++k) {
            const std::string report = take.Stat(dir, slot * k + from, length);
            EXPECT_NEAR(StatValue(report, "Rough   frequency"), kFrequencies[k], kFrequencies[k] * 0.02)
                << "part " << k << "\n" << report;
        }
    }

    EngineTestBench bench;
    TempDir dir;
    Instrument* instrument = nullptr;
    Zone* zone = nullptr;
    Group* group = nullptr;
};

TEST_F(PlaybackModesEndToEnd, SliceGrainPlacesEachBurstInItsSlot)
{
    ASSERT_TRUE(zone->slices.Resize(5, 0));
    for (int k = 0; k <= 4; ++k)
        zone->slices.SetPosition(k, k * kBurst);
    group->grain.type = PlaybackMode::kSliceGrain;
    ASSERT_TRUE(group->RebuildPlaybackEngine());
    group->playbackEngineSlot.Get<SliceCursor>()->pendingRate = 2.0;
    ASSERT_GE(bench.Play(zone->rootKey), 0);
    const Take take(bench, 2.0);
    ExpectParts(take, 0.5, 0.0, 0.2);
    for (int k = 0; k < 4; ++k) {
        const std::string report = take.Stat(dir, 0.5 * k + 0.26, 0.23);
        EXPECT_LT(StatValue(report, "RMS     amplitude"), 1e-4) << "gap " << k << "\n" << report;
    }
}

TEST_F(PlaybackModesEndToEnd, TempoGrain2StretchesTheBurstsToTwiceTheirLength)
{
    SliceList& transients = zone->sample->transientSlices;
    ASSERT_TRUE(transients.Resize(5, 4 * kBurst)); // header: the length the slices cover
    for (int k = 0; k <= 4; ++k) {
        transients.SetPosition(k, k * kBurst);
        transients.SetValue(k, 0.9f); // every boundary a transient: short crossfades
    }
    group->grain.type = PlaybackMode::kTempoGrain2;
    group->grain.speed = 0.5f;
    ASSERT_TRUE(group->RebuildPlaybackEngine());
    ASSERT_GE(bench.Play(zone->rootKey), 0);
    const Take take(bench, 2.2);
    ExpectParts(take, 0.5, 0.05, 0.4);
    // About 2 s of sound, then the slices end.
    EXPECT_GT(StatValue(take.Stat(dir, 1.8, 0.15), "RMS     amplitude"), 0.1);
    EXPECT_LT(StatValue(take.Stat(dir, 2.05, 0.1), "RMS     amplitude"), 1e-4);
}

// A tempo_grain voice an octave up: each burst an octave higher, at its own time (the sampler
// mode would play them twice as fast). The pitch_grain mode needs sound at the root key's pitch
// (GrainModesTest); these bursts have none.
TEST_F(PlaybackModesEndToEnd, TempoGrainKeepsEachBurstInItsTime)
{
    group->grain.type = PlaybackMode::kTempoGrain;
    group->grain.grainLength = 60.0f;
    ASSERT_TRUE(group->RebuildPlaybackEngine());
    ASSERT_GE(bench.Play(uint8_t(zone->rootKey + 12)), 0);
    const Take take(bench, 1.0);
    for (int k = 0; k < 4; ++k) {
        const std::string report = take.Stat(dir, 0.25 * k + 0.05, 0.15);
        EXPECT_NEAR(StatValue(report, "Rough   frequency"), 2.0 * kFrequencies[k], 2.0 * kFrequencies[k] * 0.02)
            << "part " << k << "\n" << report;
    }
}

ContentPath PathOf(const std::string& hostPath)
{
    ContentPath path;
    path.ParseNative(HeapString(hostPath.c_str()), kSlashSyntax);
    return path;
}

void PutBig32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((v >> shift) & 0xFF));
}

void PutChunk(std::string& out, const char* id, const std::string& body)
{
    out.append(id, 4);
    PutBig32(out, uint32_t(body.size()));
    out += body;
    if (body.size() % 2 != 0)
        out.push_back('\0');
}

// A mono 16-bit AIFF file at 44.1 kHz of the frames, with an "APPL" chunk signed "REX " whose
// slice entries (w0 = length, w1, w2) start at data offset 1020, their count at offset 11.
std::string AiffWithRexSlices(const std::vector<float>& frames, const std::vector<uint32_t>& lengths)
{
    std::string comm;
    comm += std::string("\0\1", 2); // channels
    PutBig32(comm, uint32_t(frames.size()));
    comm += std::string("\0\x10", 2); // bits
    comm += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10); // 44100 as an 80-bit float
    std::string ssnd(8, '\0'); // offset and block size
    for (float v : frames) {
        const int16_t s = int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        ssnd.push_back(char((uint16_t(s) >> 8) & 0xFF));
        ssnd.push_back(char(uint16_t(s) & 0xFF));
    }
    std::string rex(1020 + 12 * lengths.size(), '\0');
    rex[11] = char(lengths.size());
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        std::string entry;
        PutBig32(entry, lengths[k]);
        PutBig32(entry, uint32_t(k));
        PutBig32(entry, 0); // the record's end: the sample's frames
        rex.replace(1020 + 12 * k, 12, entry);
    }
    std::string body = "AIFF";
    PutChunk(body, "COMM", comm);
    PutChunk(body, "SSND", ssnd);
    PutChunk(body, "APPL", "REX " + rex);
    std::string file;
    PutChunk(file, "FORM", body);
    return file;
}

// Frames from "from" where the output first rises above a tenth of full scale after a quiet
// stretch of at least "gap" frames.
std::vector<int32_t> Onsets(const std::vector<float>& x, int32_t gap)
{
    std::vector<int32_t> onsets;
    int32_t quiet = gap;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > 0.1f) {
            if (quiet >= gap)
                onsets.push_back(int32_t(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// Four 30 ms hits at 0, 0.2, 0.4 and 0.6 s of a 0.8 s file whose REX chunk makes each a slice:
// a slice_grain voice at half speed plays them 0.4 s apart, as the slices say; the same file
// without slices plays its hits 0.2 s apart, as the sampler mode.
TEST(PlaybackModesAiffSlices, HitsPlayAtTheSliceTimes)
{
    ASSERT_EQ(std::system("sox --version > /dev/null 2>&1"), 0) << "sox is not installed";
    constexpr int32_t kSlice = kRate / 5;
    std::vector<float> frames(4 * kSlice, 0.0f);
    for (int k = 0; k < 4; ++k) {
        for (int32_t i = 0; i < kRate * 3 / 100; ++i)
            frames[std::size_t(k * kSlice + i)] =
                float(0.8 * std::exp(-i / 400.0) * std::sin(2.0 * M_PI * 900.0 * i / kRate));
    }
    TempDir dir;
    const std::string sliced = dir.File("hits.aif");
    WriteFileBytes(sliced, AiffWithRexSlices(frames, {kSlice, kSlice, kSlice, kSlice}));
    // sox reads the file as the AIFF it claims to be.
    EXPECT_NE(::notara::test::Run("soxi -s '" + sliced + "'").find(std::to_string(4 * kSlice)), std::string::npos);

    for (const bool withSlices : {true, false}) {
        SCOPED_TRACE(withSlices);
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {ZoneSpec{}});
        ASSERT_NE(instrument, nullptr);
        bench.engine->voicePool.SetLoader(nullptr, nullptr); // read the file itself
        bench.engine->Init();
        Zone& zone = *instrument->zones[0];
        Group& group = *instrument->groups[0];
        std::string path = sliced;
        if (!withSlices) {
            path = dir.File("plain.aif");
            ::notara::test::Run("sox '" + sliced + "' '" + path + "'"); // sox keeps no application chunk
        }
        zone.slices.Release();
        ASSERT_EQ(LoadZoneSample(zone, PathOf(path), PathOf(dir.File("")),
                                 &bench.engine->voicePool, true, 0, nullptr, false, true, 0, true),
                  0);
        EXPECT_EQ(zone.slices.Count(), withSlices ? 5 : 0);
        group.grain.type = PlaybackMode::kSliceGrain;
        ASSERT_TRUE(group.RebuildPlaybackEngine());
        group.playbackEngineSlot.Get<SliceCursor>()->pendingRate = 2.0;
        ASSERT_GE(bench.Play(zone.rootKey), 0);
        const Take take(bench, 2.0);
        const std::vector<int32_t> onsets = Onsets(take.samples, kRate / 20);
        ASSERT_EQ(onsets.size(), 4u);
        const int32_t spacing = withSlices ? 2 * kSlice : kSlice;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(onsets[std::size_t(k)] - onsets[0], k * spacing, kRate / 200) << k;
    }
}

} // namespace
} // namespace notara::test
