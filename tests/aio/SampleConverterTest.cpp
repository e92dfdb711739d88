#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "aio/SampleConverter.h"

namespace {

int16_t ConvertFloatTo16(float x)
{
    SampleConverter c;
    c.Configure(1, false, 32, 1, false, 16);
    float in[1] = {x};
    int16_t out[1] = {0x5A5A};
    void* src[2] = {in, nullptr};
    void* dst[2] = {out, nullptr};
    c.Convert(src, 0, dst, 0, 1);
    return out[0];
}

TEST(SampleConverterTest, FloatTo16TruncatesInRangeAndSaturatesOutside)
{
    struct Case { float in; int16_t out; };
    const Case cases[] = {
        {1.0f, 32767}, {-1.0f, -32767}, {0.99999f, 32766}, {-0.5f, -16383},
        {1.5f, 32767}, {-3.0f, -32768}, {1e20f, 32767}, {-1e20f, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertFloatTo16(c.in), c.out) << c.in;
}

TEST(SampleConverterTest, EdgeCasesOfEveryFormatPair)
{
    SampleConverter c;
    // 16 to float: -32768 -> -1, 32767 -> 0.999969482421875.
    {
        int16_t in[2] = {-32768, 32767};
        float out[2] = {};
        void* s[2] = {in, nullptr};
        void* d[2] = {out, nullptr};
        c.Configure(1, false, 16, 1, false, 32);
        c.Convert(s, 0, d, 0, 2);
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(out[1], 0.999969482421875f);
    }
    // Float to 24: 1.0 -> FF FF 7F, -1.0 -> 01 00 80, over range saturates, NaN -> 0.
    {
        float in[4] = {1.0f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
        uint8_t out[12];
        std::memset(out, 0xEE, sizeof out);
        void* s[2] = {in, nullptr};
        void* d[2] = {out, nullptr};
        c.Configure(1, false, 32, 1, false, 24);
        c.Convert(s, 0, d, 0, 4);
        const uint8_t expected[12] = {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80,
                                      0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00};
        EXPECT_EQ(std::memcmp(out, expected, 12), 0);
    }
    // 24 to 16: the lowest byte is dropped, not rounded.
    {
        uint8_t in[3] = {0x34, 0x12, 0x80};
        uint8_t out[2] = {};
        void* s[2] = {in, nullptr};
        void* d[2] = {out, nullptr};
        c.Configure(1, false, 24, 1, false, 16);
        c.Convert(s, 0, d, 0, 1);
        EXPECT_EQ(out[0], 0x12);
        EXPECT_EQ(out[1], 0x80);
    }
    // 8 to 16 and 8 to float: -128 is full scale.
    {
        int8_t in[1] = {-128};
        int16_t out16[1] = {};
        float outF[1] = {};
        void* s[2] = {in, nullptr};
        void* d16[2] = {out16, nullptr};
        void* dF[2] = {outF, nullptr};
        c.Configure(1, false, 8, 1, false, 16);
        c.Convert(s, 0, d16, 0, 1);
        c.Configure(1, false, 8, 1, false, 32);
        c.Convert(s, 0, dF, 0, 1);
        EXPECT_EQ(out16[0], -32768);
        EXPECT_EQ(outF[0], -1.0f);
    }
    // 16-bit split to mono: the sum halves toward zero.
    {
        int16_t left[3] = {3, -3, 32767};
        int16_t right[3] = {-4, -4, 32767};
        int16_t out[3] = {};
        void* s[2] = {left, right};
        void* d[2] = {out, nullptr};
        c.Configure(2, false, 16, 1, false, 16);
        c.Convert(s, 0, d, 0, 3);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], -3);
        EXPECT_EQ(out[2], 32767);
    }
    // 24-bit interleaved to 16-bit mono halves each channel first: 1 and 1 give 0.
    {
        uint8_t in[6] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x00};
        int16_t out[1] = {99};
        void* s[2] = {in, nullptr};
        void* d[2] = {out, nullptr};
        c.Configure(2, true, 24, 1, false, 16);
        c.Convert(s, 0, d, 0, 1);
        EXPECT_EQ(out[0], 0);
    }
    // Float interleaved to float split: even samples to buffer 0, odd to buffer 1, with offsets.
    {
        float in[6] = {0.f, 0.f, 1.f, 2.f, 3.f, 4.f};
        float a[3] = {-1, -1, -1}, b[3] = {-1, -1, -1};
        void* s[2] = {in, nullptr};
        void* d[2] = {a, b};
        c.Configure(2, true, 32, 2, false, 32);
        c.Convert(s, 1, d, 1, 2);
        EXPECT_EQ(a[0], -1.f);
        EXPECT_EQ(a[1], 1.f);
        EXPECT_EQ(b[1], 2.f);
        EXPECT_EQ(a[2], 3.f);
        EXPECT_EQ(b[2], 4.f);
    }
    // Mono float to 16-bit interleaved writes both channels.
    {
        float in[2] = {0.5f, -0.25f};
        int16_t out[4] = {};
        void* s[2] = {in, nullptr};
        void* d[2] = {out, nullptr};
        c.Configure(1, false, 32, 2, true, 16);
        c.Convert(s, 0, d, 0, 2);
        EXPECT_EQ(out[0], 16383);
        EXPECT_EQ(out[1], 16383);
        EXPECT_EQ(out[2], -8191);
        EXPECT_EQ(out[3], -8191);
    }
}

