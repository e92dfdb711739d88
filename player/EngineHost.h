#pragma once

#include <atomic>
#include <cstdint>

#include "aio/AudioHost.h"
#include "aio/TimeInfo.h"

class SamplerEngine;

// The audio host that owns a sampler engine. The device manager's block callback calls Process
// once per block on the audio thread: the block's queued MIDI goes to the engine, then the engine
// renders into the mapped output channels in chunks of at most 512 frames.
class EngineHost : public AudioHost
{
public:
    static constexpr int32_t kChunkFrames = 512;

    // Creates, attaches and initialises the engine; overload detection at 95 %.
    EngineHost();
    ~EngineHost() override;

    bool OnOverload() override;
    void Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                 int32_t frames) override;
    bool IsSampleRateSupported(float) override { return true; }
    void GetInputPortName(int32_t index, char* text, int32_t size) override;
    void GetOutputPortName(int32_t index, char* text, int32_t size) override;
    int32_t GetNumInputs() override { return 0; }
    // The configured outputs: 2 x configuredOutStereo + configuredOutMono.
    int32_t GetNumOutputs() override;
    void SetSampleRate(float rate) override;
    void* GetEngine() override;

    SamplerEngine* Engine() const { return engine; }

    SamplerEngine* engine = nullptr;
    // Guards the audio thread against re-entry only.
    std::atomic<bool> busy{false};
    // The first block takes the sample rate from the time information.
    bool pendingRate = true;
    TimeInfo timeInfo;

protected:
    // One chunk of the render (frames <= 512); a separate step so that test hosts can watch it.
    virtual void RenderChunk(float** channels, float** inputs, int32_t frames);

private:
    // Unmapped channels render here: zeroed before each chunk, never advanced.
    alignas(16) float scratch_[kChunkFrames] = {};
};
