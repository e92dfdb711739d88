#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/files/DiskFile.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "tests/common/BoundQbsExtension.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"

using notara::test::BoundQbsExtension;
using notara::test::PrivateHeapScope;
using notara::test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

ContentPath HostContentPath(const std::string& hostPath)
{
    ContentPath path;
    path.ParseNative(HeapString(hostPath.c_str()), kSlashSyntax);
    return path;
}

float LoadedSampleAt(const SampleData& s, int32_t channel, int32_t i)
{
    switch (s.formatCode) {
    case kSampleFormat16: return s.buffers16[channel].SampleAt(i);
    case kSampleFormat24: return s.buffers24[channel].SampleAt(i);
    case kSampleFormatFloat: return s.buffersFloat[channel].SampleAt(i);
    default: return -100.0f;
    }
}

// Bytes in memory behind the stream interface (kind 0: not a disk file, so nothing streams).
class MemoryStream : public Stream
{
public:
    explicit MemoryStream(Bytes bytes) : m_bytes(std::move(bytes)) {}
    int Open(const ContentPath&, bool, bool, bool, uint32_t) override { return 0; }
    bool IsOpen() const override { return true; }
    int64_t Tell() override { return m_position; }
    int Seek(int64_t offset, bool relative) override
    {
        const int64_t to = relative ? m_position + offset : offset;
        if (to < 0)
            return 4;
        m_position = to;
        return 0;
    }
    int64_t GetSize() override { return int64_t(m_bytes.size()); }
    int Close() override { return 0; }
    bool AtEnd() override { return m_position >= GetSize(); }
    uint32_t Read(void* buffer, uint32_t count, int) override
    {
        const int64_t left = std::max<int64_t>(GetSize() - m_position, 0);
        const uint32_t n = uint32_t(std::min<int64_t>(left, count));
        if (n > 0)
            std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return n;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }

private:
    Bytes m_bytes;
    int64_t m_position = 0;
};

void SetHeader(SampleData& s, int32_t bits, int32_t channels, int32_t frames, bool bigEndian,
               bool toFloat = false)
{
    s.bitsPerSample = bits;
    s.channels = channels;
    s.frames = frames;
    s.byteOrder = bigEndian ? 1 : 0;
    s.toFloat = toFloat ? 1 : 0;
    s.fileRate = 44100;
}

int Finish(SampleData& s, const Bytes& data, int32_t targetChannel = 0)
{
    MemoryStream stream(data);
    return s.FinishLoad(stream, int64_t(data.size()), s.byteOrder != 0, targetChannel);
}

// ---- width and byte order into the three formats ----

struct ConversionCase
{
    const char* name;
    int32_t bits;
    bool bigEndian;
    bool toFloat;
    Bytes data;                 // two stereo frames: L0 R0 L1 R1
    int32_t format;
    std::vector<float> values;  // L0 R0 L1 R1 as the buffers decode them
};

