#pragma once

// An engine whose pool reads samples inside containers (the importers are registered before it
// is made), zones bound to such samples, and measures of the rendered audio.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "samples/SampleData.h"
#include "tests/common/EngineFixtures.h"
#include "tests/importers/Sf2Fixture.h"

namespace notara::test {

constexpr int kPlayerBlock = 512;
constexpr double kPlayerRate = 44100.0;

// An engine whose pool reads samples inside containers.
class BankPlayer
{
public:
    BankPlayer()
    {
        RegisterImporters();
        engine = std::make_unique<SamplerEngine>();
        engine->SetHost(&host);
        engine->samplePool = &engine->voicePool;
        engine->Init();
        for (int c = 0; c < 16; ++c) {
            channels[c].assign(kPlayerBlock, 0.0f);
            outputs[c] = channels[c].data();
        }
    }

    ~BankPlayer()
    {
        engine->ReleaseStreamingClient();
        engine.reset();
        UnregisterImporters();
    }

    // Channels 0 and 1 of `blocks` rendered blocks.
    void Render(int blocks, std::vector<float>& left, std::vector<float>& right)
    {
        for (int b = 0; b < blocks; ++b) {
            for (auto& channel : channels)
                std::fill(channel.begin(), channel.end(), 0.0f);
            engine->Render(outputs, nullptr, kPlayerBlock, true);
            left.insert(left.end(), channels[0].begin(), channels[0].end());
            right.insert(right.end(), channels[1].begin(), channels[1].end());
        }
    }

    FakeAudioHost host;
    std::unique_ptr<SamplerEngine> engine;
    std::vector<float> channels[16];
    float* outputs[16] = {};
};

inline double Peak(const std::vector<float>& x)
{
    double peak = 0.0;
    for (float v : x)
        peak = std::max(peak, double(std::fabs(v)));
    return peak;
}

// Binds a new zone of slot 0 (one group, every key) to the sample.
inline Zone* BindZone(BankPlayer& player, const ContentPath& location)
{
    Instrument* instrument = player.engine->multi.GetOrCreateInstrument(0, player.engine->samplePool);
    if (instrument == nullptr || instrument->AddGroup(-1, float(kPlayerRate), 120.0f) == nullptr)
        return nullptr;
    Zone* zone = instrument->AddZone(0);
    if (zone == nullptr ||
        LoadZoneSample(*zone, location, ContentPath(), player.engine->samplePool, false, 0, nullptr,
                       false, true, 0, true) != 0)
        return nullptr;
    zone->lowKey = 0;
    zone->highKey = 127;
    zone->lowVelocity = 1;
    zone->highVelocity = 127;
    zone->rootKey = static_cast<uint8_t>(zone->sample->rootKey);
    instrument->playable.store(1);
    return zone;
}

}  // namespace notara::test
