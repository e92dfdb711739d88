#include "os/DebugOutput.h"
#include "os/Event.h"
#include "os/Thread.h"
#include "platform/pxl/MainThread.h"
#include "platform/pxl/Thread.h"
#include "platform/pxl/Win32Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace VT::PXL;

class RecordingThread : public Thread {
public:
    void Run() override {
        niceAtStart = getpriority(PRIO_PROCESS, 0);
        ran = true;
    }
    std::atomic<int> niceAtStart{-100};
    std::atomic<bool> ran{false};
};

TEST(PxlThreadTest, SuspendedStartStaysIdleUntilResumed) {
    RecordingThread thread;
    ASSERT_EQ(thread.Start(&thread, 0, 0, true), 1);
    ASSERT_NE(thread.handle, nullptr);
    EXPECT_NE(thread.threadId, 0u);
    EXPECT_EQ(os::WaitForThread(thread.handle, 50), os::WaitResult::TimedOut);
    EXPECT_FALSE(thread.ran.load());
    thread.Resume();
    thread.Join();
    EXPECT_TRUE(thread.ran.load());
    EXPECT_EQ(thread.CloseHandle(), 1);
    EXPECT_EQ(thread.handle, nullptr);
    EXPECT_EQ(thread.CloseHandle(), 0);
    thread.Join();  // no handle: returns at once
}

TEST(PxlThreadTest, RunStartsAtTheRequestedPriority) {
    if (getpriority(PRIO_PROCESS, 0) != 0) {
        GTEST_SKIP() << "the test runs at a nice value other than 0";
    }
    RecordingThread thread;
    ASSERT_EQ(thread.Start(&thread, ThreadPriority(2).value, 0, false), 1);
    thread.Join();
    thread.CloseHandle();
    EXPECT_EQ(thread.niceAtStart.load(), 10);
}

class SelfDeletingThread : public Thread {
public:
    explicit SelfDeletingThread(os::Event* deleted) : deleted_(deleted) { autoDelete = true; }
    ~SelfDeletingThread() override { deleted_->Set(); }
    void Run() override {}

private:
    os::Event* deleted_;
};

TEST(PxlThreadTest, AutoDeleteThreadDeletesItsOwnObject) {
    os::Event deleted(true, false);
    auto* thread = new SelfDeletingThread(&deleted);
    ASSERT_EQ(thread->Start(thread, 0, 0, false), 1);
    EXPECT_EQ(deleted.Wait(10000), os::WaitResult::Signaled);
}

TEST(PxlThreadTest, ThreadEntryRunsTheObject) {
    EXPECT_EQ(ThreadEntry(nullptr), 0xFFFFFFFFu);
    RecordingThread thread;
    EXPECT_EQ(ThreadEntry(&thread), 0u);
    EXPECT_TRUE(thread.ran.load());
}

TEST(PxlThreadTest, UsableHandleOfThePseudoHandleOnlyOnItsOwnThread) {
    RecordingThread attached;
    EXPECT_EQ(attached.GetUsableHandle(), nullptr);  // no handle yet
    attached.AttachCurrentThread();
    EXPECT_EQ(attached.handle, os::GetCurrentThread());
    EXPECT_EQ(attached.threadId, os::GetCurrentThreadId());
    EXPECT_EQ(attached.GetUsableHandle(), os::GetCurrentThread());
    std::thread other([&] { EXPECT_EQ(attached.GetUsableHandle(), nullptr); });
    other.join();

    RecordingThread started;
    ASSERT_EQ(started.Start(&started, 0, 0, true), 1);
    std::thread another([&] { EXPECT_EQ(started.GetUsableHandle(), started.handle); });
    another.join();
    started.Resume();
    started.Join();
    started.CloseHandle();
}

