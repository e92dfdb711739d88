#pragma once
// The in-memory sample loader and block constants shared by the engine benchmarks.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

namespace engine_bench {

inline constexpr int32_t kRate = 44100;
inline constexpr int32_t kBlock = 512;
inline constexpr double kBlockSeconds = double(kBlock) / kRate;

// Mono float samples in memory: "sine" is 1 s of 440 Hz at root key 69, anything else 0.5.
inline int32_t LoadInMemory(void*, SampleData& sample, const ContentPath& location, bool, int32_t)
{
    HeapString text;
    location.ToWindowsText(text);
    const bool sine = text.GetText() != nullptr && std::string_view(text.GetText()).find("sine") !=
                                                       std::string_view::npos;
    if (!sample.buffersFloat[0].Allocate(kRate))
        return 4;
    auto* data = reinterpret_cast<float*>(sample.buffersFloat[0].DataStart());
    for (int32_t i = 0; i < kRate; ++i)
        data[i] = sine ? float(std::sin(6.283185307179586 * 440.0 * i / kRate)) : 0.5f;
    sample.frames = kRate;
    sample.channels = 1;
    sample.formatCode = kSampleFormatFloat;
    sample.bitsPerSample = 32;
    sample.fileRate = kRate;
    sample.rootKey = sine ? 69 : 60;
    sample.fileKind = 1;
    sample.pitchRatio = 1.0;
    sample.location = location;
    return 0;
}

// Sixteen 512-frame output channels of one engine block.
struct BenchOutputs
{
    BenchOutputs()
    {
        for (int c = 0; c < 16; ++c) {
            channels[c].assign(kBlock, 0.0f);
            outputs[c] = channels[c].data();
        }
    }

    void ClearOutputs()
    {
        for (auto& channel : channels)
            std::fill(channel.begin(), channel.end(), 0.0f);
    }

    std::vector<float> channels[16];
    float* outputs[16] = {};
};

// Starts notes across keys and velocities until `voices` are active; false when the engine
// refuses.
inline bool StartBenchVoices(SamplerEngine& engine, int32_t voices)
{
    for (int32_t i = 0; engine.voicePool.ActiveCount() < voices && i < 4 * 256; ++i)
        engine.NoteOn(1, uint8_t(24 + i % 96), uint8_t(1 + i % 127), 0, 0, -1, 0);
    return engine.voicePool.ActiveCount() == voices;
}

} // namespace engine_bench
