#include "platform/files/CompressedStream.h"

#include "os/HostPath.h"
#include "platform/files/StreamPrintf.h"
#include "tests/common/MappedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using notara::test::ContentPathFromText;
using notara::test::HaveTool;
using notara::test::Python3;
using notara::test::RunShell;

// The 36-byte header of an instrument patch, little-endian: magic, header size, version 0,
// storage kind 1, two reserved words, format marker 17, reserved, time stamp, sample memory,
// reserved word.
std::string PatchHeader()
{
    const uint32_t words[9] = {0x7FA89012, 36, 0x00010000, 0, 0, 17, 1700000000, 0, 0};
    std::string header;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            header += char((w >> (8 * i)) & 0xFF);
    return header;
}

std::string PatchXml(int zones)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<VuRU_Program version=\"1.0\">\n";
    for (int i = 0; i < zones; ++i)
        xml += "  <Zone name=\"zone " + std::to_string(i) + "\" key=\"" + std::to_string(i % 128) + "\"/>\n";
    xml += "</VuRU_Program>\n";
    return xml;
}

// Text that deflate cannot shrink much, so that it spans several 32 KB input buffers.
std::string NoisyText(size_t length, uint32_t seed)
{
    std::string text;
    uint32_t state = seed;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        text += char(' ' + (state >> 16) % 90);
        if ((state >> 8) % 61 == 0)
            text += '\n';
    }
    return text;
}

class CompressedStreamTest : public ::testing::Test {
protected:
    // Header raw, then the text compressed in pieces.
    void WritePatch(const std::string& relative, const std::string& text, bool scramble = false)
    {
        CompressedStream stream;
        stream.scramblingOn = scramble;
        ASSERT_EQ(stream.Open(temp.ContentPathOf(relative), true, true, false, 0), kFileOk);
        std::string header = PatchHeader();
        ASSERT_EQ(stream.WriteRaw(header.data(), 36), 36u);
        for (size_t at = 0; at < text.size(); at += 1000) {
            uint32_t n = uint32_t(std::min<size_t>(1000, text.size() - at));
            ASSERT_EQ(stream.Write(text.data() + at, n), n);
        }
        EXPECT_EQ(stream.Close(), 1);
        EXPECT_FALSE(stream.HasWriteFailed());
    }
    std::string ReadAll(CompressedStream& stream)
    {
        std::string text;
        char piece[777];
        while (uint32_t got = stream.Read(piece, sizeof piece, 0))
            text.append(piece, got);
        return text;
    }

    notara::test::MappedTempDir temp;
};

TEST_F(CompressedStreamTest, PatchFramingDecodesWithPythonZlib)
{
    ASSERT_TRUE(HaveTool(Python3()));
    std::string xml = PatchXml(2000);
    WritePatch("a.vpi", xml);
    std::string file = temp.File("a.vpi");
    int status = -1;
    std::string out = RunShell(Python3() + " -c \"import struct,sys,zlib\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "h=struct.unpack('<IIHHIIHHIII',d[:36])\n"
                               "assert h[0]==0x7FA89012 and h[1]==36 and h[6]==17, h\n"
                               "sys.stdout.buffer.write(zlib.decompress(d[36:]))\" " + file,
                               &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, xml);
}

TEST_F(CompressedStreamTest, ReadsPythonStreamsOfEveryLevel)
{
    ASSERT_TRUE(HaveTool(Python3()));
    std::string xml = PatchXml(3000);
    temp.Put("text.xml", xml);
    for (int level : {1, 9}) {
        std::string name = "level" + std::to_string(level) + ".vpi";
        int status = -1;
        RunShell(Python3() + " -c \"import sys,zlib\n"
                 "t=open(sys.argv[1],'rb').read()\n"
                 "open(sys.argv[2],'wb').write(bytes(36)+zlib.compress(t," + std::to_string(level) + "))\" " +
                     temp.File("text.xml") + " " + temp.File(name),
                 &status);
        ASSERT_EQ(status, 0);
        CompressedStream stream;
        ASSERT_EQ(stream.Open(temp.ContentPathOf(name), false, false, false, 0), kFileOk);
        char header[36];
        EXPECT_EQ(stream.ReadRaw(header, 36), 36u);
        EXPECT_EQ(ReadAll(stream), xml) << "level " << level;
    }
}