TEST(LoadFinishConversion, WidthByteOrderAndFloatTable)
{
    const float f8 = 1.0f / 128.0f, f16 = 1.0f / 32768.0f, f24 = 1.0f / 8388608.0f;
    const int32_t neg24 = 0x830201 - 0x1000000;
    const ConversionCase cases[] = {
        {"u8", 8, false, false, {0x80, 0xFF, 0x00, 0x81}, kSampleFormat16,
         {0.0f, 32512 * f16, -32768 * f16, 256 * f16}},
        {"u8 float", 8, false, true, {0x80, 0xFF, 0x00, 0x81}, kSampleFormatFloat,
         {0.0f, 127 * f8, -1.0f, f8}},
        {"s8 big-endian", 8, true, false, {0x00, 0x7F, 0x80, 0x01}, kSampleFormat16,
         {0.0f, 32512 * f16, -32768 * f16, 256 * f16}},
        {"s8 big-endian float", 8, true, true, {0x00, 0x7F, 0x80, 0x01}, kSampleFormatFloat,
         {0.0f, 127 * f8, -1.0f, f8}},
        {"s16", 16, false, false, {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0xFF, 0xFF},
         kSampleFormat16, {-32767 * f16, 32767 * f16, 0.0f, -f16}},
        {"s16 big-endian float", 16, true, true, {0x80, 0x01, 0x7F, 0xFF, 0x00, 0x00, 0xFF, 0xFF},
         kSampleFormatFloat, {-32767 * f16, 32767 * f16, 0.0f, -f16}},
        {"s24", 24, false, false, {0x01, 0x02, 0x83, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0xFF, 0xFF, 0xFF},
         kSampleFormat24, {neg24 * f24, 8388607 * f24, 0.0f, -f24}},
        {"s24 big-endian", 24, true, false,
         {0x83, 0x02, 0x01, 0x7F, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF}, kSampleFormat24,
         {neg24 * f24, 8388607 * f24, 0.0f, -f24}},
        {"s24 float", 24, false, true,
         {0x01, 0x02, 0x83, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0xFF, 0xFF, 0xFF}, kSampleFormatFloat,
         {neg24 * f24, 8388607 * f24, 0.0f, -f24}},
        // 0.5, -1.25 (kept: float data is copied, not clamped), 0, 2^-20.
        {"f32", 32, false, false,
         {0, 0, 0, 0x3F, 0, 0, 0xA0, 0xBF, 0, 0, 0, 0, 0, 0, 0x80, 0x35}, kSampleFormatFloat,
         {0.5f, -1.25f, 0.0f, std::ldexp(1.0f, -20)}},
        {"f32 big-endian", 32, true, false,
         {0x3F, 0, 0, 0, 0xBF, 0xA0, 0, 0, 0, 0, 0, 0, 0x35, 0x80, 0, 0}, kSampleFormatFloat,
         {0.5f, -1.25f, 0.0f, std::ldexp(1.0f, -20)}},
    };
    PrivateHeapScope heap;
    for (const ConversionCase& c : cases) {
        SampleData s;
        SetHeader(s, c.bits, 2, 2, c.bigEndian, c.toFloat);
        ASSERT_EQ(Finish(s, c.data), 0) << c.name;
        EXPECT_EQ(s.formatCode, c.format) << c.name;
        EXPECT_EQ(s.frames, 2) << c.name;
        ASSERT_TRUE(s.BuffersReady()) << c.name;
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(LoadedSampleAt(s, i % 2, i / 2), c.values[size_t(i)])
                << c.name << " sample " << i;
    }
}

// Float data is taken finite and within 2^20 x full scale, copied or converted in rate, in either
// byte order: not a number is silence, a magnitude beyond the bound full scale of its sign, and
// what lies within the bound stays as it is.
TEST(LoadFinishConversion, FloatDataIsFiniteAndBounded)
{
    const float bound = 1048576.0f;
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> file = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e38f, -3e38f,
                                     1048577.0f, bound, -1.25f, -std::numeric_limits<float>::signaling_NaN()};
    const std::vector<float> kept = {0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, bound, -1.25f, 0.0f};
    PrivateHeapScope heap;
    for (bool bigEndian : {false, true})
        for (int32_t outputRate : {0, 48000}) {
            SCOPED_TRACE(std::string(bigEndian ? "big-endian" : "little-endian") + " output rate " +
                         std::to_string(outputRate));
            Bytes data;
            for (float v : file) {
                uint8_t b[4];
                std::memcpy(b, &v, 4);
                if (bigEndian)
                    std::reverse(b, b + 4);
                data.insert(data.end(), b, b + 4);
            }
            SampleData s;
            SetHeader(s, 32, 1, int32_t(file.size()), bigEndian);
            s.outputRate = outputRate;
            ASSERT_EQ(Finish(s, data), 0);
            ASSERT_EQ(s.formatCode, kSampleFormatFloat);
            for (int32_t i = -8; i < s.frames + 8; ++i) {
                const float v = LoadedSampleAt(s, 0, i);
                EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= bound) << "frame " << i << ": " << v;
                if (outputRate == 0 && i >= 0 && i < s.frames) {
                    EXPECT_EQ(v, kept[size_t(i)]) << "frame " << i;
                }
            }
        }
}

// ---- guard samples ----

