// First sound on the main road: a sox-made sine WAV loaded through the pool into a zone, a key
// played on the engine, one second rendered through SamplerEngine::Render, and sox measuring
// the pitch of what came out. No load-time conversion: the integer trees play the file's data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"

namespace notara::test {
namespace {

constexpr int32_t kEngineRate = 44100;

std::string RunCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            output += line;
        pclose(pipe);
    }
    return output;
}

double StatValue(const std::string& report, const std::string& label)
{
    const size_t at = report.find(label);
    if (at == std::string::npos)
        return -1.0;
    return std::strtod(report.c_str() + report.find(':', at) + 1, nullptr);
}

ContentPath HostPath(const std::string& hostPath)
{
    ContentPath path;
    path.ParseNative(HeapString(hostPath.c_str()), kSlashSyntax);
    return path;
}

// Renders `seconds` of channel 0 of an engine playing `key` on a zone of the WAV file.
std::vector<float> PlayFile(const std::string& wav, uint8_t key, int32_t* formatCode)
{
    PrivateHeapScope heap;
    auto engine = std::make_unique<SamplerEngine>();
    FakeAudioHost host;
    engine->SetHost(&host);
    numOutStereo = 1;
    numOutMono = 0;

    std::vector<float> rendered;
    // The host's rate reaches the pool first, so the load gives the sample its rate ratio.
    engine->Init();
    engine->SetSampleRate(kEngineRate);
    Instrument* instrument = engine->multi.GetOrCreateInstrument(0, &engine->voicePool);
    EXPECT_NE(instrument, nullptr);
    if (instrument == nullptr || instrument->AddGroup(-1, float(kEngineRate), 120.0f) == nullptr)
        return rendered;
    Zone* zone = instrument->AddZone(instrument->groupCount - 1);
    EXPECT_NE(zone, nullptr);
    if (zone == nullptr)
        return rendered;
    zone->sample = engine->voicePool.Acquire(HostPath(wav), false, 0, 0, nullptr, true);
    EXPECT_NE(zone->sample, nullptr) << wav << " result " << engine->voicePool.LastLoadResult();
    if (zone->sample == nullptr)
        return rendered;
    *formatCode = zone->sample->formatCode;
    zone->rootKey = 69;
    zone->lowKey = 0;
    zone->highKey = 127;
    zone->lowVelocity = 1;
    zone->highVelocity = 127;
    zone->playable = 1;
    instrument->playable.store(1, std::memory_order_release);
    EXPECT_GE(engine->NoteOn(1, key, 100, 0, 0, -1, 0), 0);

    std::vector<float> left(512);
    std::vector<float> right(512);
    float* outputs[2] = {left.data(), right.data()};
    for (int32_t done = 0; done < kEngineRate; done += 512) {
        const int32_t chunk = std::min<int32_t>(512, kEngineRate - done);
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        engine->Render(outputs, nullptr, chunk, true);
        rendered.insert(rendered.end(), left.begin(), left.begin() + chunk);
    }
    engine->ReleaseStreamingClient();
    engine.reset();
    numOutStereo = 8;
    return rendered;
}

TEST(FirstSound, SineZonePlaysAtTheKeysPitch)
{
    // sox comes with the project's packages: its absence is a failure, not a skip.
    ASSERT_EQ(std::system("sox --version > /dev/null 2>&1"), 0) << "sox is not installed";
    struct Case
    {
        const char* name;
        int rate;
        int bits;
        uint8_t key;
        double hz;
        int32_t format;
    };
    // Key 81 is an octave over the root key 69; a 48 kHz file at the engine's 44.1 kHz keeps
    // its pitch through the sample's rate ratio.
    const Case cases[] = {{"sine44k16.wav", 44100, 16, 81, 880.0, kSampleFormat16},
                          {"sine48k16.wav", 48000, 16, 69, 440.0, kSampleFormat16}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir.File(c.name);
        const std::string made =
            RunCommand("sox -n -r " + std::to_string(c.rate) + " -b " + std::to_string(c.bits) +
                " -c 1 '" + wav + "' synth 3 sine 440 vol 0.8");
        ASSERT_TRUE(made.empty()) << made;

        int32_t format = 0;
        const std::vector<float> rendered = PlayFile(wav, c.key, &format);
        ASSERT_EQ(rendered.size(), size_t(kEngineRate));
        EXPECT_EQ(format, c.format);

        const std::string raw = dir.File(std::string(c.name) + ".raw");
        WriteFileBytes(raw, std::string(reinterpret_cast<const char*>(rendered.data()),
                                        rendered.size() * sizeof(float)));
        const std::string report = RunCommand("sox -t f32 -r 44100 -c 1 '" + raw + "' -n stat");
        EXPECT_NEAR(StatValue(report, "Rough   frequency"), c.hz, c.hz * 0.01) << report;
        EXPECT_GT(StatValue(report, "RMS     amplitude"), 0.1) << report;
    }
}

} // namespace
} // namespace notara::test
