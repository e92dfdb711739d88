#pragma once

#include <algorithm>
#include <new>
#include <vector>

#include "modulation/core/ModulatableModulator.h"

namespace notara::test {

// A modulator whose every output is the constant `value`: control writes put it into
// ceil(count / step) entries (first) or add it (later), amplitude renders multiply by it. It
// records each control render and each SetIntensity so tests see what the voice asked for.
class ConstModulator : public ModulatableModulator
{
public:
    struct ControlCall
    {
        char op;  // 'u' CombineUnipolar, 'a' AddToControl
        float* control;
        int count;
        int step;
        bool first;
        uint8_t upperTarget;
    };

    explicit ConstModulator(float v = 1.0f) : value(v) {}
    ConstModulator(const ConstModulator&) = default;

    void SetIntensity(float amount, bool) override { intensities.push_back(amount); }
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float* audio, int count) override
    {
        for (int i = 0; i < count; ++i)
            audio[i] *= value;
        ++amplitudeCalls;
    }
    void ModulateStereo(StereoBuffers* pair, int count) override
    {
        ModulateMono(pair->left, count);
        ModulateMono(pair->right, count);
    }
    void CombineUnipolar(float* control, int count, int step, bool first) override
    {
        Write('u', control, count, step, first);
    }
    void AddToControl(float* control, int count, int step, bool first) override
    {
        Write('a', control, count, step, first);
    }
    void MultiplyControl(float*, int, bool) override {}
    void SetInputSignal(const float* audio) override { input = audio; }
    float CurrentValue() const override { return value; }
    Modulator* CloneInto(void* place) const override { return new (place) ConstModulator(*this); }

    float value;
    const float* input = nullptr;
    int amplitudeCalls = 0;
    std::vector<ControlCall> calls;
    std::vector<float> intensities;

private:
    void Write(char op, float* control, int count, int step, bool first)
    {
        calls.push_back({op, control, count, step, first, intensityUpperTarget});
        const int n = (count + step - 1) / step;
        for (int i = 0; i < n; ++i)
            control[i] = first ? value : control[i] + value;
    }
};

} // namespace notara::test
