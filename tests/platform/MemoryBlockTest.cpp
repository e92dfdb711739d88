#include "platform/memory/MemoryBlock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "os/Heap.h"
#include "os/MemoryServices.h"
#include "platform/memory/PrivateHeap.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

TEST(MemoryBlockTest, AllocationCodes)
{
    PrivateHeapScope scope;
    MemoryBlock block(true);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.Realloc(10, false), kMemoryNotAllocated);
    block.Free();  // nothing to free
    EXPECT_FALSE(block.IsAllocated());

    ASSERT_EQ(block.Alloc(100, true), kMemoryOk);
    void* first = block.GetData();
    EXPECT_EQ(block.GetSize(), 100u);
    EXPECT_EQ(block.GetView(), first);
    EXPECT_EQ(block.GetViewSize(), 100u);
    EXPECT_EQ(block.Alloc(50, false), kMemoryAlreadyAllocated);
    EXPECT_EQ(block.GetData(), first);
    EXPECT_EQ(block.GetSize(), 100u);

    // Realloc to 0 frees; the block can be allocated again.
    EXPECT_EQ(block.Realloc(0, false), kMemoryOk);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.GetSize(), 0u);
    EXPECT_EQ(PrivateHeap::GetHeap()->GetLiveCount(), 0u);
    ASSERT_EQ(block.Alloc(0, false), kMemoryOk);  // an allocated block of size 0
    EXPECT_TRUE(block.IsAllocated());
    EXPECT_EQ(block.GetSize(), 0u);
}

TEST(MemoryBlockTest, FailuresLeaveTheBlockAsItWas)
{
    PrivateHeapScope scope;
    MemoryBlock block(true);
    scope.failRequests = true;
    EXPECT_EQ(block.Alloc(100, false), kMemoryOutOfMemory);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.GetSize(), 0u);

    scope.failRequests = false;
    ASSERT_EQ(block.Alloc(8, false), kMemoryOk);
    std::memcpy(block.GetData(), "seven..", 8);
    ASSERT_TRUE(block.Lock());
    scope.failRequests = true;
    EXPECT_EQ(block.Realloc(4096, true), kMemoryOutOfMemory);
    EXPECT_STREQ(static_cast<char*>(block.GetData()), "seven..");
    EXPECT_EQ(block.GetSize(), 8u);
    EXPECT_FALSE(block.IsLocked());  // a failed Realloc leaves the block unlocked
    scope.failRequests = false;

    PrivateHeap::Destroy();
    MemoryBlock other(true);
    EXPECT_EQ(other.Alloc(8, false), kMemoryNoHeap);
    EXPECT_EQ(block.Realloc(100, false), kMemoryNoHeap);
    EXPECT_EQ(block.GetSize(), 8u);
}

TEST(MemoryBlockTest, NonOwningBlockKeepsItsMemory)
{
    PrivateHeapScope scope;
    void* kept = nullptr;
    {
        MemoryBlock block(false);
        ASSERT_EQ(block.Alloc(32, false), kMemoryOk);
        kept = block.GetData();
    }
    EXPECT_EQ(PrivateHeap::GetHeap()->SizeOf(kept), 32u);
    {
        MemoryBlock block(true);
        ASSERT_EQ(block.Alloc(32, false), kMemoryOk);
    }
    EXPECT_EQ(PrivateHeap::GetHeap()->GetLiveCount(), 1u);
}

TEST(MemoryBlockTest, MoveFromHandsMemoryOver)
{
    PrivateHeapScope scope;
    MemoryBlock source(true);
    MemoryBlock target(true);
    ASSERT_EQ(source.Alloc(40, false), kMemoryOk);
    ASSERT_EQ(target.Alloc(10, false), kMemoryOk);
    void* moved = source.GetData();
    target.MoveFrom(source);
    EXPECT_EQ(target.GetData(), moved);
    EXPECT_EQ(target.GetSize(), 40u);
    EXPECT_FALSE(source.IsAllocated());
    EXPECT_EQ(source.GetSize(), 0u);
    // The target's old 10 bytes were released, the moved 40 not.
    EXPECT_EQ(PrivateHeap::GetHeap()->GetLiveCount(), 1u);
    EXPECT_EQ(PrivateHeap::GetHeap()->SizeOf(moved), 40u);
}

TEST(MemoryBlockTest, CopyFromCopiesTheSmallerSize)
{
    PrivateHeapScope scope;
    MemoryBlock big(true);
    MemoryBlock small(true);
    MemoryBlock empty(true);
    ASSERT_EQ(big.Alloc(100, false), kMemoryOk);
    ASSERT_EQ(small.Alloc(40, false), kMemoryOk);

    std::memset(big.GetData(), 'b', 100);
    std::memset(small.GetData(), 's', 40);
    EXPECT_TRUE(big.CopyFrom(small));
    const auto* bigBytes = static_cast<const char*>(big.GetData());
    EXPECT_EQ(bigBytes[39], 's');
    EXPECT_EQ(bigBytes[40], 'b');

    std::memset(big.GetData(), 'B', 100);
    EXPECT_TRUE(small.CopyFrom(big));
    EXPECT_EQ(std::memcmp(small.GetData(), big.GetData(), 40), 0);

    EXPECT_FALSE(empty.CopyFrom(big));
    EXPECT_FALSE(big.CopyFrom(empty));
    EXPECT_EQ(bigBytes[0], 'B');
}

