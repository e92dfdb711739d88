#include "model/SliceList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/files/DiskFile.h"
#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::MappedTempDir;
using notara::test::PrivateHeapScope;

void Fill(SliceList& list, const std::vector<int32_t>& positions, int32_t header = 0)
{
    ASSERT_TRUE(list.Resize(int32_t(positions.size()), header));
    for (size_t i = 0; i < positions.size(); ++i)
        list.SetPosition(int32_t(i), positions[i]);
}

TEST(SliceList, ConstructedStateAndResize)
{
    PrivateHeapScope heap;
    SliceList list;
    EXPECT_FALSE(list.IsAllocated());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.rate, 44100.0f);
    EXPECT_EQ(list.index1, -1);
    EXPECT_EQ(list.index2, -1);
    EXPECT_EQ(list.lastAnalysisType, -1);
    EXPECT_EQ(list.loops[8].tuning, 1.0f);

    ASSERT_TRUE(list.Resize(3, 77));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.HeaderValue(), 77);
    // The spare entry after the last reads 0.
    list.SetPosition(2, 500);
    EXPECT_EQ(list.Position(3), 0);
    list.SetPosition(3, 9);  // outside: ignored
    list.SetPosition(-1, 9);
    EXPECT_EQ(list.Position(3), 0);

    EXPECT_TRUE(list.Resize(0, 5));
    EXPECT_FALSE(list.IsAllocated());
    EXPECT_FALSE(list.Resize(-2, 0));
    EXPECT_FALSE(list.IsAllocated());
}

TEST(SliceList, ScalePositionsTruncatesAndKeepsValues)
{
    PrivateHeapScope heap;
    SliceList list;
    Fill(list, {0, 7, -7, 2000000000}, 12);
    list.SetValue(1, 0.25f);
    list.ScalePositions(2.0);
    EXPECT_EQ(list.Position(1), 3);
    EXPECT_EQ(list.Position(2), -3);
    EXPECT_EQ(list.Position(3), 1000000000);
    EXPECT_EQ(list.Value(1), 0.25f);
    EXPECT_EQ(list.HeaderValue(), 12);
    list.ScalePositions(0.25);
    EXPECT_EQ(list.Position(3), INT32_MAX);
    list.ScalePositions(0.0);  // no division by 0
    EXPECT_EQ(list.Position(1), 12);
}

