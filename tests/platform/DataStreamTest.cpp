#include "platform/pxl/DataStream.h"
#include "platform/pxl/FileStorage.h"
#include "platform/pxl/FileType.h"
#include "platform/pxl/MemoryDataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "platform/pxl/ResourceDataStream.h"

#include "os/HostPath.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// The table generated from tests/resources/ (notara_add_resources). Its fixtures:
//   TEXT/1-greeting.txt  a line of text
//   Bin/20-values.bin    python3: struct.pack('<IhB', 258, -2, 7) + struct.pack('<I', 5) + b'hello'
extern const os::ResourceTable platform_tests_resources;

using namespace VT::PXL;

namespace {

using notara::test::ReadFileBytes;

TEST(MemoryStorageTest, GrowsByTheGrowStepAndReportsTheEnd)
{
    MemoryStorage storage;
    ASSERT_TRUE(storage.OpenAlloc(IStorage::kModeReadWrite, 0, 256));
    EXPECT_EQ(storage.GetSize(), 256);
    unsigned char bytes[300];
    for (int i = 0; i < 300; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(storage.Write(bytes, 300), 300);
    EXPECT_EQ(storage.GetSize(), 556);
    EXPECT_EQ(storage.GetState(), IStorage::kReady);
    EXPECT_EQ(std::memcmp(storage.GetData(), bytes, 300), 0);

    // Reading exactly up to the end delivers everything and sets the end state...
    unsigned char back[300] = {};
    EXPECT_EQ(storage.Seek(-300, IStorage::kFromEnd), IStorage::kReady);
    EXPECT_EQ(storage.Read(back, 300), 300);
    EXPECT_EQ(storage.GetState(), IStorage::kAtEnd);
    // ...one byte more is an error and delivers what is left.
    EXPECT_EQ(storage.Seek(-2, IStorage::kFromEnd), IStorage::kAtEnd);
    EXPECT_EQ(storage.Read(back, 3), 2);
    EXPECT_EQ(storage.GetState(), IStorage::kError);
    EXPECT_EQ(storage.Read(back, 1), 0); // nothing in the error state

    // A seek before the start fails and keeps the position; a later good one recovers.
    EXPECT_EQ(storage.Seek(10, IStorage::kFromStart), IStorage::kError);
    EXPECT_EQ(storage.GetState(), IStorage::kReady);
    EXPECT_EQ(storage.Seek(-1, IStorage::kFromStart), IStorage::kReady);
    EXPECT_EQ(storage.GetState(), IStorage::kError);
    EXPECT_EQ(storage.Tell(), 10);
    EXPECT_EQ(storage.Seek(1, IStorage::kFromCurrent), IStorage::kError); // needs a good state
    EXPECT_EQ(storage.Tell(), 10);
    EXPECT_EQ(storage.Seek(0, IStorage::kFromStart), IStorage::kError);
    EXPECT_EQ(storage.GetState(), IStorage::kReady);
    EXPECT_EQ(storage.Seek(557, IStorage::kFromStart), IStorage::kReady);
    EXPECT_EQ(storage.GetState(), IStorage::kError);

    storage.Close();
    EXPECT_EQ(storage.Tell(), -1);
    EXPECT_EQ(storage.Read(back, 1), 0);
}

TEST(MemoryStorageTest, FixedBuffersWriteOnlyUpToTheirEnd)
{
    unsigned char buffer[4] = {};
    MemoryStorage over;
    ASSERT_TRUE(over.OpenOver(IStorage::kModeWrite, buffer, 4));
    EXPECT_EQ(over.Write("abcdef", 6), 4);
    EXPECT_EQ(over.GetState(), IStorage::kError);
    EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);

    MemoryStorage fixed;
    ASSERT_TRUE(fixed.OpenAlloc(IStorage::kModeWrite, 8, 0));
    EXPECT_EQ(fixed.Write("12345678", 8), 8);
    EXPECT_EQ(fixed.GetState(), IStorage::kAtEnd);
    EXPECT_EQ(fixed.Write("9", 1), 0);
    EXPECT_EQ(fixed.GetState(), IStorage::kError);
    EXPECT_EQ(fixed.GetSize(), 8);
}

TEST(DataStreamTest, ByteOrdersAndValues)
{
    for (int32_t order : {DataStream::kBigEndian, DataStream::kLittleEndian})
    {
        SCOPED_TRACE(order);
        MemoryDataStream stream;
        stream.SetByteOrder(order);
        ASSERT_TRUE(stream.Open(IStorage::kModeReadWrite, 0, 64));
        stream.WriteInt32(258);
        stream.WriteInt32(-5);
        stream.WriteBool(true);
        stream.WriteByte(0xFE);
        stream.WriteString(HeapString("text"));
        stream.WriteString(HeapString(""));
        const float half = 0.5f;
        uint32_t halfBits;
        std::memcpy(&halfBits, &half, 4);
        stream.WriteInt32(static_cast<int32_t>(halfBits));

        const unsigned char* data = stream.GetMemory().GetData();
        const unsigned char big[4] = {0, 0, 1, 2};
        const unsigned char little[4] = {2, 1, 0, 0};
        EXPECT_EQ(std::memcmp(data, order == DataStream::kBigEndian ? big : little, 4), 0);
        EXPECT_EQ(data[8], 1);
        EXPECT_EQ(std::memcmp(data + 14, "text", 4), 0);

        stream.GetStorage()->Seek(0, IStorage::kFromStart);
        EXPECT_EQ(stream.ReadInt32(), 258);
        EXPECT_EQ(stream.ReadUInt32(), 0xFFFFFFFBu);
        EXPECT_EQ(stream.ReadByte(), 1);
        EXPECT_EQ(stream.ReadInt8(), -2);
        HeapString text;
        stream.ReadString(text);
        EXPECT_STREQ(text.GetText(), "text");
        stream.ReadString(text);
        EXPECT_STREQ(text.GetText(), "");
        EXPECT_EQ(stream.ReadFloat(), 0.5f);
        EXPECT_EQ(stream.GetStorage()->GetState(), IStorage::kReady);
    }
}

TEST(DataStreamTest, ReadsPastTheDataGiveZeroAndShortStringsTerminate)
{
    unsigned char bytes[] = {0, 0x34, 0x12, 2, 'o', 'k'};
    MemoryStorage storage;
    ASSERT_TRUE(storage.OpenOver(IStorage::kModeRead, bytes, sizeof bytes));
    DataStream stream(&storage);
    char* empty = stream.ReadShortString();
    EXPECT_EQ(empty[0], 0);
    delete[] empty;
    EXPECT_EQ(stream.ReadUInt16(), 0x1234);
    char* ok = stream.ReadShortString();
    EXPECT_STREQ(ok, "ok");
    delete[] ok;
    EXPECT_EQ(storage.GetState(), IStorage::kAtEnd);
    EXPECT_EQ(stream.ReadInt32(), 0);
    EXPECT_EQ(storage.GetState(), IStorage::kError);
}

// A damaged length must neither throw nor allocate what the data cannot hold.
TEST(DataStreamTest, DamagedStringLengths)
{
    struct Case
    {
        uint32_t length;
        const char* tail;
        const char* expected;
    } cases[] = {
        {0xFFFFFFFFu, "abc", ""},
        {0x7FFFFFF0u, "abc", "abc"},
        {5, "abc", "abc"},
        {3, "abc", "abc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        MemoryDataStream stream;
        ASSERT_TRUE(stream.Open(IStorage::kModeReadWrite, 0, 16));
        stream.WriteInt32(static_cast<int32_t>(c.length));
        stream.WriteBytes(c.tail, 3);
        // A storage holding just what was written
        MemoryStorage exact;
        ASSERT_TRUE(exact.OpenOver(IStorage::kModeRead, stream.GetMemory().GetData(), 7));
        DataStream reader(&exact);
        HeapString text("previous");
        reader.ReadString(text);
        ASSERT_FALSE(text.IsNull());
        EXPECT_STREQ(text.GetText(), c.expected);
        EXPECT_EQ(exact.GetState(), c.length == 3 ? IStorage::kAtEnd : IStorage::kError);
    }
}

TEST(ResourceDataStreamTest, ReadsLinkedResourcesAndRefusesWrites)
{
    ResourceDataStream stream;
    ASSERT_TRUE(stream.Open(&platform_tests_resources, 20, "bin")); // type names ignore case
    EXPECT_EQ(stream.ReadInt32(), 258);
    EXPECT_EQ(stream.ReadUInt16(), 0xFFFE);
    EXPECT_EQ(stream.ReadByte(), 7);
    HeapString text;
    stream.ReadString(text);
    EXPECT_STREQ(text.GetText(), "hello");
    EXPECT_EQ(stream.GetStorage()->GetState(), IStorage::kAtEnd);

    EXPECT_EQ(stream.GetStorage()->Seek(0, IStorage::kFromStart), IStorage::kAtEnd);
    stream.WriteInt32(0);
    EXPECT_EQ(stream.GetStorage()->GetState(), IStorage::kError);
    EXPECT_EQ(stream.GetStorage()->Seek(0, IStorage::kFromStart), IStorage::kError);
    EXPECT_EQ(stream.ReadInt32(), 258); // the bytes are untouched

    ResourceDataStream greeting;
    ASSERT_TRUE(greeting.Open(&platform_tests_resources, 1, "TEXT"));
    const std::string expected = ReadFileBytes(std::string(NOTARA_SOURCE_DIR) + "/tests/resources/TEXT/1-greeting.txt");
    std::string bytes(expected.size() + 4, '\0');
    EXPECT_EQ(greeting.ReadBytes(bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(expected.size()));
    bytes.resize(expected.size());
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(greeting.GetStorage()->Tell(), static_cast<int64_t>(expected.size()));

    ResourceDataStream missing;
    EXPECT_FALSE(missing.Open(&platform_tests_resources, 2, "TEXT"));
    EXPECT_FALSE(missing.Open(&platform_tests_resources, 1, "FRM"));
    EXPECT_FALSE(missing.Open(nullptr, 1, "TEXT"));
    EXPECT_EQ(missing.GetStorage()->GetState(), IStorage::kClosed);
    EXPECT_EQ(missing.GetStorage()->Tell(), -1);
}

class FileStorageTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(InitFileTypes()); }
    void TearDown() override { DeInitFileTypes(); }

    FilePath PathOf(const std::string& name) const
    {
        return FilePath(os::ToWindowsPath(m_dir.File(name).c_str()).c_str());
    }

    notara::test::TempDir m_dir;
};

TEST_F(FileStorageTest, WritingNeedsAFileType)
{
    FileStorage storage;
    FilePath untyped = PathOf("take.wav");
    EXPECT_FALSE(storage.Open(untyped, IStorage::kModeWrite));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("take.wav")));
    EXPECT_FALSE(storage.HasFile());

    FilePath typed = PathOf("take.wav");
    typed.SetFileType(GetStandardFileType(kFileTypeWav));
    ASSERT_TRUE(storage.Open(typed, IStorage::kModeWrite));
    DataStream stream(&storage);
    stream.SetByteOrder(DataStream::kBigEndian);
    stream.WriteInt32(258);
    stream.WriteString(HeapString("ab"));
    // Past the end of a file opened for writing: the gap is filled when data follows.
    EXPECT_EQ(storage.Seek(4, IStorage::kFromEnd), IStorage::kReady);
    stream.WriteByte('z');
    EXPECT_EQ(storage.Tell(), 15);
    EXPECT_EQ(storage.Close(), 0);
    EXPECT_EQ(storage.Tell(), -1);
    EXPECT_EQ(ReadFileBytes(m_dir.File("take.wav")), std::string("\0\0\1\2\0\0\0\2ab\0\0\0\0z", 15));
}

