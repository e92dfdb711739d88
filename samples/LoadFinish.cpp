// The load finish: the data bytes of a sample file into the channel buffers, converted to the
// buffer format and, when asked, to the output rate; or the preload of a streamed sample.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/memory/PrivateHeap.h"
#include "samples/FiniteFloatSamples.h"
#include "samples/QbsExtension.h"
#include "samples/SampleData.h"
#include "settings/StreamingSettings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// File bytes per chunk, and the work buffer: a chunk with 48 bytes of its neighbours on each
// side (the resampler's taps reach two frames, at most 16 bytes, past either end).
constexpr int64_t kChunkBytes = 98304;
constexpr int64_t kChunkMargin = 48;
constexpr int64_t kWorkBytes = kChunkBytes + 2 * kChunkMargin;
// Frames per channel kept as int32 with room for the 32 guard samples and the rounding of the
// buffer sizes.
constexpr int64_t kMaxFrames = int64_t(INT32_MAX) - 63;

// One file sample as a number: 8-bit unsigned (little-endian files) or signed (big-endian
// files); 16, 24 and 32 bits in the file's byte order.
template <int Bytes, bool BigEndian>
inline int32_t DecodeInt(const uint8_t* p)
{
    if constexpr (Bytes == 1) {
        return BigEndian ? int32_t(int8_t(p[0])) : int32_t(p[0]) - 128;
    } else if constexpr (Bytes == 2) {
        const uint32_t u = BigEndian ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
        return int32_t(int16_t(uint16_t(u)));
    } else {
        static_assert(Bytes == 3);
        const uint32_t u = BigEndian ? (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2])
                                     : (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        return int32_t(u << 8) >> 8;
    }
}

template <bool BigEndian>
inline float DecodeFloat(const uint8_t* p)
{
    const uint32_t u = BigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
                                    uint32_t(p[2]) << 8 | p[3])
                                 : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 |
                                    uint32_t(p[1]) << 8 | p[0]);
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// The sample as a float of the buffer scale: 8-bit × 2^-7, 16-bit × 2^-15, 24-bit × 2^-23.
template <int Bytes, bool BigEndian>
inline float DecodeUnit(const uint8_t* p)
{
    if constexpr (Bytes == 4)
        return DecodeFloat<BigEndian>(p);
    else if constexpr (Bytes == 1)
        return float(DecodeInt<1, BigEndian>(p)) * (1.0f / 128.0f);
    else if constexpr (Bytes == 2)
        return float(DecodeInt<2, BigEndian>(p)) * (1.0f / 32768.0f);
    else
        return float(DecodeInt<3, BigEndian>(p)) * (1.0f / 8388608.0f);
}

inline void Store16(uint8_t* at, int32_t v)
{
    const int16_t s = int16_t(v);
    std::memcpy(at, &s, 2);
}

inline void Store24(uint8_t* at, int32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
}

inline void StoreFloat(uint8_t* at, float v)
{
    std::memcpy(at, &v, 4);
}

// One sample of the file into the buffer format, without rate conversion.
template <int Bytes, bool BigEndian>
inline void CopySample(const uint8_t* src, uint8_t* dst, int32_t format)
{
    if (format == kSampleFormatFloat) {
        if constexpr (Bytes == 4)
            StoreFloat(dst, FiniteFloatSample(DecodeFloat<BigEndian>(src)));
        else
            StoreFloat(dst, DecodeUnit<Bytes, BigEndian>(src));
    } else if constexpr (Bytes == 1) {
        Store16(dst, DecodeInt<1, BigEndian>(src) * 256);
    } else if constexpr (Bytes == 2) {
        Store16(dst, DecodeInt<2, BigEndian>(src));
    } else if constexpr (Bytes == 3) {
        Store24(dst, DecodeInt<3, BigEndian>(src));
    }
}

// The buffers that receive channel 0 and 1 of the file data, and their format.
struct Targets
{
    uint8_t* data[2] = {nullptr, nullptr}; // sample 0 of each channel
    int32_t bytesPerSample = 0;
    int32_t format = kSampleFormatNone;
};

