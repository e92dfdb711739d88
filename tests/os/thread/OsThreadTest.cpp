#include "os/Event.h"
#include "os/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace {

using os::WaitResult;

struct Probe {
    os::Event go{true, false};
    std::atomic<bool> ran{false};
    std::atomic<int> nice{-100};
    std::atomic<int> policy{-1};
    std::atomic<uint32_t> id{0};
};

uint32_t RecordAndWait(void* parameter) {
    auto* probe = static_cast<Probe*>(parameter);
    probe->nice = getpriority(PRIO_PROCESS, 0);
    sched_param param{};
    int policy = -1;
    pthread_getschedparam(pthread_self(), &policy, &param);
    probe->policy = policy;
    probe->id = os::GetCurrentThreadId();
    probe->ran = true;
    probe->go.Wait(os::kInfinite);
    return 42;
}

TEST(OsThreadTest, HandleCanBeWaitedOnRepeatedlyWithAndWithoutLimit) {
    Probe probe;
    uint32_t id = 0;
    os::ThreadHandle thread = os::CreateThread(RecordAndWait, &probe, 0, false, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(os::WaitForThread(thread, 1), WaitResult::TimedOut);
    EXPECT_EQ(os::WaitForThread(thread, 0), WaitResult::TimedOut);
    uint32_t exitCode = 0;
    EXPECT_TRUE(os::GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 259u);  // still active

    probe.go.Set();
    EXPECT_EQ(os::WaitForThread(thread, os::kInfinite), WaitResult::Signaled);
    EXPECT_EQ(os::WaitForThread(thread, 0), WaitResult::Signaled);
    EXPECT_EQ(os::WaitForThread(thread, 5), WaitResult::Signaled);
    EXPECT_TRUE(os::GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(probe.id.load(), id);
    EXPECT_NE(id, os::GetCurrentThreadId());
    EXPECT_TRUE(os::CloseThreadHandle(thread));
}

TEST(OsThreadTest, SuspendedThreadWaitsAtItsGateUntilResumed) {
    Probe probe;
    probe.go.Set();
    os::ThreadHandle thread = os::CreateThread(RecordAndWait, &probe, 64 * 1024, true, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(os::WaitForThread(thread, 50), WaitResult::TimedOut);
    EXPECT_FALSE(probe.ran.load());
    EXPECT_TRUE(os::ResumeThread(thread));
    EXPECT_EQ(os::WaitForThread(thread, os::kInfinite), WaitResult::Signaled);
    EXPECT_TRUE(probe.ran.load());
    EXPECT_TRUE(os::ResumeThread(thread));  // harmless once running
    os::CloseThreadHandle(thread);
}

TEST(OsThreadTest, ClosingARunningThreadDetachesIt) {
    static Probe probe;  // outlives the detached thread
    static os::Event finished(true, false);
    os::ThreadHandle thread = os::CreateThread(
        [](void* parameter) -> uint32_t {
            RecordAndWait(parameter);
            finished.Set();
            return 0;
        },
        &probe, 0, false, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(os::CloseThreadHandle(thread));
    probe.go.Set();
    EXPECT_EQ(finished.Wait(10000), WaitResult::Signaled);
}

TEST(OsThreadTest, PriorityValuesMapOntoNiceAndPolicies) {
    if (getpriority(PRIO_PROCESS, 0) != 0) {
        GTEST_SKIP() << "the test runs at a nice value other than 0";
    }
    struct Case {
        int priority;
        int nice;  // expected when no raise is refused
        int policy;
    };
    for (const Case& c : {Case{0, 0, SCHED_OTHER}, Case{-1, 5, SCHED_OTHER}, Case{-2, 10, SCHED_OTHER},
                          Case{-7, 10, SCHED_OTHER}, Case{1, -2, SCHED_OTHER}, Case{2, -5, SCHED_OTHER},
                          Case{-15, 0, SCHED_IDLE}, Case{15, 0, SCHED_FIFO}}) {
        SCOPED_TRACE(testing::Message() << "priority " << c.priority);
        Probe probe;
        probe.go.Set();
        os::ThreadHandle thread = os::CreateThread(RecordAndWait, &probe, 0, true, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(os::SetThreadPriority(thread, c.priority));
        EXPECT_EQ(os::GetThreadPriority(thread), c.priority);  // recorded even when refused
        os::ResumeThread(thread);
        os::WaitForThread(thread, os::kInfinite);
        os::CloseThreadHandle(thread);

        const bool raise = c.nice < 0 || c.policy == SCHED_FIFO;
        const bool refused = raise && probe.nice.load() == 0 && probe.policy.load() == SCHED_OTHER;
        if (refused) {
            continue;  // without the right to raise, the thread keeps the normal priority
        }
        EXPECT_EQ(probe.policy.load(), c.policy);
        if (c.policy == SCHED_OTHER) {
            EXPECT_EQ(probe.nice.load(), c.nice);
        }
    }
}

TEST(OsThreadTest, PseudoHandleStandsForTheThreadThatUsesIt) {
    const os::ThreadHandle pseudo = os::GetCurrentThread();
    EXPECT_NE(pseudo, nullptr);
    EXPECT_EQ(os::WaitForThread(pseudo, 0), WaitResult::Failed);
    EXPECT_TRUE(os::CloseThreadHandle(pseudo));  // closing it does nothing
    const int mainNice = getpriority(PRIO_PROCESS, 0);

    std::thread worker([&] {
        EXPECT_EQ(os::GetCurrentThread(), pseudo);
        EXPECT_TRUE(os::SetThreadPriority(os::GetCurrentThread(), -2));
        EXPECT_EQ(os::GetThreadPriority(os::GetCurrentThread()), -2);
        if (mainNice == 0) {
            EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 10);
        }
    });
    worker.join();
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), mainNice);
    EXPECT_EQ(os::GetThreadPriority(pseudo), 0);
}

TEST(OsThreadTest, RealHandleToTheCurrentThreadServesPriorityButNotWaits) {
    std::thread worker([] {
        os::ThreadHandle self = os::OpenCurrentThread();
        ASSERT_NE(self, nullptr);
        EXPECT_NE(self, os::GetCurrentThread());
        EXPECT_EQ(os::WaitForThread(self, 0), WaitResult::Failed);
        EXPECT_TRUE(os::SetThreadPriority(self, -1));
        EXPECT_EQ(os::GetThreadPriority(self), -1);
        EXPECT_GE(getpriority(PRIO_PROCESS, 0), 5);  // lowering is always allowed
        EXPECT_TRUE(os::CloseThreadHandle(self));
    });
    worker.join();
}

TEST(OsThreadTest, NullHandlesAndRoutinesFail) {
    EXPECT_EQ(os::CreateThread(nullptr, nullptr, 0, false, nullptr), nullptr);
    EXPECT_EQ(os::WaitForThread(nullptr, 0), WaitResult::Failed);
    EXPECT_FALSE(os::CloseThreadHandle(nullptr));
    EXPECT_FALSE(os::SetThreadPriority(nullptr, 0));
    EXPECT_FALSE(os::ResumeThread(nullptr));
}

// The processors counted are those the thread may run on: a thread kept to one core (as a host
// may keep its threads) counts one, and so do the threads it starts, which inherit its set.
TEST(OsThreadTest, UsableProcessorsAreTheThreadsOwnSet)
{
    EXPECT_GE(os::UsableProcessorCount(), 1u);
    unsigned alone = 0, inherited = 0;
    std::thread([&] {
        cpu_set_t own;
        ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &own))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        alone = os::UsableProcessorCount();
        std::thread([&] { inherited = os::UsableProcessorCount(); }).join();
    }).join();
    EXPECT_EQ(alone, 1u);
    EXPECT_EQ(inherited, 1u);
}

}  // namespace