TEST(SliceList, FindNearestWalks)
{
    PrivateHeapScope heap;
    SliceList list;
    Fill(list, {0, 100, 200, 300});
    struct Case { int32_t position, hint; int mode; int32_t expected; };
    const Case cases[] = {
        // A tie keeps the entry where the walk stopped: upper walking up, lower walking down.
        {150, 0, 0, 2}, {150, 3, 0, 1},
        {150, 0, 1, 2}, {150, 0, 2, 1}, {150, 3, 1, 2}, {150, 3, 2, 1},
        {140, 0, 0, 1}, {160, 0, 0, 2}, {140, 3, 0, 1}, {160, 3, 0, 2},
        // An equal entry reached by the walk is the upper one walking up, the lower walking down.
        {200, 0, 2, 1}, {200, 3, 1, 3}, {200, 0, 0, 2}, {200, 3, 0, 2},
        {200, 2, 1, 2}, {200, 2, 2, 2},
        // Beyond the ends.
        {999, 0, 2, 2}, {999, 0, 1, 3}, {999, 0, 0, 3},
        {-5, 3, 1, 1}, {-5, 3, 2, 0}, {-5, 3, 0, 0},
        // Hints are clamped.
        {250, 99, 1, 3}, {250, -7, 2, 2},
        // Extreme positions do not overflow the distances.
        {INT32_MIN, 2, 0, 0}, {INT32_MAX, 1, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.FindNearest(c.position, c.hint, c.mode), c.expected)
            << c.position << " hint " << c.hint << " mode " << c.mode;
}

TEST(SliceList, FindNearestAndFindByTimeOnEmptyAndShortLists)
{
    PrivateHeapScope heap;
    SliceList list;
    EXPECT_EQ(list.FindNearest(1234, 0, 0), 1234);
    EXPECT_EQ(list.FindByTime(1234, 0), -1);
    Fill(list, {50});
    EXPECT_EQ(list.FindByTime(10, 1), 0);
    Fill(list, {0, 0});  // last position not above 0: hint 0
    EXPECT_EQ(list.FindByTime(10, 1), 1);
    Fill(list, {0, 100, 200, 300});
    EXPECT_EQ(list.FindByTime(250, 0), 3);
    EXPECT_EQ(list.FindByTime(240, 0), 2);
    EXPECT_EQ(list.FindByTime(-50, 1), 1);
    EXPECT_EQ(list.FindByTime(INT32_MAX, 2), 2);
}

TEST(SliceList, BuildFromZeroCrossingsFindsRisingCrossings)
{
    PrivateHeapScope heap;
    SampleBufferFloat buffer;
    const float samples[] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 0.0f, 0.5f, -0.5f, 0.25f};
    ASSERT_TRUE(buffer.Allocate(9));
    std::memcpy(buffer.DataStart(), samples, sizeof samples);

    SliceList list;
    ASSERT_TRUE(list.BuildFromZeroCrossings(buffer, 9));
    ASSERT_EQ(list.Count(), 5);
    const int32_t expected[] = {0, 1, 5, 8, 9};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.Position(i), expected[i]);
    EXPECT_EQ(list.HeaderValue(), 9);

    // Only frames below the given count are looked at; the last entry is that count.
    ASSERT_TRUE(list.BuildFromZeroCrossings(buffer, 7));
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Position(2), 5);
    EXPECT_EQ(list.Position(3), 7);
    // A count beyond the buffer stops the scan at the buffer's end.
    ASSERT_TRUE(list.BuildFromZeroCrossings(buffer, 20));
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Position(4), 20);

    // 16-bit data through its own scale.
    SampleBuffer16 buffer16;
    const int16_t samples16[] = {100, -1, 0, -32768, 5};
    ASSERT_TRUE(buffer16.Allocate(5));
    std::memcpy(buffer16.DataStart(), samples16, sizeof samples16);
    ASSERT_TRUE(list.BuildFromZeroCrossings(buffer16, 5));
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Position(1), 2);
    EXPECT_EQ(list.Position(2), 4);
    EXPECT_EQ(buffer16.SampleAt(3), -1.0f);
}

TEST(SliceList, SampleBufferReadsGuardsAndPacked24)
{
    PrivateHeapScope heap;
    SampleBuffer24 buffer;
    ASSERT_TRUE(buffer.Allocate(2));
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40};
    std::memcpy(buffer.DataStart(), bytes, sizeof bytes);
    EXPECT_EQ(buffer.SampleAt(0), -1.0f / 8388608.0f);
    EXPECT_EQ(buffer.SampleAt(1), 0.5f);
    buffer.DataStart()[-16 * 3 + 2] = 0x40;  // guard sample -16
    EXPECT_EQ(buffer.SampleAt(-20), 0.5f);
    EXPECT_EQ(buffer.SampleAt(-16), 0.5f);
    EXPECT_EQ(buffer.block.GetSize(), size_t((2 + 32) * 3));
}

class SliceListChunkTest : public ::testing::Test
{
protected:
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(dir.File(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    int ReadBack(const std::string& name, SliceList& list, int64_t position = 0)
    {
        DiskFile file;
        EXPECT_EQ(file.Open(dir.ContentPathOf(name), false, false, true, 0), 0);
        return list.ReadChunk(file, position);
    }

    // Words in the given byte order.
    static std::vector<uint8_t> Words(const std::vector<uint32_t>& words, bool bigEndian)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(w >> (bigEndian ? 24 - 8 * i : 8 * i)));
        return bytes;
    }

    PrivateHeapScope heap;
    MappedTempDir dir;
};