template <int Bytes, bool BigEndian>
void Deinterleave(const uint8_t* src, int32_t frameCount, int32_t channels, const Targets& t,
                  int32_t out)
{
    // 16-bit little-endian data into 16-bit buffers on a little-endian machine: the bytes as
    // they are.
    if constexpr (Bytes == 2 && !BigEndian && std::endian::native == std::endian::little) {
        if (t.format == kSampleFormat16) {
            if (channels == 1) {
                std::memcpy(t.data[0] + std::ptrdiff_t(out) * 2, src, std::size_t(frameCount) * 2);
            } else {
                uint8_t* left = t.data[0] + std::ptrdiff_t(out) * 2;
                uint8_t* right = t.data[1] + std::ptrdiff_t(out) * 2;
                for (int32_t k = 0; k < frameCount; ++k) {
                    std::memcpy(left + 2 * k, src + 4 * k, 2);
                    std::memcpy(right + 2 * k, src + 4 * k + 2, 2);
                }
            }
            return;
        }
    }
    const int32_t stride = Bytes * channels;
    for (int32_t c = 0; c < channels; ++c) {
        const uint8_t* s = src + c * Bytes;
        uint8_t* d = t.data[c] + std::ptrdiff_t(out) * t.bytesPerSample;
        for (int32_t k = 0; k < frameCount; ++k, s += stride, d += t.bytesPerSample)
            CopySample<Bytes, BigEndian>(s, d, t.format);
    }
}

// A file sample as a whole number in double: DecodeUnit without its power-of-two scale (none for
// float data, which is returned as it is).
template <int Bytes, bool BigEndian>
inline double DecodeWhole(const uint8_t* p)
{
    if constexpr (Bytes == 4)
        return DecodeFloat<BigEndian>(p);
    else
        return double(DecodeInt<Bytes, BigEndian>(p));
}

// DecodeUnit's scale: the power of two that takes DecodeWhole to the buffer scale.
template <int Bytes>
constexpr double kWholeScale = Bytes == 1 ? 1.0 / 128.0 : Bytes == 2 ? 1.0 / 32768.0 : Bytes == 3 ? 1.0 / 8388608.0 : 1.0;

// Third-order Lagrange interpolation between taps b and c at fraction f, with a and d the taps
// before and after them.
inline double Lagrange(double a, double b, double c, double d, double f)
{
    const double u = f + 1.0;
    const double v = f;
    const double w = f - 1.0;
    const double z = f - 2.0;
    return (d * u * v * w - a * v * w * z) * (1.0 / 6.0) + z * (b * u * w - c * u * v) * 0.5;
}

// An interpolated value of whole-number taps as the buffer stores it: float as it is; for the
// integer formats clamped to the unit range, scaled by the format's top and truncated.
template <int32_t Format>
using Stored = std::conditional_t<Format == kSampleFormatFloat, float, int32_t>;

template <int Bytes, int32_t Format>
inline Stored<Format> ToStored(double value)
{
    if constexpr (Bytes != 4)
        value *= kWholeScale<Bytes>;
    if constexpr (Format == kSampleFormatFloat) {
        return FiniteFloatSample(value);
    } else {
        value = value < -1.0 ? -1.0 : (value > 1.0 ? 1.0 : value);
        return int32_t(value * (Format == kSampleFormat16 ? 32767.0 : 8388607.0));
    }
}

template <int32_t Format, class Value>
inline void StoreValue(uint8_t* at, Value v)
{
    if constexpr (Format == kSampleFormatFloat)
        StoreFloat(at, v);
    else if constexpr (Format == kSampleFormat16)
        Store16(at, v);
    else
        Store24(at, v);
}

