#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The crossfade readers of slice-table playback: one channel of one block read from two windows
// of the sample, the main window at the current slice and the fading window where the previous
// main read stopped, mixed with a linear gain that rises from 0 to 1 over the fade window
// (measured in samples of source advance, so the fade lasts the same material at any pitch).
//
// Table is the voice's slice table (TSliceTable or a test double). It needs the fields
// mainOffset, mainFraction, mainRemaining, fadeOffset, fadeFraction, fadeRemaining,
// crossfadeGain, crossfadeStep, ended, tune, tuneBuffer, and the operations Advance(int32_t) and
// FindSlice(). FindSlice copies the main window into the fading one, points the main window at
// the next slice with fraction 0, sets crossfadeGain 0 and crossfadeStep 1 / fadeRemaining, and
// answers false when no slice follows.
//
// The readers hold their read views locally and never write the buffer's view fields. A stereo
// caller saves the table's state before channel 0 and restores it before channel 1.

#include <cstdint>

#include "engine/render/SampleKernels.h"

// Outputs of the fading read per pass; a block never asks for more than 512.
inline constexpr int32_t kCrossfadeScratchFrames = 544;

namespace crossfade_detail {

// One interpolated read of a window; pitch null means the fixed step.
template <class Buffer>
inline void ReadWindow(SampleView<Buffer> view, float* out, const float* pitch, float& position, float step,
                       int32_t& count, int32_t limit, bool useVector)
{
    if (pitch != nullptr) {
        if (useVector)
            InterpolateCubic<KernelForm::Vector>(view, out, pitch, position, step, count, limit);
        else
            InterpolateCubic<KernelForm::Generic>(view, out, pitch, position, step, count, limit);
    } else {
        if (useVector)
            InterpolateCubicFixed<KernelForm::Vector>(view, out, position, step, count, limit);
        else
            InterpolateCubicFixed<KernelForm::Generic>(view, out, position, step, count, limit);
    }
}

template <class Table, class Buffer>
void ReadCrossfade(Table& table, const Buffer& buffer, float* out, const float* pitch, float step,
                   int32_t& count, bool useVector)
{
    if (count <= 0)
        return;
    float scratch[kCrossfadeScratchFrames];
    const float* tune = table.tuneBuffer;
    bool freshSlice = false;
    for (;;) {
        if (tune != nullptr)
            table.tune = *tune;

        // Main window. trunc(p) - 1 whole samples were passed; the fraction stays with the window.
        float p = 1.0f + table.mainFraction;
        int32_t left = count;
        ReadWindow(ForwardView(buffer, table.mainOffset), out, pitch, p, step, left,
                   static_cast<int32_t>(table.mainRemaining) + 1, useVector);
        const int32_t made = count - left;
        const int32_t mainWhole = static_cast<int32_t>(p);
        table.mainFraction = p - float(mainWhole);

        if (table.fadeRemaining >= 1.0f) {
            float q = 1.0f + table.fadeFraction;
            const int32_t wanted = count < kCrossfadeScratchFrames ? count : kCrossfadeScratchFrames;
            int32_t fadeLeft = wanted;
            ReadWindow(ForwardView(buffer, table.fadeOffset), scratch, pitch, q, step, fadeLeft,
                       static_cast<int32_t>(table.fadeRemaining) + 1, useVector);
            const int32_t faded = wanted - fadeLeft;
            const int32_t fadeWhole = static_cast<int32_t>(q);
            table.fadeFraction = q - float(fadeWhole);
            table.fadeOffset += fadeWhole - 1;
            table.fadeRemaining -= float(fadeWhole - 1);
            for (int32_t k = 0; k < faded; ++k) {
                const float g = table.crossfadeGain;
                out[k] = out[k] * g + (1.0f - g) * scratch[k];
                if (pitch != nullptr)
                    table.crossfadeGain = g + table.crossfadeStep * step * pitch[k];
                else
                    table.crossfadeGain = g + table.crossfadeStep * step;
            }
        }

        table.mainOffset += mainWhole - 1;
        table.mainRemaining -= float(mainWhole - 1);
        table.Advance(made);
        count -= made;
        out += made;
        if (pitch != nullptr)
            pitch += made;
        if (tune != nullptr)
            tune += made;
        if (count <= 0)
            return;

        // A slice that yields nothing leaves the play position where it was, so the table would
        // pick it again for ever: end the slices as when none follows.
        if ((freshSlice && made == 0) || !table.FindSlice()) {
            table.ended = 1;
            for (int32_t k = 0; k < count; ++k)
                out[k] = 0.0f;
            count = 0;
            return;
        }
        freshSlice = true;
    }
}

} // namespace crossfade_detail

// Reads count outputs at a fixed step; count comes back 0. useVector picks the vector form of
// the interpolators (the engine's sseEnabled); both forms give the same bits.
template <class Table, class Buffer>
void ReadCrossfadeFixed(Table& table, const Buffer& buffer, float* out, float step, int32_t& count,
                        bool useVector)
{
    crossfade_detail::ReadCrossfade(table, buffer, out, nullptr, step, count, useVector);
}

// The same with the step scale x pitch[k] for output k; the gain moves by the same distance.
template <class Table, class Buffer>
void ReadCrossfade(Table& table, const Buffer& buffer, float* out, const float* pitch, float scale,
                   int32_t& count, bool useVector)
{
    crossfade_detail::ReadCrossfade(table, buffer, out, pitch, scale, count, useVector);
}
