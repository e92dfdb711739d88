#pragma once

// A slow per-frame model of the slice readers and of the slice path of the render tree, written
// from the reader's rules frame by frame (no kernels, no views). Samples are decoded once into a
// padded vector read with .at(), so a read outside frames -16 .. F + 15 throws. The model drives
// its own copy of the cursor through the cursor's slice operations.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SliceCursor.h"
#include "engine/render/SampleKernels.h"
#include "engine/render/SliceRender.h"
#include "engine/render/VoiceScratch.h"
#include "model/SliceList.h"
#include "tests/render/KernelTestChannel.h"
#include "tests/render/RenderTestSamples.h"

namespace notara::test {

// One channel's frames -16 .. F + 15.
struct DecodedChannel
{
    std::vector<float> values; // values[k + 16] is frame k
    float At(int64_t frame) const { return values.at(std::size_t(frame + 16)); }
};

// From the 16-bit table of RenderTestSamples.h (every format holds v / 32768); guards repeat the
// edge frames.
inline DecodedChannel DecodeChannel(const std::vector<int16_t>& v)
{
    DecodedChannel d;
    const int32_t frames = int32_t(v.size());
    for (int32_t k = -16; k < frames + 16; ++k)
        d.values.push_back(float(v[std::size_t(std::clamp(k, 0, frames - 1))]) / 32768.0f);
    return d;
}

// A sample of `channels` test signals of the seed in the format, and its channels decoded;
// empty when the sample could not be filled.
inline std::vector<DecodedChannel> FillDecodedSample(SampleData& sample, int32_t format, int channels,
                                                     int32_t frames, uint32_t seed)
{
    std::vector<std::vector<int16_t>> values;
    for (int c = 0; c < channels; ++c)
        values.push_back(TestSignal(frames, seed, c));
    std::vector<DecodedChannel> decoded;
    if (!FillTestSample(sample, format, values))
        return decoded;
    for (const auto& v : values)
        decoded.push_back(DecodeChannel(v));
    return decoded;
}

// The model's outputs beside the scratch's. Before each sub-block both are filled with -3, a
// value no reader writes; afterwards the produced frames must agree bit for bit.
struct ModelOutputs
{
    ModelOutputs() = default;
    ModelOutputs(const ModelOutputs&) = delete;
    ModelOutputs& operator=(const ModelOutputs&) = delete;

