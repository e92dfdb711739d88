// SampleData::WriteWav checked by the outside readers: sndfile-info for the chunk layout, soxi for
// rate, channels and width, sox's float decode for the data. Samples are built in memory.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/files/DiskFileFunctions.h"
#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::HaveTool;
using notara::test::MappedTempDir;
using notara::test::PrivateHeapScope;
using notara::test::RunShell;

uint32_t Le32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

uint32_t Le16(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}

// A loaded sample as the readers leave it: buffers of the format, header fields set.
std::unique_ptr<SampleData> MakeSample(int32_t format, int32_t channels, int32_t frames, int32_t fileRate,
                                       int32_t bitsPerSample)
{
    auto sample = std::make_unique<SampleData>();
    for (int32_t c = 0; c < channels; ++c) {
        bool ok = false;
        switch (format) {
        case kSampleFormat16: ok = sample->buffers16[c].Allocate(frames); break;
        case kSampleFormat24: ok = sample->buffers24[c].Allocate(frames); break;
        default: ok = sample->buffersFloat[c].Allocate(frames); break;
        }
        EXPECT_TRUE(ok);
    }
    sample->formatCode = format;
    sample->channels = channels;
    sample->frames = frames;
    sample->fileRate = fileRate;
    sample->outputRate = fileRate;
    sample->bitsPerSample = bitsPerSample;
    sample->fileKind = 1;
    return sample;
}

// Integer formats take the stored integer; the float format takes value as a float.
void SetSample(SampleData& sample, int32_t channel, int32_t frame, double value)
{
    switch (sample.formatCode) {
    case kSampleFormat16: {
        const int16_t v = int16_t(value);
        std::memcpy(sample.buffers16[channel].DataStart() + 2 * frame, &v, 2);
        break;
    }
    case kSampleFormat24: {
        const uint32_t v = uint32_t(int32_t(value));
        uint8_t* p = sample.buffers24[channel].DataStart() + 3 * frame;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        break;
    }
    default: {
        const float v = float(value);
        std::memcpy(sample.buffersFloat[channel].DataStart() + 4 * frame, &v, 4);
        break;
    }
    }
}

float SampleValue(const SampleData& sample, int32_t channel, int32_t frame)
{
    switch (sample.formatCode) {
    case kSampleFormat16: return sample.buffers16[channel].SampleAt(frame);
    case kSampleFormat24: return sample.buffers24[channel].SampleAt(frame);
    default: return sample.buffersFloat[channel].SampleAt(frame);
    }
}

// sox's decode of the file as interleaved 32-bit floats (int16 as v/32768, int24 as v/2^23, 8-bit
// unsigned as (b - 128)/128).
std::vector<float> SoxDecode(const std::string& path)
{
    const std::string raw = RunShell("sox '" + path + "' -t f32 - 2>/dev/null");
    std::vector<float> values(raw.size() / 4);
    std::memcpy(values.data(), raw.data(), values.size() * 4);
    return values;
}

// sndfile-info's report, with its warning lines ("*** ...") apart.
struct SndfileInfo
{
    std::string text;
    std::vector<std::string> warnings;
    bool Has(const std::string& line) const { return text.find(line) != std::string::npos; }
};

SndfileInfo RunSndfileInfo(const std::string& path)
{
    SndfileInfo info;
    info.text = RunShell("sndfile-info '" + path + "' 2>&1");
    size_t at = 0;
    while (at < info.text.size()) {
        size_t end = info.text.find('\n', at);
        if (end == std::string::npos)
            end = info.text.size();
        const std::string line = info.text.substr(at, end - at);
        if (!line.empty() && line[0] == '*')
            info.warnings.push_back(line);
        at = end + 1;
    }
    return info;
}

// Only the two warnings our layout earns: odd data (the pad byte is there) and float data
// without a "fact" chunk.
void ExpectOnlyAllowedWarnings(const SndfileInfo& info)
{
    for (const std::string& line : info.warnings) {
        const std::string text = line.substr(line.find_first_not_of("* "));
        EXPECT_TRUE(text == "'data' chunk should be an even number of bytes in length." ||
                    text == "All non-PCM format files should have a 'fact' chunk.")
            << line << "\n" << info.text;
    }
}

class WavWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveTool("sndfile-info") || !HaveTool("sox") || !HaveTool("soxi"))
            GTEST_FAIL() << "sndfile-info, sox and soxi are required (scripts/packages.txt)";
    }

    PrivateHeapScope heap;
    MappedTempDir dir;
};

TEST_F(WavWriterTest, SixteenBitMonoWithoutLoopsHasTheSmallLayout)
{
    auto sample = MakeSample(kSampleFormat16, 1, 1000, 44100, 16);
    for (int32_t i = 0; i < 1000; ++i)
        SetSample(*sample, 0, i, (i * 61) % 65536 - 32768);
    ASSERT_EQ(sample->WriteWav(dir.ContentPathOf("a.wav"), 0, false), 0);

    const std::string bytes = dir.Get("a.wav");
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), 2040u);
    EXPECT_EQ(Le32(bytes, 16), 20u);
    EXPECT_EQ(Le16(bytes, 20), 1u);     // PCM
    EXPECT_EQ(Le32(bytes, 28), 88200u); // byte rate
    EXPECT_EQ(Le16(bytes, 32), 2u);     // block align
    EXPECT_EQ(Le32(bytes, 36), 0u);     // extension size and the two zero bytes
    EXPECT_EQ(bytes.substr(40, 4), "data");
    EXPECT_EQ(Le32(bytes, 44), 2000u);
    EXPECT_EQ(Le16(bytes, 48 + 2 * 7), uint32_t(uint16_t(7 * 61 - 32768)));

    const SndfileInfo info = RunSndfileInfo(dir.File("a.wav"));
    EXPECT_TRUE(info.Has("fmt  : 20\n")) << info.text;
    EXPECT_TRUE(info.Has("Format        : 0x1 => WAVE_FORMAT_PCM\n")) << info.text;
    EXPECT_TRUE(info.Has("Sample Rate   : 44100\n")) << info.text;
    EXPECT_TRUE(info.Has("Block Align   : 2\n")) << info.text;
    EXPECT_TRUE(info.Has("Bit Width     : 16\n")) << info.text;
    EXPECT_TRUE(info.Has("data : 2000\n")) << info.text;
    EXPECT_TRUE(info.Has("Frames      : 1000\n")) << info.text;
    EXPECT_FALSE(info.Has("smpl")) << info.text;
    EXPECT_TRUE(info.warnings.empty()) << info.text;
}

