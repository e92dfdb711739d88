#include "modulation/core/DbdEnvelope.h"

#include <cmath>
#include <new>

#include "model/VoiceMonitor.h"

namespace {

// 2^x with the exponent held to ±64 (not a number counting as 0), so that extreme amounts or
// breaks give finite values.
double Pow2Limited(double x)
{
    if (x != x)
        x = 0.0;
    if (x > 64.0)
        x = 64.0;
    else if (x < -64.0)
        x = -64.0;
    return std::exp2(x);
}

} // namespace

DbdEnvelope::DbdEnvelope()
{
    smoothing = 0.2f;
    factoryType = kFactoryType;
}

void DbdEnvelope::PublishDisplayState(VoiceMonitor* owner, int slotIndex)
{
    if (owner == nullptr || slotIndex < 0 || slotIndex >= VoiceMonitor::kRows)
        return;
    VoiceMonitor::DbdDisplayValues& dbd = owner->rows[slotIndex].dbd;
    dbd.decay1 = displayDecay1;
    dbd.breakLevel = displayBreak;
    dbd.decay2 = displayDecay2;
}

void DbdEnvelope::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    stageMultiplier[2] = 1.0;
    for (uint32_t& increment : stageIncrement)
        increment = 0;
}

void DbdEnvelope::SetIntensity(float amount, bool recompute)
{
    Envelope::SetIntensity(amount, recompute);
    if (recompute)
        UpdateMultipliers();
}

void DbdEnvelope::UpdateMultipliers()
{
    const double a = double(intensity);
    const double p1 = Pow2Limited(a * double(breakLevel));
    const double p2 = Pow2Limited(a);
    stageMultiplier[0] = std::pow(p1 / p2, 1.0 / double(stageLength[0]));
    stageMultiplier[1] = std::pow(1.0 / p1, 1.0 / double(stageLength[1]));
}

void DbdEnvelope::SetBreak(float breakValue)
{
    breakLevel = 3.0f * breakValue;
    displayBreak = breakLevel;
    UpdateMultipliers();
}

void DbdEnvelope::SetDecay(int decay, float ms)
{
    if (decay != 1 && decay != 2)
        return;
    const int k = decay - 1;
    (k == 0 ? displayDecay1 : displayDecay2) = ms;
    const double x = double(ms) * double(0.001f) * double(sampleRate);
    // Saturated: not a number and 0 or less give 0, beyond 32 bits the longest stage.
    uint32_t n = 0;
    if (x >= 4294967295.0)
        n = UINT32_MAX;
    else if (x >= 1.0)
        n = uint32_t(x);
    if (n == 0) {
        stageLength[k] = 1;
        stageIncrement[k] = kStageEnd;
    } else {
        stageLength[k] = n;
        stageIncrement[k] = uint32_t(double(kStageEnd) / x);
    }
    UpdateMultipliers();
}

void DbdEnvelope::Trigger()
{
    stage = 0;
    stageCounter = 0;
    const double a = double(intensity);
    stageValue[0] = Pow2Limited(a);
    stageStartValue[0] = float(stageValue[0]);
    stageValue[1] = Pow2Limited(a * double(breakLevel));
    stageStartValue[1] = float(stageValue[1]);
    stageValue[2] = 1.0;
}

void DbdEnvelope::SetPosition(const ModulatorPosition& position)
{
    const int32_t s = position.stage;
    if (s < 0 || s > 2)
        return;
    stage = s;
    const double passed = position.position * double(kStageEnd);
    stageCounter = passed > 0.0 && passed < 4294967296.0 ? uint32_t(passed) : 0u;
    stageValue[0] = double(stageStartValue[0]);
    stageValue[1] = double(stageStartValue[1]);
    if (stageIncrement[s] != 0)
        stageValue[s] *= std::pow(stageMultiplier[s], passed / double(stageIncrement[s]));
}

void DbdEnvelope::GetPosition(ModulatorPosition& position)
{
    position.position = double(stageCounter) * (1.0 / double(kStageEnd));
    position.stage = stage;
}

void DbdEnvelope::CopyStateFrom(const Modulator& other)
{
    if (other.factoryType != kFactoryType)
        return;
    const auto& source = static_cast<const DbdEnvelope&>(other);
    stage = source.stage;
    stageCounter = source.stageCounter;
    for (int s = 0; s < 3; ++s)
        stageValue[s] = source.stageValue[s];
}

void DbdEnvelope::ZeroOutputs(float* control, int count, int step, bool first)
{
    if (!first)
        return;
    if (step < 1)
        step = 1;
    for (int i = 0, k = 0; i < count; i += step, ++k)
        control[k] = 0.0f;
}

void DbdEnvelope::CombineUnipolar(float* control, int count, int step, bool first)
{
    ZeroOutputs(control, count, step, first);
}

void DbdEnvelope::AddToControl(float* control, int count, int step, bool first)
{
    ZeroOutputs(control, count, step, first);
}

void DbdEnvelope::MultiplyControl(float* control, int count, bool first)
{
    if (count < 0)
        count = 0;
    if (count > kBufferSamples)
        count = kBufferSamples;
    BindBlockBuffers();
    if (readBuffer != nullptr) {
        // A later target: the final factors of this block, as they were.
        for (int i = 0; i < count; ++i)
            control[i] = first ? readBuffer[i] : control[i] * readBuffer[i];
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int32_t s = stage;
        const float out = float(stageValue[s]);
        lastOutput = out;
        stageValue[s] *= stageMultiplier[s];
        const uint32_t c = stageCounter + stageIncrement[s];
        if ((c & kStageEnd) != 0) {
            stage = s + 1;
            stageCounter = 0;
        } else {
            stageCounter = c;
        }
        if (writeBuffer != nullptr)
            writeBuffer[i] = out;
        control[i] = first ? out : control[i] * out;
    }
    PrepareBlock();
}

Modulator* DbdEnvelope::CloneInto(void* place) const
{
    return new (place) DbdEnvelope(*this);
}
