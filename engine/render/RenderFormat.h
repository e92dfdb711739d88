#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The sample-format policies of the voice renderer. The render tree, the resample loop, the
// kernels and the crossfade readers are written once as templates; a policy says how one stored
// sample becomes a float and where a channel's buffer lives in the loaded sample.
//
//   format          code  bytes  guard bytes  value
//   Int16Format        1      2           32  int16 x 2^-15   (-32768 -> -1.0)
//   Int24Format        2      3           48  int24 x 2^-23   (0x800000 -> -1.0), LSB first
//   FloatFormat        3      4           64  the stored float
//
// Both scales are powers of two, so int -> float -> scaled is exact and every form of a kernel
// (generic, vector, inline) produces the same bits from the same taps.

#include <cstdint>
#include <cstring>

#include "samples/SampleData.h"

struct Int16Format
{
    using Buffer = SampleBuffer16;
    static constexpr int32_t kFormatCode = kSampleFormat16;
    static constexpr int kBytesPerSample = 2;
    static constexpr int kGuardFrames = 16;
    static constexpr int kGuardBytes = kGuardFrames * kBytesPerSample;
    static constexpr float kScale = 1.0f / 32768.0f;

    // The stored integer of sample k counted from `at` (k may be negative).
    static int32_t Raw(const uint8_t* at, int32_t k)
    {
        int16_t v;
        std::memcpy(&v, at + std::ptrdiff_t(k) * kBytesPerSample, sizeof v);
        return v;
    }
    static float Fetch(const uint8_t* at, int32_t k) { return float(Raw(at, k)) * kScale; }

    static Buffer& Channel(SampleData& sample, int c) { return sample.buffers16[c]; }
    static const Buffer& Channel(const SampleData& sample, int c) { return sample.buffers16[c]; }
};

struct Int24Format
{
    using Buffer = SampleBuffer24;
    static constexpr int32_t kFormatCode = kSampleFormat24;
    static constexpr int kBytesPerSample = 3;
    static constexpr int kGuardFrames = 16;
    static constexpr int kGuardBytes = kGuardFrames * kBytesPerSample;
    static constexpr float kScale = 1.0f / 8388608.0f;

    static int32_t Raw(const uint8_t* at, int32_t k)
    {
        const uint8_t* p = at + std::ptrdiff_t(k) * kBytesPerSample;
        // Place the three bytes in the top of a word and shift back arithmetically: the sign
        // bit of the third byte fills the top byte.
        const uint32_t u = uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24;
        return int32_t(u) >> 8;
    }
    static float Fetch(const uint8_t* at, int32_t k) { return float(Raw(at, k)) * kScale; }

    static Buffer& Channel(SampleData& sample, int c) { return sample.buffers24[c]; }
    static const Buffer& Channel(const SampleData& sample, int c) { return sample.buffers24[c]; }
};

struct FloatFormat
{
    using Buffer = SampleBufferFloat;
    static constexpr int32_t kFormatCode = kSampleFormatFloat;
    static constexpr int kBytesPerSample = 4;
    static constexpr int kGuardFrames = 16;
    static constexpr int kGuardBytes = kGuardFrames * kBytesPerSample;
    static constexpr float kScale = 1.0f;

    static float Fetch(const uint8_t* at, int32_t k)
    {
        float v;
        std::memcpy(&v, at + std::ptrdiff_t(k) * kBytesPerSample, sizeof v);
        return v;
    }

    static Buffer& Channel(SampleData& sample, int c) { return sample.buffersFloat[c]; }
    static const Buffer& Channel(const SampleData& sample, int c) { return sample.buffersFloat[c]; }
};

// The policy of a buffer class: FormatOf<SampleBuffer24>::type is Int24Format.
template <class Buffer>
struct FormatOf;
template <>
struct FormatOf<SampleBuffer16>
{
    using type = Int16Format;
};
template <>
struct FormatOf<SampleBuffer24>
{
    using type = Int24Format;
};
template <>
struct FormatOf<SampleBufferFloat>
{
    using type = FloatFormat;
};
template <class Buffer>
using FormatOfT = typename FormatOf<Buffer>::type;

// Calls fn with a value of the policy of format code 1, 2 or 3 and answers true; any other code
// calls nothing and answers false. One switch for everything that renders per format.
template <class Fn>
bool WithSampleFormat(int32_t formatCode, Fn&& fn)
{
    switch (formatCode) {
    case kSampleFormat16: fn(Int16Format{}); return true;
    case kSampleFormat24: fn(Int24Format{}); return true;
    case kSampleFormatFloat: fn(FloatFormat{}); return true;
    default: return false;
    }
}

// A read view of one channel: `at` is the sample at `offset` (the buffer's readView/viewOffset,
// held locally so that a reader never writes the sample's shared buffer fields). Forward reads
// take sample k at at[k], reverse reads at at[-k].
template <class Buffer>
struct SampleView
{
    const uint8_t* at = nullptr;
    int32_t offset = 0;
};

// The view a buffer holds in its own fields.
template <class Buffer>
SampleView<Buffer> ViewOf(const Buffer& buffer)
{
    return {buffer.readView, buffer.viewOffset};
}

// Forward view at sample `offset`; offsets below the first guard sample read from it.
template <class Buffer>
SampleView<Buffer> ForwardView(const Buffer& buffer, int32_t offset)
{
    if (offset < -Buffer::kGuardSamples)
        offset = -Buffer::kGuardSamples;
    return {buffer.DataStart() + std::ptrdiff_t(offset) * Buffer::kBytesPerSample, offset};
}

// Reverse view for direction position `offset` (clamped to -16 like ForwardView): the sample
// frameCount - offset, from which reverse reads walk towards lower frames.
template <class Buffer>
SampleView<Buffer> ReverseView(const Buffer& buffer, int32_t offset)
{
    if (offset < -Buffer::kGuardSamples)
        offset = -Buffer::kGuardSamples;
    return {buffer.DataStart() + (std::ptrdiff_t(buffer.frameCount) - offset) * Buffer::kBytesPerSample,
            offset};
}