// Every memory format into every target width, mono and stereo, with an odd frame count so that
// the 8- and 24-bit mono files end in a pad byte. sox decodes the file; widening pairs and equal
// widths must give the memory values bit for bit, narrowing ones within two steps of the target.
TEST_F(WavWriterTest, EveryWidthPairDecodesToTheMemoryValues)
{
    struct Source
    {
        int32_t format;
        int32_t memoryBits;
    };
    const Source sources[] = {{kSampleFormat16, 16}, {kSampleFormat24, 24}, {kSampleFormatFloat, 32}};
    const int32_t targets[] = {8, 16, 24, 32};
    const int32_t frames = 1001;

    for (const Source& source : sources) {
        for (int32_t target : targets) {
            for (int32_t channels = 1; channels <= 2; ++channels) {
                SCOPED_TRACE("memory " + std::to_string(source.memoryBits) + " target " + std::to_string(target) +
                             " channels " + std::to_string(channels));
                auto sample = MakeSample(source.format, channels, frames, 48000, source.memoryBits);
                uint32_t state = 12345;
                for (int32_t c = 0; c < channels; ++c) {
                    for (int32_t i = 0; i < frames; ++i) {
                        state = state * 1664525u + 1013904223u;
                        const double unit = double(int32_t(state)) / 2147483648.0; // [-1, 1)
                        double value = unit;
                        if (source.format == kSampleFormat16)
                            value = std::floor(unit * 32768.0);
                        else if (source.format == kSampleFormat24)
                            value = std::floor(unit * 8388608.0);
                        // The extremes of each format.
                        if (i == 0)
                            value = source.format == kSampleFormat16 ? -32768
                                    : source.format == kSampleFormat24 ? -8388608
                                                                       : -1.0;
                        if (i == 1)
                            value = source.format == kSampleFormat16 ? 32767
                                    : source.format == kSampleFormat24 ? 8388607
                                                                       : 1.0;
                        SetSample(*sample, c, i, value);
                    }
                }
                const std::string name = "w" + std::to_string(source.memoryBits) + "_" + std::to_string(target) +
                                         "_" + std::to_string(channels) + ".wav";
                ASSERT_EQ(sample->WriteWav(dir.ContentPathOf(name), target, false), 0);
                const std::string path = dir.File(name);

                const int64_t dataBytes = int64_t(frames) * channels * (target / 8);
                const std::string bytes = dir.Get(name);
                const size_t pad = size_t(dataBytes & 1);
                ASSERT_EQ(bytes.size(), size_t(48 + dataBytes) + pad);
                EXPECT_EQ(Le32(bytes, 4), uint32_t(40 + dataBytes + int64_t(pad)));
                if (pad != 0) {
                    EXPECT_EQ(bytes.back(), '\0');
                }

                const SndfileInfo info = RunSndfileInfo(path);
                EXPECT_TRUE(info.Has("fmt  : 20\n")) << info.text;
                EXPECT_TRUE(info.Has(target == 32 ? "Format        : 0x3 => WAVE_FORMAT_IEEE_FLOAT\n"
                                                  : "Format        : 0x1 => WAVE_FORMAT_PCM\n"))
                    << info.text;
                EXPECT_TRUE(info.Has("Sample Rate   : 48000\n")) << info.text;
                EXPECT_TRUE(info.Has("Block Align   : " + std::to_string(channels * target / 8) + "\n")) << info.text;
                EXPECT_TRUE(info.Has("Bit Width     : " + std::to_string(target) + "\n")) << info.text;
                EXPECT_TRUE(info.Has("data : " + std::to_string(dataBytes) + "\n")) << info.text;
                EXPECT_TRUE(info.Has("Frames      : " + std::to_string(frames) + "\n")) << info.text;
                ExpectOnlyAllowedWarnings(info);
                EXPECT_EQ(RunShell("soxi -r '" + path + "'; soxi -c '" + path + "'; soxi -b '" + path + "'"),
                          "48000\n" + std::to_string(channels) + "\n" + std::to_string(target) + "\n");

                // sox carries float data through 32-bit integers and rounds it near 2^-26, so float
                // files are also compared bit for bit from their bytes.
                const std::vector<float> decoded = SoxDecode(path);
                ASSERT_EQ(decoded.size(), size_t(frames * channels));
                const bool exact = target >= source.memoryBits;
                const double step = std::ldexp(1.0, -(target - 1));
                int mismatches = 0;
                for (int32_t i = 0; i < frames && mismatches < 5; ++i) {
                    for (int32_t c = 0; c < channels; ++c) {
                        const float expected = SampleValue(*sample, c, i);
                        const float got = decoded[size_t(i * channels + c)];
                        bool ok = exact ? got == expected : std::fabs(double(got) - expected) <= 2.0 * step;
                        if (target == 32) {
                            const uint32_t bits = Le32(bytes, 48 + 4 * size_t(i * channels + c));
                            float stored;
                            std::memcpy(&stored, &bits, 4);
                            ok = stored == expected && std::fabs(double(got) - expected) <= 1e-7;
                        }
                        if (!ok) {
                            ++mismatches;
                            ADD_FAILURE() << "frame " << i << " channel " << c << ": " << got << " != " << expected;
                        }
                    }
                }
            }
        }
    }
}

