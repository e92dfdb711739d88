#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Opens that hang where a JACK that does not answer may hold them: on a lock of the store (a futex
// whose word lies in a file of the store's folder, shared as libjack maps its regions), pausing
// between attempts at a store whose lock is held, on the socket of a server that is stopped (a
// read no answer comes to), or on some other lock.
struct Hangs
{
    std::atomic<uint32_t>* storeWord = nullptr;
    std::atomic<uint32_t> otherWord{0};
    int socket[2] = {-1, -1};
    std::atomic<int> returned{0};
};
Hangs* hangs = nullptr;

void WaitOnWord(std::atomic<uint32_t>* word)
{
    while (word->load() == 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, 0, nullptr, nullptr, 0);
}
void WakeWord(std::atomic<uint32_t>* word)
{
    word->store(1);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}
void* OnTheStoresLock()
{
    WaitOnWord(hangs->storeWord);
    hangs->returned.fetch_add(1);
    return nullptr;
}
// Berkeley DB's way on a store whose lock is held: a pause, then another attempt.
void* PausingOnTheStore()
{
    while (hangs->storeWord->load() == 0) {
        timeval pause{0, 20000};
        select(0, nullptr, nullptr, nullptr, &pause);
    }
    hangs->returned.fetch_add(1);
    return nullptr;
}
void* OnAStoppedServer()
{
    char answer = 0;
    [[maybe_unused]] const ssize_t got = read(hangs->socket[0], &answer, 1);
    hangs->returned.fetch_add(1);
    return nullptr;
}
void* OnAnotherLock()
{
    WaitOnWord(&hangs->otherWord);
    hangs->returned.fetch_add(1);
    return nullptr;
}

// The line of a JACK that does not answer names the store and how to clear it only when the open
// waits on the store; a server that does not answer, or any other wait, is named as
// the server, though the store's folder exists (it does once any JACK program of the user ran).
TEST_F(AsioJackProbeTest, TheLineNamesTheStoreOnlyWhenTheOpenWaitsOnIt)
{
    char folder[] = "/tmp/notara-jack-store-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string region = std::string(folder) + "/__db.001";
    const int fd = ::open(region.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    void* const mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    static auto* kept = new std::vector<std::unique_ptr<Hangs>>; // the left-behind threads read it
    kept->push_back(std::make_unique<Hangs>());
    hangs = kept->back().get();
    hangs->storeWord = new (mapped) std::atomic<uint32_t>(0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, hangs->socket), 0);
    os::asio::SetJackStoreFolder(folder);

    struct Case
    {
        const char* what;
        os::asio::JackClientOpen open;
        bool store;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"the store's lock", &OnTheStoresLock, true, [] { WakeWord(hangs->storeWord); }},
        {"pauses between attempts at the store", &PausingOnTheStore, true, [] { WakeWord(hangs->storeWord); }},
        {"a stopped server", &OnAStoppedServer, false,
         [] { [[maybe_unused]] const ssize_t sent = write(hangs->socket[1], "x", 1); }},
        {"another lock", &OnAnotherLock, false, [] { WakeWord(&hangs->otherWord); }},
    };
    const std::string storeLine = "its store " + std::string(folder) + " is held by a JACK program that ended while "
                                                                       "using it: when no JACK program of this user is "
                                                                       "running, remove that folder (rm -r " +
                                  folder + ")";
    const std::string serverLine = "a JACK server that does not answer (one stopped or hung) holds it up";
    int returned = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        os::asio::SetJackClientCalls(c.open, &RecordClose);
        testing::internal::CaptureStderr();
        const std::vector<std::string> listed = os::asio::ListDrivers();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Lists(listed, os::asio::kJackSilentName));
        EXPECT_NE(said.find("JACK did not answer within 2 s and is left out of the audio devices"), std::string::npos)
            << said;
        EXPECT_EQ(said.find(storeLine) != std::string::npos, c.store) << said;
        EXPECT_EQ(said.find(serverLine) != std::string::npos, !c.store) << said;
        EXPECT_EQ(said.find(folder) != std::string::npos, c.store) << said;
        // The open returns (it opened nothing), so the next case's is put afresh.
        c.release();
        ++returned;
        for (int i = 0; i < 3000 && hangs->returned.load() < returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(hangs->returned.load(), returned);
        hangs->storeWord->store(0);
    }

    os::asio::SetJackStoreFolder(nullptr);
    ::close(hangs->socket[0]);
    ::close(hangs->socket[1]);
    munmap(mapped, 4096);
    ::close(fd);
    unlink(region.c_str());
    rmdir(folder);
}

} // namespace