TEST(LoadFinishGuards, InnerEightCopyTheEdgesOuterEightStayZero)
{
    PrivateHeapScope heap;
    for (bool toFloat : {false, true}) {
        Bytes data;
        for (int32_t i = 0; i < 1000; ++i)
            for (int32_t c = 0; c < 2; ++c) {
                const int16_t v = int16_t(c == 0 ? 100 + i : -200 - i);
                data.push_back(uint8_t(v));
                data.push_back(uint8_t(uint16_t(v) >> 8));
            }
        SampleData s;
        SetHeader(s, 16, 2, 1000, false, toFloat);
        ASSERT_EQ(Finish(s, data), 0);
        for (int32_t c = 0; c < 2; ++c) {
            const float first = LoadedSampleAt(s, c, 0), last = LoadedSampleAt(s, c, 999);
            EXPECT_EQ(first * 32768.0f, c == 0 ? 100.0f : -200.0f);
            for (int32_t k = 1; k <= 8; ++k) {
                EXPECT_EQ(LoadedSampleAt(s, c, -k), first) << toFloat << " " << c << " " << -k;
                EXPECT_EQ(LoadedSampleAt(s, c, 999 + k), last) << toFloat << " " << c << " " << k;
                EXPECT_EQ(LoadedSampleAt(s, c, -8 - k), 0.0f) << toFloat << " " << c << " " << -8 - k;
                EXPECT_EQ(LoadedSampleAt(s, c, 1007 + k), 0.0f) << toFloat << " " << c;
            }
        }
    }
}

TEST(LoadFinishGuards, MonoDataGoesToTheTargetChannel)
{
    PrivateHeapScope heap;
    SampleData s;
    SetHeader(s, 16, 1, 3, false);
    ASSERT_EQ(Finish(s, {0x10, 0x00, 0x20, 0x00, 0x30, 0x00}, 1), 0);
    EXPECT_FALSE(s.buffers16[0].IsAllocated());
    ASSERT_TRUE(s.buffers16[1].IsAllocated());
    EXPECT_EQ(s.buffers16[1].SampleAt(2) * 32768.0f, 48.0f);
    EXPECT_EQ(s.buffers16[1].SampleAt(3) * 32768.0f, 48.0f);
    EXPECT_EQ(s.buffers16[1].SampleAt(-1) * 32768.0f, 16.0f);
}

// ---- load-time rate conversion ----

struct RateCase
{
    const char* name;
    int32_t bits;
    int32_t channels;
    bool bigEndian;
    bool toFloat;
    int32_t fileRate;
    int32_t outputRate;
    int32_t frames;        // frames of data; -1: a little over three chunks of 98304 bytes
    int32_t headerFrames;  // the frame count the reader found; -1: the data's
    int32_t tailBytes;     // bytes of a partial frame after the data, in the data count
    int32_t missingBytes;  // bytes the data count has that the stream does not
    bool fullScale = false; // noise of full-scale values, whose interpolation overshoots the range
};

// The signal's bytes in a width and byte order, and the values the load finish decodes them to.
void Encode(double v, int32_t bits, bool bigEndian, Bytes& out, std::vector<double>& decoded)
{
    uint8_t b[4] = {};
    int32_t bytes = bits / 8;
    if (bits == 8) {
        const int32_t s = int32_t(v * 127.0);
        b[0] = bigEndian ? uint8_t(int8_t(s)) : uint8_t(s + 128);
        decoded.push_back(double(float(s) / 128.0f));
    } else if (bits == 16 || bits == 24) {
        const int32_t s = int32_t(v * (bits == 16 ? 32767.0 : 8388607.0));
        for (int32_t k = 0; k < bytes; ++k)
            b[k] = uint8_t(uint32_t(s) >> (8 * k));
        decoded.push_back(double(float(s) / (bits == 16 ? 32768.0f : 8388608.0f)));
    } else {
        const float f = float(v);
        std::memcpy(b, &f, 4);
        decoded.push_back(double(f));
    }
    if (bigEndian && bytes > 1)
        std::reverse(b, b + bytes);
    out.insert(out.end(), b, b + bytes);
}

