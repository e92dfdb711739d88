#pragma once

// Loaded samples built in memory for the renderer's tests, in any of the three formats, from one
// table of 16-bit values so that the formats hold the same signal: 16-bit stores v, 24-bit
// v x 256, float v / 32768 (all exact). Guard frames repeat the edge frames, as a load does.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "engine/core/Voice.h"
#include "model/LoopRecord.h"
#include "samples/SampleData.h"

namespace notara::test {

// A deterministic test signal: a detuned pair of sines with a little noise, in 16-bit values.
inline std::vector<int16_t> TestSignal(int32_t frames, uint32_t seed, int channel)
{
    std::vector<int16_t> values(static_cast<std::size_t>(frames));
    uint32_t state = seed * 2654435761u + uint32_t(channel) * 40503u + 1u;
    for (int32_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = double(int32_t(state >> 16) - 32768) / 32768.0;
        const double v = 0.6 * std::sin(0.031 * i + channel) + 0.3 * std::sin(0.0071 * i) +
                         0.05 * noise;
        values[std::size_t(i)] = int16_t(std::lround(v * 32767.0));
    }
    return values;
}

// Fills sample with the channels' values in the format (1, 2 or 3); false when memory is short.
inline bool FillTestSample(SampleData& sample, int32_t format,
                           const std::vector<std::vector<int16_t>>& channels)
{
    const int32_t frames = int32_t(channels.front().size());
    sample.formatCode = format;
    sample.channels = int32_t(channels.size());
    sample.frames = frames;
    sample.pitchRatio = 1.0;
    for (int c = 0; c < sample.channels; ++c) {
        const std::vector<int16_t>& v = channels[std::size_t(c)];
        auto edge = [&](int32_t i) { return v[std::size_t(std::clamp(i, 0, frames - 1))]; };
        auto fill = [&](auto& buffer, auto store) {
            if (!buffer.Allocate(frames))
                return false;
            uint8_t* data = buffer.DataStart();
            for (int32_t i = -16; i < frames + 16; ++i)
                store(data + std::ptrdiff_t(i) * buffer.kBytesPerSample, edge(i));
            return true;
        };
        bool ok = false;
        switch (format) {
        case kSampleFormat16:
            ok = fill(sample.buffers16[c], [](uint8_t* p, int16_t x) { std::memcpy(p, &x, 2); });
            break;
        case kSampleFormat24:
            ok = fill(sample.buffers24[c], [](uint8_t* p, int16_t x) {
                const uint32_t u = uint32_t(int32_t(x) * 256);
                p[0] = uint8_t(u);
                p[1] = uint8_t(u >> 8);
                p[2] = uint8_t(u >> 16);
            });
            break;
        case kSampleFormatFloat:
            ok = fill(sample.buffersFloat[c], [](uint8_t* p, int16_t x) {
                const float f = float(x) / 32768.0f;
                std::memcpy(p, &f, 4);
            });
            break;
        default:
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// How a test voice plays its sample.
struct TestVoiceSetup
{
    float pitch = 1.0f;      // into pitchRatio
    int32_t direction = 1;
    bool loop = false;       // forward loop 1000..3000 of slot 0
    int32_t crossfade = 0;
    uint8_t alternating = 0;
};

// Puts the voice at the start of the sample, centred, at full gain.
inline void StartTestVoice(Voice& voice, SampleData& sample, LoopRecord (&loops)[kLoopTableSize],
                           const TestVoiceSetup& setup)
{
    voice.sample = &sample;
    voice.loopTable = loops;
    voice.position = 0;
    voice.fraction = 0.0f;
    voice.direction = setup.direction;
    voice.pitchRatio = setup.pitch;
    voice.tuneFactor = 1.0f;
    voice.tune = 1.0f;
    voice.startOffset = 0;
    voice.releaseState = 0;
    voice.gainLeft = voice.gainRight = voice.startGainLeft = voice.startGainRight = 1.0f;
    voice.startBound = 0;
    voice.endBound = 0;
    voice.inLoop = 0;
    voice.xfadeActive = 0;
    voice.xfadeGain = 0.0f;
    voice.xfadeStep = 0.0f;
    voice.loopSlot = 8;
    if (setup.loop) {
        loops[0] = LoopRecord{};
        loops[0].start = 1000;
        loops[0].length = 2000;
        loops[0].mode = 3;
        loops[0].crossfade = setup.crossfade;
        loops[0].alternating = setup.alternating;
        voice.loopSlot = 0;
        voice.loopStart = 1000;
        voice.loopLength = 2000;
        voice.loopCount = 0;
    }
}

// Gives the voice the playback object of a mode the render paths tell apart: 0 none (the sampler
// path), 1 a slice cursor at rate 0.6, 2 a slice table, both over slices and from the start.
inline void AttachTestPlayback(Voice& voice, int mode, SliceCursor& cursor, TSliceTable& table, const SliceList& slices)
{
    if (mode == 1) {
        cursor.pendingRate = 0.6;
        cursor.SetSource(&slices);
        cursor.SetStartPosition(0.0);
        voice.playbackObject = &cursor;
    } else if (mode == 2) {
        table.SetSliceSource(&slices);
        table.SetStartPosition(0.0);
        voice.playbackObject = &table;
    }
}

} // namespace notara::test
