#include "platform/files/CompressedMemoryStream.h"

#include "platform/files/StreamPrintf.h"
#include "tests/common/PrivateHeapScope.h"

#include <gtest/gtest.h>

#include <string>

#include <zlib.h>

namespace {

std::string Lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<Zone index=\"" + std::to_string(i) + "\" sample=\"kick" + std::to_string(i * 7919 % 1000) + ".wav\"/>\n";
    return text;
}

// Bytes deflate cannot shrink.
std::string Noise(size_t length)
{
    std::string bytes;
    uint32_t state = 99;
    while (bytes.size() < length) {
        state = state * 1664525u + 1013904223u;
        bytes += char(state >> 24);
    }
    return bytes;
}

std::string Inflate(const void* data, size_t size)
{
    std::string out(1 << 20, 0);
    uLongf length = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, static_cast<const Bytef*>(data), size) != Z_OK)
        return "<not a zlib stream>";
    out.resize(length);
    return out;
}

class CompressedMemoryStreamTest : public ::testing::Test {
protected:
    std::string ReadAll(CompressedStream& stream)
    {
        std::string text;
        char piece[500];
        while (uint32_t got = stream.Read(piece, sizeof piece, 0))
            text.append(piece, got);
        return text;
    }

    notara::test::PrivateHeapScope heap;
};

TEST_F(CompressedMemoryStreamTest, WritesAStateChunkAndReadsItBack)
{
    std::string text = Lines(400);
    CompressedMemoryStream out;
    EXPECT_EQ(out.Open(ContentPath(), true, true, false, 0), kFileNotSupported);
    ASSERT_EQ(out.OpenMemory(nullptr, 0, true), kFileOk);
    EXPECT_EQ(out.OpenMemory(nullptr, 0, true), kFileAlreadyOpen);
    std::string header(36, 'H');
    EXPECT_EQ(out.WriteRaw(header.data(), 36), 36u);
    for (int i = 0; i < 400; ++i)
        EXPECT_GT(StreamPrintf(&out, 0, "<Zone index=\"%d\" sample=\"kick%d.wav\"/>", i, i * 7919 % 1000), 0);
    EXPECT_EQ(out.Close(), Z_OK);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.HasWriteFailed());
    EXPECT_EQ(out.GetSize(), 0);
    // The data stay after closing.
    const char* data = static_cast<const char*>(out.GetData());
    ASSERT_GT(out.GetDataSize(), 36u);
    EXPECT_EQ(std::string(data, 36), header);
    EXPECT_EQ(Inflate(data + 36, out.GetDataSize() - 36), text);

    CompressedMemoryStream in;
    ASSERT_EQ(in.OpenMemory(out.GetData(), out.GetDataSize(), false), kFileOk);
    char got[36];
    EXPECT_EQ(in.ReadRaw(got, 36), 36u);
    EXPECT_EQ(in.CountLines(36, 0), 400);
    EXPECT_EQ(in.Tell(), 36);
    EXPECT_EQ(ReadAll(in), text);
    EXPECT_TRUE(in.AtEnd());
    // A stream opened for reading takes no writes.
    EXPECT_EQ(in.WriteStorage("x", 1), 0u);
    EXPECT_EQ(in.Write("x", 1), 0u);
}

TEST_F(CompressedMemoryStreamTest, GrowsByDoubling)
{
    CompressedMemoryStream stream;
    ASSERT_EQ(stream.OpenMemory(nullptr, 0, true), kFileOk);
    EXPECT_EQ(stream.GetBlockSize(), 2048u);
    std::string bytes = Noise(3000);
    EXPECT_EQ(stream.WriteRaw(bytes.data(), 2048), 2048u);
    EXPECT_EQ(stream.GetBlockSize(), 2048u);
    EXPECT_EQ(stream.WriteRaw(bytes.data(), 1), 1u);
    EXPECT_EQ(stream.GetBlockSize(), 4096u);
    EXPECT_EQ(stream.WriteRaw(bytes.data(), 3000), 3000u);
    EXPECT_EQ(stream.GetBlockSize(), 8192u);
    // One write may double several times.
    std::string big = Noise(40000);
    EXPECT_EQ(stream.Write(big.data(), uint32_t(big.size())), uint32_t(big.size()));
    stream.Close();
    EXPECT_EQ(stream.GetBlockSize(), 65536u);
    EXPECT_GT(stream.GetDataSize(), 5049u + 40000u);
    const char* data = static_cast<const char*>(stream.GetData());
    EXPECT_EQ(Inflate(data + 5049, stream.GetDataSize() - 5049), big);
}

