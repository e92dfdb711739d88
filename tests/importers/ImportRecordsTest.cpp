#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "importers/records/ImportRecords.h"
#include "platform/files/Stream.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

class ImportRecords : public ::testing::Test
{
protected:
    // An image holding the bytes given.
    void Fill(const std::vector<uint8_t>& bytes)
    {
        image.Free();
        ASSERT_EQ(image.Alloc(bytes.size(), true), kMemoryOk);
        if (!bytes.empty())
            std::memcpy(image.GetData(), bytes.data(), bytes.size());
    }
    // An image of n bytes counting 0, 1, 2, ...
    void FillCounting(std::size_t n)
    {
        std::vector<uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = uint8_t(i);
        Fill(bytes);
    }

    notara::test::PrivateHeapScope heap;
    MemoryBlock image{true};
};

TEST_F(ImportRecords, CopiesAreClippedAtTheImageAndZeroFilled)
{
    FillCounting(40);
    struct Case {
        int32_t (*copy)(void*, const MemoryBlock&, int32_t, int32_t);
        int32_t offset;
        int32_t size;
        int32_t expected;  // bytes copied
        int defaultSize;
    } cases[] = {
        {CopyRecordAt, 0, 0, 16, 16},
        {CopyRecordAt, 40, 0, 0, 16},   // at the image end
        {CopyRecordAt, 30, 0, 10, 16},  // 10 bytes before it
        {CopyRecordAt, -4, 0, 0, 16},   // before the image
        {CopyRecordAt, INT32_MIN, 0, 0, 16},
        {CopyRecordAt, INT32_MAX, 0, 0, 16},
        {CopyRecordAt, 8, 24, 24, 16},  // a given size beyond the default
        {CopyRecord8At, 36, 0, 4, 8},
        {CopyRecord12At, 4, 0, 12, 12},
        {CopyRecord12At, 39, 0, 1, 12},
    };
    for (const Case& c : cases) {
        uint8_t destination[32];
        std::memset(destination, 0xEE, sizeof destination);
        EXPECT_EQ(c.copy(destination, image, c.offset, c.size), c.expected) << c.offset;
        const int touched = std::max(c.defaultSize, c.expected);
        for (int i = 0; i < touched; ++i)
            EXPECT_EQ(destination[i], i < c.expected ? uint8_t(c.offset + i) : 0)
                << "offset " << c.offset << " byte " << i;
        for (int i = touched; i < 32; ++i)
            EXPECT_EQ(destination[i], 0xEE) << "written beyond the record at " << i;
    }
}

TEST_F(ImportRecords, SwapsReverseTheTabledWords)
{
    uint8_t record[16];
    for (int i = 0; i < 16; ++i)
        record[i] = uint8_t(i);
    SwapChunkHeader16(record);
    EXPECT_EQ(LoadLe32(record), 0x00010203u);
    EXPECT_EQ(LoadLe32(record + 12), 0x0C0D0E0Fu);
    SwapChunkHeader16(record);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(record[i], i);

    SwapExsChunkHeader(record);
    EXPECT_EQ(LoadLe32(record), 0x03020100u);  // the signature stays
    EXPECT_EQ(LoadLe32(record + 4), 0x04050607u);
    EXPECT_EQ(LoadLe32(record + 12), 0x0C0D0E0Fu);

    uint8_t header[12] = {'F', 'O', 'R', 'M', 0, 0, 1, 0, 'A', 'I', 'F', 'F'};
    SwapChunkHeader12(header);
    EXPECT_EQ(LoadLe32(header), FourCC("FORM"));
    EXPECT_EQ(LoadLe32(header + 4), 256u);
    SwapChunkHeader8(header);
    EXPECT_EQ(header[0], 'F');
    EXPECT_EQ(header[8], 'F');  // byte 8 is beyond the 8-byte header
}