TEST_F(CompressedStreamTest, RawAfterCompressedClosesTheSection)
{
    ASSERT_TRUE(HaveTool(Python3()));
    CompressedStream stream;
    ASSERT_EQ(stream.Open(temp.ContentPathOf("mixed.bin"), true, true, false, 0), kFileOk);
    EXPECT_EQ(stream.WriteRaw("HEAD", 4), 4u);
    EXPECT_EQ(stream.Write("compressed text", 15), 15u);
    EXPECT_TRUE(stream.IsPending());
    EXPECT_EQ(stream.WriteRaw("TAIL", 4), 4u);
    EXPECT_FALSE(stream.IsPending());
    stream.Close();
    int status = -1;
    std::string out = RunShell(Python3() + " -c \"import sys,zlib\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "o=zlib.decompressobj()\n"
                               "t=o.decompress(d[4:])\n"
                               "print(d[:4].decode(), t.decode(), o.eof, o.unused_data.decode())\" " +
                                   temp.File("mixed.bin"),
                               &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "HEAD compressed text True TAIL\n");
}

TEST_F(CompressedStreamTest, NothingCompressedWritesNoZlibHeader)
{
    CompressedStream stream;
    ASSERT_EQ(stream.Open(temp.ContentPathOf("empty.vpi"), true, true, false, 0), kFileOk);
    EXPECT_EQ(stream.Write("x", 0), 0u);
    EXPECT_FALSE(stream.IsPending());
    std::string header = PatchHeader();
    EXPECT_EQ(stream.WriteRaw(header.data(), 36), 36u);
    stream.Close();
    EXPECT_EQ(temp.Get("empty.vpi"), header);

    // A read-only stream refuses compressed writes.
    ASSERT_EQ(stream.Open(temp.ContentPathOf("empty.vpi"), false, false, false, 0), kFileOk);
    EXPECT_EQ(stream.Write("abc", 3), 0u);
    stream.Close();
    EXPECT_EQ(temp.Get("empty.vpi"), header);
}

TEST_F(CompressedStreamTest, CountLinesThenReadOn)
{
    std::string xml = PatchXml(500);
    WritePatch("count.vpi", xml);
    CompressedStream stream;
    EXPECT_EQ(stream.CountLines(36, 0), 0);
    ASSERT_EQ(stream.Open(temp.ContentPathOf("count.vpi"), false, false, false, 0), kFileOk);
    char header[36];
    ASSERT_EQ(stream.ReadRaw(header, 36), 36u);
    EXPECT_EQ(stream.CountLines(36, 0), 503);
    EXPECT_EQ(stream.Tell(), 36);
    EXPECT_EQ(ReadAll(stream), xml);

    // Counting in the middle of a read starts afresh at the offset, then reading starts again
    // from the remembered storage position.
    ASSERT_EQ(stream.Seek(36, false), kFileOk);
    stream.Finish();
    ASSERT_TRUE(stream.InitZlib(false));
    char first[100];
    ASSERT_EQ(stream.Read(first, 100, 0), 100u);
    EXPECT_EQ(stream.CountLines(36, 0), 503);
}

TEST_F(CompressedStreamTest, OverReadingDeliversTheTrueLength)
{
    WritePatch("short.vpi", "short text\n");
    CompressedStream stream;
    ASSERT_EQ(stream.Open(temp.ContentPathOf("short.vpi"), false, false, false, 0), kFileOk);
    char header[36];
    ASSERT_EQ(stream.ReadRaw(header, 36), 36u);
    char buffer[10000];
    EXPECT_EQ(stream.Read(buffer, sizeof buffer, 0), 11u);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer, 0), 0u);
    EXPECT_EQ(std::string(buffer, 11), "short text\n");
}

