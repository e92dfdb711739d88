#include <gtest/gtest.h>

#include <string>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "patch/PatchTextReader.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/engine/StreamingPatchFixture.h"

namespace notara::test {
namespace {

constexpr int32_t kLongFrames = 60000;  // 240000 bytes of data: longer than the preload
constexpr int32_t kShortFrames = 4000;  // 16000 bytes: loaded whole

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Patches written by the project's writer, loaded into an engine that streams through the
// extension.
class StreamingPatchLoad : public ::testing::Test
{
protected:
    StreamingPatchLoad()
    {
        dir.Put("long.wav", StreamWavBytes(kLongFrames));
        dir.Put("short.wav", StreamWavBytes(kShortFrames));
    }

    ~StreamingPatchLoad() override { ResetStreamFileRecords(); }

    // A fresh streaming engine, initialised, with no stream thread serving it: requests stay
    // pending until a test serves them.
    void Start(SamplerEngine& engine)
    {
        engine.Init();
        qbsStreamThread.Stop();
        ASSERT_EQ(qbsUnavailable, 0);
        ASSERT_GT(engine.voicePool.streamBuffers.GetCount(), 0u);
    }

    int32_t Load(SamplerEngine& engine, const std::string& name)
    {
        return engine.LoadPatch(-1, StreamHostPath(dir.File(name)), false, false, true, true);
    }

    PrivateHeapScope heap;
    StreamingOn streaming;
    ScriptedPresenter presenter;
    TempDir dir;
};

TEST_F(StreamingPatchLoad, GroupsLoadStreamingAndOnlyLongSamplesStream)
{
    WriteStreamPatch(dir, "long.vpi", "long.wav", {});
    WriteStreamPatch(dir, "short.vpi", "short.wav", {});
    SamplerEngine engine;
    Start(engine);
    ASSERT_EQ(Load(engine, "long.vpi"), 0);
    ASSERT_EQ(Load(engine, "short.vpi"), 0);

    const Instrument* longOne = engine.multi.GetInstrument(0);
    const Instrument* shortOne = engine.multi.GetInstrument(1);
    ASSERT_TRUE(longOne != nullptr && shortOne != nullptr);
    EXPECT_EQ(longOne->groups[0]->grain.type, PlaybackMode::kStreaming);
    EXPECT_EQ(shortOne->groups[0]->grain.type, PlaybackMode::kStreaming);
    EXPECT_STREQ(longOne->groups[0]->name.GetText(), "g");
    ASSERT_EQ(longOne->zoneCount, 2);
    for (int z = 0; z < 2; ++z) {
        const SampleData* sample = longOne->zones[z]->sample;
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->streamed, 1) << z;
        EXPECT_EQ(sample->frames, kLongFrames);
        EXPECT_EQ(sample->BufferFrames(), kStreamPreloadBytes / 4);
        EXPECT_GE(sample->fileRecord, 0);
    }
    EXPECT_EQ(longOne->zones[0]->sample, longOne->zones[1]->sample) << "one pool entry";
    EXPECT_EQ(shortOne->zones[0]->sample->streamed, 0);
    EXPECT_EQ(shortOne->zones[0]->sample->BufferFrames(), kShortFrames);
    EXPECT_TRUE(presenter.shown.empty());

    // Saved again, the group keeps the streaming mode (the file names it now).
    uint8_t* bytes = nullptr;
    const int32_t size = engine.SaveStateChunk(0, &bytes);
    ASSERT_GT(size, 0);
    dir.Put("again.vpi", std::string(reinterpret_cast<const char*>(bytes), size_t(size)));
    activateQBSOnLoad_Plexon = false;
    ASSERT_EQ(Load(engine, "again.vpi"), 0);
    EXPECT_EQ(engine.multi.GetInstrument(2)->groups[0]->grain.type, PlaybackMode::kStreaming);
    EXPECT_EQ(engine.multi.GetInstrument(2)->zones[0]->sample->streamed, 1);
}

// Without the activation a sampler group stays in sampler mode and its samples load whole.
TEST_F(StreamingPatchLoad, WithoutActivationOnLoadSamplesLoadWhole)
{
    WriteStreamPatch(dir, "long.vpi", "long.wav", {});
    activateQBSOnLoad_Plexon = false;
    SamplerEngine engine;
    Start(engine);
    ASSERT_EQ(Load(engine, "long.vpi"), 0);
    const Instrument* instrument = engine.multi.GetInstrument(0);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument->groups[0]->grain.type, PlaybackMode::kSampler);
    EXPECT_EQ(instrument->zones[0]->sample->streamed, 0);
    EXPECT_EQ(instrument->zones[0]->sample->BufferFrames(), kLongFrames);
}