TEST_F(ImportRecords, ListsEndInOneEmptyNodeAndAreReplacedByASecondRead)
{
    FillCounting(200);
    RecordList18 list;
    ReadRecordList18(image, 0, 3, 20, false, list);
    ASSERT_EQ(list.Count(), 3);
    const RecordList18::Node* node = &list.Head();
    int nodes = 0;
    for (; node != nullptr; node = node->next)
        ++nodes;
    EXPECT_EQ(nodes, 4);
    EXPECT_EQ(list.Head().next->next->item, list.At(2));
    EXPECT_EQ(list.At(2)->bytes[0], 40);
    EXPECT_EQ(list.At(3), nullptr);

    ReadRecordList18(image, 100, 1, 18, false, list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0)->bytes[0], 100);
    ReadRecordList18(image, 0, 0, 18, false, list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Head().next, nullptr);
    list.Release();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ImportRecords, SwappedEntriesComeOutInHostOrder)
{
    std::vector<uint8_t> bytes(68);
    for (int i = 0; i < 9; ++i)
        bytes[2 * i + 1] = uint8_t(i + 1);  // 00 01 00 02 ...
    Fill(bytes);
    RecordList18 list18;
    ReadRecordList18(image, 0, 1, 18, true, list18);
    ASSERT_EQ(list18.Count(), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(list18.At(0)->U16(2 * i), i + 1);

    bytes[64] = 0x12, bytes[65] = 0x34, bytes[66] = 0x56, bytes[67] = 0x78;
    Fill(bytes);
    RecordList68 list68;
    ReadRecordList68(image, 0, 1, 68, true, list68);
    ASSERT_EQ(list68.Count(), 1);
    EXPECT_EQ(std::memcmp(list68.At(0)->bytes, bytes.data(), 64), 0);
    EXPECT_EQ(list68.At(0)->U32(64), 0x12345678u);
}

TEST_F(ImportRecords, DamagedListsStayInsideTheImage)
{
    FillCounting(40);
    RecordList18 list;
    // A huge count with stride 0: one entry, no big allocation.
    ReadRecordList18(image, 0, INT32_MAX, 0, false, list);
    EXPECT_EQ(list.Count(), 1);
    // Entries that start beyond the end are not appended; one cut by the end keeps a zero tail.
    ReadRecordList18(image, 30, 5, 18, false, list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0)->bytes[9], 39);
    EXPECT_EQ(list.At(0)->bytes[10], 0);
    ReadRecordList18(image, -18, 3, 18, false, list);
    EXPECT_EQ(list.Count(), 0);  // a negative offset reads nothing, and ends the list
    ReadRecordList18(image, 0, INT32_MAX, INT32_MAX, false, list);
    EXPECT_EQ(list.Count(), 1);  // the next offset does not wrap
}

std::vector<uint8_t> PathEntry(uint32_t length, const std::string& text)
{
    std::vector<uint8_t> bytes(4 + text.size());
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(length >> (8 * i));
    std::memcpy(bytes.data() + 4, text.data(), text.size());
    return bytes;
}

TEST_F(ImportRecords, PathStringsAreCutAndEndAtTheImage)
{
    std::vector<uint8_t> bytes = PathEntry(5, "Piano");
    const std::vector<uint8_t> long_ = PathEntry(300, std::string(300, 'x'));
    bytes.insert(bytes.end(), long_.begin(), long_.end());
    const std::vector<uint8_t> third = PathEntry(3, std::string("a\0b", 3));
    bytes.insert(bytes.end(), third.begin(), third.end());
    Fill(bytes);
    PathStringList list;
    ReadPathStringList(image, 0, 3, false, list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_STREQ(list.At(0)->GetText(), "Piano");
    EXPECT_EQ(list.At(1)->GetLength(), 255);
    EXPECT_STREQ(list.At(2)->GetText(), "a");

    struct Case {
        std::vector<uint8_t> bytes;
        int32_t count;
        int32_t expected;
    } cases[] = {
        {PathEntry(4, "abcd"), 2, 1},            // the second length word lies outside
        {{4, 0, 0, 0, 'a', 'b', 'c', 'd', 9, 0}, 2, 1},  // length word cut by the end
        {PathEntry(10, "abc"), 1, 0},            // text running past the end
        {PathEntry(0xFFFFFFFF, "abc"), 1, 0},    // a length that does not fit
        {PathEntry(0, ""), 1, 1},
    };
    for (const Case& c : cases) {
        Fill(c.bytes);
        ReadPathStringList(image, 0, c.count, false, list);
        EXPECT_EQ(list.Count(), c.expected);
    }
    Fill({0, 0, 0, 2, 'h', 'i'});
    ReadPathStringList(image, 0, 1, true, list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_STREQ(list.At(0)->GetText(), "hi");
}

}  // namespace
