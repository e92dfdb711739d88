#include "platform/memory/AlignedBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

std::uintptr_t Address(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

void ExpectInvariant(const AlignedBlock& block)
{
    const auto data = Address(block.GetData());
    const auto view = Address(block.GetView());
    EXPECT_LE(data, view);
    EXPECT_EQ(view % block.GetAlignment(), 0u);
    EXPECT_LT(view - data, block.GetAlignment());
    EXPECT_LE(view + block.GetViewSize(), data + block.GetSize());
}

TEST(AlignedBlockTest, AllocAddsTheAlignmentSlack)
{
    PrivateHeapScope scope;
    scope.misalignments = {8};
    AlignedBlock block(true);
    EXPECT_EQ(block.GetAlignment(), 64);
    EXPECT_FALSE(block.IsAllocated());
    ASSERT_EQ(block.Alloc(100, true), kMemoryOk);
    EXPECT_EQ(block.GetSize(), 164u);
    EXPECT_EQ(block.GetViewSize(), 100u);
    EXPECT_EQ(Address(block.GetView()) - Address(block.GetData()), 56u);
    ExpectInvariant(block);
    EXPECT_EQ(block.Alloc(10, false), kMemoryAlreadyAllocated);

    // With alignment 4 and a heap pointer that is a multiple of 4 the view is the data.
    scope.misalignments = {8};
    AlignedBlock small(true);
    small.SetAlignment(4);
    ASSERT_EQ(small.Alloc(10, false), kMemoryOk);
    EXPECT_EQ(small.GetView(), small.GetData());
    EXPECT_EQ(small.GetSize(), 14u);
}

// The heap may hand a reallocated block back at another distance from the next aligned address.
// The view's contents must follow the view, and viewSize must stay what was asked for.
TEST(AlignedBlockTest, ReallocKeepsTheViewContents)
{
    struct Case {
        unsigned firstMisalignment;
        unsigned secondMisalignment;
        std::size_t bytes;
        std::size_t newBytes;
    };
    const Case cases[] = {
        {8, 40, 100, 300},  // view moves from offset 56 to 24
        {40, 8, 100, 300},  // and from 24 to 56
        {0, 63, 100, 300},  // from 0 to 1
        {63, 0, 100, 300},
        {8, 40, 300, 100},  // shrinking
        {17, 17, 100, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstMisalignment << " -> " << c.secondMisalignment
                                        << ", " << c.bytes << " -> " << c.newBytes);
        PrivateHeapScope scope;
        scope.misalignments = {c.firstMisalignment, c.secondMisalignment};
        AlignedBlock block(true);
        ASSERT_EQ(block.Alloc(c.bytes, true), kMemoryOk);
        auto* view = static_cast<unsigned char*>(block.GetView());
        for (std::size_t i = 0; i < c.bytes; ++i)
            view[i] = static_cast<unsigned char>(i * 7 + 1);

        ASSERT_EQ(block.Realloc(c.newBytes, true), kMemoryOk);
        ExpectInvariant(block);
        EXPECT_EQ(block.GetViewSize(), c.newBytes);
        EXPECT_EQ(block.GetSize(), c.newBytes + 64);
        view = static_cast<unsigned char*>(block.GetView());
        const std::size_t kept = c.bytes < c.newBytes ? c.bytes : c.newBytes;
        for (std::size_t i = 0; i < kept; ++i)
            ASSERT_EQ(view[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        for (std::size_t i = kept; i < c.newBytes; ++i)
            ASSERT_EQ(view[i], 0) << i;
    }
}

TEST(AlignedBlockTest, ReallocEdges)
{
    PrivateHeapScope scope;
    AlignedBlock block(true);
    EXPECT_EQ(block.Realloc(100, false), kMemoryNotAllocated);
    ASSERT_EQ(block.Alloc(100, false), kMemoryOk);
    scope.failRequests = true;
    void* view = block.GetView();
    EXPECT_EQ(block.Realloc(1000, false), kMemoryOutOfMemory);
    EXPECT_EQ(block.GetView(), view);
    EXPECT_EQ(block.GetViewSize(), 100u);
    scope.failRequests = false;

    EXPECT_EQ(block.Realloc(0, false), kMemoryOk);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.GetView(), nullptr);
    EXPECT_EQ(block.GetViewSize(), 0u);
    EXPECT_EQ(block.GetData(), nullptr);
}

TEST(AlignedBlockTest, MoveCopyAndSwap)
{
    PrivateHeapScope scope;
    AlignedBlock a(true);
    AlignedBlock b(true);
    ASSERT_EQ(a.Alloc(100, true), kMemoryOk);
    ASSERT_EQ(b.Alloc(40, true), kMemoryOk);
    std::memset(a.GetView(), 'a', 100);
    std::memset(b.GetView(), 'b', 40);

    // CopyViewFrom: view to view, the smaller view size.
    EXPECT_TRUE(a.CopyViewFrom(b));
    EXPECT_EQ(static_cast<char*>(a.GetView())[39], 'b');
    EXPECT_EQ(static_cast<char*>(a.GetView())[40], 'a');

    void* aView = a.GetView();
    void* bView = b.GetView();
    a.Swap(b);
    EXPECT_EQ(a.GetView(), bView);
    EXPECT_EQ(a.GetViewSize(), 40u);
    EXPECT_EQ(b.GetView(), aView);
    EXPECT_EQ(b.GetSize(), 164u);

    AlignedBlock target(true);
    target.SetAlignment(32);
    target.MoveFrom(b);
    EXPECT_EQ(target.GetView(), aView);
    EXPECT_EQ(target.GetViewSize(), 100u);
    EXPECT_EQ(target.GetAlignment(), 32);  // not taken over
    EXPECT_FALSE(b.IsAllocated());
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetViewSize(), 0u);

    AlignedBlock empty(true);
    EXPECT_FALSE(target.CopyViewFrom(empty));
    EXPECT_FALSE(empty.CopyFrom(target));
}

}  // namespace
