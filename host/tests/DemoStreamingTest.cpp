// The demo content on an engine that streams: the Pluck's lowest sample is longer than the
// first-start preload and streams, every other demo sample loads whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "settings/Preferences.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/engine/StreamingPatchFixture.h"

namespace notara::test {
namespace {

constexpr int32_t kFirstStartPreloadBytes = 196608;

TEST(DemoStreaming, ThePluckStreamsItsLowestSampleOnceStreamingIsOn)
{
    TempDir dir;
    const std::string command = std::string(NOTARA_DEMO_PROGRAM) + " --folder " + dir.Path().string() +
                                " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    PrivateHeapScope heap;
    StreamingOn streaming;
    bufferSizeQBS = kFirstStartPreloadBytes;
    ScriptedPresenter presenter;
    {
        SamplerEngine engine;
        engine.Init();
        qbsStreamThread.Stop();
        ASSERT_EQ(qbsUnavailable, 0);
        int streamedSamples = 0;
        for (int number = 1; number <= 4; ++number) {
            SCOPED_TRACE(number);
            const std::string patch = dir.File("instruments/Demo/" + std::to_string(number) + ".vpi");
            ASSERT_EQ(engine.LoadPatch(number - 1, StreamHostPath(patch), false, false, true, true), 0);
            const Instrument* instrument = engine.multi.GetInstrument(number - 1);
            ASSERT_NE(instrument, nullptr);
            EXPECT_EQ(instrument->groups[0]->grain.type, PlaybackMode::kStreaming);
            for (int32_t z = 0; z < instrument->zoneCount; ++z) {
                const SampleData& sample = *instrument->zones[z]->sample;
                const bool longer = int64_t(sample.frames) * 2 > kFirstStartPreloadBytes;
                EXPECT_EQ(sample.streamed, longer ? 1 : 0) << z;
                streamedSamples += sample.streamed;
            }
        }
        EXPECT_EQ(streamedSamples, 1);
        EXPECT_EQ(engine.multi.GetInstrument(1)->zones[0]->sample->streamed, 1) << "pluck_48";
        EXPECT_TRUE(presenter.shown.empty());
    }
    ResetStreamFileRecords();
}

} // namespace
} // namespace notara::test
