#include "platform/pxl/FileType.h"
#include "stream/HDStreamingHost.h"
#include "stream/TWAVFile.h"
#include "tests/common/TempDir.h"
#include "tests/stream/WavCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using notara::test::TempDir;

class AudioFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(VT::PXL::InitFileTypes()); }

    // The file set-up the recorder performs, for any frame count and format.
    TAudioFile* MakeWav(const std::string& path, int bits, int channels, int frames)
    {
        IAudioFile* file = CreateAudioFileForPath(VT::PXL::FilePath(path.c_str()));
        auto* audio = dynamic_cast<TAudioFile*>(file);
        audio->SetPath(VT::PXL::FilePath(path.c_str()));
        audio->GetFile().OpenForWriting(audio->GetPath());
        file->SetFormat(0, 1, bits, channels, 44100, 0x40000, 0);
        audio->SetFrameCount(frames);
        audio->SetLoopOn(0);
        audio->SetLoopAlternating(0);
        audio->SetLoopFlag(0);
        audio->SetLoopStart(0);
        audio->SetLoopEnd(1);
        audio->SetRootKey(60);
        file->WriteHeader();
        return audio;
    }

    TempDir dir;
};

TEST_F(AudioFileTest, GoldenHeaderOf1000StereoFrames)
{
    const std::string path = dir.File("golden.wav");
    TAudioFile* file = MakeWav(path, 16, 2, 16374);
    IAudioBuf* block = file->BeginWrite(1000);
    auto* samples = static_cast<int16_t*>(block->GetBuffers()[0]);
    for (int i = 0; i < 2000; ++i)
        samples[i] = static_cast<int16_t>(i * 7);
    file->WriteBlock(1000);
    EXPECT_EQ(file->EndWrite(), 1000);
    IBase::Release(file);

    const std::string bytes = dir.Get("golden.wav");
    ASSERT_EQ(bytes.size(), 112u + 4000u);
    const auto py = notara::test::RunCommand(
        notara::test::Python3() + " -c \"import struct,wave,sys; d=open(sys.argv[1],'rb').read(); "
        "h=struct.unpack('<4sI4s4sIHHIIHH4sI9I6I4sI', d[:112]); print(h); "
        "w=wave.open(sys.argv[1]); print(w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate())\" '" +
        path + "'");
    EXPECT_EQ(py.exitCode, 0) << py.output;
    EXPECT_EQ(py.output,
              "(b'RIFF', 4104, b'WAVE', b'fmt ', 16, 1, 2, 44100, 176400, 4, 16, b'smpl', 60, 0, 0, 0, 60, 0, 0, 0, 1, "
              "0, 0, 255, 0, 0, 0, 0, b'data', 4000)\n1000 2 2 44100\n");

    const auto info = notara::test::RunCommand("sndfile-info '" + path + "'");
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_NE(info.output.find("Frames      : 1000"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Channels    : 2"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
    const auto soxi = notara::test::RunCommand("soxi -s '" + path + "' && soxi -b '" + path + "' && soxi -r '" + path + "'");
    EXPECT_EQ(soxi.output, "1000\n16\n44100\n");
}

TEST_F(AudioFileTest, BlockWritingCountsAlternatesAndConverts8Bit)
{
    const std::string path = dir.File("blocks.wav");
    TAudioFile* file = MakeWav(path, 8, 1, 16);
    IAudioBuf* first = file->BeginWrite(16);
    static_cast<int8_t*>(first->GetBuffers()[0])[0] = -128;
    static_cast<int8_t*>(first->GetBuffers()[0])[1] = 127;
    file->ConvertWriteBlock(first, 16, 0);
    IAudioBuf* second = file->WriteBlock(0); // 0 means the whole block
    EXPECT_NE(second, first);
    EXPECT_EQ(file->GetStreamState()->blockIndex, 1);
    std::memset(second->GetBuffers()[0], 0, 16);
    file->ConvertWriteBlock(second, 16, 0);
    EXPECT_EQ(file->WriteBlock(16), first);
    file->WriteBlock(16);
    EXPECT_EQ(file->GetStreamState()->successfulWrites, 3);
    EXPECT_EQ(file->EndWrite(), 48);
    EXPECT_EQ(file->GetFrameCount(), 48);
    IBase::Release(file);
    const std::string bytes = dir.Get("blocks.wav");
    ASSERT_EQ(bytes.size(), 112u + 48u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[112]), 0);
    EXPECT_EQ(static_cast<unsigned char>(bytes[113]), 255);
    EXPECT_EQ(static_cast<unsigned char>(bytes[112 + 16]), 128);
    EXPECT_EQ(notara::test::PythonWavCheck(path).output, notara::test::OkLine(48, 1, 8));
}

TEST_F(AudioFileTest, SeekToSampleAndChunkArithmetic)
{
    TAudioFile* file = MakeWav(dir.File("seek.wav"), 16, 2, 100);
    EXPECT_EQ(file->GetDataOffset(), 112);
    file->SeekToSample(5, 1);
    EXPECT_EQ(file->GetFile().Tell(), 112 + 22);
    file->SeekToSample(1000, 9); // clamped to the last sample
    EXPECT_EQ(file->GetFile().Tell(), 112 + 99 * 4 + 2);
    auto* chunked = dynamic_cast<TChunkedAudioFile*>(file);
    TFileChunk* root = chunked->GetRootChunk();
    EXPECT_EQ(root->FindChild(TStr("fmt "))->DataOffset(), 20);
    IBase::Release(file);

    TRIFFChunk riff;
    riff.AddChild(new TWAVFormatChunk(2, 44100, 16));
    auto* data = new TWAVDataChunk();
    data->SetSize(100);
    riff.AddChild(data);
    EXPECT_EQ(riff.TotalSize(), 136u);
}

// A chunk whose body writes 2 bytes fewer than its size.
class ShortChunk : public TFileChunk
{
public:
    ShortChunk() { SetSize(6); }
    void WriteBody(TFile& file) override { file.RawWrite("abcd", 4); }
    TStr GetId() const override { return TStr("shrt"); }
};

TEST_F(AudioFileTest, ShortChunkBodyRaisesTheSizeError)
{
    TFile file;
    VT::PXL::FilePath path(dir.File("short.wav").c_str());
    path.SetFileType(VT::PXL::GetStandardFileType(VT::PXL::kFileTypeWav));
    file.OpenForWriting(path);
    ShortChunk chunk;
    EXPECT_THROW(chunk.Write(file), std::logic_error);
}

TEST_F(AudioFileTest, PathErrors)
{
    struct Case
    {
        std::string path;
        std::string expected;
    };
    const std::string missing = dir.File("no/such/folder/a.wav");
    const Case cases[] = {
        {dir.File("a.txt"), dir.File("a.txt") + " is no WAV or AIFF file!"},
    };
    for (const Case& c : cases) {
        const VT::PXL::FilePath path(c.path.c_str());
        try {
            IBase::Release(CreateAudioFileForPath(path));
            ADD_FAILURE() << c.path;
        } catch (const std::logic_error& e) {
            // The full text of a FilePath uses backslashes.
            EXPECT_EQ(std::string(e.what()), std::string(path.GetFullText()) + c.expected.substr(c.path.size()));
        }
    }
    TFile file;
    VT::PXL::FilePath path(missing.c_str());
    path.SetFileType(VT::PXL::GetStandardFileType(VT::PXL::kFileTypeWav));
    try {
        file.OpenForWriting(path);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not open file for writing !");
    }
}

// A big-endian stand-in for the AIFF layout: "FORM" with one large data chunk.
class BigEndianRoot : public TFileChunk
{
public:
    BigEndianRoot() { SetSize(4); }
    void WriteBody(TFile& file) override { file.RawWrite("TEST", 4); }
    TStr GetId() const override { return TStr("FORM"); }
    int32_t GetByteOrder() const override { return TInOut::kBigEndian; }
};
class BigEndianData : public TLargeFileChunk
{
public:
    TStr GetId() const override { return TStr("SSND"); }
};
class BigEndianFile : public TChunkedAudioFile
{
public:
    int64_t GetDataOffset() override { return GetRootChunk()->FindChild(TStr("SSND"))->DataOffset(); }
    void BuildChunkTree() override
    {
        auto* root = new BigEndianRoot();
        SetRootChunk(root);
        auto* data = new BigEndianData();
        data->SetSize(static_cast<uint32_t>(GetFrameCount() * GetBytesPerSample() * GetChannels()));
        root->AddChild(data);
    }
    int32_t FinishWrite() override { return 0; }
};

TEST_F(AudioFileTest, ByteOrderOfValuesArraysAndBlocks)
{
    const std::string path = dir.File("order.bin");
    BigEndianFile file;
    VT::PXL::FilePath filePath(path.c_str());
    filePath.SetFileType(VT::PXL::GetStandardFileType(VT::PXL::kFileTypeWav));
    file.SetPath(filePath);
    file.GetFile().OpenForWriting(file.GetPath());
    file.SetFormat(0, 1, 16, 1, 44100, 0, 0);
    file.SetFrameCount(2);
    file.WriteHeader(); // "FORM", size, "TEST", "SSND", size: 20 bytes before the data
    EXPECT_EQ(file.GetFile().GetByteOrder(), TInOut::kBigEndian);
    IAudioBuf* block = file.BeginWrite(2);
    static_cast<int16_t*>(block->GetBuffers()[0])[0] = 0x1234;
    static_cast<int16_t*>(block->GetBuffers()[0])[1] = 0x5678;
    file.ConvertWriteBlock(block, 2, 0);
    file.WriteBlock(2);
    const uint16_t values[2] = {0x1234, 0x1234};
    file.GetFile().WriteUInt16(0x1234);
    file.GetFile().WriteArray16(values, 2);
    EXPECT_EQ(values[0], 0x1234);
    file.GetFile().SetByteOrder(TInOut::kLittleEndian);
    file.GetFile().WriteUInt16(0x1234);
    file.GetFile().WriteArray16(values, 1);
    file.GetFile().Close();
    const std::string bytes = notara::test::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 20u + 4u + 6u + 4u);
    EXPECT_EQ(bytes.substr(0, 20), std::string("FORM\0\0\0\x10TESTSSND\0\0\0\x04", 20));
    EXPECT_EQ(bytes.substr(20), std::string("\x12\x34\x56\x78\x12\x34\x12\x34\x12\x34\x34\x12\x34\x12", 14));
}

} // namespace
