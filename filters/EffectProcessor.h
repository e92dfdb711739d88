#pragma once
// SetBlockSize and Process run on the audio thread.

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/memory/MemoryBlock.h"

// The base of every send and insert effect. `left` and `right` are the channels the effect reads
// (a send) or processes in place (an insert); a null `right` is a mono block. `typeCode` is the
// module code of a group insert made by CreateEffectObject, 0 for objects built elsewhere.
class EffectProcessor
{
public:
    virtual ~EffectProcessor() = default;

    virtual void SetBlockSize(int32_t frames) { frameCount = frames; }
    virtual void Process() = 0;
    virtual void Reset() = 0;
    // The rate, then Reset: creation and a fresh start.
    virtual void SetSampleRate(float rate)
    {
        sampleRate = rate;
        Reset();
    }
    // The rate only; nothing is reset or retuned.
    virtual void UpdateSampleRate(float rate) { sampleRate = rate; }
    virtual void CopySampleRateFrom(const EffectProcessor& other) { SetSampleRate(other.sampleRate); }
    // Copy-constructs this object at `place` (the class's size, suitably aligned); null for a
    // class that cannot be copied.
    virtual EffectProcessor* CloneInto(void* place) const = 0;

    int32_t typeCode = 0;
    float* left = nullptr;
    float* right = nullptr;
    int32_t frameCount = 0;
    float sampleRate = 0.0f;
    uint8_t bypass = 0;

protected:
    EffectProcessor() = default;
    EffectProcessor(const EffectProcessor&) = default;
    EffectProcessor& operator=(const EffectProcessor&) = default;
};

// A send effect of an instrument: it reads `left`/`right` scaled by `inputGain` and adds its wet
// signal, scaled by `returnLevel`, into `output` (it never overwrites it). In send mode 2 the
// voices mix their sends into `sendBuffers`, which the engine clears per block. `enabled` (the
// effect is configured and may run) is published with release order after the object is built.
class SendEffect : public EffectProcessor
{
public:
    static constexpr int32_t kAccumulationFrames = 512;

    SendEffect() : sendBuffers{MemoryBlock(true), MemoryBlock(true)} {}
    SendEffect(const SendEffect&) = delete;
    SendEffect& operator=(const SendEffect&) = delete;

    virtual void SetReturnLevel(float level) { returnLevel = level; }
    virtual void SetInputGain(float gain) { inputGain = gain; }
    EffectProcessor* CloneInto(void*) const override { return nullptr; }

    bool IsEnabled() const { return enabled.load(std::memory_order_acquire) != 0; }
    void SetEnabled(bool on) { enabled.store(on ? 1 : 0, std::memory_order_release); }
    // Gives each empty accumulation buffer one block of zero-filled floats; false when one could
    // not be allocated.
    bool AllocateSendBuffers();

    float* output[2] = {nullptr, nullptr};
    float returnLevel = 1.0f;
    float inputGain = 1.0f;
    std::atomic<uint8_t> enabled{0};
    MemoryBlock sendBuffers[2];
    float* sendData[2] = {nullptr, nullptr}; // the blocks' data, cached for the voice renderer
};

// An insert effect: processes `left` and, when set, `right` in place, does nothing while `order`
// is 0, and ends every block with the output stage (left gain × output level, right gain ×
// output level). The owner tests `bypass`; Process does not.
class InsertEffect : public EffectProcessor
{
public:
    static constexpr int32_t kControlStep = 32;
    // Control values per block: one per started step of a 512-frame block.
    static constexpr int32_t kControlValues = 16;

    // Output level, order and bypass; the classes add their parameters.
    virtual void Assign(const InsertEffect& source)
    {
        outputLevel = source.outputLevel;
        order = source.order;
        bypass = source.bypass;
    }
    virtual bool HasModulation() const { return false; }

    float outputLevel = 1.0f;
    int32_t order = 0;
    int32_t controlCounter = 0;
    float leftGain = 1.0f;
    float rightGain = 1.0f;

protected:
    InsertEffect() = default;
    InsertEffect(const InsertEffect&) = default;

    void OutputStage();
    // Splits the block into chunks on the 32-frame control grid kept across blocks: at a grid
    // point take(index) receives the next control value's index and the chunk runs 32 frames;
    // off the grid the chunk runs up to the next grid point with the current value. Chunks
    // never pass the block's end. run(offset, frames) processes each chunk.
    template <class Take, class Run>
    void ForEachControlChunk(Take&& take, Run&& run)
    {
        int32_t done = 0;
        int32_t taken = 0;
        while (done < frameCount) {
            const int32_t residue = controlCounter & (kControlStep - 1);
            int32_t length = kControlStep - residue;
            if (residue == 0) {
                take(std::min(taken, kControlValues - 1));
                ++taken;
            }
            length = std::min(length, frameCount - done);
            run(done, length);
            done += length;
            controlCounter = (controlCounter + length) & (kControlStep - 1);
        }
    }
};
