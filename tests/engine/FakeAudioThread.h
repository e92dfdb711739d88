#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"

namespace notara::test {

// A fake audio thread for the thread tests: each host block runs `work` (the block's MIDI and
// whatever else the player does per block) and a 512-frame render into cleared channels of its
// own, both inside one audio scope, then pauses. A block the edit lock keeps out is still counted.
// Blocks whose output holds a sample that is not finite are counted apart.
class FakeAudioThread
{
public:
    using BlockWork = std::function<void(SamplerEngine& engine, int32_t block)>;

    FakeAudioThread(SamplerEngine& engine, BlockWork work, std::chrono::microseconds pause)
        : engine_(engine), work_(std::move(work)), pause_(pause)
    {
        for (int c = 0; c < 16; ++c) {
            channels_[c].assign(512, 0.0f);
            outputs_[c] = channels_[c].data();
        }
        thread_ = std::thread([this] { Run(); });
    }

    ~FakeAudioThread() { Stop(); }

    void Stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }

    // Waits until n more blocks have passed after the call.
    void WaitBlocks(int32_t n) const
    {
        const int32_t target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    std::atomic<int32_t> blocks{0};
    // Rendered blocks with an infinite or NaN sample in some channel.
    std::atomic<int32_t> nonFiniteBlocks{0};

private:
    void Run()
    {
        for (int32_t block = 0; !stop_.load(); ++block) {
            {
                AudioScope scope(engine_.renderGate);
                if (scope.Entered()) {
                    if (work_)
                        work_(engine_, block);
                    for (auto& channel : channels_)
                        std::fill(channel.begin(), channel.end(), 0.0f);
                    engine_.Render(outputs_, nullptr, 512, true);
                    if (!AllFinite())
                        nonFiniteBlocks.fetch_add(1);
                }
            }
            blocks.fetch_add(1);
            std::this_thread::sleep_for(pause_);
        }
    }

    bool AllFinite() const
    {
        for (const auto& channel : channels_)
            for (float v : channel)
                if (!std::isfinite(v))
                    return false;
        return true;
    }

    SamplerEngine& engine_;
    BlockWork work_;
    std::chrono::microseconds pause_;
    std::atomic<bool> stop_{false};
    std::vector<float> channels_[16];
    float* outputs_[16] = {};
    std::thread thread_;
};

} // namespace notara::test