// Exact bytes of the conversions that lose or reshape data.
TEST_F(WavWriterTest, ConversionsClampAndPlaceBytes)
{
    // Float into 16 bits: clamped to ±1, then trunc(v × 32767); NaN writes silence.
    auto floats = MakeSample(kSampleFormatFloat, 1, 6, 44100, 32);
    const double floatValues[] = {2.0, -3.0, 0.5, 1.0, -1.0, std::numeric_limits<double>::quiet_NaN()};
    for (int32_t i = 0; i < 6; ++i)
        SetSample(*floats, 0, i, floatValues[i]);
    ASSERT_EQ(floats->WriteWav(dir.ContentPathOf("f16.wav"), 16, false), 0);
    std::string bytes = dir.Get("f16.wav");
    const int16_t expected16[] = {32767, -32767, 16383, 32767, -32767, 0};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Le16(bytes, 48 + 2 * i), uint32_t(uint16_t(expected16[i]))) << i;

    // 16 bits into 24: 0, low byte, high byte.
    auto ints = MakeSample(kSampleFormat16, 1, 1000, 44100, 16);
    SetSample(*ints, 0, 0, 0x1234);
    SetSample(*ints, 0, 1, -2);
    ASSERT_EQ(ints->WriteWav(dir.ContentPathOf("i24.wav"), 24, false), 0);
    bytes = dir.Get("i24.wav");
    EXPECT_EQ(Le32(bytes, 44), 3000u);
    EXPECT_EQ(bytes.substr(48, 6), std::string("\x00\x34\x12\x00\xFE\xFF", 6));

    // 8-bit targets are unsigned: 16-bit (v >> 8) + 128, 24-bit (v >> 16) + 128, float
    // trunc(v × 127) + 128.
    struct EightBitCase
    {
        int32_t format;
        double values[4];
        uint8_t expected[4];
    };
    const EightBitCase cases[] = {
        {kSampleFormat16, {-32768, 32767, 0, -1}, {0, 255, 128, 127}},
        {kSampleFormat24, {-8388608, 8388607, 65535, -65537}, {0, 255, 128, 126}},
        {kSampleFormatFloat, {-1.5, 1.0, 0.0, -0.999}, {1, 255, 128, 2}},
    };
    for (const EightBitCase& c : cases) {
        auto sample = MakeSample(c.format, 1, 4, 44100, 8);
        for (int32_t i = 0; i < 4; ++i)
            SetSample(*sample, 0, i, c.values[i]);
        ASSERT_EQ(sample->WriteWav(dir.ContentPathOf("e8.wav"), 8, false), 0);
        bytes = dir.Get("e8.wav");
        EXPECT_EQ(bytes.substr(48, 4), std::string(reinterpret_cast<const char*>(c.expected), 4)) << c.format;
    }
}