TEST(MemoryBlockTest, TwoLockedBlocksOnOnePage)
{
    PrivateHeapScope scope;
    // Small blocks from one heap: among a few, two share a page.
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    MemoryBlock blocks[8] = {MemoryBlock(true), MemoryBlock(true), MemoryBlock(true), MemoryBlock(true),
                             MemoryBlock(true), MemoryBlock(true), MemoryBlock(true), MemoryBlock(true)};
    MemoryBlock* a = nullptr;
    MemoryBlock* b = nullptr;
    for (int i = 0; i < 8 && b == nullptr; ++i) {
        ASSERT_EQ(blocks[i].Alloc(16, false), kMemoryOk);
        for (int j = 0; j < i && b == nullptr; ++j) {
            const auto first = reinterpret_cast<std::uintptr_t>(blocks[j].GetData());
            const auto second = reinterpret_cast<std::uintptr_t>(blocks[i].GetData());
            if (first / page == second / page && (first + 15) / page == first / page && (second + 15) / page == second / page) {
                a = &blocks[j];
                b = &blocks[i];
            }
        }
    }
    ASSERT_NE(b, nullptr) << "no two blocks on one page";

    ASSERT_TRUE(a->Lock());
    ASSERT_TRUE(b->Lock());
    EXPECT_TRUE(a->IsLocked());
    EXPECT_EQ(os::GetPageLockCount(a->GetData()), 2u);
    a->Unlock();
    EXPECT_FALSE(a->IsLocked());
    EXPECT_EQ(os::GetPageLockCount(b->GetData()), 1u);  // b's page stays locked
    b->Free();
    EXPECT_EQ(os::GetPageLockCount(a->GetData()), 0u);
}

TEST(MemoryBlockTest, LockingTwiceTakesOneLock)
{
    PrivateHeapScope scope;
    MemoryBlock block(true);
    ASSERT_EQ(block.Alloc(16, false), kMemoryOk);
    ASSERT_TRUE(block.Lock());
    ASSERT_TRUE(block.Lock());
    EXPECT_EQ(os::GetPageLockCount(block.GetData()), 1u);
    block.Unlock();
    EXPECT_EQ(os::GetPageLockCount(block.GetData()), 0u);
}

TEST(MemoryBlockTest, ReallocatedLockedBlockIsLockedAgain)
{
    PrivateHeapScope scope;  // the faked heap moves every reallocation
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    MemoryBlock block(true);
    ASSERT_EQ(block.Alloc(4 * page, true), kMemoryOk);
    ASSERT_TRUE(block.Lock());
    const char* oldMiddle = static_cast<const char*>(block.GetData()) + 2 * page;
    EXPECT_EQ(os::GetPageLockCount(oldMiddle), 1u);

    ASSERT_EQ(block.Realloc(8 * page, true), kMemoryOk);
    const char* newMiddle = static_cast<const char*>(block.GetData()) + 4 * page;
    ASSERT_NE(oldMiddle, newMiddle);
    EXPECT_TRUE(block.IsLocked());
    EXPECT_EQ(os::GetPageLockCount(newMiddle), 1u);
    EXPECT_EQ(os::GetPageLockCount(oldMiddle), 0u);
}

// After Destroy the memory is gone and a new heap may hand the same address to another block:
// the stale block must neither free nor reallocate it.
TEST(MemoryBlockTest, FreeAfterHeapDestroyIsHarmless)
{
    PrivateHeapScope scope;
    MemoryBlock stale(true);
    MemoryBlock staleToo(true);
    ASSERT_EQ(stale.Alloc(64, false), kMemoryOk);
    ASSERT_EQ(staleToo.Alloc(64, false), kMemoryOk);
    ASSERT_TRUE(stale.Lock());
    void* gone = stale.GetData();
    ASSERT_EQ(PrivateHeap::Destroy(), 0);  // the memory goes with the heap

    ASSERT_EQ(PrivateHeap::Create(), 0);
    MemoryBlock fresh(true);
    MemoryBlock freshToo(true);
    ASSERT_EQ(fresh.Alloc(64, false), kMemoryOk);
    ASSERT_EQ(freshToo.Alloc(64, false), kMemoryOk);
    std::memset(fresh.GetData(), 'f', 64);
    std::memset(freshToo.GetData(), 'g', 64);

    EXPECT_EQ(staleToo.Realloc(128, false), kMemoryNoHeap);
    stale.Free();
    EXPECT_FALSE(stale.IsAllocated());
    EXPECT_EQ(os::GetPageLockCount(gone), 0u);
    EXPECT_EQ(PrivateHeap::GetHeap()->GetLiveCount(), 2u);
    EXPECT_EQ(PrivateHeap::GetHeap()->SizeOf(fresh.GetData()), 64u);
    EXPECT_EQ(PrivateHeap::GetHeap()->SizeOf(freshToo.GetData()), 64u);
    EXPECT_EQ(static_cast<char*>(fresh.GetData())[63], 'f');
    EXPECT_EQ(static_cast<char*>(freshToo.GetData())[63], 'g');
}

}  // namespace
