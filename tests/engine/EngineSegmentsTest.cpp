#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "os/DebugOutput.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/QbsExtension.h"
#include "samples/SampleData.h"
#include "samples/StreamVoice.h"
#include "samples/StreamingClient.h"
#include "settings/Preferences.h"
#include "tests/common/BoundQbsExtension.h"
#include "tests/common/TempDir.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/StreamingPatchFixture.h"

namespace notara::test {
namespace {

constexpr int32_t kVoiceBytes = 98304;          // 16-bit stereo: a quarter holds 6144 frames
constexpr int32_t kQuarter = kVoiceBytes / 16;
constexpr int32_t kPreloadFrames = 2 * kQuarter; // P = 49152 bytes
constexpr int32_t kFrames = 60000;
constexpr int32_t kHeader = 44;

int16_t Left(int32_t frame) { return int16_t(frame * 7 + 1); }
int16_t Right(int32_t frame) { return int16_t(-frame * 5 - 3); }

// An engine with streaming records served by the extension's own code, and a 16-bit stereo
// sample streamed from a file of kHeader bytes then the interleaved frames.
class EngineSegments : public ::testing::Test
{
protected:
    EngineSegments()
    {
        static_assert(kStreamVoiceBytes == kVoiceBytes && kStreamPreloadBytes == 4 * kPreloadFrames);
        bench_.engine->Init();
        // Init started the stream thread for the bound extension: these tests serve the engine
        // themselves, one pass at a time.
        qbsStreamThread.Stop();

        std::string bytes(kHeader, 'h');
        for (int32_t f = 0; f < kFrames; ++f) {
            const int16_t pair[2] = {Left(f), Right(f)};
            bytes.append(reinterpret_cast<const char*>(pair), sizeof pair);
        }
        dir_.Put("s.wav", bytes);
        sample_.formatCode = kSampleFormat16;
        sample_.channels = 2;
        sample_.frames = kFrames;
        sample_.dataOffset = kHeader;
        sample_.streamed = 1;
        EXPECT_EQ(sample_.file.Open(ContentPath::ContentPathFromName(
                                        HeapString(dir_.File("s.wav").c_str()), false),
                                    false, false, true, 0),
                  0);
        for (int c = 0; c < 2; ++c) {
            EXPECT_TRUE(sample_.buffers16[c].Allocate(kPreloadFrames));
            auto* data = reinterpret_cast<int16_t*>(sample_.buffers16[c].DataStart());
            for (int32_t f = -16; f < kPreloadFrames; ++f)
                data[f] = f < 0 ? int16_t(c == 0 ? Left(0) : Right(0)) : c == 0 ? Left(f) : Right(f);
        }
    }

    ~EngineSegments() override { bench_.engine->ReleaseStreamingClient(); }

    StreamVoice& Record(uint32_t i) { return *bench_.engine->voicePool.streamBuffers.At(i); }

    // A record playing the sample, its guard and ring filled with a pattern no frame has.
    StreamVoice& Take(uint32_t i)
    {
        StreamVoice& record = Record(i);
        std::memset(record.left - 32, 0x7f, size_t(kVoiceBytes) / 2 + 48);
        std::memset(record.right - 32, 0x7f, size_t(kVoiceBytes) / 2 + 48);
        record.sample = &sample_;
        record.idle = 0;
        Ask(record);
        return record;
    }

    void Ask(StreamVoice& record)
    {
        record.requestPending = 1;
        bench_.engine->streamingRequest = 1;
    }

    // Ring frame `ringFrame` holds sample frame `frame` in both channels.
    static bool Holds(const StreamVoice& record, int32_t ringFrame, int32_t frame)
    {
        const auto* left = reinterpret_cast<const int16_t*>(record.left);
        const auto* right = reinterpret_cast<const int16_t*>(record.right);
        return left[ringFrame] == Left(frame) && right[ringFrame] == Right(frame);
    }

