#pragma once
// Process runs on the audio thread.

#include <cstdint>

#include "filters/EffectProcessor.h"
#include "filters/Filters.h"
#include "modulation/core/SineLfo.h"

// ---------------------------------------------------------------------------------------------
// Send effects.

// Stereo echo with damping and cross-feed.
class DelayEffect final : public SendEffect
{
public:
    static constexpr int32_t kRingFrames = 1 << 18;
    static constexpr int32_t kMask = kRingFrames - 1;

    void Process() override;
    void Reset() override;
    // Length in frames (limited to 0..kMask), damping, feedback and cross-feed 0..1.
    void SetParameters(float ms, float feedback, float damping, float panning);

    float ring[kRingFrames][2];
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    float damping = 1.0f; // D
    float feedback = 0.0f; // F
    float panning = 0.0f; // P
    float tapLeft = 0.0f;
    float tapRight = 0.0f;
};

// The ring and the four-point read of the chorus and the flanger.
class ModulatedDelayBase : public SendEffect
{
public:
    static constexpr int32_t kRingFrames = 4096;
    static constexpr int32_t kMask = kRingFrames - 1;

    // Third-order Lagrange read of `column` at position p (offset by `offset` frames), between
    // the ring frames n − 1 and n with n = floor(p) − offset.
    float ReadRing(double p, int32_t offset, int column) const;
    // Tap length in frames of ms, limited to 0..kMask.
    int32_t TapLength(float ms) const;
    // The modulation depth in frames: perFrames × depth, held below the tap length.
    static float Intensity(float perFrames, float depth, int32_t tapLength);

    float ring[kRingFrames][2];
    int32_t writeIndex = 0;
};

// Four modulated taps: two per channel, at the full and at half the tap length.
class QuadModulatedDelay : public ModulatedDelayBase
{
public:
    SineLfo lfo[4];
};

// Two modulated taps, one per channel.
class DualModulatedDelay : public ModulatedDelayBase
{
public:
    SineLfo lfo[2];
};

class ChorusEffect final : public QuadModulatedDelay
{
public:
    ChorusEffect();
    void Process() override;
    void Reset() override;
    void SetSampleRate(float rate) override;
    void UpdateSampleRate(float rate) override;
    void SetParameters(float delayMs, float depth, float hz, float phase);

    int32_t tapLength = 0;
    int32_t halfLength = 0;
    float phaseOffset = 0.25f;
    float smoothing[4] = {};
};

class FlangerEffect final : public DualModulatedDelay
{
public:
    FlangerEffect();
    void Process() override;
    void Reset() override;
    void SetSampleRate(float rate) override;
    void UpdateSampleRate(float rate) override;
    void SetParameters(float colorMs, float depth, float hz, float phase, float feedback);

    int32_t tapLength = 0;
    float feedbackGain = 0.0f;
    float phaseOffset = 0.0f;
};

// Four all-pass stages per channel swept by two LFOs.
class PhaserEffect final : public SendEffect
{
public:
    PhaserEffect();
    void Process() override;
    void Reset() override {}
    void SetSampleRate(float rate) override;
    void SetParameters(float depth, float hz, float phase, float feedback);

    struct Stage
    {
        float previousInput = 0.0f;
        float previousOutput = 0.0f;
    };
    Stage stages[2][4];
    float feedbackGain = 0.0f;
    float depth = 0.0f;
    float phaseOffset = 0.0f;
    SineLfo lfo[2];
};

// Eight feedback combs with a low-pass in each loop and four series all-passes per channel,
// behind a pre-delay and a two-pole tone filter.
class ReverbEffect final : public SendEffect
{
public:
    static constexpr int32_t kRows = 8192;
    static constexpr int32_t kColumns = 26;
    static constexpr int kCombs = 16;
    static constexpr int kAllPasses = 8;
    static constexpr int kPreDelayColumn = 24;

    ReverbEffect();
    void Process() override;
    void Reset() override;
    void SetSampleRate(float rate) override;
    // Stores 3 × level.
    void SetReturnLevel(float level) override;
    void SetParameters(float preDelayMs, float roomsize, float color, float stereo, float filter);

    // A line of the ring: its row and 8192 minus its length; a line of length 0 stays at row 0.
    struct Line
    {
        int32_t position = 0;
        int32_t endOffset = kRows;