// A crossfaded loop that plays until the release or a modulated loop start cannot stream: the
// group goes back to sampler mode, its name tells why once (two zones, loaded and saved again),
// and its samples are loaded whole.
TEST_F(StreamingPatchLoad, GroupsThatCannotStreamLeaveStreamingOnceWithTheReason)
{
    struct Case
    {
        const char* what;
        StreamPatchContent content;
        const char* reason; // null: stays streaming
    };
    const Case cases[] = {
        {"crossfaded loop until release", {4, 500, 0}, kNoQbsLoopCrossfades},
        {"loop until release without a crossfade", {4, 0, 0}, nullptr},
        {"loop start modulated", {0, 0, 9}, kNoQbsLoopModulation},
        {"loop length modulated", {0, 0, 10}, kNoQbsLoopModulation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStreamPatch(dir, "p.vpi", "long.wav", c.content);
        SamplerEngine engine;
        Start(engine);
        ASSERT_EQ(Load(engine, "p.vpi"), 0);
        const Instrument* instrument = engine.multi.GetInstrument(0);
        ASSERT_NE(instrument, nullptr);
        const Group& group = *instrument->groups[0];
        const std::string reason = c.reason != nullptr ? c.reason : "";
        EXPECT_EQ(group.grain.type, c.reason != nullptr ? PlaybackMode::kSampler : PlaybackMode::kStreaming);
        EXPECT_EQ(std::string(group.name.GetText()), "g" + reason);
        EXPECT_EQ(instrument->zones[0]->sample->streamed, c.reason != nullptr ? 0 : 1);
        if (c.content.modTarget != 0) {
            // The assignment survives: the group plays it in sampler mode.
            EXPECT_EQ(group.modulators[0].targetCount, 1);
            EXPECT_EQ(group.modulators[0].targets[0].target, c.content.modTarget);
        }
        if (c.reason == nullptr)
            continue;

        // Saved and loaded again, the reason is not repeated.
        uint8_t* bytes = nullptr;
        const int32_t size = engine.SaveStateChunk(0, &bytes);
        ASSERT_GT(size, 0);
        dir.Put("q.vpi", std::string(reinterpret_cast<const char*>(bytes), size_t(size)));
        ASSERT_EQ(Load(engine, "q.vpi"), 0);
        const Group& again = *engine.multi.GetInstrument(1)->groups[0];
        EXPECT_EQ(again.grain.type, PlaybackMode::kSampler);
        EXPECT_EQ(Occurrences(again.name.GetText(), reason), 1) << again.name.GetText();
    }
    EXPECT_TRUE(presenter.shown.empty());
}

// Voices that end under the edit lock leave their records with requests the stream thread never
// served: the lock hands them back, so that as many new streamed notes start again.
TEST_F(StreamingPatchLoad, RecordsLeftWithPendingRequestsServeNewNotesAfterTheEditLock)
{
    WriteStreamPatch(dir, "long.vpi", "long.wav", {});
    numVoicesQBS = 64;
    SamplerEngine engine;
    Start(engine);
    ASSERT_EQ(engine.voicePool.streamBuffers.GetCount(), 64u);
    ASSERT_EQ(Load(engine, "long.vpi"), 0);
    ASSERT_EQ(engine.multi.GetInstrument(0)->zones[0]->sample->streamed, 1);

    auto taken = [&engine] {
        int count = 0;
        for (uint32_t i = 0; i < engine.voicePool.streamBuffers.GetCount(); ++i)
            count += engine.voicePool.streamBuffers.At(i)->idle.load() == 0 ? 1 : 0;
        return count;
    };
    for (uint8_t key = 0; key < 64; ++key)
        ASSERT_GE(engine.NoteOn(1, key, 100, 0, 0, -1, 0), 0) << int(key);
    ASSERT_EQ(taken(), 64);
    EXPECT_LT(engine.NoteOn(1, 64, 100, 0, 0, -1, 0), 0) << "every record is in use";
    // Each voice has asked for data that was never delivered.
    for (uint32_t i = 0; i < 64; ++i)
        engine.voicePool.streamBuffers.At(i)->requestPending.store(1);
    engine.streamingRequest.store(1);

    ::SuspendAudio(&engine);
    ::ResumeAudio(&engine);
    EXPECT_EQ(engine.voicePool.ActiveCount(), 0);
    EXPECT_EQ(taken(), 0);
    for (uint8_t key = 0; key < 64; ++key)
        EXPECT_GE(engine.NoteOn(1, key, 100, 0, 0, -1, 0), 0) << int(key);
    EXPECT_EQ(taken(), 64);
    for (int32_t i = engine.voicePool.ActiveCount() - 1; i >= 0; --i)
        engine.voicePool.FreeVoice(uint16_t(i));
}

} // namespace
} // namespace notara::test
