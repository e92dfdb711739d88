#include "platform/memory/VirtualArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/Heap.h"
#include "platform/memory/PrivateHeap.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

// Records each construction and destruction by the element's serial number.
struct Counted {
    static inline int nextSerial = 0;
    static inline std::vector<std::string> log;

    Counted() : serial(nextSerial++), canary(0x5EED) { log.push_back("+" + std::to_string(serial)); }
    ~Counted()
    {
        EXPECT_EQ(canary, 0x5EED) << "destroying an element that is not alive";
        log.push_back("-" + std::to_string(serial));
        canary = 0;
    }

    int serial;
    int canary;
};

class VirtualArrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Counted::nextSerial = 0;
        Counted::log.clear();
    }

    static std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(Counted::log);
        return log;
    }

    static std::vector<int> Serials(const VirtualArray<Counted>& array)
    {
        std::vector<int> serials;
        for (std::uint32_t i = 0; i < array.GetCount(); ++i)
            serials.push_back(array.At(i)->serial);
        return serials;
    }

    PrivateHeapScope scope;
};

using Log = std::vector<std::string>;

TEST_F(VirtualArrayTest, SetCountConstructsAndDestroysInIndexOrder)
{
    VirtualArray<Counted> array(true);
    ASSERT_EQ(array.SetCount(5), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"+0", "+1", "+2", "+3", "+4"}));
    EXPECT_EQ(array.GetSize(), 5 * sizeof(Counted));

    ASSERT_EQ(array.SetCount(5), kMemoryOk);
    EXPECT_TRUE(TakeLog().empty());

    ASSERT_EQ(array.SetCount(2), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"-2", "-3", "-4"}));
    EXPECT_EQ(Serials(array), (std::vector<int>{0, 1}));

    ASSERT_EQ(array.SetCount(4), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"+5", "+6"}));
    EXPECT_EQ(Serials(array), (std::vector<int>{0, 1, 5, 6}));

    array.Clear();
    EXPECT_EQ(TakeLog(), (Log{"-0", "-1", "-5", "-6"}));
    EXPECT_FALSE(array.IsAllocated());

    ASSERT_EQ(array.SetCount(2), kMemoryOk);
    ASSERT_EQ(array.SetCount(0), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"+7", "+8", "-7", "-8"}));
    EXPECT_FALSE(array.IsAllocated());
}

TEST_F(VirtualArrayTest, RemoveAtShiftsTheRestDown)
{
    VirtualArray<Counted> array(true);
    ASSERT_EQ(array.Create(3), kMemoryOk);
    TakeLog();
    ASSERT_EQ(array.RemoveAt(0), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"-0"}));
    EXPECT_EQ(Serials(array), (std::vector<int>{1, 2}));

    ASSERT_EQ(array.RemoveAt(1), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"-2"}));
    EXPECT_EQ(Serials(array), (std::vector<int>{1}));

    // Removing the only element leaves the array unallocated.
    ASSERT_EQ(array.RemoveAt(0), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"-1"}));
    EXPECT_FALSE(array.IsAllocated());
    EXPECT_EQ(array.GetCount(), 0u);

    // Nothing to remove: no element is touched.
    EXPECT_EQ(array.RemoveAt(0), kMemoryNotAllocated);
    ASSERT_EQ(array.Create(1), kMemoryOk);
    EXPECT_EQ(array.RemoveAt(1), kMemoryNotAllocated);
    EXPECT_EQ(TakeLog(), (Log{"+3"}));
}

TEST_F(VirtualArrayTest, DestructorDestroysOnlyWhenOwning)
{
    {
        VirtualArray<Counted> owning(true);
        ASSERT_EQ(owning.Create(2), kMemoryOk);
    }
    EXPECT_EQ(TakeLog(), (Log{"+0", "+1", "-0", "-1"}));
    {
        VirtualArray<Counted> borrowed(false);
        ASSERT_EQ(borrowed.Create(1), kMemoryOk);
    }
    EXPECT_EQ(TakeLog(), (Log{"+2"}));
    EXPECT_EQ(PrivateHeap::GetHeap()->GetLiveCount(), 1u);  // left for the heap to take
}

