// Conversion kernels run on the audio thread (drivers) and the recorder's threads: no
// allocation, no per-sample format tests.
#include "aio/SampleConverter.h"

#include <cmath>
#include <cstring>

namespace {

enum class Fmt { S8, S16, S24, F32, I32, None };
enum class Lay { Mono, Inter, Split };

// Float product to a 32-bit integer, rounding toward zero, saturated; NaN is 0.
inline int32_t SaturateToInt32(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(v);
}

inline int32_t SaturateToInt16(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return int32_t(v);
}

// Storage of one sample: the intermediate type and where sample n lives.
template <Fmt F> struct Store;
template <> struct Store<Fmt::S8>
{
    using V = int32_t;
    static constexpr int kBytes = 1;
    static V Get(const void* b, int64_t n) { return static_cast<const int8_t*>(b)[n]; }
    static void Put(void* b, int64_t n, V v) { static_cast<int8_t*>(b)[n] = int8_t(v); }
};
template <> struct Store<Fmt::S16>
{
    using V = int32_t;
    static constexpr int kBytes = 2;
    static V Get(const void* b, int64_t n) { return static_cast<const int16_t*>(b)[n]; }
    static void Put(void* b, int64_t n, V v) { static_cast<int16_t*>(b)[n] = int16_t(uint16_t(v)); }
};
template <> struct Store<Fmt::S24>
{
    using V = int32_t;
    static constexpr int kBytes = 3;
    static V Get(const void* b, int64_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(b) + n * 3;
        const uint32_t u = uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24;
        return int32_t(u) >> 8; // sign-extended 24-bit value
    }
    static void Put(void* b, int64_t n, V v)
    {
        uint8_t* p = static_cast<uint8_t*>(b) + n * 3;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
};
template <> struct Store<Fmt::F32>
{
    using V = float;
    static constexpr int kBytes = 4;
    static V Get(const void* b, int64_t n) { return static_cast<const float*>(b)[n]; }
    static void Put(void* b, int64_t n, V v) { static_cast<float*>(b)[n] = v; }
};
template <> struct Store<Fmt::I32>
{
    using V = int32_t;
    [[maybe_unused]] static constexpr int kBytes = 4;
    static V Get(const void* b, int64_t n) { return static_cast<const int32_t*>(b)[n]; }
    static void Put(void* b, int64_t n, V v) { static_cast<int32_t*>(b)[n] = v; }
};

// One sample and two channels into one, per format pair.
template <Fmt S, Fmt D> struct Conv;
template <> struct Conv<Fmt::S8, Fmt::S8>
{
    static int32_t One(int32_t x) { return x; }
    static int32_t Mix(int32_t a, int32_t b) { return (a + b) / 2; }
};
template <> struct Conv<Fmt::S8, Fmt::S16>
{
    static int32_t One(int32_t x) { return x * 256; }
    static int32_t Mix(int32_t a, int32_t b) { return (a * 256 + b * 256) / 2; }
};
template <> struct Conv<Fmt::S8, Fmt::F32>
{
    static float One(int32_t x) { return float(x * 0.0078125); }
    static float Mix(int32_t a, int32_t b) { return 0.5f * (One(a) + One(b)); }
};
template <> struct Conv<Fmt::S16, Fmt::S16>
{
    static int32_t One(int32_t x) { return x; }
    static int32_t Mix(int32_t a, int32_t b) { return (a + b) / 2; }
};
template <> struct Conv<Fmt::S16, Fmt::F32>
{
    static float One(int32_t x) { return float(x * 3.0517578125e-05); }
    static float Mix(int32_t a, int32_t b) { return 0.5f * (One(a) + One(b)); }
};
template <> struct Conv<Fmt::S24, Fmt::S16>
{
    static int32_t One(int32_t x) { return x >> 8; } // the upper two of the three bytes
    static int32_t Mix(int32_t a, int32_t b) { return One(a) / 2 + One(b) / 2; }
};
template <> struct Conv<Fmt::S24, Fmt::S24>
{
    static int32_t One(int32_t x) { return x; }
    static int32_t Mix(int32_t a, int32_t) { return a; } // never selected
};
template <> struct Conv<Fmt::S24, Fmt::F32>
{
    static float One(int32_t x) { return float(int32_t(uint32_t(x) << 8) * 4.656612873077393e-10); }
    static float Mix(int32_t a, int32_t b) { return 0.5f * (One(a) + One(b)); }
};
template <> struct Conv<Fmt::F32, Fmt::S16>
{
    static int32_t One(float x) { return SaturateToInt16(double(x) * 32767.0); }
    static int32_t Mix(float a, float b) { return (One(a) + One(b)) / 2; }
};
template <> struct Conv<Fmt::F32, Fmt::S24>
{
    // 2147483392 = 2^31 - 256: 1.0 becomes 0x7FFFFF00, whose bits 8..31 are stored.
    static int32_t One(float x) { return SaturateToInt32(double(x) * 2147483392.0) >> 8; }
    static int32_t Mix(float a, float b)
    {
        return SaturateToInt32(2147483392.0 * double(0.5f * (a + b))) >> 8;
    }
};
template <> struct Conv<Fmt::F32, Fmt::F32>
{
    static float One(float x) { return x; }
    static float Mix(float a, float b) { return (a + b) * 0.5f; }
};
template <> struct Conv<Fmt::I32, Fmt::F32>
{
    static float One(int32_t x) { return float(x * 4.656612873077393e-10); }
    static float Mix(int32_t a, int32_t) { return One(a); } // never selected
};
template <> struct Conv<Fmt::F32, Fmt::I32>
{
    static int32_t One(float x) { return SaturateToInt32(double(x) * 2147483392.0); }
    static int32_t Mix(float a, float) { return One(a); } // never selected
};

void NoOp(void* const*, int32_t, void* const*, int32_t, int32_t) {}

template <Fmt S, Fmt D, Lay SL, Lay DL>
void Kernel(void* const* src, int32_t so, void* const* dst, int32_t dO, int32_t count)
{
    using SS = Store<S>;
    using DS = Store<D>;
    using C = Conv<S, D>;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t s = so + i;
        const int64_t d = dO + i;
        if constexpr (SL == Lay::Mono) {
            const auto v = C::One(SS::Get(src[0], s));
            if constexpr (DL == Lay::Mono) {
                DS::Put(dst[0], d, v);
            } else if constexpr (DL == Lay::Inter) {
                DS::Put(dst[0], 2 * d, v);
                DS::Put(dst[0], 2 * d + 1, v);
            } else {
                DS::Put(dst[0], d, v);
                DS::Put(dst[1], d, v);
            }
        } else {
            const auto a = SL == Lay::Inter ? SS::Get(src[0], 2 * s) : SS::Get(src[0], s);
            const auto b = SL == Lay::Inter ? SS::Get(src[0], 2 * s + 1) : SS::Get(src[1], s);
            if constexpr (DL == Lay::Mono) {
                DS::Put(dst[0], d, C::Mix(a, b));
            } else if constexpr (DL == Lay::Inter) {
                DS::Put(dst[0], 2 * d, C::One(a));
                DS::Put(dst[0], 2 * d + 1, C::One(b));
            } else {
                DS::Put(dst[0], d, C::One(a));
                DS::Put(dst[1], d, C::One(b));
            }
        }
    }
}

// Same format and layout: one block move per buffer (tolerates overlap).
template <int FrameBytes, bool Split>
void Move(void* const* src, int32_t so, void* const* dst, int32_t dO, int32_t count)
{
    if (count <= 0)
        return;
    const int buffers = Split ? 2 : 1;
    for (int k = 0; k < buffers; ++k)
        std::memmove(static_cast<char*>(dst[k]) + int64_t(dO) * FrameBytes,
                     static_cast<const char*>(src[k]) + int64_t(so) * FrameBytes,
                     size_t(count) * FrameBytes);
}

template <Fmt S, Fmt D>
ConversionKernel AnyLayout(Lay sl, Lay dl)
{
    static constexpr ConversionKernel k[3][3] = {
        {Kernel<S, D, Lay::Mono, Lay::Mono>, Kernel<S, D, Lay::Mono, Lay::Inter>,
         Kernel<S, D, Lay::Mono, Lay::Split>},
        {Kernel<S, D, Lay::Inter, Lay::Mono>, Kernel<S, D, Lay::Inter, Lay::Inter>,
         Kernel<S, D, Lay::Inter, Lay::Split>},
        {Kernel<S, D, Lay::Split, Lay::Mono>, Kernel<S, D, Lay::Split, Lay::Inter>,
         Kernel<S, D, Lay::Split, Lay::Split>},
    };
    return k[int(sl)][int(dl)];
}

// Same-format pairs with a block move where the layouts match.
template <Fmt F>
ConversionKernel SameFormat(Lay sl, Lay dl)
{
    constexpr int b = Store<F>::kBytes;
    if (sl == dl)
        return sl == Lay::Mono ? Move<b, false> : sl == Lay::Inter ? Move<2 * b, false> : Move<b, true>;
    return AnyLayout<F, F>(sl, dl);
}

ConversionKernel Select(Fmt s, Lay sl, Fmt d, Lay dl, bool extended)
{
    if (s == Fmt::S8 && d == Fmt::S8)
        return extended ? NoOp : SameFormat<Fmt::S8>(sl, dl);
    if (s == Fmt::S8 && d == Fmt::S16)
        return AnyLayout<Fmt::S8, Fmt::S16>(sl, dl);
    if (s == Fmt::S8 && d == Fmt::F32)
        return AnyLayout<Fmt::S8, Fmt::F32>(sl, dl);
    if (s == Fmt::S16 && d == Fmt::S16)
        return SameFormat<Fmt::S16>(sl, dl);
    if (s == Fmt::S16 && d == Fmt::F32)
        return AnyLayout<Fmt::S16, Fmt::F32>(sl, dl);
    if (s == Fmt::S24 && d == Fmt::S16)
        return AnyLayout<Fmt::S24, Fmt::S16>(sl, dl);
    if (s == Fmt::S24 && d == Fmt::S24)
        return sl == dl ? SameFormat<Fmt::S24>(sl, dl) : NoOp;
    if (s == Fmt::S24 && d == Fmt::F32)
        return dl == Lay::Inter ? NoOp : AnyLayout<Fmt::S24, Fmt::F32>(sl, dl);
    if (s == Fmt::F32 && d == Fmt::S16)
        return AnyLayout<Fmt::F32, Fmt::S16>(sl, dl);
    if (s == Fmt::F32 && d == Fmt::S24) {
        if ((sl == Lay::Mono && (dl == Lay::Mono || dl == Lay::Split)) ||
            (sl == Lay::Split && dl == Lay::Mono))
            return AnyLayout<Fmt::F32, Fmt::S24>(sl, dl);
        return NoOp;
    }
    if (s == Fmt::F32 && d == Fmt::F32)
        return SameFormat<Fmt::F32>(sl, dl);
    if (extended && sl == Lay::Mono && dl == Lay::Mono) {
        if (s == Fmt::I32 && d == Fmt::F32)
            return Kernel<Fmt::I32, Fmt::F32, Lay::Mono, Lay::Mono>;
        if (s == Fmt::F32 && d == Fmt::I32)
            return Kernel<Fmt::F32, Fmt::I32, Lay::Mono, Lay::Mono>;
    }
    return NoOp;
}

Fmt FormatOf(int32_t bits, bool isFloat)
{
    switch (bits) {
    case 8: return Fmt::S8;
    case 16: return Fmt::S16;
    case 24: return Fmt::S24;
    case 32: return isFloat ? Fmt::F32 : Fmt::I32;
    default: return Fmt::None;
    }
}

Lay LayoutOf(int32_t channels, bool interleaved)
{
    if (channels == 1)
        return Lay::Mono;
    return interleaved ? Lay::Inter : Lay::Split;
}

} // namespace