TEST_F(SliceListChunkTest, WriteChunkBytesAsPythonStructReadsThem)
{
    ASSERT_TRUE(notara::test::HaveTool("python3")) << "python3 missing";
    SliceList list;
    Fill(list, {0, 4410, -3}, 12345);
    list.SetValue(1, 0.75f);
    list.SetValue(2, -2.5f);
    {
        DiskFile file;
        ASSERT_EQ(file.Open(dir.ContentPathOf("chunk.bin"), true, true, false, 0), 0);
        EXPECT_EQ(list.WriteChunk(file), 0);
    }
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "m,v,n,h=struct.unpack('<4i',d[:16])\n"
        "print(len(d),m,v,n,h,*[f'{p}:{x}' for p,x in struct.iter_unpack('<if',d[16:])])\n";
    {
        std::ofstream py(dir.File("check.py"));
        py << script;
    }
    int status = -1;
    const std::string out = notara::test::RunShell(
        "python3 '" + dir.File("check.py") + "' '" + dir.File("chunk.bin") + "'", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, "40 166321 272 3 12345 0:0.0 4410:0.75 -3:-2.5\n");

    // An empty list writes its 16 bytes with n = 0, and they read back as an empty list.
    SliceList empty;
    {
        DiskFile file;
        ASSERT_EQ(file.Open(dir.ContentPathOf("empty.bin"), true, true, false, 0), 0);
        EXPECT_EQ(empty.WriteChunk(file), 0);
    }
    const std::string emptyOut = notara::test::RunShell(
        "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); print(len(d), *struct.unpack('<4i', d))\" '"
        + dir.File("empty.bin") + "'");
    EXPECT_EQ(emptyOut, "16 166321 272 0 0\n");
    Fill(list, {1, 2});
    EXPECT_EQ(ReadBack("empty.bin", list), 0);
    EXPECT_FALSE(list.IsAllocated());

    SliceList back;
    EXPECT_EQ(ReadBack("chunk.bin", back), 0);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.HeaderValue(), 12345);
    EXPECT_EQ(back.Position(2), -3);
    EXPECT_EQ(back.Value(2), -2.5f);
}

TEST_F(SliceListChunkTest, ReadChunkCases)
{
    uint32_t half;
    const float h = 0.5f;
    std::memcpy(&half, &h, 4);
    const std::vector<uint32_t> good = {166321, 272, 2, 99, 10, half, 20, 0};
    std::vector<uint8_t> prefixed = {1, 2, 3};
    const std::vector<uint8_t> goodBytes = Words(good, false);
    prefixed.insert(prefixed.end(), goodBytes.begin(), goodBytes.end());

    struct Case { const char* name; std::vector<uint8_t> bytes; int64_t position; int result; int32_t count; };
    const Case cases[] = {
        {"little", Words(good, false), 0, 0, 2},
        {"swapped", Words(good, true), 0, 0, 2},
        {"at an offset", prefixed, 3, 0, 2},
        {"version 273", Words({166321, 273, 2, 99, 10, half, 20, 0}, false), 0, 3, 0},
        {"bad magic", Words({166322, 272, 0, 0, 0, 0}, false), 0, 2, 0},
        {"short", Words({166321, 272, 2, 99, 10}, false), 0, 2, 0},
        {"entries cut", Words({166321, 272, 2, 99, 10, half, 20}, false), 0, 2, 0},
        {"huge n", Words({166321, 272, 0x10000000, 99, 10, half, 20, 0}, false), 0, 2, 0},
        {"negative n", Words({166321, 272, 0xFFFFFFFF, 99, 10, half}, false), 0, 2, 0},
        {"n 0 with room", Words({166321, 272, 0, 7, 0, 0}, false), 0, 0, 0},
        {"n 0 alone", Words({166321, 272, 0, 7}, false), 0, 0, 0},
        {"n 2 in 16 bytes", Words({166321, 272, 2, 7}, false), 0, 2, 0},
        {"position past the end", Words(good, false), 100, 2, 0},
    };
    for (const Case& c : cases) {
        WriteFile("case.bin", c.bytes);
        SliceList list;
        Fill(list, {5, 6, 7});
        EXPECT_EQ(ReadBack("case.bin", list, c.position), c.result) << c.name;
        EXPECT_EQ(list.Count(), c.count) << c.name;
        if (c.count == 2) {
            EXPECT_EQ(list.HeaderValue(), 99) << c.name;
            EXPECT_EQ(list.Position(1), 20) << c.name;
            EXPECT_EQ(list.Value(0), 0.5f) << c.name;
        }
    }
}

} // namespace