        void SetLength(int32_t length);
        void Advance() { position = position + 1 + endOffset >= kRows ? 0 : position + 1; }
    };

    float ring[kRows][kColumns];
    Line lines[kCombs + kAllPasses]; // combs 0..15, all-passes 16..23, by column
    Line preDelay;
    float combState[kCombs] = {};
    float roomFeedback = 0.0f; // fb
    float allPassGain = 0.5f; // ag
    float dampingCoefficient = 0.0f; // dc
    float stereoMix = 0.0f; // st
    Lp2PoleFilter tone;
};

// ---------------------------------------------------------------------------------------------
// Insert effects (module codes 37..43).

namespace EffectType {
constexpr int32_t kDistortion = 37;
constexpr int32_t kLoFi = 38;
constexpr int32_t kCompressor = 39;
constexpr int32_t kFilter = 40;
constexpr int32_t kShaper = 41;
constexpr int32_t kStereo = 42;
constexpr int32_t kInverter = 43;
} // namespace EffectType

// The place of each insert in Group::insertSlots; place 5 is unused. A voice holds its copy of
// the template at place k in its module place 1 + k.
namespace GroupInsertSlot {
constexpr int kCompressor = 0;
constexpr int kInverter = 1;
constexpr int kLoFi = 2;
constexpr int kShaper = 3;
constexpr int kStereo = 4;
constexpr int kDistortion = 6;
} // namespace GroupInsertSlot

class CompressorEffect final : public InsertEffect
{
public:
    void Process() override;
    void Reset() override;
    void Assign(const InsertEffect& source) override;
    EffectProcessor* CloneInto(void* place) const override;
    void SetParameters(float threshold, float ratio, float attackMs, float releaseMs, uint8_t link,
                       int32_t model);

    float threshold = 0.0f;
    uint8_t stereoLink = 0;
    int32_t model = 0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double envelope[2] = {};
    double gainState[2] = {};
    float gainFloor = 1.0f;
    float smoothingCoefficient = 0.0f;
    float peakDecay = 0.0f;
    float inputScale = 0.0f;
    float velocity[2] = {};
    float position[2] = {};
    float peak[2] = {};
    float lastGain[2] = {1.0f, 1.0f};

private:
    float ClassicGain(int state, float x);
    float EnhancedGain(int state, float x);
};

class DistortionEffect final : public InsertEffect
{
public:
    DistortionEffect();
    DistortionEffect(const DistortionEffect&) = default;
    void Process() override;
    void Reset() override;
    void SetSampleRate(float rate) override;
    void Assign(const InsertEffect& source) override;
    bool HasModulation() const override { return driveInput != nullptr; }
    EffectProcessor* CloneInto(void* place) const override;
    // Drive 0..1 and type; a damping ≥ 0 also sets the low-pass for cutoff 1 − 0.4 × damping.
    void SetParameters(float drive, float damping, int32_t type);

    float drive = 0.0f;
    int32_t type = 0; // 0 tube, 1 transistor
    Lp1PoleFilter lowPass;
    Hp2PoleFilter highPass;
    float baseDrive = 0.0f;
    const float* driveInput = nullptr;

    // The tube or transistor curve at the current drive, in place, before the filters.
    void Shape(float* buffer, int32_t frames) const;
};

class ShaperEffect final : public InsertEffect
{
public:
    void Process() override;
    void Reset() override { shape = 0.0f; }
    void Assign(const InsertEffect& source) override;
    bool HasModulation() const override { return shapeInput != nullptr; }
    EffectProcessor* CloneInto(void* place) const override;

    float shape = 0.0f;
    float baseShape = 0.0f;
    const float* shapeInput = nullptr;
};

class LoFiEffect final : public InsertEffect
{
public:
    void Process() override;
    void Reset() override;
    void Assign(const InsertEffect& source) override;
    bool HasModulation() const override
    {
        return bitsInput != nullptr || downSampleInput != nullptr || noiseInput != nullptr;
    }
    EffectProcessor* CloneInto(void* place) const override;
    // The current bits with their scale, the current rate with its hold length.
    void SetBits(float value);
    void SetDownSample(float value);