#if defined(__SSE2__)
// Lane k's four taps of each channel as int32: ab holds (a0, a1, b0, b1) and cd holds (c0, c1,
// d0, d1), from one load per lane of 16-bit little-endian data around frames i0 and i1.
template <int Channels>
inline void LoadTaps16(const uint8_t* chunk, int32_t i0, int32_t i1, __m128i (&ab)[Channels],
                       __m128i (&cd)[Channels])
{
    if constexpr (Channels == 1) {
        const __m128i q0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chunk + std::ptrdiff_t(i0 - 1) * 2));
        const __m128i q1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chunk + std::ptrdiff_t(i1 - 1) * 2));
        const __m128i t = _mm_unpacklo_epi16(q0, q1);
        ab[0] = _mm_srai_epi32(_mm_unpacklo_epi16(t, t), 16);
        cd[0] = _mm_srai_epi32(_mm_unpackhi_epi16(t, t), 16);
    } else {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + std::ptrdiff_t(i0 - 1) * 4));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + std::ptrdiff_t(i1 - 1) * 4));
        const __m128i left0 = _mm_srai_epi32(_mm_slli_epi32(x0, 16), 16);
        const __m128i left1 = _mm_srai_epi32(_mm_slli_epi32(x1, 16), 16);
        const __m128i right0 = _mm_srai_epi32(x0, 16);
        const __m128i right1 = _mm_srai_epi32(x1, 16);
        ab[0] = _mm_unpacklo_epi32(left0, left1);
        cd[0] = _mm_unpackhi_epi32(left0, left1);
        ab[1] = _mm_unpacklo_epi32(right0, right1);
        cd[1] = _mm_unpackhi_epi32(right0, right1);
    }
}

// Lagrange on two lanes: the scalar formula's operations in its order.
inline __m128d Lagrange2(__m128i ab, __m128i cd, __m128d f)
{
    const __m128d a = _mm_cvtepi32_pd(ab);
    const __m128d b = _mm_cvtepi32_pd(_mm_unpackhi_epi64(ab, ab));
    const __m128d c = _mm_cvtepi32_pd(cd);
    const __m128d d = _mm_cvtepi32_pd(_mm_unpackhi_epi64(cd, cd));
    const __m128d u = _mm_add_pd(f, _mm_set1_pd(1.0));
    const __m128d v = f;
    const __m128d w = _mm_sub_pd(f, _mm_set1_pd(1.0));
    const __m128d z = _mm_sub_pd(f, _mm_set1_pd(2.0));
    const __m128d duvw = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(d, u), v), w);
    const __m128d avwz = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(a, v), w), z);
    const __m128d buw = _mm_mul_pd(_mm_mul_pd(b, u), w);
    const __m128d cuv = _mm_mul_pd(_mm_mul_pd(c, u), v);
    const __m128d first = _mm_mul_pd(_mm_sub_pd(duvw, avwz), _mm_set1_pd(1.0 / 6.0));
    const __m128d second = _mm_mul_pd(_mm_mul_pd(z, _mm_sub_pd(buw, cuv)), _mm_set1_pd(0.5));
    return _mm_add_pd(first, second);
}

// 16-bit little-endian data (every SoundFont sample) four outputs at a time, two to a vector:
// the positions are stepped one after the other as the scalar loop steps them and each lane does
// the scalar operations, so the values are the same bit for bit. Stops where fewer than four
// outputs are left or one of the four positions reaches end; p and n then stand where the scalar
// loop goes on.
template <int Channels, int32_t Format>
void ResampleFours16(const uint8_t* chunk, double end, uint8_t* const (&dst)[Channels], int32_t room,
                     double& p, double ratio, int32_t& n)
{
    static_assert(Format == kSampleFormat16 || Format == kSampleFormatFloat);
    while (room - n >= 4) {
        const double p0 = p;
        const double p1 = p0 + ratio;
        const double p2 = p1 + ratio;
        const double p3 = p2 + ratio;
        if (!(p3 < end))
            break; // the positions rise, so the three before it lie below end too
        const __m128d at01 = _mm_set_pd(p1, p0);
        const __m128d at23 = _mm_set_pd(p3, p2);
        const __m128i i01 = _mm_cvttpd_epi32(at01);
        const __m128i i23 = _mm_cvttpd_epi32(at23);
        const __m128d f01 = _mm_sub_pd(at01, _mm_cvtepi32_pd(i01));
        const __m128d f23 = _mm_sub_pd(at23, _mm_cvtepi32_pd(i23));
        __m128i ab01[Channels], cd01[Channels], ab23[Channels], cd23[Channels];
        LoadTaps16<Channels>(chunk, int32_t(p0), int32_t(p1), ab01, cd01);
        LoadTaps16<Channels>(chunk, int32_t(p2), int32_t(p3), ab23, cd23);
        for (int c = 0; c < Channels; ++c) {
            const __m128d scale = _mm_set1_pd(kWholeScale<2>);
            const __m128d v01 = _mm_mul_pd(Lagrange2(ab01[c], cd01[c], f01), scale);
            const __m128d v23 = _mm_mul_pd(Lagrange2(ab23[c], cd23[c], f23), scale);
            if constexpr (Format == kSampleFormatFloat) {
                const __m128 values = _mm_movelh_ps(_mm_cvtpd_ps(v01), _mm_cvtpd_ps(v23));
                _mm_storeu_ps(reinterpret_cast<float*>(dst[c] + std::ptrdiff_t(n) * 4), values);
            } else {
                // Scaled and truncated first, then clamped to +-32767 (the pack saturates at 32767
                // and the maximum lifts -32768 to -32767): the same as ToStored's clamp before the
                // scaling, as scaling and truncation keep the order of the values and take the
                // unit range's ends to +-32767 exactly. The values stay within a few times the
                // range, so int32 holds them.
                const __m128d top = _mm_set1_pd(32767.0);
                const __m128i whole = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(v01, top)),
                                                         _mm_cvttpd_epi32(_mm_mul_pd(v23, top)));
                const __m128i values = _mm_max_epi16(_mm_packs_epi32(whole, whole), _mm_set1_epi16(-32767));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst[c] + std::ptrdiff_t(n) * 2), values);
            }
        }
        p = p3 + ratio;
        n += 4;
    }
}
#endif

