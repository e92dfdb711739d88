#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "os/DeviceProbe.h"

namespace {

using namespace std::chrono_literals;

// While a start lasts, every question shares the start's deadline (a probe that answered late
// leaves the stored device's open only what is left of it); outside a start each question has the
// whole limit from when it is put.
TEST(DeviceProbeTest, TheQuestionsOfAStartShareOneDeadline)
{
    std::chrono::steady_clock::time_point first;
    {
        const auto begun = std::chrono::steady_clock::now();
        const os::DeviceStart start;
        first = os::DeviceAnswerDeadline();
        std::this_thread::sleep_for(50ms);
        const os::DeviceDeadline second = os::DeviceAnswerDeadline();
        // Near its end a question keeps a quarter of the limit: only a machine stalled for most of
        // the limit gets there.
        if (std::chrono::steady_clock::now() - begun > os::kDeviceAnswerLimit / 2)
            GTEST_SKIP() << "the machine stalled for a second";
        EXPECT_EQ(second, first);
        EXPECT_LE(first, begun + os::kDeviceAnswerLimit + 10ms);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_GE(os::DeviceAnswerDeadline(), first + 50ms);
}

// A question that does not return until the test lets it (a server that hangs).
struct HangingQuestion : os::DeviceQuestion
{
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    void Ask() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [this] { return free; });
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            free = true;
        }
        released.notify_all();
    }
};

// A question put late in a start keeps a quarter of the limit, but never past a quarter of the
// limit after the start's deadline; a family whose question was left behind answers Late at
// once past the start's deadline, whatever deadline the asker gives; outside a start (a person's
// choice) it is waited for up to the asker's deadline.
TEST(DeviceProbeTest, AStartEndsByItsDeadlineAndAQuarterOfTheLimit)
{
    const auto grace = std::chrono::duration_cast<os::DeviceDeadline::duration>(os::kDeviceAnswerLimit) / 4;
    auto now = std::chrono::steady_clock::now();
    // The start's deadline is just up: a question put now keeps a quarter of the limit.
    os::ResumeDeviceStart(now);
    EXPECT_GE(os::DeviceAnswerDeadline(), now + grace);
    // It was up a while ago: the quarter after it is all that is left.
    os::ResumeDeviceStart(now - grace / 2);
    EXPECT_LE(os::DeviceAnswerDeadline(), now + grace / 2);
    os::ResumeDeviceStart(now - os::kDeviceAnswerLimit);
    EXPECT_LE(os::DeviceAnswerDeadline(), now);

    // Never destroyed: the question left behind returns into it after the test has let it go.
    static auto* probe = new os::DeviceProbe;
    auto hanging = std::make_shared<HangingQuestion>();
    auto waitsOnIt = std::make_shared<HangingQuestion>();
    waitsOnIt->Release();
    os::EndDeviceStart();
    ASSERT_EQ(probe->Ask(hanging, std::chrono::steady_clock::now() + 20ms), os::DeviceAnswer::Late);
    ASSERT_TRUE(probe->LeftBehind());
    // Within a start whose deadline is up, the family known not to answer answers at once (a
    // deadline of 10 s would otherwise be waited out).
    now = std::chrono::steady_clock::now();
    os::ResumeDeviceStart(now);
    EXPECT_EQ(probe->Ask(waitsOnIt, now + 10s), os::DeviceAnswer::Late);
    EXPECT_LT(std::chrono::steady_clock::now() - now, 5s);
    // Outside a start its whole deadline is waited.
    os::EndDeviceStart();
    now = std::chrono::steady_clock::now();
    EXPECT_EQ(probe->Ask(waitsOnIt, now + 100ms), os::DeviceAnswer::Late);
    EXPECT_GE(std::chrono::steady_clock::now() - now, 100ms);

    hanging->Release();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (probe->LeftBehind() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(probe->LeftBehind());
}

// A question that counts how often it was put.
struct CountedQuestion : os::DeviceQuestion
{
    std::atomic<int> asked{0};
    void Ask() override { asked.fetch_add(1); }
};

// A question put within a start whose time is up, with the quarter of the limit a late question
// keeps (what a dialog that a stop ended long after the start puts back), is not put: it answers
// NotAsked, not Late, and leaves nothing behind, since its family had no time to answer. While the
// quarter lasts, and outside a start, the question is put and answered.
TEST(DeviceProbeTest, AQuestionPutWhenTheStartsTimeIsUpIsNotAsked)
{
    const auto limit = std::chrono::duration_cast<os::DeviceDeadline::duration>(os::kDeviceAnswerLimit);
    const struct
    {
        const char* what;
        bool inStart;
        os::DeviceDeadline::duration deadlineAgo; // of the start's deadline
        os::DeviceAnswer answer;
    } cases[] = {
        {"the start's deadline just up", true, os::DeviceDeadline::duration(0), os::DeviceAnswer::Answered},
        {"the start's deadline and half its quarter up", true, limit / 2, os::DeviceAnswer::NotAsked},
        {"the start's deadline a limit ago", true, limit, os::DeviceAnswer::NotAsked},
        {"outside a start", false, limit, os::DeviceAnswer::Answered},
    };
    // Never destroyed, as a family's probe.
    static auto* probe = new os::DeviceProbe;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto question = std::make_shared<CountedQuestion>();
        const auto now = std::chrono::steady_clock::now();
        if (c.inStart)
            os::ResumeDeviceStart(now - c.deadlineAgo);
        else
            os::EndDeviceStart();
        EXPECT_EQ(probe->Ask(question, os::DeviceAnswerDeadline()), c.answer);
        EXPECT_EQ(question->asked.load(), c.answer == os::DeviceAnswer::Answered ? 1 : 0);
        EXPECT_FALSE(probe->LeftBehind());
    }
    os::EndDeviceStart();
}

} // namespace