    void Clear(VoiceScratch& scratch)
    {
        for (int c = 0; c < 2; ++c) {
            std::fill_n(scratch.audio[c], 512, -3.0f);
            std::fill(audio[std::size_t(c)].begin(), audio[std::size_t(c)].end(), -3.0f);
        }
    }
    ::testing::AssertionResult Match(const VoiceScratch& scratch, int channels, int32_t produced) const
    {
        for (int c = 0; c < channels; ++c) {
            for (int32_t i = 0; i < produced; ++i) {
                const float model = audio[std::size_t(c)][std::size_t(i)];
                if (!SameBits(scratch.audio[c][i], model))
                    return ::testing::AssertionFailure()
                           << "channel " << c << " frame " << i << ": " << scratch.audio[c][i] << " vs " << model;
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::array<std::vector<float>, 2> audio{std::vector<float>(512), std::vector<float>(512)};
    float* out[2] = {audio[0].data(), audio[1].data()};
};

// A slice list holding the positions (header 0, values 0).
inline void FillSlices(SliceList& list, const std::vector<int32_t>& positions)
{
    ASSERT_TRUE(list.Resize(int32_t(positions.size()), 0));
    for (std::size_t i = 0; i < positions.size(); ++i)
        list.SetPosition(int32_t(i), positions[i]);
}

// One channel call: count in, frames wanted; out, frames not written.
inline void ModelSliceCall(SliceCursor& c, const DecodedChannel& d, float* out, const float* pitch,
                           float step, SliceStep kind, int32_t& n)
{
    const int32_t entry = n;
    if (c.ended) {
        std::fill_n(out, n, 0.0f);
        n = 0;
        return;
    }
    if (c.rate == 0.0)
        c.rate = SliceCursor::UsableRate(c.pendingRate) ? c.pendingRate : 1.0;
    const int32_t slotEnd = c.ScaledSliceEnd();
    const int32_t len = c.SliceLength();
    const int32_t fi = std::min(c.fadeInLength, len);
    const int32_t fo = std::min(c.fadeOutLength, len);
    const float inInc = 1.0f / float(fi);
    const float outInc = 1.0f / float(fo);
    auto stepAt = [&](int32_t k) {
        return kind == SliceStep::Pitched ? step * pitch[k] : kind == SliceStep::Fixed ? step : 1.0f;
    };
    auto cubic = [&](int32_t pos, float p) {
        const int32_t i = int32_t(p);
        return Lagrange4(d.At(int64_t(pos) + i - 2), d.At(int64_t(pos) + i - 1), d.At(int64_t(pos) + i),
                         d.At(int64_t(pos) + i + 1), p - float(i) + 1.0f);
    };
    int32_t k = 0; // output frames of the slice in this call

    // One phase: gain null is the body; sign +1 a fade-in, -1 a fade-out.
    auto phase = [&](int64_t limit, float* gain, float inc, int sign, int32_t& left) {
        if (kind == SliceStep::Unity) {
            int32_t i = 0;
            while (left > 0 && i < limit &&
                   (gain == nullptr || (sign > 0 ? *gain < 1.0f : *gain > 0.0f))) {
                const float v = d.At(int64_t(c.readFrame) + i);
                out[k++] = gain != nullptr ? *gain * v : v;
                if (gain != nullptr)
                    *gain = sign > 0 ? *gain + inc : *gain - inc;
                ++i;
                --left;
            }
            c.readFrame += i;
            c.timePos += i;
            return;
        }
        float p = 1.0f + c.readFraction;
        int32_t made = 0;
        while (left > 0 && int32_t(p) < limit + 1 &&
               (gain == nullptr || (sign > 0 ? *gain < 1.0f : *gain > 0.0f))) {
            const float s = stepAt(k);
            const float v = cubic(c.readFrame, p);
            out[k++] = gain != nullptr ? *gain * v : v;
            if (gain != nullptr)
                *gain = sign > 0 ? *gain + s * inc : *gain - s * inc;
            p = p + s;
            ++made;
            --left;
        }
        const int32_t i = int32_t(p);
        c.readFrame += i - 1;
        c.readFraction = p - float(i);
        c.timePos += made;
    };

    if (!c.IsPastLastSlice()) {
        const int32_t allot = int32_t(std::max<int64_t>(0, std::min<int64_t>(n, int64_t(slotEnd) - c.timePos)));
        int32_t left = allot;
        phase(std::max<int64_t>(0, int64_t(c.NextSliceStart()) - fo - c.readFrame), &c.fadeInGain, inInc, 1,
              left);
        int64_t body = int64_t(c.NextSliceStart()) - fo - c.readFrame;
        if (c.sliceIndex >= c.LastSliceIndex() - 1)
            body = std::min<int64_t>(body, TruncToInt32Saturated(double(c.SliceStart()) - double(fo) +
                                                      double(len) * c.rate - double(c.readFrame)));
        phase(std::max<int64_t>(0, body), nullptr, 0.0f, 0, left);
        phase(std::max<int64_t>(0, int64_t(c.NextSliceStart()) - c.readFrame), &c.fadeOutGain, outInc, -1,
              left);
        if (c.IsLastSlice() && !c.HasActiveLoop() && (left > 0 || c.fadeOutGain <= 0.0f))
            c.ended = 1;
        n -= allot - left;
    }

    if (c.sliceIndex > 0 && c.tailGain > 0.0f && c.fadeOutGain == 1.0f) {
        int64_t m = entry;
        if (!c.IsPastLastSlice())
            m = std::min<int64_t>(m, int64_t(slotEnd) - c.timePos);
        const int64_t limit = std::max<int64_t>(0, int64_t(c.SliceStart()) - c.tailFrame);
        if (kind == SliceStep::Unity) {
            int32_t i = 0;
            while (m > 0 && i < limit && c.tailGain >= 0.0f) {
                out[i] += c.tailGain * d.At(int64_t(c.tailFrame) + i);
                c.tailGain -= outInc;
                ++i;
                --m;
            }
            if (c.IsPastLastSlice() && !c.HasActiveLoop() && (i >= limit || c.tailGain < 0.0f))
                c.ended = 1;
            c.tailFrame += i;
        } else {
            float p = 1.0f + c.tailFraction;
            int32_t j = 0;
            while (m > 0 && int32_t(p) < limit + 1 && c.tailGain >= 0.0f) {
                const float s = stepAt(j);
                out[j] += c.tailGain * cubic(c.tailFrame, p);
                c.tailGain -= s * outInc;
                p = p + s;
                ++j;
                --m;
            }
            const int32_t i = int32_t(p);
            if (c.IsPastLastSlice() && !c.HasActiveLoop() && (i >= limit + 1 || c.tailGain < 0.0f))
                c.ended = 1;
            c.tailFrame += i - 1;
            c.tailFraction = p - float(i);
        }
    }

    while (c.timePos < slotEnd && n > 0) {
        out[k++] = 0.0f;
        ++c.timePos;
        --n;
    }
    if (c.timePos < slotEnd)
        return;
    if (c.IsPastLastSlice() && !c.IsPastLoopEnd())
        return;
    c.NextSlice();
}

// The slice path of one sub-block of n frames: answers the frames rendered, -1 when the cursor had
// finished (the voice ends).
inline int32_t ModelSlicePath(SliceCursor& c, const std::vector<DecodedChannel>& channels,
                              float* const* audio, const float* pitch, float step, int32_t n)
{
    if (c.ended)
        return -1;
    const SliceStep kind = pitch != nullptr                          ? SliceStep::Pitched
                           : std::fabs(step - 1.0f) <= 1e-6f ? SliceStep::Unity
                                                                   : SliceStep::Fixed;
    int32_t left = n;
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
        if (channels.size() == 2) {
            if (ch == 0)
                c.SaveState();
            else
                c.RestoreState();
        }
        left = n;
        ModelSliceCall(c, channels[ch], audio[ch], pitch, step, kind, left);
    }
    return n - left;
}

} // namespace notara::test