    StreamingOn streaming_;
    BoundQbsExtension& bound_ = streaming_.bound;
    EngineTestBench bench_;
    TempDir dir_;
    SampleData sample_;
};

TEST_F(EngineSegments, FirstServiceFillsTheRingAndItsGuardThenQuartersFollowWanted)
{
    ASSERT_EQ(bench_.engine->voicePool.streamBuffers.GetCount(), 8u);
    ASSERT_GE(bench_.engine->voicePool.streamClient, 0);
    StreamVoice& record = Take(2);
    bench_.engine->QbsGetSegments();

    EXPECT_EQ(record.started.load(), 1);
    EXPECT_EQ(record.requestPending.load(), 0);
    EXPECT_EQ(bench_.engine->streamingRequest.load(), 0);
    EXPECT_EQ(bench_.engine->diskActivity.load(), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(record.wanted[i].load(), i * kQuarter);
        EXPECT_EQ(record.loaded[i].load(), i * kQuarter);
    }
    // The guard before ring frame 0 is the preload's (an earlier voice's frames otherwise).
    for (int32_t g = -16; g < 0; ++g)
        EXPECT_TRUE(Holds(record, g, 0)) << g;
    for (int32_t f = 0; f < 4 * kQuarter; ++f)
        ASSERT_TRUE(Holds(record, f, f)) << f;
    EXPECT_EQ(bound_.lastOffset, kHeader + int64_t(kPreloadFrames) * 4);

    // Quarters 0 and 1 move on together and are read at once.
    record.wanted[0] = 4 * kQuarter;
    record.wanted[1] = 5 * kQuarter;
    Ask(record);
    bench_.engine->QbsGetSegments();
    EXPECT_EQ(bound_.lastLength, 2 * kQuarter * 4);
    EXPECT_EQ(record.loaded[0].load(), 4 * kQuarter);
    EXPECT_EQ(record.loaded[1].load(), 5 * kQuarter);
    for (int32_t f = 0; f < 2 * kQuarter; ++f)
        ASSERT_TRUE(Holds(record, f, 4 * kQuarter + f)) << f;
    for (int32_t f = 2 * kQuarter; f < 4 * kQuarter; ++f)
        ASSERT_TRUE(Holds(record, f, f)) << f;
}

// Load hooks standing in for a renderer that moves on during a read, and for a failing disk.
SamplerEngine* g_engine = nullptr;
StreamVoice* g_record = nullptr;
int64_t g_failAt = -1;

const uint8_t* MovingLoad(int32_t client, int fd, int64_t offset, int32_t length, int32_t alignment)
{
    g_record->wanted[0] = 9 * kQuarter;
    return ::LoadSegment(client, fd, offset, length, alignment);
}

// A voice starting while the pass reads: its record is raised as the renderer raises it.
StreamVoice* g_raised = nullptr;

const uint8_t* RaisingLoad(int32_t client, int fd, int64_t offset, int32_t length, int32_t alignment)
{
    if (g_raised != nullptr) {
        g_raised->requestPending = 1;
        g_engine->streamingRequest = 1;
        g_raised = nullptr;
    }
    return ::LoadSegment(client, fd, offset, length, alignment);
}

const uint8_t* FailingLoad(int32_t client, int fd, int64_t offset, int32_t length, int32_t alignment)
{
    if (offset == g_failAt)
        return nullptr;
    return ::LoadSegment(client, fd, offset, length, alignment);
}

TEST_F(EngineSegments, DeliveryMarksWhatWasReadAndNeverWhatFailed)
{
    StreamVoice& record = Take(0);
    bench_.engine->QbsGetSegments();
    g_engine = bench_.engine.get();
    g_record = &record;
    const auto savedLoad = qbsExtension.LoadSegment;

    // The renderer wants another frame for quarter 0 while its read runs: the quarter is marked
    // with what was read, so it is asked for again.
    qbsExtension.LoadSegment = MovingLoad;
    record.wanted[0] = 4 * kQuarter;
    Ask(record);
    bench_.engine->QbsGetSegments();
    EXPECT_EQ(record.loaded[0].load(), 4 * kQuarter);
    EXPECT_EQ(record.wanted[0].load(), 9 * kQuarter);
    EXPECT_TRUE(Holds(record, 0, 4 * kQuarter));

    // A failed read mid-sample leaves its quarter unloaded and its old frames in place; a quarter
    // wholly after the sample's end counts as served.
    qbsExtension.LoadSegment = FailingLoad;
    g_failAt = kHeader + int64_t(5 * kQuarter) * 4;
    record.wanted[0] = 4 * kQuarter;
    record.wanted[1] = 5 * kQuarter;
    record.wanted[2] = 10 * kQuarter + 100;
    record.wanted[3] = 12 * kQuarter;
    Ask(record);
    bench_.engine->QbsGetSegments();
    EXPECT_EQ(record.loaded[1].load(), 1 * kQuarter);
    EXPECT_TRUE(Holds(record, kQuarter, kQuarter));
    EXPECT_EQ(record.loaded[2].load(), 10 * kQuarter + 100) << "past the end: served";
    EXPECT_EQ(record.loaded[3].load(), 12 * kQuarter);
    EXPECT_EQ(record.requestPending.load(), 0);
    qbsExtension.LoadSegment = savedLoad;
}

// The file cut short while its sample plays: the reads past its new end fail, their quarters
// stay unloaded (the voice ends with its fade), and the failure reaches the log once, naming the
// file, however many reads fail.
TEST_F(EngineSegments, AFileCutShortWhilePlayingIsReportedOnce)
{
    std::vector<std::string> lines;
    os::SetDebugOutputSink(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
        &lines);
    sample_.location = ContentPath::ContentPathFromName(HeapString(dir_.File("s.wav").c_str()), false);
    StreamVoice& record = Take(1);
    bench_.engine->QbsGetSegments();
    ASSERT_EQ(record.loaded[3].load(), 3 * kQuarter);
    std::filesystem::resize_file(dir_.File("s.wav"), kHeader + size_t(4 * kQuarter) * 4);
    for (int pass = 0; pass < 2; ++pass) {
        record.wanted[0] = (4 + 4 * pass) * kQuarter;
        record.wanted[1] = (5 + 4 * pass) * kQuarter;
        Ask(record);
        bench_.engine->QbsGetSegments();
        EXPECT_EQ(record.loaded[0].load(), 0) << pass;
        EXPECT_EQ(record.requestPending.load(), 0);
    }
    os::SetDebugOutputSink(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ERROR: could not read sample (the file ends before frame 24576)"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("s.wav"), std::string::npos) << lines[0];
}

// A request raised while a pass runs, for a record the pass did not take, keeps the engine's
// flag set, so the stream thread makes the next pass for it.
TEST_F(EngineSegments, ARequestRaisedDuringAPassWaitsForTheNext)
{
    StreamVoice& first = Take(0);
    StreamVoice& late = Record(5);
    late.sample = &sample_;
    late.idle = 0;
    g_engine = bench_.engine.get();
    g_raised = &late;
    const auto savedLoad = qbsExtension.LoadSegment;
    qbsExtension.LoadSegment = RaisingLoad;
    bench_.engine->QbsGetSegments();
    qbsExtension.LoadSegment = savedLoad;

    EXPECT_EQ(first.started.load(), 1);
    EXPECT_EQ(late.started.load(), 0);
    EXPECT_EQ(late.requestPending.load(), 1);
    EXPECT_TRUE(bench_.engine->HasSegmentRequests());

    bench_.engine->QbsGetSegments();
    EXPECT_EQ(late.started.load(), 1);
    EXPECT_TRUE(Holds(late, 0, 0));
    EXPECT_FALSE(bench_.engine->HasSegmentRequests());
}

TEST_F(EngineSegments, IdleRecordsAreSkippedAndTheEditLockClearsTheirPendingRequests)
{
    for (uint32_t i = 0; i < 8; ++i) {
        StreamVoice& record = Take(i);
        record.idle = 1;
    }
    bench_.engine->QbsGetSegments();
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Record(i).started.load(), 0) << i;

    for (uint32_t i = 0; i < 8; ++i)
        Record(i).requestPending = 1;
    ::SuspendAudio(bench_.engine.get());
    ::ResumeAudio(bench_.engine.get());
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Record(i).requestPending.load(), 0) << i;
}

} // namespace
} // namespace notara::test
