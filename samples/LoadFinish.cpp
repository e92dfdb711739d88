// The load finish: the data bytes of a sample file into the channel buffers, converted to the
// buffer format and, when asked, to the output rate; or the preload of a streamed sample.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/memory/PrivateHeap.h"
#include "samples/QbsExtension.h"
#include "samples/SampleData.h"
#include "settings/StreamingSettings.h"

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

// Third-order Lagrange interpolation through the chunk at the running position, one output
// frame per step of ratio, in double throughout, written straight into the buffers in their
// format. chunk points at the chunk's first frame with at least two frames of neighbours
// readable on each side; the position counts from that frame and leaves counting from the next
// chunk's. Returns the frames written. The width, byte order, channel count and buffer format
// are template arguments, so the loop keeps its position in a register and tests nothing per
// sample but the clamp of the integer formats.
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
    constexpr double scale = kWholeScale<Bytes>;
    uint8_t* dst[Channels];
    for (int c = 0; c < Channels; ++c)
        dst[c] = t.data[c] + std::ptrdiff_t(out) * outBytes;
    const double end = double(chunkFrames);
    const int32_t room = outLimit - out;
    double p = position;
    int32_t n = 0;
    while (p < end && n < room) {
        const int32_t i = int32_t(p);
        const double f = p - double(i);
        const double u = f + 1.0;
        const double v = f;
        const double w = f - 1.0;
        const double z = f - 2.0;
        for (int c = 0; c < Channels; ++c) {
            const uint8_t* s = chunk + std::ptrdiff_t(i) * stride + c * Bytes;
            const double a = DecodeWhole<Bytes, BigEndian>(s - stride);
            const double b = DecodeWhole<Bytes, BigEndian>(s);
            const double cc = DecodeWhole<Bytes, BigEndian>(s + stride);
            const double d = DecodeWhole<Bytes, BigEndian>(s + 2 * stride);
            double value = (d * u * v * w - a * v * w * z) * (1.0 / 6.0) +
                           z * (b * u * w - cc * u * v) * 0.5;
            if constexpr (Bytes != 4)
                value *= scale;
            uint8_t* at = dst[c] + std::ptrdiff_t(n) * outBytes;
            if constexpr (Format == kSampleFormatFloat) {
                StoreFloat(at, float(value));
            } else {
                value = value < -1.0 ? -1.0 : (value > 1.0 ? 1.0 : value);
                if constexpr (Format == kSampleFormat16)
                    Store16(at, int32_t(value * 32767.0));
                else
                    Store24(at, int32_t(value * 8388607.0));
            }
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
