#include "tests/common/AllocationAudit.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using notara::test::AllocationAudit;
using notara::test::AllocationAuditScope;

TEST(AllocationAuditTest, CountsEveryFormOfNewOnTheArmedThreadOnly)
{
    AllocationAuditScope quiet;
    int sum = 0;
    for (int i = 0; i < 100; ++i)
        sum += i;
    EXPECT_EQ(quiet.Stop(), 0) << sum;

    int64_t count = 0;
    std::size_t lastSize = 0;
    {
        AllocationAuditScope audit;
        auto one = std::make_unique<int>(1);
        auto many = std::make_unique<int[]>(8);
        struct alignas(128) Wide { char bytes[128]; };
        auto wide = std::make_unique<Wide>();
        int* nothrow = new (std::nothrow) int(3);
        delete nothrow;
        count = audit.Stop();
        lastSize = AllocationAudit::LastSize();
    }
    EXPECT_EQ(count, 4);
    EXPECT_EQ(lastSize, sizeof(int));

    // Another thread's allocations are its own.
    AllocationAudit::Arm();
    std::thread other([] { std::vector<int> v(100); (void)v; });
    other.join();
    const int64_t mine = AllocationAudit::Disarm();
    // Starting the thread may allocate its state here; the vector is not counted.
    EXPECT_LE(mine, 1);
    EXPECT_FALSE(AllocationAudit::IsArmed());
}

} // namespace