TEST_F(CompressedStreamTest, TwoStreamsReadAlternately)
{
    std::string a = NoisyText(200000, 1);
    std::string b = NoisyText(150000, 2);
    WritePatch("a.vpi", a);
    WritePatch("b.vpi", b);
    CompressedStream first, second;
    ASSERT_EQ(first.Open(temp.ContentPathOf("a.vpi"), false, false, false, 0), kFileOk);
    ASSERT_EQ(second.Open(temp.ContentPathOf("b.vpi"), false, false, false, 0), kFileOk);
    ASSERT_GT(first.GetSize(), int64_t(2 * CompressedStream::kBufferSize));
    char header[36];
    first.ReadRaw(header, 36);
    second.ReadRaw(header, 36);
    std::string gotA, gotB;
    char piece[4096];
    for (;;) {
        uint32_t n = first.Read(piece, sizeof piece, 0);
        gotA.append(piece, n);
        uint32_t m = second.Read(piece, sizeof piece, 0);
        gotB.append(piece, m);
        if (n == 0 && m == 0)
            break;
    }
    EXPECT_EQ(gotA, a);
    EXPECT_EQ(gotB, b);
}

TEST_F(CompressedStreamTest, CorruptAndTruncatedInputDeliverFewerBytes)
{
    std::string text = NoisyText(100000, 3);
    WritePatch("good.vpi", text);
    std::string bytes = temp.Get("good.vpi");
    temp.Put("truncated.vpi", bytes.substr(0, bytes.size() / 2));
    std::string corrupt = bytes;
    for (size_t i = 200; i < corrupt.size(); i += 997)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    temp.Put("corrupt.vpi", corrupt);
    temp.Put("garbage.vpi", std::string(36, 'h') + NoisyText(5000, 4));

    for (const char* name : {"truncated.vpi", "corrupt.vpi", "garbage.vpi"}) {
        CompressedStream stream;
        ASSERT_EQ(stream.Open(temp.ContentPathOf(name), false, false, false, 0), kFileOk);
        char header[36];
        stream.ReadRaw(header, 36);
        std::string got = ReadAll(stream);
        EXPECT_NE(got, text) << name;
        // Truncation loses the tail only; corrupt blocks may decode to anything before zlib
        // notices.
        if (std::string(name) == "truncated.vpi") {
            EXPECT_LT(got.size(), text.size());
            EXPECT_EQ(got, text.substr(0, got.size()));
        }
    }
}

TEST_F(CompressedStreamTest, OpenFailuresAndStates)
{
    CompressedStream stream;
    // A missing patch: 11, closed, and nothing left to end (LeakSanitizer checks the rest).
    EXPECT_EQ(stream.Open(temp.ContentPathOf("missing.vpi"), false, false, false, 0), kFileIoFailure);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Open(temp.ContentPathOf("x.vpi"), true, true, true, 0), kFileNotSupported);
    EXPECT_FALSE(fs::exists(temp.File("x.vpi")));
    EXPECT_EQ(stream.Open(ContentPath(), false, false, false, 0), kFileNotFileSystemPath);

    // Opening an open stream touches nothing: the pending section is written out intact.
    ASSERT_EQ(stream.Open(temp.ContentPathOf("x.vpi"), true, true, false, 0), kFileOk);
    EXPECT_EQ(stream.Write("first ", 6), 6u);
    EXPECT_EQ(stream.Open(temp.ContentPathOf("y.vpi"), true, true, false, 0), kFileAlreadyOpen);
    EXPECT_EQ(stream.Write("second", 6), 6u);
    stream.Close();
    EXPECT_EQ(stream.Close(), 0);
    ASSERT_EQ(stream.Open(temp.ContentPathOf("x.vpi"), false, false, false, 0), kFileOk);
    EXPECT_EQ(ReadAll(stream), "first second");
}

