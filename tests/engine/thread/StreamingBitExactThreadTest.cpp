// The streaming scenario with the real stream thread serving engine A. Waiting before every
// block until A's requests are served keeps the output the whole samples' bit for bit; running
// free checks safety only.
#include <chrono>
#include <thread>

#include "os/audio/AudioDevices.h"
#include "tests/engine/StreamingScenario.h"

namespace notara::test {
namespace {

using namespace std::chrono_literals;

class StreamingWithTheThread : public StreamingScenario
{
protected:
    void SetUp() override
    {
        WriteFiles(std::get<0>(GetParam()));
        ASSERT_TRUE(Build(*a_, true));
        ASSERT_TRUE(Build(*b_, false));
        ASSERT_TRUE(qbsStreamThread.Start());
        StreamingClient::AddToStreamThread(a_.get());
    }

    void TearDown() override
    {
        StreamingClient::RemoveFromStreamThread(a_.get());
        EXPECT_TRUE(qbsStreamThread.Stop());
    }
};

TEST_P(StreamingWithTheThread, WaitingForEveryServiceKeepsTheBits)
{
    Play([](int32_t) {},
         [this] {
             // Only a hang fails: generous, inside the test's time-out.
             const auto limit = std::chrono::steady_clock::now() + 30s;
             while (a_->streamingRequest.load(std::memory_order_acquire) != 0) {
                 ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the stream thread never served";
                 std::this_thread::sleep_for(100us);
             }
         },
         true);
}

TEST_P(StreamingWithTheThread, RunningFreeStaysFiniteAndReportsLateData)
{
    Play([](int32_t) {}, [] {}, false);
}

// Two streaming engines on the render clock, A and C, render each block at the same time on
// threads of their own, the way two outputs' device threads do, and share the stream thread:
// every block of either waits only for its own engine's service, no pass changes an engine's
// rings while its block renders, each answer wakes every block it answers, and both keep the
// whole samples' bits.
class StreamingTwoDevicesOnTheRenderClock : public StreamingWithTheThread
{
protected:
    void SetUp() override
    {
        StreamingWithTheThread::SetUp();
        c_ = MakeEngine();
        ASSERT_TRUE(Build(*c_, true));
        StreamingClient::AddToStreamThread(c_.get());
        cPlays_ = true;
        os::audio::SetRenderClock(true);
    }

    void TearDown() override
    {
        os::audio::SetRenderClock(false);
        StreamingClient::RemoveFromStreamThread(c_.get());
        StreamingWithTheThread::TearDown();
    }
};

TEST_P(StreamingTwoDevicesOnTheRenderClock, EveryBlockWaitsForItsOwnServiceAndKeepsTheBits)
{
    const uint32_t untold = qbsStreamThread.UntoldAnswers();
    Play([](int32_t) {}, [] {}, true);
    EXPECT_GE(peakVoices_, 40);
    EXPECT_EQ(qbsStreamThread.UntoldAnswers(), untold) << "an answer left a device thread waiting";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StreamingTwoDevicesOnTheRenderClock,
    ::testing::Values(std::make_tuple(FileFormat{"wav16stereo", 2, 16, false, false}, true),
                      std::make_tuple(FileFormat{"wav24mono", 1, 24, false, false}, false)),
    [](const ::testing::TestParamInfo<std::tuple<FileFormat, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_vector" : "_generic");
    });

INSTANTIATE_TEST_SUITE_P(
    Formats, StreamingWithTheThread,
    ::testing::Values(std::make_tuple(FileFormat{"wav16stereo", 2, 16, false, false}, true),
                      std::make_tuple(FileFormat{"wav24mono", 1, 24, false, false}, false),
                      std::make_tuple(FileFormat{"aiff16stereo", 2, 16, false, true}, true)),
    [](const ::testing::TestParamInfo<std::tuple<FileFormat, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_vector" : "_generic");
    });

} // namespace
} // namespace notara::test
