#include "os/MemoryServices.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class MemoryServicesTest : public ::testing::Test
{
protected:
    void TearDown() override { os::ClearMemoryServiceFaults(); }

    static std::size_t Page() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
};

// Fakes every lock as granted, so that counting is tested without touching the lock budget.
void GrantLocks()
{
    os::MemoryServiceFaults faults;
    faults.lockResult = [](void*, const void*, std::size_t) { return true; };
    os::SetMemoryServiceFaults(faults);
}

TEST_F(MemoryServicesTest, PageLocksAreCounted)
{
    GrantLocks();
    const std::size_t page = Page();
    auto* memory = static_cast<char*>(std::aligned_alloc(page, 4 * page));
    ASSERT_NE(memory, nullptr);

    // Two ranges share page 1: [0, 1.5 pages) and [1.5 pages, 3 pages).
    ASSERT_TRUE(os::LockPages(memory, page + page / 2));
    ASSERT_TRUE(os::LockPages(memory + page + page / 2, page + page / 2));
    EXPECT_EQ(os::GetPageLockCount(memory), 1u);
    EXPECT_EQ(os::GetPageLockCount(memory + page), 2u);
    EXPECT_EQ(os::GetPageLockCount(memory + 2 * page + 5), 1u);
    EXPECT_EQ(os::GetPageLockCount(memory + 3 * page), 0u);

    // Unlocking the first range keeps the shared page locked for the second.
    EXPECT_TRUE(os::UnlockPages(memory, page + page / 2));
    EXPECT_EQ(os::GetPageLockCount(memory), 0u);
    EXPECT_EQ(os::GetPageLockCount(memory + page), 1u);

    EXPECT_TRUE(os::UnlockPages(memory + page + page / 2, page + page / 2));
    EXPECT_EQ(os::GetPageLockCount(memory + page), 0u);
    EXPECT_EQ(os::GetPageLockCount(memory + 2 * page), 0u);

    // Unlocking what nobody locked changes nothing and says so.
    EXPECT_FALSE(os::UnlockPages(memory, page));
    EXPECT_EQ(os::GetPageLockCount(memory), 0u);
    std::free(memory);
}

TEST_F(MemoryServicesTest, RefusedLockCountsNothing)
{
    os::MemoryServiceFaults faults;
    faults.lockResult = [](void*, const void*, std::size_t) { return false; };
    os::SetMemoryServiceFaults(faults);
    const std::size_t page = Page();
    auto* memory = static_cast<char*>(std::aligned_alloc(page, page));
    EXPECT_FALSE(os::LockPages(memory, 16));
    EXPECT_EQ(os::GetPageLockCount(memory), 0u);
    std::free(memory);
}

long LockedKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmLck:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// The real system: a page stays resident until the last lock covering it goes.
TEST_F(MemoryServicesTest, RealLocksFollowTheCount)
{
    const std::size_t page = Page();
    auto* memory = static_cast<char*>(std::aligned_alloc(page, 2 * page));
    ASSERT_NE(memory, nullptr);
    const long before = LockedKilobytes();
    if (before < 0 || !os::LockPages(memory, 16)) {
        std::free(memory);
        GTEST_SKIP() << "this machine refuses page locks";
    }
    const long pageKb = static_cast<long>(page / 1024);
    if (LockedKilobytes() == before) {
        // AddressSanitizer turns mlock into a no-op.
        os::UnlockPages(memory, 16);
        std::free(memory);
        GTEST_SKIP() << "mlock has no effect in this build";
    }
    ASSERT_TRUE(os::LockPages(memory + 100, 16));
    EXPECT_EQ(LockedKilobytes(), before + pageKb);
    os::UnlockPages(memory, 16);
    EXPECT_EQ(LockedKilobytes(), before + pageKb);
    os::UnlockPages(memory + 100, 16);
    EXPECT_EQ(LockedKilobytes(), before);
    std::free(memory);
}

TEST_F(MemoryServicesTest, WorkingSetRaisesTheLockLimit)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &saved), 0);

    // A request within what the limit already allows succeeds without change.
    EXPECT_TRUE(os::SetWorkingSetSize(0, 0));

    const std::uint64_t wanted = 64ull << 20;
    const bool raised = os::SetWorkingSetSize(wanted / 2, wanted);
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &now), 0);
    const bool enough = now.rlim_cur == RLIM_INFINITY || now.rlim_cur >= wanted;
    EXPECT_EQ(raised, enough);
    if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max >= wanted) {
        EXPECT_TRUE(raised);
    }
    setrlimit(RLIMIT_MEMLOCK, &saved);

    os::MemoryServiceFaults faults;
    faults.workingSetResult = [](void*, std::uint64_t, std::uint64_t) { return false; };
    os::SetMemoryServiceFaults(faults);
    EXPECT_FALSE(os::SetWorkingSetSize(0, 0));
}

TEST_F(MemoryServicesTest, MachineFacts)
{
    const std::uint64_t total = os::GetTotalPhysicalMemory();
    EXPECT_EQ(total, static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(os::GetPlatformId(), os::kPlatformWin32Nt);

    os::MemoryServiceFaults faults;
    faults.totalPhysicalMemory = [](void*) -> std::uint64_t { return 8ull << 30; };
    os::SetMemoryServiceFaults(faults);
    EXPECT_EQ(os::GetTotalPhysicalMemory(), 8ull << 30);
}

}  // namespace
