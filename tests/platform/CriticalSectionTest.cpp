#include "platform/pxl/CriticalSection.h"
#include "platform/pxl/PxlPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

namespace {

using namespace VT::PXL;

class CriticalSectionTest : public testing::Test {
protected:
    void SetUp() override {
        if (pxlPool.IsInitialised()) {
            GTEST_SKIP() << "the platform library's pool is in use";
        }
        ASSERT_TRUE(InitPxlPool());
    }
    void TearDown() override {
        if (!IsSkipped()) {
            ShutdownPxlPool();
        }
    }
    static int BlocksInUse() { return pxlPool.FirstChunk()->usedCount; }
};

TEST_F(CriticalSectionTest, CreatingTwiceTakesOneBlock) {
    CriticalSection section;
    EXPECT_FALSE(section.IsCreated());
    EXPECT_EQ(section.Create(), 1);
    EXPECT_EQ(section.Create(), 1);
    EXPECT_EQ(BlocksInUse(), 1);

    section.Destroy();
    EXPECT_FALSE(section.IsCreated());
    EXPECT_EQ(BlocksInUse(), 0);
    section.Destroy();  // nothing held: nothing happens
    EXPECT_EQ(BlocksInUse(), 0);

    EXPECT_EQ(section.Create(), 1);  // may be created again
    EXPECT_EQ(BlocksInUse(), 1);
    section.Destroy();
}

TEST_F(CriticalSectionTest, IsRecursiveForItsOwnerAndExcludesOthers) {
    CriticalSection section;
    ASSERT_EQ(section.Create(), 1);
    section.Enter();
    section.Enter();
    section.Leave();

    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.Enter();
        entered = true;
        section.Leave();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load()) << "still held once by this thread";
    section.Leave();
    other.join();
    EXPECT_TRUE(entered.load());
    section.Destroy();
}

TEST_F(CriticalSectionTest, ManySectionsGrowThePool) {
    CriticalSection sections[100];
    for (CriticalSection& section : sections) {
        ASSERT_EQ(section.Create(), 1);
    }
    EXPECT_NE(pxlPool.FirstChunk(), pxlPool.LastChunk());
    for (CriticalSection& section : sections) {
        section.Enter();
        section.Leave();
        section.Destroy();
    }
    EXPECT_EQ(pxlPool.FirstChunk(), pxlPool.LastChunk());
    EXPECT_EQ(BlocksInUse(), 0);
}

TEST(CriticalSectionWithoutPoolTest, CreateThrowsWhenThePoolIsNotSetUp) {
    if (pxlPool.IsInitialised()) {
        GTEST_SKIP() << "the platform library's pool is in use";
    }
    CriticalSection section;
    EXPECT_THROW(section.Create(), std::bad_alloc);
    EXPECT_FALSE(section.IsCreated());
    // The pool's lock was released on the way out.
    EXPECT_TRUE(InitPxlPool());
    EXPECT_EQ(section.Create(), 1);
    section.Destroy();
    ShutdownPxlPool();
}

}  // namespace
