#include "platform/pxl/FileType.h"
#include "stream/HDStreamingHost.h"
#include "stream/TAIFFFile.h"
#include "tests/common/TempDir.h"
#include "tests/stream/RecorderFixture.h"
#include "tests/stream/WavCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using notara::test::Python3;
using notara::test::RunCommand;
using notara::test::TempDir;

struct AiffSettings
{
    int bits = 16;
    int channels = 2;
    int rate = 44100;
    int frames = 16374;
    int loopOn = 0;
    int alternating = 0;
    int loopStart = 0;
    int loopEnd = 1;
};

class AiffFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(VT::PXL::InitFileTypes()); }

    // The file set-up the recorder performs (by default its settings: loop off from 0 to 1, root
    // key 60), for any format; the type comes from the ".aif" extension.
    TAudioFile* MakeAiff(const std::string& path, const AiffSettings& settings)
    {
        IAudioFile* file = CreateAudioFileForPath(VT::PXL::FilePath(path.c_str()));
        auto* audio = dynamic_cast<TAudioFile*>(file);
        EXPECT_NE(dynamic_cast<TAIFFFile*>(file), nullptr);
        audio->SetPath(VT::PXL::FilePath(path.c_str()));
        audio->GetFile().OpenForWriting(audio->GetPath());
        file->SetFormat(0, 1, settings.bits, settings.channels, settings.rate, 0x40000, 0);
        audio->SetFrameCount(settings.frames);
        audio->SetLoopOn(settings.loopOn);
        audio->SetLoopAlternating(settings.alternating);
        audio->SetLoopFlag(0);
        audio->SetLoopStart(settings.loopStart);
        audio->SetLoopEnd(settings.loopEnd);
        audio->SetRootKey(60);
        file->WriteHeader();
        return audio;
    }

    // Writes frames of the block's bytes (filled by fill) and finishes the file.
    template <class Fill>
    void WriteFrames(TAudioFile* file, int frames, Fill fill)
    {
        IAudioBuf* block = file->BeginWrite(frames);
        fill(static_cast<unsigned char*>(block->GetBuffers()[0]));
        file->ConvertWriteBlock(block, frames, 0);
        file->WriteBlock(frames);
        EXPECT_EQ(file->EndWrite(), frames);
        IBase::Release(file);
    }

    // The 108-byte header as python's struct reads it, big-endian, the rate as hex; a marker reads
    // as id, position and name length.
    static std::string HeaderFields(const std::string& path)
    {
        return RunCommand(Python3() +
                          " -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                          "h=list(struct.unpack('>4sI4s4sIHIH10s4sIHHIBxHIBx4sIBbBBBBhHHHHHH4sIII', d[:108])); "
                          "h[8]=h[8].hex(); print(h)\" '" +
                          path + "'")
            .output;
    }

    TempDir dir;
};