TEST_F(VirtualArrayTest, FailedGrowthLeavesTheArrayUnchanged)
{
    VirtualArray<Counted> array(true);
    ASSERT_EQ(array.Create(2), kMemoryOk);
    TakeLog();
    scope.failRequests = true;
    EXPECT_EQ(array.SetCount(3), kMemoryOutOfMemory);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(Serials(array), (std::vector<int>{0, 1}));

    VirtualArray<Counted> fresh(true);
    EXPECT_EQ(fresh.SetCount(3), kMemoryOutOfMemory);
    EXPECT_FALSE(fresh.IsAllocated());
    EXPECT_TRUE(TakeLog().empty());
}

// When the heap cannot shrink a block, the array keeps its memory at the smaller size, so the
// elements destroyed on the way are never destroyed again.
TEST_F(VirtualArrayTest, ShrinkingNeverFails)
{
    VirtualArray<Counted> array(true);
    ASSERT_EQ(array.SetCount(5), kMemoryOk);
    TakeLog();
    scope.failRequests = true;
    EXPECT_EQ(array.SetCount(3), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"-3", "-4"}));
    EXPECT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(array.RemoveAt(0), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"-0"}));
    EXPECT_EQ(Serials(array), (std::vector<int>{1, 2}));
    array.Clear();
    EXPECT_EQ(TakeLog(), (Log{"-1", "-2"}));
}

TEST_F(VirtualArrayTest, ZeroElementArray)
{
    VirtualArray<Counted> array(true);
    ASSERT_EQ(array.Create(0), kMemoryOk);
    EXPECT_TRUE(array.IsAllocated());
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.Create(1), kMemoryAlreadyAllocated);
    array.Clear();
    EXPECT_FALSE(array.IsAllocated());
    EXPECT_EQ(PrivateHeap::GetHeap()->GetLiveCount(), 0u);

    // Growing an array made by Create(0) works like growing an empty one.
    ASSERT_EQ(array.Create(0), kMemoryOk);
    ASSERT_EQ(array.SetCount(2), kMemoryOk);
    EXPECT_EQ(TakeLog(), (Log{"+0", "+1"}));
}

TEST_F(VirtualArrayTest, ByteAndWordArrays)
{
    ByteArray bytes(true);
    ASSERT_EQ(bytes.Create(98400), kMemoryOk);
    EXPECT_EQ(bytes.GetCount(), 98400u);
    EXPECT_EQ(bytes.GetCount(), bytes.GetSize());
    EXPECT_EQ(static_cast<void*>(bytes.At(7)), static_cast<char*>(bytes.GetData()) + 7);
    EXPECT_EQ(*bytes.At(98399), 0);
    EXPECT_EQ(bytes.Create(1), kMemoryAlreadyAllocated);

    // Through the plain block interface the virtual operations still reach the array.
    MemoryBlock& asBlock = bytes;
    EXPECT_EQ(asBlock.Alloc(10, false), kMemoryOk);  // arrays ignore raw allocation
    EXPECT_EQ(asBlock.GetSize(), 98400u);

    UInt32Array words(true);
    ASSERT_EQ(words.SetCount(3), kMemoryOk);
    *words.At(2) = 0xDEADBEEF;
    ASSERT_EQ(words.SetCount(1000), kMemoryOk);
    EXPECT_EQ(*words.At(2), 0xDEADBEEFu);
    EXPECT_EQ(*words.At(999), 0u);
    EXPECT_EQ(words.GetCount(), 1000u);

    PrivateHeap::Destroy();
    ByteArray noHeap(true);
    EXPECT_EQ(noHeap.Create(4), kMemoryNoHeap);
    bytes.Free();
    words.Free();
}

}  // namespace