// Whole-file third-order Lagrange resampling in double: output frames while the position lies
// inside the first `frames` of x, taps beyond x silent. The position is stepped by adding the
// ratio and counts from the start of each run of chunkFrames frames (the load's chunks of
// 98304 data bytes), which the rounding of the steps depends on.
std::vector<double> ReferenceResample(const std::vector<double>& x, int64_t frames, int64_t chunkFrames,
                                      double ratio, int32_t outFrames)
{
    auto at = [&](int64_t i) { return i < 0 || i >= int64_t(x.size()) ? 0.0 : x[size_t(i)]; };
    std::vector<double> y;
    double position = 0.0;
    int64_t base = 0;
    while (int32_t(y.size()) < outFrames) {
        while (position >= double(chunkFrames)) {
            position -= double(chunkFrames);
            base += chunkFrames;
        }
        const double whole = std::trunc(position);
        const int64_t i = base + int64_t(whole);
        if (i >= frames)
            break;
        const double f = position - whole, u = f + 1, v = f, w = f - 1, z = f - 2;
        const double a = at(i - 1), b = at(i), c = at(i + 1), d = at(i + 2);
        y.push_back((d * u * v * w - a * v * w * z) * (1.0 / 6.0) +
                    z * (b * u * w - c * u * v) * 0.5);
        position += ratio;
    }
    return y;
}