// Third-order Lagrange interpolation through the chunk at the running position, one output
// frame per step of ratio, in double throughout, written straight into the buffers in their
// format. chunk points at the chunk's first frame with at least two frames of neighbours
// readable on each side; the position counts from that frame and leaves counting from the next
// chunk's. Returns the frames written. The width, byte order, channel count and buffer format
// are template arguments, so the loop keeps its position in a register and tests nothing per
// sample but the clamp of the integer formats; 16-bit little-endian data runs four outputs at a
// time on SSE2.
//
// The taps enter as whole numbers and the result is scaled once: every term of the formula has
// exactly one tap as a factor, so scaling the taps by a power of two scales each rounded step by
// it and the result equals the one from scaled taps bit for bit (the magnitudes stay far from
// overflow and from the subnormal range). The position lies in [0, 2^31), where truncation is
// the conversion to int32.
template <int Bytes, bool BigEndian, int Channels, int32_t Format>
int32_t Resample(const uint8_t* chunk, int32_t chunkFrames, const Targets& t, int32_t out,
                 int32_t outLimit, double& position, double ratio)
{
    constexpr std::ptrdiff_t stride = Bytes * Channels;
    constexpr std::ptrdiff_t outBytes = Format == kSampleFormat16 ? 2 : (Format == kSampleFormat24 ? 3 : 4);
    uint8_t* dst[Channels];
    for (int c = 0; c < Channels; ++c)
        dst[c] = t.data[c] + std::ptrdiff_t(out) * outBytes;
    const double end = double(chunkFrames);
    const int32_t room = outLimit - out;
    double p = position;
    int32_t n = 0;
#if defined(__SSE2__)
    if constexpr (Bytes == 2 && !BigEndian)
        ResampleFours16<Channels, Format>(chunk, end, dst, room, p, ratio, n);
#endif
    while (p < end && n < room) {
        const int32_t i = int32_t(p);
        const double f = p - double(i);
        for (int c = 0; c < Channels; ++c) {
            const uint8_t* s = chunk + std::ptrdiff_t(i) * stride + c * Bytes;
            const double value = Lagrange(DecodeWhole<Bytes, BigEndian>(s - stride), DecodeWhole<Bytes, BigEndian>(s),
                                          DecodeWhole<Bytes, BigEndian>(s + stride),
                                          DecodeWhole<Bytes, BigEndian>(s + 2 * stride), f);
            StoreValue<Format>(dst[c] + std::ptrdiff_t(n) * outBytes, ToStored<Bytes, Format>(value));
        }
        p += ratio;
        ++n;
    }
    position = p - end;
    return n;
}

using DeinterleaveFn = void (*)(const uint8_t*, int32_t, int32_t, const Targets&, int32_t);
using ResampleFn = int32_t (*)(const uint8_t*, int32_t, const Targets&, int32_t, int32_t, double&,
                               double);

