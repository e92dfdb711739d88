// End to end through SamplerEngine::Render: a sample of four 0.25 s sine bursts (220, 330, 440
// and 660 Hz, made by sox) played as slice_grain, tempo_grain2 and pitch_grain voices; sox
// measures the frequency and level of each part of the output.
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

// No grain synthesis: a pitch_grain voice plays as the sampler mode, an octave up here.
TEST_F(PlaybackModesEndToEnd, PitchGrainPlaysAsTheSamplerMode)
{
    group->grain.type = PlaybackMode::kPitchGrain;
    ASSERT_TRUE(group->RebuildPlaybackEngine());
    ASSERT_GE(bench.Play(uint8_t(zone->rootKey + 12)), 0);
    const Take take(bench, 0.5);
    const std::string report = take.Stat(dir, 0.26, 0.1); // the 440 Hz burst
    EXPECT_NEAR(StatValue(report, "Rough   frequency"), 880.0, 880.0 * 0.02) << report;
}

} // namespace
} // namespace notara::test
