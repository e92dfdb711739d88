#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "settings/Preferences.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateHeapScope.h"

namespace notara::test {

// One per test (it owns the process's private heap). An engine with in-memory samples, a fake host and 16 host channels of 512 frames
// that each chunk zeroes first, as the host callback does.
class EngineTestBench
{
public:
    static constexpr int kChannels = 16;
    static constexpr int kFrames = 512;

    EngineTestBench() : engine(std::make_unique<SamplerEngine>())
    {
        numOutStereo = 8;
        numOutMono = 0;
        samples.InstallInto(engine->voicePool);
        engine->SetHost(&host);
        for (int c = 0; c < kChannels; ++c) {
            channels[c].assign(kFrames, 0.0f);
            outputs[c] = channels[c].data();
        }
    }

    ~EngineTestBench()
    {
        if (engine != nullptr)
            engine->ReleaseStreamingClient();
        engine.reset();
        numOutStereo = 8;
        numOutMono = 0;
        cpuThrottleThreshold = 100;
    }

    Instrument* Build(int32_t slot, std::initializer_list<ZoneSpec> zones)
    {
        return BuildInstrument(engine->multi, slot, engine->voicePool, zones);
    }

    int32_t Play(uint8_t key, uint8_t velocity = 100, int32_t offset = 0)
    {
        return engine->NoteOn(1, key, velocity, offset, 0, -1, 0);
    }

    // One chunk; the channels are zeroed first unless keep is set.
    void Render(int32_t frames = kFrames, bool replace = true, bool keep = false)
    {
        if (!keep) {
            for (auto& channel : channels)
                std::fill(channel.begin(), channel.end(), 0.0f);
        }
        engine->Render(outputs, nullptr, frames, replace);
    }

    int32_t Active() const { return engine->voicePool.ActiveCount(); }

    // Renders blocks of 512 frames while a voice sounds, for at most `frames`: the first
    // channel's frames onto left, the second's onto right when given.
    void RenderWhileActive(int32_t frames, std::vector<float>& left, std::vector<float>* right = nullptr)
    {
        for (int32_t done = 0; Active() > 0 && done < frames; done += 512) {
            Render(512);
            left.insert(left.end(), channels[0].begin(), channels[0].begin() + 512);
            if (right != nullptr)
                right->insert(right->end(), channels[1].begin(), channels[1].begin() + 512);
        }
    }
    // Positions outside the list wrap (the tests assert them first).
    Voice& ActiveVoice(int32_t position)
    {
        return *engine->voicePool.activeVoices[uint32_t(position) % uint32_t(kVoiceCount)];
    }

    PrivateHeapScope heap; // first: the engine's blocks come from it
    std::unique_ptr<SamplerEngine> engine;
    InMemorySamples samples;
    FakeAudioHost host;
    std::vector<float> channels[kChannels];
    float* outputs[kChannels] = {};
};

// The group's routing entry k made the wheel's to the pitch (a full bend an octave), smoothed
// over smoothingMs.
inline void RouteBendToPitch(Group& group, int k, float smoothingMs)
{
    RoutingEntry& entry = group.routings[k];
    entry.active = 1;
    entry.source = RoutingSource::kPitchBend;
    entry.targetCount = 1;
    entry.targets[0].target = ModTarget::kPitch;
    entry.targets[0].intensity = 1.0f;
    entry.delay = smoothingMs;
}

// Relative comparison for levels: any correct renderer reproduces a DC sample within it.
inline ::testing::AssertionResult NearLevel(float actual, float expected)
{
    const float tolerance = std::max(1e-5f * std::fabs(expected), 1e-9f);
    if (std::fabs(actual - expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

} // namespace notara::test