// Active loops are slots 0..7 with mode above 2, written in slot order; the body grows past its
// 60-byte minimum by 24 bytes a loop.
TEST_F(WavWriterTest, ActiveLoopsGoIntoTheSamplerChunkInSlotOrder)
{
    struct LoopCase
    {
        const char* name;
        std::vector<int32_t> activeSlots;
        uint32_t samplerBytes;
    };
    const LoopCase cases[] = {
        {"one", {0}, 60},
        {"three", {0, 2, 5}, 108},
        {"eight", {0, 1, 2, 3, 4, 5, 6, 7}, 228},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sample = MakeSample(kSampleFormat16, 2, 1000, 44100, 16);
        // Inactive modes in every other slot, and an active "no loop" slot 8 that is never written.
        for (int32_t slot = 0; slot < kLoopTableSize; ++slot) {
            sample->loops[slot].start = 10 + slot;
            sample->loops[slot].length = 5;
            sample->loops[slot].mode = int8_t(slot % 3);
        }
        sample->loops[8].mode = 3;
        for (size_t k = 0; k < c.activeSlots.size(); ++k) {
            LoopRecord& loop = sample->loops[c.activeSlots[k]];
            loop.mode = k % 2 == 0 ? 3 : 4;
            loop.start = 100 * int32_t(k + 1);
            loop.length = 50 + int32_t(k);
        }
        const std::string name = std::string(c.name) + ".wav";
        ASSERT_EQ(sample->WriteWav(dir.ContentPathOf(name), 0, false), 0);

        const std::string bytes = dir.Get(name);
        ASSERT_EQ(bytes.size(), 48u + 4000u + 8u + c.samplerBytes);
        EXPECT_EQ(Le32(bytes, 4), 48u + 4000u + c.samplerBytes);
        EXPECT_EQ(bytes.substr(4048, 4), "smpl");
        EXPECT_EQ(Le32(bytes, 4052), c.samplerBytes);
        EXPECT_EQ(Le32(bytes, 4056 + 8), 1000000000u / 44100u);

        const SndfileInfo info = RunSndfileInfo(dir.File(name));
        EXPECT_TRUE(info.Has("smpl : " + std::to_string(c.samplerBytes) + "\n")) << info.text;
        EXPECT_TRUE(info.Has("Period       : 22675 nsec\n")) << info.text;
        EXPECT_TRUE(info.Has("Loop Count   : " + std::to_string(c.activeSlots.size()) + "\n")) << info.text;
        size_t at = 0;
        for (size_t k = 0; k < c.activeSlots.size(); ++k) {
            char line[96];
            std::snprintf(line, sizeof line, "Start : %5d  End : %5d", int(100 * (k + 1)),
                          int(100 * (k + 1) + 50 + k - 1));
            const size_t found = info.text.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << info.text;
            at = found == std::string::npos ? at : found;
        }
        ExpectOnlyAllowedWarnings(info);
    }
}

// An odd data chunk gets its pad byte, counted in the RIFF size, so other programs find the
// sampler chunk (without it sndfile-info reads "mpl<" as an unknown marker).
TEST_F(WavWriterTest, OddDataIsPaddedBeforeTheSamplerChunk)
{
    auto sample = MakeSample(kSampleFormat24, 1, 1001, 48000, 24);
    for (int32_t i = 0; i < 1001; ++i)
        SetSample(*sample, 0, i, i * 1000 - 500000);
    sample->loops[0].mode = 3;
    sample->loops[0].start = 100;
    sample->loops[0].length = 50;
    ASSERT_EQ(sample->WriteWav(dir.ContentPathOf("odd.wav"), 0, false), 0);

    const std::string bytes = dir.Get("odd.wav");
    ASSERT_EQ(bytes.size(), 48u + 3003u + 1u + 8u + 60u);
    EXPECT_EQ(Le32(bytes, 4), 48u + 3003u + 1u + 60u);
    EXPECT_EQ(bytes[48 + 3003], '\0');
    EXPECT_EQ(bytes.substr(48 + 3004, 4), "smpl");

    const SndfileInfo info = RunSndfileInfo(dir.File("odd.wav"));
    EXPECT_TRUE(info.Has("data : 3003\n")) << info.text;
    EXPECT_TRUE(info.Has("smpl : 60\n")) << info.text;
    EXPECT_TRUE(info.Has("Loop Count   : 1\n")) << info.text;
    EXPECT_TRUE(info.Has("Start :   100  End :   149")) << info.text;
    EXPECT_TRUE(info.Has("Frames      : 1001\n")) << info.text;
    ExpectOnlyAllowedWarnings(info);
}

