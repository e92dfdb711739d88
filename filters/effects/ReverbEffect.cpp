// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <cstring>

#include "filters/SectionMath.h"

namespace {
// Line times in ms: the all-passes by stage, left then right; the left combs (the right comb
// after each is kCombSpread longer).
constexpr double kAllPassMs[8] = {12.607709750566894, 13.129251700680273, 10.0, 10.52154195011338,
                                  7.732426303854876,  8.253968253968255,  5.1020408163265305,
                                  5.62358276643991};
constexpr double kCombMs[8] = {25.306122448979593, 26.93877551020408,  28.95691609977324,
                               30.74829931972789,  32.244897959183675, 33.80952380952381,
                               35.30612244897959,  36.666666666666664};
constexpr double kCombSpread = 0.5215419501133787;

int32_t LineLength(double ms, float rate)
{
    return int32_t(ClampForInteger(ms * double(rate) * 0.001, 0.0, double(ReverbEffect::kRows)));
}
} // namespace

void ReverbEffect::Line::SetLength(int32_t length)
{
    position = 0;
    endOffset = kRows - std::clamp(length, 0, kRows);
}

ReverbEffect::ReverbEffect()
{
    allPassGain = 0.5f;
}

void ReverbEffect::Reset()
{
    tone.Reset();
    std::memset(ring, 0, sizeof(ring));
    for (int c = 0; c < 8; ++c) {
        lines[2 * c].SetLength(LineLength(kCombMs[c], sampleRate));
        lines[2 * c + 1].SetLength(LineLength(kCombMs[c] + kCombSpread, sampleRate));
        lines[kCombs + c].SetLength(LineLength(kAllPassMs[c], sampleRate));
    }
    for (float& d : combState)
        d = 0.0f;
    preDelay.position = 0;
}

void ReverbEffect::SetSampleRate(float rate)
{
    SendEffect::SetSampleRate(rate);
    tone.SetSampleRate(rate);
}

void ReverbEffect::SetReturnLevel(float level)
{
    returnLevel = 3.0f * level;
}

void ReverbEffect::SetParameters(float preDelayMs, float roomsize, float color, float stereo, float filter)
{
    preDelay.SetLength(LineLength(double(preDelayMs), sampleRate));
    roomFeedback = 0.3f * std::clamp(roomsize, 0.0f, 1.0f) + 0.65f;
    allPassGain = 0.5f;
    dampingCoefficient = 1.0f - 0.35f * (1.0f - std::clamp(color, 0.0f, 1.0f));
    stereoMix = 0.5f - 0.5f * std::clamp(stereo, 0.0f, 1.0f);
    tone.SetParameters(0.25f + 0.75f * (1.0f - std::clamp(filter, 0.0f, 1.0f)), 0.0f);
}

void ReverbEffect::Process()
{
    if (!IsEnabled())
        return;
    const float g = inputGain;
    const float ret = returnLevel;
    const float st = stereoMix;
    const float fb = roomFeedback;
    const float ag = allPassGain;
    const float dc = dampingCoefficient;
    const BiquadCoefficients toneCoefficients = tone.working;
    float* toneState[2] = {tone.history1, tone.history2};
    for (int32_t i = 0; i < frameCount; ++i) {
        float* delayRow = ring[preDelay.position];
        const float dL = delayRow[kPreDelayColumn] * 0.015f;
        const float dR = delayRow[kPreDelayColumn + 1] * 0.015f;
        delayRow[kPreDelayColumn] = g * left[i];
        delayRow[kPreDelayColumn + 1] = g * right[i];
        preDelay.Advance();

        float mixed[2] = {st * dR + (1.0f - st) * dL, (1.0f - st) * dR + st * dL};
        for (int c = 0; c < 2; ++c) {
            float* h = toneState[c];
            const float y = SectionSum(toneCoefficients, h, h + 2, mixed[c]);
            Shift(h, mixed[c]);
            Shift(h + 2, y);
            mixed[c] = y;
        }

        float sum[2] = {0.0f, 0.0f};
        for (int j = 0; j < kCombs; ++j) {
            Line& line = lines[j];
            float& cell = ring[line.position][j];
            const float y = cell;
            sum[j & 1] += y;
            combState[j] = dc * y + (1.0f - dc) * combState[j] + 1e-28f;
            cell = combState[j] * fb + mixed[j & 1];
            line.Advance();
        }

        for (int stage = 0; stage < 4; ++stage) {
            for (int c = 0; c < 2; ++c) {
                const int column = kCombs + 2 * stage + c;
                Line& line = lines[column];
                float& cell = ring[line.position][column];
                const float u = -ag * sum[c] + cell;
                cell = sum[c] + ag * u;
                sum[c] = u;
                line.Advance();
            }
        }

        output[0][i] += ret * (st * sum[1] + (1.0f - st) * sum[0]);
        output[1][i] += ret * (st * sum[0] + (1.0f - st) * sum[1]);
    }
}
