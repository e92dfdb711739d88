#include "platform/memory/PrivateHeap.h"

#include <gtest/gtest.h>

#include "os/Heap.h"
#include "platform/memory/MemoryBlock.h"
#include "platform/pxl/MessageBox.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"

namespace {

using notara::test::PrivateHeapScope;
constexpr std::uint64_t kMiB = PrivateHeapScope::kMiB;

TEST(PrivateHeapTest, CreateAndDestroyCodes)
{
    PrivateHeapScope scope(false);
    EXPECT_EQ(PrivateHeap::Destroy(), 4);
    EXPECT_FALSE(PrivateHeap::Exists());
    EXPECT_EQ(PrivateHeap::Create(), 0);
    EXPECT_TRUE(PrivateHeap::Exists());
    EXPECT_EQ(PrivateHeap::Create(), 5);
    EXPECT_EQ(PrivateHeap::Destroy(), 0);
    EXPECT_EQ(PrivateHeap::Destroy(), 4);

    scope.failCreate = true;
    EXPECT_EQ(PrivateHeap::Create(), 6);
    EXPECT_FALSE(PrivateHeap::Exists());
}

TEST(PrivateHeapTest, WorkingSetFollowsPhysicalMemory)
{
    struct Case {
        std::uint64_t total;
        bool attempted;
        std::uint64_t minimum;
        std::uint64_t maximum;
    };
    const Case cases[] = {
        {256 * kMiB, false, 0, 0},
        {300 * kMiB, true, 150 * kMiB, 172 * kMiB},
        {384 * kMiB, true, 192 * kMiB, 256 * kMiB},
        // T - 256 MiB from here on, and T / 2 (192.5 MiB) capped at the maximum.
        {385 * kMiB, true, 129 * kMiB, 129 * kMiB},
        {512 * kMiB, true, 256 * kMiB, 256 * kMiB},
        {1024 * kMiB, true, 512 * kMiB, 768 * kMiB},
        // Beyond what 32 bits could describe.
        {64ull * 1024 * kMiB, true, 32ull * 1024 * kMiB, 64ull * 1024 * kMiB - 256 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total / kMiB);
        PrivateHeapScope scope(false);
        scope.totalMemory = c.total;
        ASSERT_EQ(PrivateHeap::Create(), 0);
        EXPECT_EQ(PrivateHeap::IsPageLockingAllowed(), c.attempted);
        EXPECT_EQ(scope.workingSetMinimum, c.minimum);
        EXPECT_EQ(scope.workingSetMaximum, c.maximum);
    }
}

TEST(PrivateHeapTest, LockingNeedsTheOptionAndTheWorkingSet)
{
    struct Case {
        const char* label;
        bool paging;
        bool workingSet;
        bool allowed;
    };
    const Case cases[] = {
        {"option on", true, true, true},
        {"option off", false, true, false},
        {"working set refused", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrivateHeapScope scope(false, c.paging);
        scope.workingSetResult = c.workingSet;
        ASSERT_EQ(PrivateHeap::Create(), 0);
        EXPECT_EQ(PrivateHeap::IsPageLockingAllowed(), c.allowed);

        // Without locking, Lock answers true and asks the system nothing.
        scope.lockResult = false;
        MemoryBlock block(true);
        ASSERT_EQ(block.Alloc(100, false), 0);
        EXPECT_EQ(block.Lock(), !c.allowed);
        EXPECT_EQ(scope.lockCalls, c.allowed ? 1 : 0);
        EXPECT_FALSE(block.IsLocked());
    }
}

TEST(PrivateHeapTest, LowMemoryWarningShowsOncePerArming)
{
    notara::test::ScriptedPresenter presenter;
    int openWhileShown = -1;
    presenter.onPresent = [&](const os::MessageRequest&) { openWhileShown = VT::PXL::messageBoxOpen.load(); };
    PrivateHeapScope scope;
    ASSERT_TRUE(PrivateHeap::IsPageLockingAllowed());
    scope.lockResult = false;

    MemoryBlock a(true);
    MemoryBlock b(true);
    ASSERT_EQ(a.Alloc(64, false), 0);
    ASSERT_EQ(b.Alloc(64, false), 0);
    EXPECT_FALSE(a.Lock());
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].text, "WARNING: memory is getting low.\nThis may cause dropouts or other artefacts!");
    EXPECT_EQ(presenter.shown[0].caption, "Veltrane");
    EXPECT_EQ(presenter.shown[0].buttons, os::MessageButtons::Ok);
    EXPECT_EQ(presenter.shown[0].icon, os::MessageIcon::Information);
    EXPECT_EQ(openWhileShown, 1);
    EXPECT_FALSE(PrivateHeap::IsLowMemoryWarningArmed());

    EXPECT_FALSE(b.Lock());
    EXPECT_FALSE(a.Lock());
    EXPECT_EQ(presenter.shown.size(), 1u);

    // Each patch load arms it again, and so does Create (even when the heap exists).
    PrivateHeap::ArmLowMemoryWarning();
    EXPECT_FALSE(b.Lock());
    EXPECT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(PrivateHeap::Create(), 5);
    EXPECT_FALSE(b.Lock());
    EXPECT_EQ(presenter.shown.size(), 3u);

    // A granted lock shows nothing and clears no arming.
    PrivateHeap::ArmLowMemoryWarning();
    scope.lockResult = true;
    EXPECT_TRUE(a.Lock());
    EXPECT_TRUE(PrivateHeap::IsLowMemoryWarningArmed());
    EXPECT_EQ(presenter.shown.size(), 3u);
}

}  // namespace