// The buffer value of a resampled value: float as it is, integers clamped and truncated.
int64_t StoredValue(double y, int32_t format)
{
    if (format == kSampleFormatFloat) {
        const float f = float(y);
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    const double scale = format == kSampleFormat16 ? 32767.0 : 8388607.0;
    return int64_t(int32_t(std::clamp(y, -1.0, 1.0) * scale));
}

int64_t LoadedValue(const SampleData& s, int32_t channel, int32_t i)
{
    if (s.formatCode == kSampleFormatFloat) {
        int32_t bits;
        std::memcpy(&bits, s.buffersFloat[channel].DataStart() + 4 * int64_t(i), 4);
        return bits;
    }
    if (s.formatCode == kSampleFormat16) {
        int16_t v;
        std::memcpy(&v, s.buffers16[channel].DataStart() + 2 * int64_t(i), 2);
        return v;
    }
    const uint8_t* p = s.buffers24[channel].DataStart() + 3 * int64_t(i);
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}

// Every value equals the whole-file resampler's, bit for bit, across chunk edges, at rates up and
// down, with a partial frame after the data (its bytes decode with silence after them), a
// header shorter than the data, data cut short, samples of one and two frames, and full-scale
// noise whose interpolated values overshoot the range (clamped in the integer formats).
TEST(LoadFinishRateConversion, MatchesAWholeFileResamplerAcrossChunks)
{
    const RateCase cases[] = {
        {"s16 stereo", 16, 2, false, false, 48000, 44100, -1, -1, 0, 0},
        {"s16 stereo float", 16, 2, false, true, 48000, 44100, -1, -1, 0, 0},
        {"s24 mono big-endian", 24, 1, true, false, 48000, 44100, -1, -1, 0, 0},
        {"u8 stereo", 8, 2, false, false, 48000, 44100, -1, -1, 0, 0},
        {"f32 stereo big-endian", 32, 2, true, false, 48000, 44100, -1, -1, 0, 0},
        {"s16 mono up from 32 kHz", 16, 1, false, false, 32000, 44100, -1, -1, 0, 0},
        {"s24 stereo up from 22.05 kHz float", 24, 2, false, true, 22050, 48000, -1, -1, 0, 0},
        {"s8 mono big-endian down from 96 kHz", 8, 1, true, false, 96000, 44100, -1, -1, 0, 0},
        {"u8 mono down from 192 kHz", 8, 1, false, false, 192000, 44100, -1, -1, 0, 0},
        {"s16 mono odd byte after the data", 16, 1, false, false, 32000, 44100, 49152 + 301, -1, 1, 0},
        {"s24 stereo partial frame after the data", 24, 2, false, false, 44100, 48000, 16384 + 5, -1, 4, 0},
        {"s16 stereo header shorter than the data", 16, 2, false, false, 22050, 44100, 30000, 29000, 0, 0},
        {"s16 mono cut short in the second chunk", 16, 1, false, false, 32000, 44100, 60000, -1, 0, 20000},
        {"s16 mono cut short inside a frame", 16, 1, false, false, 48000, 44100, 70001, -1, 0, 1001},
        {"s16 mono of one frame", 16, 1, false, false, 44100, 48000, 1, -1, 0, 0},
        {"f32 stereo of two frames", 32, 2, false, false, 44100, 88200, 2, -1, 0, 0},
        {"s16 mono full scale, clamped", 16, 1, false, false, 32000, 44100, -1, -1, 0, 0, true},
        {"s16 stereo full scale, clamped", 16, 2, false, false, 22050, 44100, -1, -1, 0, 0, true},
        {"s16 stereo full scale float", 16, 2, false, true, 48000, 44100, -1, -1, 0, 0, true},
        {"s24 mono full scale, clamped", 24, 1, false, false, 32000, 44100, -1, -1, 0, 0, true},
        {"u8 stereo full scale, clamped", 8, 2, false, false, 22050, 44100, -1, -1, 0, 0, true},
    };
    PrivateHeapScope heap;
    for (const RateCase& c : cases) {
        const int32_t frameBytes = c.bits / 8 * c.channels;
        const int32_t frames = c.frames >= 0 ? c.frames : 3 * 98304 / frameBytes + 777;
        Bytes data;
        std::vector<double> decoded[2];
        uint32_t noise = 12345;
        for (int32_t i = 0; i < frames; ++i)
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                noise = noise * 1664525u + 1013904223u;
                const double v = c.fullScale ? ((noise >> 31) != 0 ? 1.0 : -1.0)
                                             : 0.6 * std::sin(0.01 * i + ch) + 0.3 * (double(noise >> 8) / 16777216.0 - 0.5);
                Encode(v, c.bits, c.bigEndian, data, decoded[ch]);
            }
        // A partial frame: its bytes are 0x5A; the rest of the frame reads as silence (zero
        // bytes here, whatever the width).
        Bytes tail(size_t(c.tailBytes), 0x5A);
        if (c.tailBytes > 0) {
            Bytes frame(size_t(frameBytes), 0);
            std::copy(tail.begin(), tail.end(), frame.begin());
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                Bytes sampleBytes(frame.begin() + ch * (c.bits / 8), frame.begin() + (ch + 1) * (c.bits / 8));
                ASSERT_FALSE(c.bigEndian) << c.name;
                int32_t v = 0;
                for (int32_t k = 0; k < c.bits / 8; ++k)
                    v |= int32_t(sampleBytes[size_t(k)]) << (8 * k);
                v = c.bits == 16 ? int32_t(int16_t(v)) : (v << 8) >> 8;
                decoded[ch].push_back(double(float(v) / (c.bits == 16 ? 32768.0f : 8388608.0f)));
            }
            data.insert(data.end(), tail.begin(), tail.end());
        }
        const int64_t dataBytes = int64_t(data.size());
        const int32_t headerFrames = c.headerFrames >= 0 ? c.headerFrames : int32_t(dataBytes / frameBytes);
        // Cut short: the stream ends missingBytes early; a partial last frame keeps its bytes.
        int64_t wholeFrames = frames;
        if (c.missingBytes > 0) {
            const int64_t kept = int64_t(data.size()) - c.missingBytes;
            data.resize(size_t(kept));
            wholeFrames = kept / frameBytes;
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                decoded[ch].resize(size_t(wholeFrames));
                if (kept % frameBytes != 0) {
                    ASSERT_EQ(c.bits, 16) << c.name;
                    ASSERT_EQ(c.channels, 1) << c.name;
                    decoded[ch].push_back(double(float(data.back()) / 32768.0f));
                }
            }
        }
        SampleData s;
        SetHeader(s, c.bits, c.channels, headerFrames, c.bigEndian, c.toFloat);
        s.fileRate = c.fileRate;
        s.outputRate = c.outputRate;
        MemoryStream stream(data);
        ASSERT_EQ(s.FinishLoad(stream, dataBytes, c.bigEndian, 0), 0) << c.name;
        const double ratio = double(c.fileRate) / double(c.outputRate);
        EXPECT_EQ(s.rateRatio, ratio) << c.name;
        EXPECT_EQ(s.fileRate, c.outputRate) << c.name;
        const int32_t room = int32_t(std::trunc(double(headerFrames) / ratio));
        const std::vector<double> y0 = ReferenceResample(decoded[0], wholeFrames, 98304 / frameBytes, ratio, room);
        ASSERT_EQ(s.frames, int32_t(y0.size())) << c.name;
        if (c.missingBytes == 0) {
            EXPECT_EQ(s.frames, room) << c.name;
        }
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            const std::vector<double> y = ReferenceResample(decoded[ch], wholeFrames, 98304 / frameBytes, ratio, room);
            int bad = 0;
            int beyond = 0;
            for (int32_t k = 0; k < s.frames; ++k) {
                beyond += std::abs(y[size_t(k)]) > 1.0 ? 1 : 0;
                const int64_t want = StoredValue(y[size_t(k)], s.formatCode);
                const int64_t got = LoadedValue(s, ch, k);
                if (got != want && ++bad <= 3)
                    ADD_FAILURE() << c.name << " channel " << ch << " frame " << k << ": " << got
                                  << " vs " << want << " (" << y[size_t(k)] << ")";
            }
            EXPECT_EQ(bad, 0) << c.name;
            if (c.fullScale) {
                EXPECT_GT(beyond, s.frames / 20) << c.name;
            }
        }
    }
}