TEST(SampleConverterTest, ExtendedFormsReadAndWriteExactlyCountSamples)
{
    SampleConverter c;
    // 24-bit integer to float, mono: count x 3 bytes in, count floats out.
    uint8_t in[7] = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0x77};
    float out[3] = {9.f, 9.f, 9.f};
    void* s[2] = {in, nullptr};
    void* d[2] = {out, nullptr};
    c.ConfigureEx(1, false, false, 24, 1, false, true, 32);
    c.Convert(s, 0, d, 0, 2);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -0.5f);
    EXPECT_EQ(out[2], 9.f);

    // Float to 32-bit integer saturates; 32-bit integer to float scales by 2^-31.
    float f[3] = {1.0f, 2.0f, -2.0f};
    int32_t i[3] = {};
    void* fs[2] = {f, nullptr};
    void* id[2] = {i, nullptr};
    c.ConfigureEx(1, false, true, 32, 1, false, false, 32);
    c.Convert(fs, 0, id, 0, 3);
    EXPECT_EQ(i[0], 2147483392);
    EXPECT_EQ(i[1], 2147483647);
    EXPECT_EQ(i[2], -2147483647 - 1);
    float back[1] = {};
    void* bd[2] = {back, nullptr};
    c.ConfigureEx(1, false, false, 32, 1, false, true, 32);
    c.Convert(id, 2, bd, 0, 1);
    EXPECT_EQ(back[0], -1.0f);
}

TEST(SampleConverterTest, UnsupportedPairsLeaveTheDestinationUntouched)
{
    struct Pair { int sc; bool si; int sb; int dc; bool di; int db; bool ex; };
    const Pair pairs[] = {
        {1, false, 16, 1, false, 8, false},   // 16 to 8
        {1, false, 16, 1, false, 24, false},  // 16 to 24
        {1, false, 24, 1, false, 8, false},   // 24 to 8
        {1, false, 32, 1, false, 8, false},   // float to 8
        {1, false, 24, 2, true, 24, false},   // 24 mono to interleaved
        {2, true, 24, 2, true, 32, false},    // 24 to float interleaved
        {2, true, 32, 2, true, 24, false},    // float interleaved to 24 interleaved
        {1, false, 8, 1, false, 8, true},     // 8 to 8 is the short form only
        {1, false, 12, 1, false, 16, false},  // other bit depths
        {2, true, 32, 2, true, 32, true},     // 32-bit integer to 32-bit integer (float flags off)
    };
    for (size_t n = 0; n < sizeof pairs / sizeof pairs[0]; ++n) {
        const Pair& p = pairs[n];
        SampleConverter c;
        if (p.ex)
            c.ConfigureEx(p.sc, p.si, n == 9 ? false : true, p.sb, p.dc, p.di, n == 9 ? false : true, p.db);
        else
            c.Configure(p.sc, p.si, p.sb, p.dc, p.di, p.db);
        uint8_t src[64], dst[64];
        std::memset(src, 0x11, sizeof src);
        std::memset(dst, 0xAB, sizeof dst);
        void* s[2] = {src, src + 32};
        void* d[2] = {dst, dst + 32};
        c.Convert(s, 0, d, 0, 4);
        for (uint8_t byte : dst)
            ASSERT_EQ(byte, 0xAB) << "pair " << n;
    }
    // A new converter is the no-op.
    SampleConverter fresh;
    int16_t a[1] = {5}, b[1] = {7};
    void* s[2] = {a, nullptr};
    void* d[2] = {b, nullptr};
    fresh.Convert(s, 0, d, 0, 1);
    EXPECT_EQ(b[0], 7);
}

TEST(SampleConverterTest, SameFormatKernelsMoveBlocksAndTolerateOverlap)
{
    SampleConverter c;
    c.Configure(2, true, 16, 2, true, 16);
    int16_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    void* s[2] = {data, nullptr};
    c.Convert(s, 0, s, 1, 3); // frames 0..2 to 1..3 in place
    const int16_t expected[8] = {1, 2, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(data, expected, sizeof data), 0);
}

} // namespace
