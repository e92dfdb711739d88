// The streaming scenario with the real stream thread serving engine A. Waiting before every
// block until A's requests are served keeps the output the whole samples' bit for bit; running
// free checks safety only.
#include <chrono>
#include <thread>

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
