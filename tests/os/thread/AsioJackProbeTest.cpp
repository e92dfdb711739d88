#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/DeviceFamilies.h"
#include "os/asio/Asio.h"

namespace {

// A JACK whose open does not return until the test lets it (a store a dead process holds
// locked), then answers `answer`; the clients closed are recorded.
struct StuckJack
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    void* answer = nullptr;
    int opens = 0;
    std::vector<void*> closed;
};
StuckJack* stuck = nullptr;

void* StuckOpen()
{
    StuckJack* const jack = stuck;
    std::unique_lock<std::mutex> lock(jack->mutex);
    ++jack->opens;
    jack->changed.wait(lock, [jack] { return jack->released; });
    return jack->answer;
}

void RecordClose(void* client)
{
    std::lock_guard<std::mutex> lock(stuck->mutex);
    stuck->closed.push_back(client);
    stuck->changed.notify_all();
}

bool Lists(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

class AsioJackProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Never destroyed: a thread of the code under test may still wait on it after the test,
        // until the process has ended.
        static auto* kept = new std::vector<std::unique_ptr<StuckJack>>;
        kept->push_back(std::make_unique<StuckJack>());
        stuck = kept->back().get();
        jackWasOn_ = os::IsDeviceFamilyEnabled(os::DeviceFamily::AsioJack);
        testWasOn_ = os::IsDeviceFamilyEnabled(os::DeviceFamily::AsioTest);
        os::EnableDeviceFamily(os::DeviceFamily::AsioJack, true);
        os::EnableDeviceFamily(os::DeviceFamily::AsioTest, false);
        os::asio::SetJackClientCalls(&StuckOpen, &RecordClose);
    }
    void TearDown() override
    {
        Release(nullptr);
        // The open left behind returns now; its thread is done with the record once it has
        // closed what it opened, or at once when it opened nothing.
        std::unique_lock<std::mutex> lock(stuck->mutex);
        stuck->changed.wait_for(lock, std::chrono::seconds(30), [] { return stuck->answer == nullptr || !stuck->closed.empty(); });
        lock.unlock();
        os::asio::SetJackClientCalls(nullptr, nullptr);
        os::EnableDeviceFamily(os::DeviceFamily::AsioJack, jackWasOn_);
        os::EnableDeviceFamily(os::DeviceFamily::AsioTest, testWasOn_);
    }
    void Release(void* answer)
    {
        std::lock_guard<std::mutex> lock(stuck->mutex);
        if (!stuck->released)
            stuck->answer = answer;
        stuck->released = true;
        stuck->changed.notify_all();
    }
    int Opens()
    {
        std::lock_guard<std::mutex> lock(stuck->mutex);
        return stuck->opens;
    }

    bool jackWasOn_ = true;
    bool testWasOn_ = false;
};

// A JACK that does not answer within the limit is listed as not answering, with one line that
// names it; asked again while the first question still hangs, no second question is put (it
// would hang on the same lock), and the driver's own open waits for the first as well.
TEST_F(AsioJackProbeTest, ASilentJackIsListedAsNotAnsweringAndAskedOnceAtATime)
{
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> first = os::asio::ListDrivers();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Lists(first, os::asio::kJackSilentName));
    EXPECT_FALSE(Lists(first, "JACK"));
    EXPECT_NE(said.find("JACK did not answer within 2 s and is left out of the audio devices"), std::string::npos)
        << said;
    EXPECT_LT(waited, 60.0); // the limit is 2 s; a generous bound on a loaded machine

    testing::internal::CaptureStderr();
    EXPECT_TRUE(Lists(os::asio::ListDrivers(), os::asio::kJackSilentName));
    ASSERT_EQ(os::asio::LoadDriver(os::asio::kJackSilentName), os::asio::kOk);
    EXPECT_EQ(os::asio::AsioInit(nullptr), os::asio::kNotPresent);
    os::asio::RemoveCurrentDriver();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Opens(), 1);
}

// A question answered late: the client it opened is closed by its own thread, and the next
// question is put afresh (here JACK then says no server runs: no entry at all).
TEST_F(AsioJackProbeTest, ALateClientIsClosedAndTheNextProbeAsksAgain)
{
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Lists(os::asio::ListDrivers(), os::asio::kJackSilentName));
    testing::internal::GetCapturedStderr();
    void* const late = reinterpret_cast<void*>(0x5eed);
    Release(late);
    {
        std::unique_lock<std::mutex> lock(stuck->mutex);
        ASSERT_TRUE(stuck->changed.wait_for(lock, std::chrono::seconds(30), [] { return !stuck->closed.empty(); }));
        EXPECT_EQ(stuck->closed, std::vector<void*>{late});
        stuck->answer = nullptr; // the next open answers at once: no server
    }
    const std::vector<std::string> again = os::asio::ListDrivers();
    EXPECT_FALSE(Lists(again, os::asio::kJackSilentName));
    EXPECT_FALSE(Lists(again, "JACK"));
    EXPECT_EQ(Opens(), 2);
}

} // namespace
