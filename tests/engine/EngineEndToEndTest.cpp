#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "settings/Preferences.h"
#include "tests/common/TempDir.h"
#include "tests/engine/EngineTestBench.h"

// End to end: the engine renders to two channels as the host callback would (zeroed channels,
// chunks of 512), the result is written as raw 32-bit floats, and sox measures it.
namespace notara::test {
namespace {

constexpr int32_t kRate = 44100;

bool HaveSox()
{
    return std::system("sox --version > /dev/null 2>&1") == 0;
}

// The value after `label` in sox's stat report (written to stderr), or NaN.
double StatValue(const std::string& report, const std::string& label)
{
    const size_t at = report.find(label);
    if (at == std::string::npos)
        return std::nan("");
    const size_t colon = report.find(':', at);
    return std::strtod(report.c_str() + colon + 1, nullptr);
}

std::string SoxStat(const std::string& raw, const std::string& effects)
{
    const std::string command = "sox -t f32 -r 44100 -c 2 '" + raw + "' -n " + effects + " stat 2>&1";
    std::string report;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            report += line;
        pclose(pipe);
    }
    return report;
}

class Recorder
{
public:
    explicit Recorder(EngineTestBench& bench) : bench_(bench) { numOutStereo = 1; }

    // Renders frames in chunks of 512, interleaving channels 0 and 1.
    void Run(int32_t frames)
    {
        while (frames > 0) {
            const int32_t chunk = frames < 512 ? frames : 512;
            bench_.Render(chunk);
            for (int32_t i = 0; i < chunk; ++i) {
                interleaved.push_back(bench_.channels[0][i]);
                interleaved.push_back(bench_.channels[1][i]);
            }
            frames -= chunk;
        }
    }

    std::string Write(const TempDir& dir) const
    {
        const std::string path = dir.File("out.raw");
        WriteFileBytes(path, std::string(reinterpret_cast<const char*>(interleaved.data()),
                                         interleaved.size() * sizeof(float)));
        return path;
    }

    std::vector<float> interleaved;

private:
    EngineTestBench& bench_;
};

TEST(EngineEndToEnd, ChordLevelsMatchTheGains)
{
    // sox comes with the project's packages: its absence is a failure, not a skip.
    ASSERT_TRUE(HaveSox()) << "sox is not installed";
    EngineTestBench bench;
    bench.Build(0, {{InMemorySamples::kDc, 0, 127, 1, 127, true}});
    bench.engine->Init();
    bench.engine->multi.GetInstrument(0)->voiceGroups[0].maxNumVoices = 8;
    float expected = 0.0f;
    for (uint8_t key : {60, 64, 67}) {
        const int32_t position = bench.Play(key);
        ASSERT_GE(position, 0);
        const Voice& voice = bench.ActiveVoice(position);
        ASSERT_FLOAT_EQ(voice.gainLeft, voice.gainRight); // centred: both channels alike
        expected += 0.5f * voice.gainLeft;
    }
    Recorder recorder(bench);
    recorder.Run(2 * kRate);
    TempDir dir;
    const std::string report = SoxStat(recorder.Write(dir), "");
    EXPECT_NEAR(StatValue(report, "Maximum amplitude"), expected, 1e-4 * expected) << report;
    EXPECT_NEAR(StatValue(report, "RMS     amplitude"), expected, 1e-4 * expected) << report;
}

TEST(EngineEndToEnd, KeyEightyOneSoundsAtEightHundredEightyHertzAndStopsAfterRelease)
{
    // sox comes with the project's packages: its absence is a failure, not a skip.
    ASSERT_TRUE(HaveSox()) << "sox is not installed";
    EngineTestBench bench;
    bench.Build(0, {{InMemorySamples::kSine, 0, 127, 1, 127, true}});
    bench.engine->Init();
    ASSERT_GE(bench.Play(81), 0);
    Recorder recorder(bench);
    recorder.Run(kRate);
    TempDir dir;
    const std::string report = SoxStat(recorder.Write(dir), "remix 1");
    EXPECT_NEAR(StatValue(report, "Rough   frequency"), 880.0, 880.0 * 0.01) << report;

    // Released: silent within 10 ms plus one chunk.
    bench.engine->ReleaseVoices(-1, -1);
    const size_t start = recorder.interleaved.size();
    recorder.Run(kRate / 10);
    const size_t silentFrom = start + 2 * size_t(kRate / 100 + 512);
    float tail = 0.0f;
    for (size_t i = silentFrom; i < recorder.interleaved.size(); ++i)
        tail = std::max(tail, std::fabs(recorder.interleaved[i]));
    EXPECT_EQ(tail, 0.0f);
    EXPECT_EQ(bench.Active(), 0);
}

} // namespace
} // namespace notara::test
