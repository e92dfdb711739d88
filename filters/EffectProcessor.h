#pragma once
// Process runs on the audio thread.

#include <cstdint>

#include "platform/memory/MemoryBlock.h"

// The base of the send-effect processors (delay, chorus, flanger, phaser, reverb). The engine
// points the input and output pairs at its buses and the host's channels before each block;
// Process reads the input scaled by `inputGain` and adds the wet signal, scaled by
// `returnLevel`, into the outputs (it never overwrites them). In send mode 2 the voices mix
// their sends into the processor's own `sendBuffers`, which the engine clears per block.
// Only the members the engine touches are here; the effects themselves come with their classes.
class EffectProcessor
{
public:
    EffectProcessor() : sendBuffers{MemoryBlock(true), MemoryBlock(true)} {}
    virtual ~EffectProcessor() = default;
    EffectProcessor(const EffectProcessor&) = delete;
    EffectProcessor& operator=(const EffectProcessor&) = delete;

    virtual void SetFrameCount(int32_t frames) { frameCount = frames; }
    virtual void SetInputGain(float gain) { inputGain = gain; }
    // One block of frameCount frames; the base effect adds nothing.
    virtual void Process() {}

    const float* input[2] = {nullptr, nullptr};
    int32_t frameCount = 0;
    uint8_t bypassed = 0;
    float* output[2] = {nullptr, nullptr};
    float returnLevel = 1.0f;
    float inputGain = 1.0f;
    uint8_t enabled = 0;
    MemoryBlock sendBuffers[2];
    float* sendData[2] = {nullptr, nullptr}; // the blocks' data, cached for the voice renderer
};