// An 8-bit file loaded into 16-bit memory ((b - 128) << 8) writes back byte for byte with bits 0,
// at the data's own rate even when the output rate differs or is 0.
TEST_F(WavWriterTest, EightBitSourceRoundTripsAtTheFileRate)
{
    for (int32_t outputRate : {44100, 0}) {
        SCOPED_TRACE(outputRate);
        auto sample = MakeSample(kSampleFormat16, 2, 300, 22050, 8);
        sample->outputRate = outputRate;
        std::string expected;
        for (int32_t i = 0; i < 300; ++i) {
            for (int32_t c = 0; c < 2; ++c) {
                const int32_t b = (i * 7 + c * 101) % 256;
                SetSample(*sample, c, i, (b - 128) * 256);
                expected += char(b);
            }
        }
        sample->loops[3].mode = 4;
        sample->loops[3].start = 20;
        sample->loops[3].length = 30;
        ASSERT_EQ(sample->WriteWav(dir.ContentPathOf("u8.wav"), 0, false), 0);

        const std::string bytes = dir.Get("u8.wav");
        EXPECT_EQ(Le32(bytes, 24), 22050u);
        EXPECT_EQ(Le32(bytes, 28), 44100u);
        EXPECT_EQ(bytes.substr(48, 600), expected);
        EXPECT_EQ(Le32(bytes, 648 + 8 + 8), 1000000000u / 22050u);

        const std::string path = dir.File("u8.wav");
        const SndfileInfo info = RunSndfileInfo(path);
        EXPECT_TRUE(info.Has("Sample Rate   : 22050\n")) << info.text;
        EXPECT_TRUE(info.Has("Bit Width     : 8\n")) << info.text;
        EXPECT_TRUE(info.Has("Start :    20  End :    49")) << info.text;
        ExpectOnlyAllowedWarnings(info);
        EXPECT_EQ(RunShell("soxi -r '" + path + "'; soxi -c '" + path + "'; soxi -b '" + path + "'"), "22050\n2\n8\n");
    }
}

// Samples that cannot be written leave no file behind; storeLocation moves the location only on
// success.
TEST_F(WavWriterTest, RefusalsCreateNothing)
{
    SampleData empty;
    EXPECT_EQ(empty.WriteWav(dir.ContentPathOf("empty.wav"), 16, true), 6);
    EXPECT_TRUE(empty.location.IsEmpty());

    auto streamed = MakeSample(kSampleFormat16, 1, 100, 44100, 16);
    streamed->streamed = 1;
    EXPECT_EQ(streamed->WriteWav(dir.ContentPathOf("streamed.wav"), 16, false), 6);

    auto sample = MakeSample(kSampleFormat16, 1, 100, 44100, 16);
    EXPECT_EQ(sample->WriteWav(dir.ContentPathOf("twelve.wav"), 12, false), 1);
    EXPECT_EQ(sample->WriteWav(dir.ContentPathOf("no/such/folder.wav"), 16, true), 1);
    EXPECT_TRUE(sample->location.IsEmpty());

    for (const char* name : {"empty.wav", "streamed.wav", "twelve.wav"})
        EXPECT_FALSE(DiskFileExists(dir.ContentPathOf(name))) << name;

    const ContentPath written = dir.ContentPathOf("kept.wav");
    ASSERT_EQ(sample->WriteWav(written, 16, true), 0);
    EXPECT_TRUE(sample->location.Equals(written, true));
}

// A write that fails part-way (the file-size limit reached, SIGXFSZ ignored so that write()
// answers EFBIG) returns 1 and removes the partial file. Run in a child, which alone has the limit.
TEST_F(WavWriterTest, ShortWriteReturnsOneAndRemovesThePartialFile)
{
    struct LimitCase
    {
        rlim_t limit;
        const char* where;
    };
    // 16-bit stereo, 50000 frames: 200000 data bytes in three steps, and a loop chunk.
    const LimitCase cases[] = {{20, "header"}, {100000, "data"}, {200048 + 4, "sampler chunk"}};
    auto sample = MakeSample(kSampleFormat16, 2, 50000, 44100, 16);
    sample->loops[0].mode = 3;
    sample->loops[0].length = 100;
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.where);
        const ContentPath path = dir.ContentPathOf("limited.wav");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {c.limit, c.limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(100);
            _exit(sample->WriteWav(path, 0, true));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_FALSE(DiskFileExists(path));
    }
    // Without the limit the same sample is written whole.
    ASSERT_EQ(sample->WriteWav(dir.ContentPathOf("limited.wav"), 0, false), 0);
    EXPECT_EQ(dir.Get("limited.wav").size(), 200048u + 68u);
}

} // namespace
