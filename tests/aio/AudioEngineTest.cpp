#include <gtest/gtest.h>

#include <vector>

#include "aio/AudioEngine.h"
#include "aio/AudioHost.h"

namespace {

// A host that writes fixed samples and answers the overload question from a flag.
class ScriptedHost : public AudioHost
{
public:
    void Process(float**, float** outputs, int32_t, int32_t outputCount, int32_t frames) override
    {
        ++processCalls;
        for (int32_t k = 0; k < outputCount; ++k)
            for (int32_t f = 0; f < frames; ++f)
                outputs[k][f] = samples[size_t(f) % samples.size()];
    }
    bool OnOverload() override
    {
        ++overloadCalls;
        return overloadAnswer;
    }

    std::vector<float> samples{1.5f, -3.0f, 0.25f};
    int processCalls = 0;
    int overloadCalls = 0;
    bool overloadAnswer = false;
};

// An engine whose performance counter advances by a fixed number of ticks per block.
class SteppedEngine : public AudioEngine
{
public:
    using AudioEngine::AudioEngine;
    void SetLoad(float load) { cpuLoad_.store(load); }
    int64_t ticksPerBlock = 0;

protected:
    int64_t ReadPerformanceCounter() override
    {
        const int64_t now = counter_;
        counter_ += odd_ ? 0 : ticksPerBlock; // start reading, then stop reading
        odd_ = !odd_;
        return now;
    }

private:
    int64_t counter_ = 0;
    bool odd_ = false;
};

struct Block
{
    explicit Block(int frames) : left(size_t(frames), 7.f), right(size_t(frames), 7.f) {}
    float** Outputs() { pointers[0] = left.data(); pointers[1] = right.data(); return pointers; }
    bool Silent() const
    {
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0.f || right[i] != 0.f)
                return false;
        return true;
    }
    std::vector<float> left, right;
    float* pointers[2];
};

TEST(AudioEngineTest, ClipsToFullScaleWhenOn)
{
    ScriptedHost host;
    SteppedEngine engine(&host);
    Block block(3);
    engine.Process(nullptr, block.Outputs(), 0, 2, 3);
    EXPECT_EQ(block.left[0], 1.5f); // clipping is off at construction
    engine.SetClipping(true);
    engine.Process(nullptr, block.Outputs(), 0, 2, 3);
    EXPECT_EQ(block.left[0], 1.0f);
    EXPECT_EQ(block.left[1], -1.0f);
    EXPECT_EQ(block.right[2], 0.25f);
}

TEST(AudioEngineTest, LoadIsSmoothedShareOfBlockTimeTimes110Percent)
{
    ScriptedHost host;
    SteppedEngine engine(&host);
    // 100 ticks of 100 ns per frame; the factor is 44100 x 110 / 10^7.
    engine.ticksPerBlock = 441 * 100;
    Block block(441);
    engine.Process(nullptr, block.Outputs(), 0, 2, 441);
    const float share = 100.0f * float(44100.0 * 110.0 / 1e7) * 0.3f;
    EXPECT_NEAR(engine.GetCpuLoad(), share, 1e-3);
    engine.Process(nullptr, block.Outputs(), 0, 2, 441);
    EXPECT_NEAR(engine.GetCpuLoad(), share * 0.7f + share, 1e-3);
    // A block of no measurable ticks leaves the load alone.
    engine.ticksPerBlock = 0;
    const float before = engine.GetCpuLoad();
    engine.Process(nullptr, block.Outputs(), 0, 2, 441);
    EXPECT_EQ(engine.GetCpuLoad(), before);
    // The load never exceeds 100.
    engine.ticksPerBlock = 441LL * 1000000;
    engine.Process(nullptr, block.Outputs(), 0, 2, 441);
    EXPECT_EQ(engine.GetCpuLoad(), 100.0f);
}

TEST(AudioEngineTest, OverloadAsksTheHostOnTheSecondBlockOverThreshold)
{
    ScriptedHost host;
    SteppedEngine engine(&host);
    engine.SetOverloadDetection(true, 95);
    engine.SetLoad(96.0f);
    Block block(4);
    engine.Process(nullptr, block.Outputs(), 0, 2, 4);
    EXPECT_EQ(host.overloadCalls, 0);
    engine.Process(nullptr, block.Outputs(), 0, 2, 4);
    EXPECT_EQ(host.overloadCalls, 1);
    EXPECT_EQ(engine.GetCpuLoad(), 95.0f); // "false": the load becomes the threshold
    EXPECT_EQ(host.processCalls, 2);

    // "true" suspends until one Suspend(false).
    host.overloadAnswer = true;
    engine.SetLoad(99.0f);
    engine.Process(nullptr, block.Outputs(), 0, 2, 4);
    EXPECT_EQ(engine.GetSuspendCount(), 1);
    EXPECT_EQ(engine.GetCpuLoad(), 0.0f);
    EXPECT_TRUE(block.Silent());
    const int calls = host.processCalls;
    engine.Process(nullptr, block.Outputs(), 0, 2, 4);
    EXPECT_EQ(host.processCalls, calls);
    engine.Suspend(false);
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    engine.Process(nullptr, block.Outputs(), 0, 2, 4);
    EXPECT_EQ(host.processCalls, calls + 1);
}

TEST(AudioEngineTest, HeldLockAndSuspensionMakeBlocksSilentWithoutCallingTheHost)
{
    ScriptedHost host;
    SteppedEngine engine(&host);
    Block block(8);
    {
        AudioEngineLock lock(engine);
        AudioEngineLock nested(engine);
        engine.Process(nullptr, block.Outputs(), 0, 2, 8);
        EXPECT_TRUE(block.Silent());
        EXPECT_EQ(host.processCalls, 0);
    }
    engine.Process(nullptr, block.Outputs(), 0, 2, 8);
    EXPECT_EQ(host.processCalls, 1);

    engine.Suspend(false); // at 0 it stays 0
    EXPECT_EQ(engine.GetSuspendCount(), 0);
    engine.Suspend(true);
    engine.Suspend(true);
    engine.Process(nullptr, block.Outputs(), 0, 2, 8);
    EXPECT_TRUE(block.Silent());
    EXPECT_FALSE(engine.IsRunning());
    engine.Suspend(false);
    engine.Suspend(false);
    EXPECT_TRUE(engine.IsRunning());
}

TEST(AudioEngineTest, SampleRateReachesTheHostAndBothRates)
{
    struct RateHost : ScriptedHost
    {
        void SetSampleRate(float rate) override { seen = rate; }
        float seen = 0.f;
    } host;
    SteppedEngine engine(&host);
    engine.SetSampleRate(48000);
    EXPECT_EQ(engine.GetDeviceSampleRate(), 48000);
    EXPECT_EQ(engine.GetEngineSampleRate(), 48000);
    EXPECT_EQ(host.seen, 48000.f);
}

} // namespace