    float scale = 0.0f;
    float inverseScale = 0.0f;
    float baseBits = 0.0f;
    const float* bitsInput = nullptr;
    float baseDownSample = 0.0f;
    const float* downSampleInput = nullptr;
    float baseNoiseLevel = 0.0f;
    const float* noiseInput = nullptr;
    float downSample = 0.0f;
    float bits = 0.0f;
    int32_t holdLength = 0;
    int32_t holdCounter = 0;
    float held[2] = {};
    float noiseState[2] = {};
    float noiseColor = 0.0f;
    float noiseLevel = 0.0f;
    uint32_t seed = 0;
    uint32_t random = 0;

private:
    void RunChunk(float* l, float* r, int32_t frames);
};

class StereoEffect final : public InsertEffect
{
public:
    void Process() override;
    void Reset() override { spread = 0.5f; }
    void Assign(const InsertEffect& source) override;
    bool HasModulation() const override { return spreadInput != nullptr; }
    EffectProcessor* CloneInto(void* place) const override;

    float spread = 0.5f;
    float baseSpread = 0.5f;
    const float* spreadInput = nullptr;
};

class InverterEffect final : public InsertEffect
{
public:
    void Process() override;
    void Reset() override { phase = panorama = 0; }
    void Assign(const InsertEffect& source) override;
    EffectProcessor* CloneInto(void* place) const override;

    uint8_t phase = 0;
    uint8_t panorama = 0;
};

// One filter of the filter types run as an insert of the instrument. Its holder cannot be
// copied, so neither can the effect.
class FilterEffect final : public InsertEffect
{
public:
    FilterEffect() = default;
    FilterEffect(const FilterEffect&) = delete;
    void Process() override;
    void Reset() override;
    void UpdateSampleRate(float rate) override;
    void SetSampleRate(float rate) override;
    void Assign(const InsertEffect& source) override;
    EffectProcessor* CloneInto(void*) const override { return nullptr; }

    FilterSlot slot;
};

// The largest group insert class: the size and alignment of a voice's insert places.
template <class... Classes>
struct InsertClassList
{
    static constexpr std::size_t kSize = std::max({sizeof(Classes)...});
    static constexpr std::size_t kAlign = std::max({alignof(Classes)...});
};
using InsertClasses = InsertClassList<CompressorEffect, DistortionEffect, ShaperEffect, LoFiEffect,
                                      StereoEffect, InverterEffect>;
inline constexpr std::size_t kMaxInsertObjectSize = InsertClasses::kSize;
inline constexpr std::size_t kMaxInsertObjectAlign = InsertClasses::kAlign;

// ---------------------------------------------------------------------------------------------
// Creation and settings.

class Group;
class Instrument;
class ModuleSlot;
struct CompressorSettings;
struct InverterSettings;
struct LoFiSettings;
struct ShaperSettings;
struct StereoSettings;
struct DistortionSettings;
struct FilterInsertSettings;

// Makes the object held by a group's insert holder an effect of `type` (37..43), or empties it
// for 0. The same type keeps the object with its state; *changed tells whether an object was
// released or made. False for a type outside 37..43 (the holder keeps that code and stays
// empty) or a failed allocation (the code goes back to 0, so that asking again retries).
bool CreateEffectObject(const Group& group, ModuleSlot& slot, int32_t type, bool* changed);
// The same for a holder outside a group, at `rate`.
bool CreateEffectObject(float rate, ModuleSlot& slot, int32_t type, bool* changed);

// Writes a record into its processor: order, output level, bypass and the class parameters,
// limited to their ranges. Processing state, modulation inputs and the channel gains stay.
void ApplyTo(const CompressorSettings& settings, CompressorEffect& effect);
void ApplyTo(const InverterSettings& settings, InverterEffect& effect);
void ApplyTo(const LoFiSettings& settings, LoFiEffect& effect);
void ApplyTo(const ShaperSettings& settings, ShaperEffect& effect);
void ApplyTo(const StereoSettings& settings, StereoEffect& effect);
void ApplyTo(const DistortionSettings& settings, DistortionEffect& effect);
void ApplyTo(const FilterInsertSettings& settings, FilterEffect& effect);

// Clamp in floating point before a conversion to an integer; NaN gives the lower bound.
inline double ClampForInteger(double value, double low, double high)
{
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}