TEST_F(AiffFileTest, GoldenHeaderOf1000StereoFrames)
{
    const std::string path = dir.File("golden.aif");
    WriteFrames(MakeAiff(path, AiffSettings()), 1000, [](unsigned char* bytes) {
        auto* samples = reinterpret_cast<int16_t*>(bytes);
        for (int i = 0; i < 2000; ++i)
            samples[i] = static_cast<int16_t>(i * 7);
    });
    const std::string bytes = dir.Get("golden.aif");
    ASSERT_EQ(bytes.size(), 108u + 4000u);
    // Release loop mode 0: a file without a loop declares no release loop either.
    EXPECT_EQ(HeaderFields(path),
              "[b'FORM', 4100, b'AIFF', b'COMM', 18, 2, 1000, 16, '400eac44000000000000', b'MARK', 18, 2, 1, 0, 0, 2, "
              "1, 0, b'INST', 20, 60, 0, 0, 127, 0, 127, 0, 0, 1, 2, 0, 1, 2, b'SSND', 4008, 0, 0]\n");
    // Samples big-endian: 7 * 1 = 0x0007 at the second sample.
    EXPECT_EQ(bytes.substr(108, 4), std::string("\x00\x00\x00\x07", 4));

    const auto info = RunCommand("sndfile-info '" + path + "'");
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_NE(info.output.find("Frames      : 1000"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("\n*"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Sustain\n   mode  : 800 => none"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Release\n   mode  : 800 => none"), std::string::npos) << info.output;
    const auto soxi = RunCommand("soxi -t '" + path + "' && soxi -c '" + path + "' && soxi -b '" + path +
                                 "' && soxi -r '" + path + "' && soxi -s '" + path + "'");
    EXPECT_EQ(soxi.output, "aiff\n2\n16\n44100\n1000\n");
}

TEST_F(AiffFileTest, AlternatingLoopMarkersAndPlayModes)
{
    const std::string path = dir.File("loop.aif");
    AiffSettings settings;
    settings.loopOn = 1;
    settings.alternating = 1;
    settings.loopStart = 1000;
    settings.loopEnd = 5000;
    WriteFrames(MakeAiff(path, settings), 6000, [](unsigned char* bytes) { std::memset(bytes, 0, 6000 * 4); });
    EXPECT_EQ(HeaderFields(path),
              "[b'FORM', 24100, b'AIFF', b'COMM', 18, 2, 6000, 16, '400eac44000000000000', b'MARK', 18, 2, 1, 1000, 0, 2, "
              "5000, 0, b'INST', 20, 60, 0, 0, 127, 0, 127, 0, 2, 1, 2, 1, 1, 2, b'SSND', 24008, 0, 0]\n");
    const auto info = RunCommand("sndfile-info '" + path + "'");
    EXPECT_EQ(info.output.find("\n*"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Release\n   mode  : 801 => forward"), std::string::npos) << info.output;

    // A forward loop: sustain and release mode 1.
    settings.alternating = 0;
    const std::string forward = dir.File("forward.aif");
    WriteFrames(MakeAiff(forward, settings), 6000, [](unsigned char* bytes) { std::memset(bytes, 0, 6000 * 4); });
    EXPECT_NE(HeaderFields(forward).find("0, 1, 1, 2, 1, 1, 2, b'SSND'"), std::string::npos) << HeaderFields(forward);
}

TEST_F(AiffFileTest, SampleBodiesOf8And24Bits)
{
    // 8-bit samples stay signed; 24-bit ones are written most significant byte first. Three mono
    // 24-bit frames make an odd chunk, which is written without a pad byte.
    const std::string path8 = dir.File("eight.aif");
    AiffSettings settings;
    settings.bits = 8;
    settings.channels = 1;
    WriteFrames(MakeAiff(path8, settings), 4, [](unsigned char* bytes) {
        const int8_t values[4] = {-128, 127, 0, 0x12};
        std::memcpy(bytes, values, 4);
    });
    EXPECT_EQ(dir.Get("eight.aif").substr(108), std::string("\x80\x7F\x00\x12", 4));

    const std::string path24 = dir.File("twentyfour.aif");
    settings.bits = 24;
    WriteFrames(MakeAiff(path24, settings), 3, [](unsigned char* bytes) {
        const unsigned char values[9] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
        std::memcpy(bytes, values, 9);
    });
    const std::string bytes24 = dir.Get("twentyfour.aif");
    EXPECT_EQ(bytes24.substr(108), std::string("\x12\x34\x56\x7F\xFF\xFF\x80\x00\x00", 9));
    EXPECT_EQ(notara::test::PythonAiffCheck(path24).output, notara::test::OkLine(3, 1, 24));
    EXPECT_EQ(notara::test::PythonAiffCheck(path8).output, notara::test::OkLine(4, 1, 8));
    EXPECT_EQ(RunCommand("soxi -s '" + path8 + "'").output, "4\n");
}

TEST_F(AiffFileTest, DataOffsetAndChunkTree)
{
    TAudioFile* file = MakeAiff(dir.File("tree.aif"), AiffSettings());
    EXPECT_EQ(file->GetDataOffset(), 108);
    file->SeekToSample(5, 1);
    EXPECT_EQ(file->GetFile().Tell(), 108 + 22);
    TFileChunk* root = dynamic_cast<TChunkedAudioFile*>(file)->GetRootChunk();
    EXPECT_EQ(root->FindChild(TStr("COMM"))->DataOffset(), 20);
    EXPECT_EQ(root->FindChild(TStr("MARK"))->DataOffset(), 46);
    EXPECT_EQ(root->FindChild(TStr("INST"))->DataOffset(), 72);
    EXPECT_EQ(root->FindChild(TStr("SSND"))->DataOffset(), 100);
    IBase::Release(file);

    TAIFFMarkerChunk markers;
    markers.AddMarker(1, 0, "ab"); // length byte + 2 characters, padded to 4
    markers.AddMarker(2, 0, "abc");
    EXPECT_EQ(markers.GetSize(), 2u + (6 + 4) + (6 + 4));
}

TEST(DoubleToExtended, RatesAsBytes)
{
    struct Case
    {
        double rate;
        const char* hex;
    };
    const Case cases[] = {
        {0.0, "00000000000000000000"},       {8000.0, "400bfa00000000000000"},
        {11025.0, "400cac44000000000000"},   {22050.0, "400dac44000000000000"},
        {44100.0, "400eac44000000000000"},   {48000.0, "400ebb80000000000000"},
        {96000.0, "400fbb80000000000000"},   {192000.0, "4010bb80000000000000"},
        {-1.0, "bfff8000000000000000"},
    };
    for (const Case& c : cases) {
        uint8_t bytes[10];
        TAIFFCommonChunk::DoubleToExtended(c.rate, bytes);
        char hex[21];
        for (int i = 0; i < 10; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
        EXPECT_STREQ(hex, c.hex) << c.rate;
    }
}

TEST(DoubleToExtended, NonIntegerRatesDecodeToTheSameDouble)
{
    // A small reader of the extended format in python: mantissa x 2^(exponent - 16383 - 63).
    const double values[] = {44099.999999999, 0.1, 1.0 / 3.0, 1e-300, 4.9406564584124654e-324, 1.7976931348623157e308};
    std::string arguments;
    for (double value : values) {
        uint8_t bytes[10];
        TAIFFCommonChunk::DoubleToExtended(value, bytes);
        char hex[21];
        for (int i = 0; i < 10; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
        arguments += std::string(" ") + hex;
    }
    const auto decoded = RunCommand(
        Python3() +
        " -c \"import sys,fractions\nfor h in sys.argv[1:]:\n b=bytes.fromhex(h); e=int.from_bytes(b[:2],'big')&0x7fff; "
        "m=int.from_bytes(b[2:],'big')\n print(float(fractions.Fraction(m)*fractions.Fraction(2)**(e-16383-63)).hex())\"" +
        arguments);
    // python prints float.hex; strtod reads it back exactly.
    std::string line;
    size_t index = 0;
    for (size_t start = 0; start < decoded.output.size() && index < std::size(values); ++index) {
        const size_t end = decoded.output.find('\n', start);
        line = decoded.output.substr(start, end - start);
        EXPECT_EQ(std::strtod(line.c_str(), nullptr), values[index]) << line;
        start = end + 1;
    }
    EXPECT_EQ(index, std::size(values)) << decoded.output;
}

TEST(DoubleToExtended, RecordedRatesAsSoxiReadsThem)
{
    ASSERT_TRUE(VT::PXL::InitFileTypes());
    TempDir dir;
    notara::test::ScriptedPresenter presenter;
    for (int rate : {8000, 48000, 96000}) {
        const std::string path = dir.File("rate" + std::to_string(rate) + ".aif");
        HDStreamingHost host;
        host.AddJob(VT::PXL::FilePath(path.c_str()), 16, 2, rate, 1);
        ASSERT_TRUE(host.IsRecording());
        float left[100] = {}, right[100] = {};
        host.ProcessAudio(100, left, right, 0);
        host.Stop(1);
        EXPECT_EQ(RunCommand("soxi -r '" + path + "'").output, std::to_string(rate) + "\n");
    }
    EXPECT_TRUE(presenter.shown.empty());
}

} // namespace
