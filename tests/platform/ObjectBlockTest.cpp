#include "platform/memory/ObjectBlock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "os/Heap.h"
#include "platform/memory/PrivateHeap.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

struct Tracked {
    static inline int destroyed = 0;
    explicit Tracked(int v = 7) : value(v) {}
    ~Tracked() { ++destroyed; }
    int value;
};

struct Base {
    virtual ~Base() = default;
};

struct Derived : Base {
    static inline int destroyed = 0;
    ~Derived() override { ++destroyed; }
};

class ObjectBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Tracked::destroyed = 0;
        Derived::destroyed = 0;
    }
    PrivateHeapScope scope;
};

TEST_F(ObjectBlockTest, ReleaseDestroysOnce)
{
    ObjectBlock<Tracked> block(true);
    block.Release();  // empty: nothing happens
    EXPECT_EQ(Tracked::destroyed, 0);

    ASSERT_EQ(block.Create(42), kMemoryOk);
    ASSERT_NE(block.Get(), nullptr);
    EXPECT_EQ(block.Get()->value, 42);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Get()) % 64, 0u);
    EXPECT_GE(block.GetViewSize(), sizeof(Tracked));
    EXPECT_EQ(block.Create(1), kMemoryAlreadyAllocated);

    block.Release();
    block.Release();
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(PrivateHeap::GetHeap()->GetLiveCount(), 0u);

    // The block can take a new object after a release.
    ASSERT_EQ(block.Create(), kMemoryOk);
    EXPECT_EQ(block.Get()->value, 7);
}

TEST_F(ObjectBlockTest, OwningBlockDestroysItsObject)
{
    {
        ObjectBlock<Tracked> block(true);
        ASSERT_EQ(block.Create(), kMemoryOk);
    }
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_EQ(PrivateHeap::GetHeap()->GetLiveCount(), 0u);

    // A not-owning block leaves object and memory to its user.
    ObjectBlock<Tracked> kept(false);
    {
        ObjectBlock<Tracked> borrowed(false);
        ASSERT_EQ(borrowed.Create(3), kMemoryOk);
        kept.MoveFrom(borrowed);  // keep a handle so the test can release it afterwards
    }
    EXPECT_EQ(Tracked::destroyed, 1);
    ASSERT_NE(kept.Get(), nullptr);
    EXPECT_EQ(kept.Get()->value, 3);
    kept.Release();
    EXPECT_EQ(Tracked::destroyed, 2);
}

TEST_F(ObjectBlockTest, VirtualDestructorRunsForTheHeldClass)
{
    ObjectBlock<Base> block(false);
    block.SetAlignment(32);
    // Made through the raw pattern: aligned allocation of the derived size, then placement new.
    ASSERT_EQ(block.AlignedBlock::Alloc(sizeof(Derived), true), kMemoryOk);
    new (block.GetView()) Derived;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.GetView()) % 32, 0u);
    block.Release();
    EXPECT_EQ(Derived::destroyed, 1);
}

TEST_F(ObjectBlockTest, FailedAllocationMakesNoObject)
{
    scope.failRequests = true;
    ObjectBlock<Tracked> block(true);
    EXPECT_EQ(block.Create(), kMemoryOutOfMemory);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.Get(), nullptr);
}

}  // namespace