TEST_F(CompressedStreamTest, AFullDeviceIsAFailedWrite)
{
    os::SetDriveRoot('F', "/dev");
    CompressedStream stream;
    ASSERT_EQ(stream.Open(ContentPathFromText("F:\\full"), true, false, false, 0), kFileOk);
    std::string header = PatchHeader();
    EXPECT_EQ(stream.WriteRaw(header.data(), 36), 0u);
    EXPECT_TRUE(stream.HasWriteFailed());
    std::string xml = PatchXml(10);
    EXPECT_EQ(stream.Write(xml.data(), uint32_t(xml.size())), 0u);
    stream.Close();

    // Without a header the first compressed bytes (the zlib header) are refused: the flag is
    // cleared by the next open and set again.
    ASSERT_EQ(stream.Open(ContentPathFromText("F:\\full"), true, false, false, 0), kFileOk);
    EXPECT_FALSE(stream.HasWriteFailed());
    EXPECT_EQ(stream.Write(xml.data(), uint32_t(xml.size())), 0u);
    EXPECT_TRUE(stream.HasWriteFailed());
    EXPECT_EQ(stream.WriteRaw("x", 1), 0u);
    stream.Close();
    EXPECT_TRUE(stream.HasWriteFailed());
}

TEST_F(CompressedStreamTest, ScramblerRoundTrip)
{
    std::string xml = PatchXml(300);
    WritePatch("plain.vpi", xml);
    WritePatch("scrambled.vpi", xml, true);
    std::string plain = temp.Get("plain.vpi");
    std::string scrambled = temp.Get("scrambled.vpi");
    ASSERT_EQ(plain.size(), scrambled.size());
    EXPECT_EQ(plain.substr(0, 36), scrambled.substr(0, 36));
    EXPECT_NE(plain.substr(36), scrambled.substr(36));

    CompressedStream stream;
    stream.scramblingOn = true;
    ASSERT_EQ(stream.Open(temp.ContentPathOf("scrambled.vpi"), false, false, false, 0), kFileOk);
    char header[36];
    stream.ReadRaw(header, 36);
    EXPECT_EQ(stream.CountLines(36, 0), 303);
    EXPECT_EQ(ReadAll(stream), xml);
    stream.Close();
    stream.scramblingOn = false;
    ASSERT_EQ(stream.Open(temp.ContentPathOf("scrambled.vpi"), false, false, false, 0), kFileOk);
    stream.ReadRaw(header, 36);
    EXPECT_NE(ReadAll(stream), xml);
}

TEST_F(CompressedStreamTest, StreamPrintfLines)
{
    CompressedStream stream;
    ASSERT_EQ(stream.Open(temp.ContentPathOf("lines.vpi"), true, true, false, 0), kFileOk);
    EXPECT_EQ(StreamPrintf(&stream, 3, "<V name=\"%s\" value=\"%d\"/>", "a", 5), 24);
    std::string longName(10000, 'n');
    EXPECT_EQ(StreamPrintf(&stream, 0, "%s", longName.c_str()), 10001);
    stream.SetIndentWidth(100);
    EXPECT_EQ(StreamPrintf(&stream, 1, "wide"), 5);
    stream.SetIndentWidth(0);
    EXPECT_EQ(StreamPrintf(&stream, 2, "flat"), 5);
    stream.Close();
    ASSERT_EQ(stream.Open(temp.ContentPathOf("lines.vpi"), false, false, false, 0), kFileOk);
    EXPECT_EQ(ReadAll(stream), "      <V name=\"a\" value=\"5\"/>\n" + longName + "\n" + std::string(64, ' ') +
                                   "wide\nflat\n");
}

} // namespace