TEST(LoadFinishRateConversion, NoConversionWithoutOutputRate)
{
    PrivateHeapScope heap;
    SampleData s;
    SetHeader(s, 16, 1, 4, false);
    s.fileRate = 48000;
    ASSERT_EQ(Finish(s, Bytes(8, 0x11)), 0);
    EXPECT_EQ(s.frames, 4);
    EXPECT_EQ(s.fileRate, 48000);
    EXPECT_EQ(s.rateRatio, 1.0);
}

// ---- damaged counts (the readers' header checks have their own tests) ----

TEST(LoadFinishCounts, FramesAndDataBytesAreBoundedByEachOther)
{
    struct Case
    {
        const char* name;
        int32_t frames;
        int64_t dataBytes;  // 16-bit mono; bytes in the stream
        int32_t outputRate; // 0 or 96000 (file at 48000)
        int expected;
        int32_t framesAfter;
    };
    const Case cases[] = {
        {"no frames", 0, 100, 0, 2, 0},
        {"negative frames", -5, 100, 0, 2, -5},
        {"less than one frame of data", 10, 1, 0, 2, 0},
        {"truncated data loads shorter", 1000, 400, 0, 0, 200},
        {"truncated converted data loads shorter", 1000, 400, 96000, 0, 400},
        {"more data than frames", 100, 4000, 0, 0, 100},
        {"converted count above the limit", INT32_MAX - 63, 400, 96000, 4, INT32_MAX - 63},
    };
    PrivateHeapScope heap;
    for (const Case& c : cases) {
        SampleData s;
        SetHeader(s, 16, 1, c.frames, false);
        s.fileRate = 48000;
        s.outputRate = c.outputRate;
        EXPECT_EQ(Finish(s, Bytes(size_t(c.dataBytes), 0x22)), c.expected) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(s.frames, c.framesAfter) << c.name;
            EXPECT_EQ(s.buffers16[0].FrameCount(), c.framesAfter) << c.name;
            // The guards repeat the last sample (of constant data unless converted).
            EXPECT_EQ(s.buffers16[0].SampleAt(c.framesAfter + 7),
                      s.buffers16[0].SampleAt(c.outputRate != 0 ? c.framesAfter - 1 : 0));
            // The frames the load had room for but did not write are silence, up to the end of
            // the block's guards.
            const int32_t room = c.outputRate != 0 ? c.frames * 2 : c.frames;
            const auto* raw = reinterpret_cast<const int16_t*>(s.buffers16[0].DataStart());
            int loud = 0;
            for (int32_t i = c.framesAfter + 8; i < room + 16; ++i)
                loud += raw[i] != 0;
            EXPECT_EQ(loud, 0) << c.name;
        } else {
            EXPECT_FALSE(s.BuffersReady()) << c.name;
        }
    }
}

