#include "os/Heap.h"
#include "tests/common/AllocationAudit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

class HeapTest : public ::testing::Test
{
protected:
    void SetUp() override { heap = os::Heap::Create(32 << 20); }
    void TearDown() override
    {
        os::Heap::Destroy(heap);
        os::ClearHeapFaults();
    }
    os::Heap* heap = nullptr;
};

TEST_F(HeapTest, KeepsLiveAllocations)
{
    ASSERT_NE(heap, nullptr);
    void* a = heap->Alloc(100, false);
    void* b = heap->Alloc(0, false);  // a 0-byte request still gives a distinct live pointer
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(heap->SizeOf(a), 100u);
    EXPECT_EQ(heap->SizeOf(b), 0u);
    EXPECT_EQ(heap->GetLiveCount(), 2u);

    EXPECT_TRUE(heap->Free(a));
    EXPECT_FALSE(heap->Free(a));  // no longer live: ignored, not a double free
    int onStack = 0;
    EXPECT_FALSE(heap->Free(&onStack));
    EXPECT_EQ(heap->GetLiveCount(), 1u);
    // b is left live: Destroy in TearDown releases it (ASan's leak check would see it otherwise).
}

// Live bytes follow every allocation, growth, shrink and free (a failed free changes nothing);
// the peak keeps the highest until it is reset to what is live.
TEST_F(HeapTest, LiveBytesAndTheirPeak)
{
    void* a = heap->Alloc(1000, false);
    void* b = heap->Alloc(500, false);
    EXPECT_EQ(heap->GetLiveBytes(), 1500u);
    a = heap->ReAlloc(a, 4000, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap->GetLiveBytes(), 4500u);
    a = heap->ReAlloc(a, 100, false);
    EXPECT_EQ(heap->GetLiveBytes(), 600u);
    EXPECT_EQ(heap->GetPeakLiveBytes(), 4500u);
    EXPECT_EQ(heap->ReAlloc(&b, 10, false), nullptr);
    EXPECT_TRUE(heap->Free(b));
    EXPECT_FALSE(heap->Free(b));
    EXPECT_EQ(heap->GetLiveBytes(), 100u);
    heap->ResetPeakLiveBytes();
    EXPECT_EQ(heap->GetPeakLiveBytes(), 100u);
    void* c = heap->Alloc(300, false);
    EXPECT_EQ(heap->GetPeakLiveBytes(), 400u);
    EXPECT_TRUE(heap->Free(c));
    EXPECT_TRUE(heap->Free(a));
    EXPECT_EQ(heap->GetLiveBytes(), 0u);
    EXPECT_EQ(heap->GetPeakLiveBytes(), 400u);
}

// Fault: when the entry that notes a block could not be allocated, the exception left the block
// behind, out of the heap's reach. The request now fails with null and the block is freed.
TEST_F(HeapTest, AllocationWithoutRoomForItsEntryFails)
{
    void* pointer = nullptr;
    {
        notara::test::AllocationAuditScope failFirst(1);
        pointer = heap->Alloc(2800, true);
    }
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(heap->GetLiveCount(), 0u);
    void* later = heap->Alloc(2800, true);
    EXPECT_NE(later, nullptr);
    EXPECT_TRUE(heap->Free(later));
}

TEST_F(HeapTest, ZeroFill)
{
    auto* bytes = static_cast<unsigned char*>(heap->Alloc(64, true));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    std::memset(bytes, 0xAB, 64);

    // Growing with zero fill keeps the old bytes and clears the new tail.
    bytes = static_cast<unsigned char*>(heap->ReAlloc(bytes, 4096, true));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(bytes[i], 0xAB) << i;
    for (int i = 64; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    // Shrinking keeps the head; growing again clears the part past the smaller size.
    bytes = static_cast<unsigned char*>(heap->ReAlloc(bytes, 10, false));
    ASSERT_NE(bytes, nullptr);
    bytes = static_cast<unsigned char*>(heap->ReAlloc(bytes, 100, true));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[9], 0xAB);
    for (int i = 10; i < 100; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(heap->SizeOf(bytes), 100u);
}

TEST_F(HeapTest, ReAllocOfUnknownPointerFails)
{
    int onStack = 0;
    EXPECT_EQ(heap->ReAlloc(&onStack, 10, false), nullptr);
}

TEST_F(HeapTest, InjectedFailuresLeaveOldMemory)
{
    void* block = heap->Alloc(16, false);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "fifteen bytes..", 16);

    os::HeapFaults faults;
    faults.failRequest = [](void*, std::size_t bytes) { return bytes >= 1000; };
    os::SetHeapFaults(faults);
    EXPECT_EQ(heap->Alloc(1000, false), nullptr);
    EXPECT_EQ(heap->ReAlloc(block, 2000, true), nullptr);
    EXPECT_EQ(heap->SizeOf(block), 16u);
    EXPECT_STREQ(static_cast<char*>(block), "fifteen bytes..");
    EXPECT_NE(heap->Alloc(999, false), nullptr);

    faults = {};
    faults.failCreate = [](void*) { return true; };
    os::SetHeapFaults(faults);
    EXPECT_EQ(os::Heap::Create(1), nullptr);
}

TEST_F(HeapTest, InjectedMisalignment)
{
    static unsigned next = 0;
    os::HeapFaults faults;
    faults.misalignment = [](void*) { return next; };
    os::SetHeapFaults(faults);

    for (unsigned wanted : {0u, 1u, 17u, 63u}) {
        next = wanted;
        void* block = heap->Alloc(8, true);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, wanted);
    }

    next = 5;
    auto* block = static_cast<char*>(heap->Alloc(8, false));
    std::memcpy(block, "1234567", 8);
    next = 40;
    block = static_cast<char*>(heap->ReAlloc(block, 32, true));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 40u);
    EXPECT_STREQ(block, "1234567");
    for (int i = 8; i < 32; ++i)
        ASSERT_EQ(block[i], 0) << i;
    EXPECT_TRUE(heap->Free(block));
}

}  // namespace