template <int Bytes, bool BigEndian, int Channels>
ResampleFn PickResample(int32_t format)
{
    if (format == kSampleFormatFloat)
        return Resample<Bytes, BigEndian, Channels, kSampleFormatFloat>;
    if constexpr (Bytes == 3)
        return Resample<Bytes, BigEndian, Channels, kSampleFormat24>;
    else if constexpr (Bytes < 3)
        return Resample<Bytes, BigEndian, Channels, kSampleFormat16>;
    else
        return nullptr; // 32-bit data always loads as float
}

template <int Bytes, bool BigEndian>
void PickKernels(int32_t channels, int32_t format, DeinterleaveFn& copy, ResampleFn& resample)
{
    copy = Deinterleave<Bytes, BigEndian>;
    resample = channels == 1 ? PickResample<Bytes, BigEndian, 1>(format)
                             : PickResample<Bytes, BigEndian, 2>(format);
}

template <int Bytes>
void PickKernels(bool bigEndian, int32_t channels, int32_t format, DeinterleaveFn& copy,
                 ResampleFn& resample)
{
    if (bigEndian)
        PickKernels<Bytes, true>(channels, format, copy, resample);
    else
        PickKernels<Bytes, false>(channels, format, copy, resample);
}

template <class Buffer>
void FillGuards(Buffer& buffer, int32_t frames)
{
    constexpr int32_t n = Buffer::kBytesPerSample;
    uint8_t* data = buffer.DataStart();
    if (data == nullptr || frames < 1)
        return;
    for (int32_t k = 1; k <= 8; ++k) {
        std::memcpy(data - std::ptrdiff_t(k) * n, data, n);
        std::memcpy(data + std::ptrdiff_t(frames - 1 + k) * n,
                    data + std::ptrdiff_t(frames - 1) * n, n);
    }
}

template <class Buffer>
bool AllocatePreload(Buffer& buffer, int32_t frames)
{
    if (!buffer.Allocate(frames))
        return false;
    buffer.block.Lock();
    return true;
}

// A buffer the load writes: not cleared beyond its guards (ClearTail clears what the load left).
template <class Buffer>
bool AllocateForLoad(Buffer& buffer, int32_t frames)
{
    if (!buffer.AllocateForWrite(frames))
        return false;
    buffer.block.Lock();
    return true;
}

// Clears frames from..to of a buffer allocated for to frames: what a short load did not write.
template <class Buffer>
void ClearTail(Buffer& buffer, int32_t from, int32_t to)
{
    uint8_t* data = buffer.DataStart();
    if (data != nullptr && from < to)
        std::memset(data + std::ptrdiff_t(from) * Buffer::kBytesPerSample, 0,
                    std::size_t(to - from) * Buffer::kBytesPerSample);
}

} // namespace