TEST(LoadFinishCounts, FailedBufferGivesFour)
{
    PrivateHeapScope heap;
    heap.failRequests = true;
    SampleData s;
    SetHeader(s, 16, 2, 1000, false);
    EXPECT_EQ(Finish(s, Bytes(4000, 1)), 4);
    EXPECT_FALSE(s.BuffersReady());
    EXPECT_EQ(s.formatCode, kSampleFormatNone);
}

// ---- the streamed preload ----

class LoadFinishStreamed : public ::testing::Test
{
protected:
    static constexpr int32_t kFrames = 20000;  // 16-bit stereo, 80000 data bytes
    static constexpr int64_t kDataOffset = 44;

    void SetUp() override
    {
        Bytes bytes(kDataOffset, 0xEE);
        for (int32_t i = 0; i < kFrames; ++i)
            for (int32_t c = 0; c < 2; ++c) {
                const int16_t v = int16_t(c == 0 ? i - 10000 : 7 * i);
                bytes.push_back(uint8_t(v));
                bytes.push_back(uint8_t(uint16_t(v) >> 8));
            }
        dir.Put("s.wav", std::string(bytes.begin(), bytes.end()));
    }

    // FinishLoad over the file with the sample set up as a WAV reader leaves it.
    int Run(SampleData& s, int32_t bits = 16, int64_t dataBytes = int64_t(kFrames) * 4)
    {
        DiskFile file;
        EXPECT_EQ(file.Open(HostContentPath(dir.File("s.wav")), false, false, false, 0), 0);
        EXPECT_EQ(file.Seek(kDataOffset, false), 0);
        s.bitsPerSample = bits;
        s.channels = 2;
        s.frames = int32_t(dataBytes / (bits / 8 * 2));
        s.fileRate = 48000;
        s.outputRate = 44100;
        s.dataOffset = kDataOffset;
        return s.FinishLoad(file, dataBytes, false, 0);
    }

    static float Frame(int32_t i, int32_t c)
    {
        return float(int16_t(c == 0 ? i - 10000 : 7 * i)) / 32768.0f;
    }

    PrivateHeapScope heap;
    TempDir dir;
};

TEST_F(LoadFinishStreamed, PreloadOfExactlyTheDataLoadsWholeOneByteLessStreams)
{
    BoundQbsExtension qbs;
    {
        SampleData s;
        s.preloadBytes = kFrames * 4;
        ASSERT_EQ(Run(s), 0);
        EXPECT_EQ(s.streamed, 0);
        EXPECT_EQ(qbs.initializeCalls, 0);
    }
    SampleData s;
    s.preloadBytes = 65536;
    s.preloadStart = 100;
    ASSERT_EQ(Run(s), 0);
    EXPECT_EQ(s.streamed, 1);
    EXPECT_EQ(s.formatCode, kSampleFormat16);
    EXPECT_EQ(s.frames, kFrames);
    EXPECT_EQ(s.fileRate, 48000);
    EXPECT_EQ(s.rateRatio, 1.0);
    EXPECT_DOUBLE_EQ(s.pitchRatio, 48000.0 / 44100.0);
    EXPECT_EQ(qbs.lastOffset, kDataOffset + 100 * 4);
    EXPECT_EQ(qbs.terminateCalls, 1);
    EXPECT_EQ(qbs.clientsInUse, 0);
    for (int32_t c = 0; c < 2; ++c) {
        ASSERT_EQ(s.buffers16[c].FrameCount(), 16384);
        for (int32_t i : {0, 1, 5000, 16383})
            EXPECT_EQ(s.buffers16[c].SampleAt(i), Frame(100 + i, c)) << c << " " << i;
        for (int32_t k = 1; k <= 8; ++k)
            EXPECT_EQ(s.buffers16[c].SampleAt(-k), Frame(100, c));
    }
}