TEST(PxlThreadTest, MainThreadIsCreatedOnceAndDestroyed) {
    if (GetMainThread() != nullptr) {
        GTEST_SKIP() << "the platform library is running";
    }
    EXPECT_EQ(CreateMainThread(), 1);
    MainThread* mainThread = GetMainThread();
    ASSERT_NE(mainThread, nullptr);
    EXPECT_EQ(mainThread->threadId, os::GetCurrentThreadId());
    EXPECT_NE(mainThread->handle, nullptr);
    EXPECT_NE(mainThread->handle, os::GetCurrentThread());  // a real handle
    std::thread other([&] { EXPECT_EQ(mainThread->GetUsableHandle(), mainThread->handle); });
    other.join();
    EXPECT_EQ(CreateMainThread(), 0);
    EXPECT_EQ(GetMainThread(), mainThread);

    DestroyMainThread();
    EXPECT_EQ(GetMainThread(), nullptr);
    DestroyMainThread();  // harmless
    EXPECT_EQ(CreateMainThread(), 1);
    EXPECT_NE(GetMainThread(), nullptr);
    DestroyMainThread();
}

os::Event* workerGo = nullptr;

uint32_t WaitForGo(void*) {
    workerGo->Wait(os::kInfinite);
    return 0;
}

class Win32ThreadTest : public testing::Test {
protected:
    void SetUp() override { workerGo = &go_; }
    void TearDown() override {
        go_.Set();
        workerGo = nullptr;
    }
    os::Event go_{true, false};
};

TEST_F(Win32ThreadTest, ShortWaitOnARunningThreadTimesOutAndKeepsTheHandle) {
    Win32Thread thread;
    EXPECT_FALSE(thread.Wait(1, true));  // no handle: false at once
    ASSERT_TRUE(thread.Start(WaitForGo, nullptr));
    EXPECT_FALSE(thread.Start(WaitForGo, nullptr));  // already started
    EXPECT_TRUE(thread.Wait(1, true));
    EXPECT_NE(thread.handle, nullptr);
    go_.Set();
    EXPECT_FALSE(thread.Wait(0, true));  // 0 waits without limit
    EXPECT_EQ(thread.handle, nullptr);
}

TEST_F(Win32ThreadTest, FinishedWaitWithoutCloseKeepsTheHandle) {
    Win32Thread thread;
    go_.Set();
    ASSERT_TRUE(thread.Start(WaitForGo, nullptr));
    EXPECT_FALSE(thread.Wait(0, false));
    EXPECT_NE(thread.handle, nullptr);
    EXPECT_FALSE(thread.Wait(0, false));  // waited on again
    thread.Close();
    EXPECT_EQ(thread.handle, nullptr);
}

TEST_F(Win32ThreadTest, SetPriorityKnowsThreeLevels) {
    Win32Thread thread;
    thread.SetPriority(2);  // no handle: nothing
    ASSERT_TRUE(thread.Start(WaitForGo, nullptr));
    for (const auto& [level, value] : {std::pair{0, -1}, std::pair{3, -1}, std::pair{1, 0}, std::pair{-1, 0}}) {
        thread.SetPriority(level);
        EXPECT_EQ(os::GetThreadPriority(thread.handle), value) << "level " << level;
    }
    go_.Set();  // the destructor waits for the thread
}

void CaptureDebugOutput(const char* text, void* context) {
    static_cast<std::string*>(context)->append(text);
}

TEST_F(Win32ThreadTest, TerminateReportsAndWaitsForTheThreadToEnd) {
    std::string output;
    os::SetDebugOutputSink(CaptureDebugOutput, &output);
    Win32Thread thread;
    ASSERT_TRUE(thread.Start(WaitForGo, nullptr));
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        go_.Set();
    });
    thread.Terminate(false);
    releaser.join();
    os::SetDebugOutputSink(nullptr, nullptr);
    EXPECT_NE(thread.handle, nullptr);
    EXPECT_FALSE(thread.Wait(1, false));  // it has ended
    EXPECT_NE(output.find("Terminate"), std::string::npos) << output;
    thread.Terminate(true);
    EXPECT_EQ(thread.handle, nullptr);
}

}  // namespace
