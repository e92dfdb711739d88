#pragma once
// The in-memory sample loader and block constants shared by the engine benchmarks.

#include <cmath>
#include <cstdint>
#include <string_view>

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

} // namespace engine_bench