int16_t FloatToInt16(float x)
{
    return int16_t(SaturateToInt16(double(x) * 32767.0));
}

SampleConverter::SampleConverter() : kernel(NoOp) {}

void SampleConverter::Configure(int32_t sourceChannels, bool sourceInterleaved, int32_t sourceBits,
                                int32_t destinationChannels, bool destinationInterleaved,
                                int32_t destinationBits)
{
    const Fmt s = FormatOf(sourceBits, true);
    const Fmt d = FormatOf(destinationBits, true);
    kernel = (s == Fmt::None || d == Fmt::None)
                 ? NoOp
                 : Select(s, LayoutOf(sourceChannels, sourceInterleaved), d,
                          LayoutOf(destinationChannels, destinationInterleaved), false);
}

SampleConverter& SampleConverter::ConfigureEx(int32_t sourceChannels, bool sourceInterleaved,
                                              bool sourceFloat, int32_t sourceBits,
                                              int32_t destinationChannels,
                                              bool destinationInterleaved, bool destinationFloat,
                                              int32_t destinationBits)
{
    const Fmt s = FormatOf(sourceBits, sourceFloat);
    const Fmt d = FormatOf(destinationBits, destinationFloat);
    kernel = (s == Fmt::None || d == Fmt::None)
                 ? NoOp
                 : Select(s, LayoutOf(sourceChannels, sourceInterleaved), d,
                          LayoutOf(destinationChannels, destinationInterleaved), true);
    return *this;
}