int SampleData::FinishLoad(Stream& stream, int64_t dataBytes, bool byteOrderMode,
                           int32_t targetChannel)
{
    streamed = 0;
    const int32_t bytes = bitsPerSample / 8;
    if ((bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 &&
         bitsPerSample != 32) ||
        (channels != 1 && channels != 2))
        return 3;
    if (frames <= 0 || int64_t(frames) > kMaxFrames || dataBytes <= 0)
        return 2;
    if (channels != 1 || targetChannel < 0 || targetChannel > 1)
        targetChannel = 0;

    // 8-bit data never streams: the segment copy keeps the file width, and there is no 8-bit
    // buffer format.
    const bool streamable = preloadBytes > 0 && preloadBytes < dataBytes && bitsPerSample != 8;
    if (streamable)
        return FinishStreamed(stream, dataBytes);

    const bool convert = outputRate > 0 && fileRate > 0 && outputRate != fileRate;
    if (convert) {
        rateRatio = double(fileRate) / double(outputRate);
        fileRate = outputRate;
        const double converted = std::trunc(double(uint32_t(frames)) / rateRatio);
        if (converted > double(kMaxFrames))
            return 4;
        if (converted < 1.0)
            return 2;
        frames = int32_t(converted);
    }

    Targets targets;
    if (toFloat != 0 || bitsPerSample == 32) {
        targets.format = kSampleFormatFloat;
        targets.bytesPerSample = 4;
    } else if (bitsPerSample == 24) {
        targets.format = kSampleFormat24;
        targets.bytesPerSample = 3;
    } else {
        targets.format = kSampleFormat16;
        targets.bytesPerSample = 2;
    }

    bool allocated = true;
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t b = channels == 1 ? targetChannel : c;
        switch (targets.format) {
        case kSampleFormat16:
            allocated = AllocateForLoad(buffers16[b], frames) && allocated;
            targets.data[c] = buffers16[b].DataStart();
            break;
        case kSampleFormat24:
            allocated = AllocateForLoad(buffers24[b], frames) && allocated;
            targets.data[c] = buffers24[b].DataStart();
            break;
        default:
            allocated = AllocateForLoad(buffersFloat[b], frames) && allocated;
            targets.data[c] = buffersFloat[b].DataStart();
            break;
        }
    }
    std::unique_ptr<uint8_t[]> work(allocated ? new (std::nothrow) uint8_t[kWorkBytes] : nullptr);
    if (!allocated || work == nullptr) {
        ReleaseChannelBuffers();
        return 4;
    }

    DeinterleaveFn copy = nullptr;
    ResampleFn resample = nullptr;
    switch (bytes) {
    case 1: PickKernels<1>(byteOrderMode, channels, targets.format, copy, resample); break;
    case 2: PickKernels<2>(byteOrderMode, channels, targets.format, copy, resample); break;
    case 3: PickKernels<3>(byteOrderMode, channels, targets.format, copy, resample); break;
    default: PickKernels<4>(byteOrderMode, channels, targets.format, copy, resample); break;
    }

    const int64_t frameBytes = int64_t(bytes) * channels;
    const int silence = bytes == 1 && !byteOrderMode ? 0x80 : 0;
    // Converted data goes through the work buffer as chunks with 48 bytes of their neighbours on
    // each side: data byte x lies at work byte x - done + 48. The data is read once, in order;
    // each chunk keeps the bytes around its start from the one before, and whatever lies before
    // the data or beyond what the stream gave is silence (0x80 for unsigned 8-bit, whose zero
    // byte would be full scale).
    if (convert)
        std::memset(work.get(), silence, size_t(kWorkBytes));
    int64_t fetched = 0; // data bytes read so far
    bool ended = false;  // a read gave less than it was asked for: nothing more is read
    int64_t done = 0;
    int32_t out = 0;
    double position = 0.0;
    while (done < dataBytes && out < frames) {
        const int64_t chunk = std::min(dataBytes - done, kChunkBytes);
        int64_t got = 0;
        if (!convert) {
            got = stream.Read(work.get(), uint32_t(chunk), 0);
        } else {
            if (done > 0)
                std::memmove(work.get(), work.get() + kChunkBytes, size_t(2 * kChunkMargin));
            const int64_t want = std::min(done + chunk + kChunkMargin, dataBytes);
            if (!ended && want > fetched) {
                const int64_t read = stream.Read(work.get() + (fetched - done + kChunkMargin),
                                                 uint32_t(want - fetched), 0);
                ended = read < want - fetched;
                fetched += read;
            }
            uint8_t* filled = work.get() + std::max<int64_t>(fetched - done + kChunkMargin, 0);
            std::memset(filled, silence, size_t(work.get() + kWorkBytes - filled));
            got = std::min(std::max<int64_t>(fetched - done, 0), chunk);
        }
        if (got < 1)
            break;
        done += got;
        const int64_t available = got / frameBytes;
        if (!convert) {
            const int32_t n = int32_t(std::min<int64_t>(available, frames - out));
            copy(work.get(), n, channels, targets, out);
            out += n;
        } else {
            out += resample(work.get() + kChunkMargin, int32_t(available), targets, out, frames,
                            position, rateRatio);
        }
        if (got < chunk)
            break;
    }
    formatCode = targets.format;

    if (out < 1) {
        ReleaseChannelBuffers();
        return 2;
    }
    // A short file gives a shorter sample; what the load did not write is cleared.
    const int32_t allocatedFrames = frames;
    frames = out;
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t b = channels == 1 ? targetChannel : c;
        switch (targets.format) {
        case kSampleFormat16:
            ClearTail(buffers16[b], frames, allocatedFrames);
            buffers16[b].frameCount = frames;
            FillGuards(buffers16[b], frames);
            break;
        case kSampleFormat24:
            ClearTail(buffers24[b], frames, allocatedFrames);
            buffers24[b].frameCount = frames;
            FillGuards(buffers24[b], frames);
            break;
        default:
            ClearTail(buffersFloat[b], frames, allocatedFrames);
            buffersFloat[b].frameCount = frames;
            FillGuards(buffersFloat[b], frames);
            break;
        }
    }
    return 0;
}