// The preload of a streamed float sample is made finite as a loaded sample is: the streaming
// extension copies bytes, and the guard samples it repeats before the preload too.
TEST_F(LoadFinishStreamed, FloatPreloadIsFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float file[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e38f, 0.5f, -1.25f, -3e38f};
    const float kept[] = {0.0f, 1.0f, -1.0f, 1.0f, 0.5f, -1.25f, -1.0f};
    Bytes bytes(kDataOffset, 0xEE);
    for (int32_t i = 0; i < kFrames; ++i)
        for (int32_t c = 0; c < 2; ++c) {
            uint8_t b[4];
            std::memcpy(b, &file[(i + c) % 7], 4);
            bytes.insert(bytes.end(), b, b + 4);
        }
    dir.Put("s.wav", std::string(bytes.begin(), bytes.end()));
    BoundQbsExtension qbs;
    SampleData s;
    s.preloadBytes = 65536;
    ASSERT_EQ(Run(s, 32, int64_t(kFrames) * 8), 0);
    ASSERT_EQ(s.streamed, 1);
    ASSERT_EQ(s.formatCode, kSampleFormatFloat);
    for (int32_t c = 0; c < 2; ++c) {
        ASSERT_EQ(s.buffersFloat[c].FrameCount(), 8192);
        for (int32_t i = -8; i < 8192; ++i)
            ASSERT_EQ(s.buffersFloat[c].SampleAt(i), kept[(std::max(i, 0) + c) % 7]) << c << " " << i;
    }
}

TEST_F(LoadFinishStreamed, PreloadStartIsKeptInsideTheData)
{
    BoundQbsExtension qbs;
    struct Case
    {
        int32_t start;
        int64_t offset;
        int32_t length;
        int32_t firstFrame;
    };
    const Case cases[] = {
        {1000000, kDataOffset + (kFrames - 1) * 4, 4, kFrames - 1},
        {-5, kDataOffset, 65536, 0},
        {kFrames - 100, kDataOffset + (kFrames - 100) * 4, 400, kFrames - 100},
    };
    for (const Case& c : cases) {
        SampleData s;
        s.preloadBytes = 65536;
        s.preloadStart = c.start;
        ASSERT_EQ(Run(s), 0) << c.start;
        EXPECT_EQ(qbs.lastOffset, c.offset) << c.start;
        EXPECT_EQ(qbs.lastLength, c.length) << c.start;
        EXPECT_EQ(s.buffers16[1].SampleAt(0), Frame(c.firstFrame, 1)) << c.start;
    }
}

TEST_F(LoadFinishStreamed, EightBitDataLoadsWhole)
{
    BoundQbsExtension qbs;
    SampleData s;
    s.preloadBytes = 1024;
    ASSERT_EQ(Run(s, 8), 0);
    EXPECT_EQ(s.streamed, 0);
    EXPECT_EQ(s.formatCode, kSampleFormat16);
    EXPECT_TRUE(s.BuffersReady());
    EXPECT_EQ(qbs.initializeCalls, 0);
}

TEST_F(LoadFinishStreamed, SilentPreloadIsAFailure)
{
    {
        SampleData s; // no extension bound
        s.preloadBytes = 65536;
        EXPECT_EQ(Run(s), 6);
        EXPECT_EQ(s.streamed, 0);
        EXPECT_FALSE(s.BuffersReady());
    }
    {
        BoundQbsExtension qbs;
        qbs.noFreeClient = true;
        SampleData s;
        s.preloadBytes = 65536;
        EXPECT_EQ(Run(s), 6);
        EXPECT_FALSE(s.BuffersReady());
    }
    {
        BoundQbsExtension qbs(0); // no voice buffer: the extension returns no segment
        SampleData s;
        s.preloadBytes = 65536;
        EXPECT_EQ(Run(s), 6);
        EXPECT_EQ(qbs.terminateCalls, 1);
    }
    {
        BoundQbsExtension qbs;
        heap.failRequests = true;
        SampleData s;
        s.preloadBytes = 65536;
        EXPECT_EQ(Run(s), 4);
        heap.failRequests = false;
        EXPECT_EQ(qbs.initializeCalls, 0);
    }
    {
        BoundQbsExtension qbs;
        SampleData s;
        SetHeader(s, 16, 2, kFrames, false);
        s.preloadBytes = 65536;
        EXPECT_EQ(Finish(s, Bytes(size_t(kFrames) * 4, 0)), 6); // not a disk file
    }
}

} // namespace
