// Notes shaped by LFOs through the engine, written as WAV files and measured by sox: a rectangle
// tremolo and a sine vibrato.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/engine/RenderedWav.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingSine{InMemorySamples::kSine, 0, 127, 1, 127, true};

// Slot 0 of the only group: an LFO of the shape at rate hz with one target.
void ShapeWithLfo(Instrument& instrument, int32_t shape, float hz, int16_t target, float amount)
{
    Group& group = *instrument.groups[0];
    ModSlot& slot = group.modulators[0];
    slot.kind = ModKind::kLfo;
    slot.retrigger = 1;
    slot.LFO.type = shape;
    slot.LFO.delay = 0.0f;
    slot.frequency = hz;
    slot.pulseWidth = 0.5f;
    slot.targetCount = 1;
    slot.targets[0].target = target;
    slot.targets[0].intensity = amount;
    group.RouteModulation(true, true, true, true, true);
    group.BuildAllModulators();
    group.BuildAllRoutingSources();
}

std::string Render(MappedTempDir& dir, const char* name, int32_t shape, float hz, int16_t target, float amount)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    EXPECT_NE(instrument, nullptr);
    if (instrument == nullptr)
        return {};
    ShapeWithLfo(*instrument, shape, hz, target, amount);
    bench.engine->Init();
    EXPECT_GE(bench.Play(InMemorySamples::kSineRootKey), 0);
    std::vector<float> out;
    RenderInto(bench, kRenderedRate / 512 + 1, out);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_TRUE(WriteRendered(dir, name, out));
    return dir.File(name);
}

} // namespace

// A 4 Hz rectangle at full amount on volume: full level for the first half of each 250 ms cycle,
// near silence for the second.
TEST(LfoShapedNotesTest, RectangleTremoloAlternatesEvery125Ms)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    MappedTempDir dir;
    const std::string file = Render(dir, "tremolo.wav", 1, 4.0f, ModTarget::kVolume, 1.0f);
    ASSERT_FALSE(file.empty());
    const double full = SoxStat(file, 0.05, 0.01, "RMS     amplitude");
    ASSERT_GT(full, 0.05);
    for (int half = 0; half < 7; ++half) {
        // 10 ms windows inside each half period, clear of the 2 ms edges.
        for (double at = 0.01; at < 0.11; at += 0.02) {
            const double t = 0.125 * half + at;
            const double rms = SoxStat(file, t, 0.01, "RMS     amplitude");
            if (half % 2 == 0)
                EXPECT_NEAR(rms, full, 0.02 * full) << t;
            else
                EXPECT_LT(rms, 0.01 * full) << t;
        }
    }
}

// A 2 Hz sine at an amount of 1/12 on pitch: one semitone up and down around the sample's
// 440 Hz, in sox's rough frequency over 50 ms windows.
TEST(LfoShapedNotesTest, SineVibratoSwingsOneSemitone)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    MappedTempDir dir;
    const std::string file = Render(dir, "vibrato.wav", 0, 2.0f, 3, 1.0f / 12.0f);
    ASSERT_FALSE(file.empty());
    double low = 1e9;
    double high = 0.0;
    for (double t = 0.0; t < 0.95; t += 0.05) {
        const double hz = SoxStat(file, t, 0.05, "Rough   frequency");
        ASSERT_GT(hz, 0.0) << t;
        low = std::min(low, hz);
        high = std::max(high, hz);
    }
    EXPECT_NEAR(low, 440.0 * std::pow(2.0, -1.0 / 12.0), 6.0);
    EXPECT_NEAR(high, 440.0 * std::pow(2.0, 1.0 / 12.0), 6.0);
}

} // namespace notara::test