int SampleData::FinishStreamed(Stream& stream, int64_t dataBytes)
{
    auto* disk = dynamic_cast<DiskFile*>(&stream);
    if (stream.GetKind() != 1 || disk == nullptr)
        return 6;

    const int64_t frameBytes = int64_t(bitsPerSample / 8) * channels;
    const int32_t preloadFrames = int32_t(int64_t(preloadBytes) / frameBytes);
    // The preload starts at the zone's sample start, kept inside the sample, and ends at the data
    // end at the latest.
    const int64_t dataFrames = std::min<int64_t>(frames, dataBytes / frameBytes);
    int64_t startFrame = std::clamp<int64_t>(preloadStart, 0, std::max<int64_t>(dataFrames - 1, 0));
    const int64_t preloadOffset = startFrame * frameBytes;
    const int64_t copyFrames = std::min<int64_t>(preloadFrames, dataFrames - startFrame);

    formatCode = bitsPerSample == 16 ? kSampleFormat16
                 : bitsPerSample == 24 ? kSampleFormat24 : kSampleFormatFloat;
    bool allocated = true;
    uint8_t* blocks[2] = {nullptr, nullptr};
    for (int32_t c = 0; c < channels; ++c) {
        switch (formatCode) {
        case kSampleFormat16:
            allocated = AllocatePreload(buffers16[c], preloadFrames) && allocated;
            blocks[c] = buffers16[c].blockStart;
            break;
        case kSampleFormat24:
            allocated = AllocatePreload(buffers24[c], preloadFrames) && allocated;
            blocks[c] = buffers24[c].blockStart;
            break;
        default:
            allocated = AllocatePreload(buffersFloat[c], preloadFrames) && allocated;
            blocks[c] = buffersFloat[c].blockStart;
            break;
        }
    }
    if (!allocated) {
        ReleaseChannelBuffers();
        return 4;
    }

    // The preload goes through a client of the streaming extension that lives for this read.
    const QbsExtension& qbs = qbsExtension;
    int result = 6;
    if (qbs.Initialize != nullptr && qbs.LoadSegment != nullptr && qbs.GetSegment != nullptr &&
        copyFrames > 0) {
        const int32_t client = qbs.Initialize();
        if (client >= 0) {
            if (qbs.SetBufferSize != nullptr)
                qbs.SetBufferSize(client, GetQbsVoiceBufferSize(),
                                  PrivateHeap::IsPageLockingAllowed() ? 1 : 0);
            const int64_t offset = dataOffset + preloadOffset;
            const uint8_t* segment = qbs.LoadSegment(client, disk->GetHandle(), offset,
                                                     int32_t(copyFrames * frameBytes), 1);
            if (segment != nullptr) {
                qbs.GetSegment(client, byteOrder, bitsPerSample, blocks[0], blocks[1], 16,
                               int32_t(copyFrames), readKey, offset, -1, 0, nullptr);
                // The copy is of bytes: float data is made finite here, with the 8 guard samples
                // the copy put before it.
                if (formatCode == kSampleFormatFloat)
                    for (int32_t c = 0; c < channels; ++c)
                        MakeFloatSamplesFinite(blocks[c] + 8 * 4, 8 + copyFrames);
                result = 0;
            }
            if (qbs.Terminate != nullptr)
                qbs.Terminate(client);
        }
    }
    if (result != 0) {
        ReleaseChannelBuffers();
        return result;
    }

    streamed = 1;
    if (outputRate > 0 && fileRate > 0 && outputRate != fileRate)
        pitchRatio = pitchRatio * double(fileRate) / double(outputRate);
    return 0;
}

void SampleData::ReleaseChannelBuffers()
{
    for (int c = 0; c < 2; ++c) {
        buffers16[c].Release();
        buffers24[c].Release();
        buffersFloat[c].Release();
    }
    formatCode = kSampleFormatNone;
}
