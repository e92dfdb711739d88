// A note shaped by a breakpoint envelope on volume, rendered through the engine, written as a WAV
// file and measured by sox: it follows the stage levels, holds in its loop and ends its voice
// after the release stage.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/common/MappedTempDir.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/RenderedWav.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

// Stage 0 rises to 1 in 50 ms, stage 1 falls to 0.5 in 100 ms and loops on itself (a hold at
// 0.5), stage 2 is the release to 0 over 100 ms.
void ShapeVolume(Group& group)
{
    ModSlot& slot = group.modulators[0];
    slot.kind = ModKind::kEnvelope;
    slot.retrigger = 1;
    EnvelopeSettings& e = slot.Envelope;
    e.type = 1;
    e.releaseEnd = 2;
    e.loopStart = 0;
    e.loopEnd = 1;
    const float times[3] = {50.0f, 100.0f, 100.0f};
    const float levels[3] = {1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        e.time[i] = times[i];
        e.level[i] = levels[i];
        e.slope[i] = 0.5f; // straight
    }
    OnVolumeAndBuilt(group, slot);
}

TEST(BreakpointShapedNotesTest, VolumeFollowsTheStagesAndTheReleaseEndsTheVoice)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    const float plainLevel = PlainLevel(kLoopingDc);
    ASSERT_GT(plainLevel, 0.01f);

    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    ASSERT_NE(instrument, nullptr);
    ShapeVolume(*instrument->groups[0]);
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);

    std::vector<float> out;
    double noteOff = 0.0;
    const int blocksToFree = RenderHeldAndReleased(bench, (kRenderedRate / 2 + 511) / 512, out, noteOff);
    // The release runs from 0.5 to 0 on a straight stage: 100 ms × 0.5 / 1.05, about 48 ms.
    EXPECT_GE(blocksToFree, int(0.047 * kRenderedRate / 512));
    EXPECT_LE(blocksToFree, int(0.048 * kRenderedRate / 512) + 2);

    MappedTempDir dir;
    ASSERT_TRUE(WriteRendered(dir, "ev8.wav", out));
    const std::string file = dir.File("ev8.wav");
    struct Segment
    {
        const char* what;
        double start, length;
        double minMax, maxMax; // bounds of the segment's maximum, relative to the plain level
    };
    const Segment segments[] = {
        {"stage 0 rises", 0.0, 0.04, 0.7, 0.85},
        {"stage 0 ends at the top", 0.045, 0.01, 0.99, 1.0001},
        {"stage 1 falls", 0.1, 0.04, 0.7, 0.8},
        {"the loop holds 0.5", 0.2, noteOff - 0.21, 0.499, 0.501},
        {"the release falls", noteOff + 0.01, 0.03, 0.3, 0.45},
        {"silence after the release", noteOff + 0.06, 0.3, 0.0, 1e-6},
    };
    for (const Segment& s : segments) {
        const double max = SoxStat(file, s.start, s.length, "Maximum amplitude") / plainLevel;
        EXPECT_GE(max, s.minMax) << s.what;
        EXPECT_LE(max, s.maxMax) << s.what;
    }
    const double hold = SoxStat(file, 0.2, noteOff - 0.21, "RMS     amplitude") / plainLevel;
    EXPECT_NEAR(hold, 0.5, 0.001);
}

} // namespace
} // namespace notara::test