TEST_F(FileStorageTest, ReadingReportsShortReadsAndMissingFiles)
{
    std::ofstream(m_dir.File("data.bin"), std::ios::binary) << "abcd";
    FileStorage storage;
    ASSERT_TRUE(storage.Open(PathOf("DATA.BIN"), IStorage::kModeRead)); // any case finds it
    char bytes[8] = {};
    EXPECT_EQ(storage.Read(bytes, 4), 4);
    EXPECT_EQ(storage.GetState(), IStorage::kReady);
    EXPECT_EQ(storage.Read(bytes, 1), 0);
    EXPECT_EQ(storage.GetState(), IStorage::kError);
    EXPECT_EQ(storage.Seek(1, IStorage::kFromStart), IStorage::kError);
    char tail[4] = {};
    EXPECT_EQ(storage.Read(tail, 3), 3);
    EXPECT_STREQ(tail, "bcd");
    EXPECT_EQ(storage.Seek(-1, IStorage::kFromStart), -1);
    EXPECT_EQ(storage.GetState(), IStorage::kError);

    FileStorage missing;
    EXPECT_FALSE(missing.Open(PathOf("missing.bin"), IStorage::kModeRead));
    EXPECT_EQ(missing.GetState(), IStorage::kError);
    EXPECT_FALSE(missing.HasFile());
    EXPECT_FALSE(missing.Open(PathOf("data.bin"), 7));

    // Read and write creates a missing typed file.
    FilePath created = PathOf("new.aif");
    created.SetFileType(GetStandardFileType(kFileTypeAiff));
    ASSERT_TRUE(missing.Open(created, IStorage::kModeReadWrite));
    EXPECT_EQ(missing.GetState(), IStorage::kReady);
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("new.aif")));
}

} // namespace
