#pragma once
// Runs on the audio thread: what every part of the grain engine reads the source and weighs it
// by, inline, so that a measure of the source sees the frames as the grains play them. Nothing
// here allocates, locks or reads outside a channel's frames (silence there).

#include <algorithm>
#include <cstdint>

#include "samples/SampleData.h"

namespace grain {

// The rising edge of a grain window, sin^2(pi/2 u) = 1/2 + 1/2 sin(pi (u - 1/2)) for u in 0..1:
// the sine's series to the 11th power, within 1e-7 of it. Every frame of a grain, one by one or
// four at a time, takes this formula in this order, so that both give the same bits.
constexpr float kPi = 3.14159265358979f;
constexpr float kS3 = -1.0f / 6.0f;
constexpr float kS5 = 1.0f / 120.0f;
constexpr float kS7 = -1.0f / 5040.0f;
constexpr float kS9 = 1.0f / 362880.0f;
constexpr float kS11 = -1.0f / 39916800.0f;

inline float EdgeWindow(float u)
{
    const float x = kPi * (u - 0.5f);
    const float x2 = x * x;
    const float sine = x * (1.0f + x2 * (kS3 + x2 * (kS5 + x2 * (kS7 + x2 * (kS9 + x2 * kS11)))));
    return 0.5f + 0.5f * sine;
}

// The window of a grain at an age: the edge at the distance from the nearer end (the start only
// when the grain fades in: riseOffset 0, else far beyond any age) over the edge, 1 from an edge's
// length on, 0 before its start and after its end (a channel that sounds the grain late). Edges
// are never longer than half the grain, and never 0.
constexpr float kNoRise = 1e30f;

inline float GrainWindow(float age, float length, float riseOffset, float inverseEdge)
{
    return EdgeWindow(std::max(std::min(std::min(age + riseOffset, length - age) * inverseEdge, 1.0f), 0.0f));
}

// The same with a rising edge of its own (over the output frames of the rise: riseInverse).
inline float GrainWindow(float age, float length, float riseOffset, float inverseEdge, float riseInverse)
{
    return EdgeWindow(
        std::max(std::min(std::min((age + riseOffset) * riseInverse, (length - age) * inverseEdge), 1.0f), 0.0f));
}

// The whole frame at or below x, without a library call (the reads run once per grain and
// frame).
inline int64_t FloorToInt64(double x)
{
    const int64_t i = int64_t(x);
    return double(i) > x ? i - 1 : i;
}

// Sample i of a channel; only called for 0 <= i < frames.
inline float SampleOf(const SampleBufferFloat& buffer, int32_t i)
{
    return reinterpret_cast<const float*>(buffer.DataStart())[i];
}
template <class Buffer>
float SampleOf(const Buffer& buffer, int32_t i)
{
    return buffer.SampleAt(i);
}

template <class Buffer>
float Tap(const Buffer& buffer, int64_t i)
{
    return i >= 0 && i < buffer.FrameCount() ? SampleOf(buffer, int32_t(i)) : 0.0f;
}

// The source between frames i and i + 1 at fraction t: cubic (Catmull-Rom) or linear; silence
// outside the frames.
template <class Buffer>
[[gnu::always_inline]] inline float SourceAt(const Buffer& buffer, int64_t i, float t, bool cubic)
{
    float a, b, c, d;
    if (i >= 1 && i + 2 < buffer.FrameCount()) {
        const int32_t k = int32_t(i);
        a = SampleOf(buffer, k - 1);
        b = SampleOf(buffer, k);
        c = SampleOf(buffer, k + 1);
        d = SampleOf(buffer, k + 2);
    } else {
        a = Tap(buffer, i - 1);
        b = Tap(buffer, i);
        c = Tap(buffer, i + 1);
        d = Tap(buffer, i + 2);
    }
    if (!cubic)
        return b + (c - b) * t;
    const float c1 = 0.5f * (c - a);
    const float c2 = a - 2.5f * b + 2.0f * c - 0.5f * d;
    const float c3 = 0.5f * (d - a) + 1.5f * (b - c);
    return ((c3 * t + c2) * t + c1) * t + b;
}

// SourceAt's linear read at a frame at which every tap lies inside the channel (1 <= frame and
// frame + 2 < frames): the same answer, without the bounds' checks.
template <class Buffer>
[[gnu::always_inline]] inline float LinearInside(const Buffer& buffer, double frame)
{
    const int32_t whole = int32_t(frame);
    const float t = float(frame - double(whole));
    const float b = SampleOf(buffer, whole), c = SampleOf(buffer, whole + 1);
    return b + (c - b) * t;
}

} // namespace grain