TEST_F(CompressedMemoryStreamTest, SeekClampsToTheData)
{
    CompressedMemoryStream stream;
    EXPECT_EQ(stream.Seek(5, false), 0);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_TRUE(stream.AtEnd());
    std::string bytes = "0123456789";
    ASSERT_EQ(stream.OpenMemory(bytes.data(), 10, false), kFileOk);
    EXPECT_EQ(stream.Seek(-1, false), kFileSeekFailed);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(stream.Seek(4, false), kFileOk);
    EXPECT_EQ(stream.Seek(3, true), kFileOk);
    EXPECT_EQ(stream.Tell(), 7);
    EXPECT_EQ(stream.Seek(-8, true), kFileSeekFailed);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(stream.Seek(11, false), kFileSeekFailed);
    EXPECT_EQ(stream.Tell(), 10);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.Seek(8, false), kFileOk);
    char buffer[8];
    EXPECT_EQ(stream.ReadRaw(buffer, 8), 2u);
    // Writing is refused away from the end as well as on a reading stream.
    CompressedMemoryStream out;
    ASSERT_EQ(out.OpenMemory(nullptr, 0, true), kFileOk);
    EXPECT_EQ(out.WriteRaw("abcd", 4), 4u);
    EXPECT_EQ(out.Seek(1, false), kFileOk);
    EXPECT_EQ(out.WriteStorage("x", 1), 0u);
}

TEST_F(CompressedMemoryStreamTest, ARefusedGrowthIsAFailedWrite)
{
    CompressedMemoryStream stream;
    ASSERT_EQ(stream.OpenMemory(nullptr, 0, true), kFileOk);
    heap.failRequests = true;
    std::string bytes = Noise(3000);
    EXPECT_EQ(stream.WriteRaw(bytes.data(), 3000), 0u);
    EXPECT_TRUE(stream.HasWriteFailed());
    EXPECT_EQ(stream.GetDataSize(), 0u);
    EXPECT_EQ(stream.GetBlockSize(), 2048u);
    EXPECT_EQ(stream.Write(bytes.data(), 100), 0u);
    heap.failRequests = false;
    stream.Close();

    // Compressed output that outgrows the block: the write reports nothing consumed.
    ASSERT_EQ(stream.OpenMemory(nullptr, 0, true), kFileOk);
    EXPECT_FALSE(stream.HasWriteFailed());
    heap.failRequests = true;
    std::string big = Noise(100000);
    EXPECT_EQ(stream.Write(big.data(), uint32_t(big.size())), 0u);
    EXPECT_TRUE(stream.HasWriteFailed());
    EXPECT_LE(stream.GetDataSize(), 2048u);
    stream.Close();
    heap.failRequests = false;
    EXPECT_TRUE(stream.HasWriteFailed());
}

TEST_F(CompressedMemoryStreamTest, ARefusedBlockLeavesTheStreamClosed)
{
    CompressedMemoryStream stream;
    heap.failRequestSize = 2048;
    EXPECT_EQ(stream.OpenMemory(nullptr, 0, true), kFileIoFailure);
    EXPECT_FALSE(stream.IsOpen());
    heap.failRequestSize = 0;
    std::string bytes = Noise(5000);
    heap.failRequests = true;
    EXPECT_EQ(stream.OpenMemory(bytes.data(), 5000, false), kFileIoFailure);
    EXPECT_FALSE(stream.IsOpen());
    heap.failRequests = false;
    ASSERT_EQ(stream.OpenMemory(bytes.data(), 5000, false), kFileOk);
    EXPECT_EQ(stream.GetDataSize(), 5000u);
}

} // namespace
