#pragma once
// Process, SwapChannelState, GetState and SetState run on the audio thread.

// The filters of groups and of the filter insert: the FilterProcessor base with its control-rate
// frame, the shared numeric functions and curves, the prototype design, the response display
// math, the factory that maps a group's filter type onto a kind and builds the object in a
// ModuleSlot, and the filter classes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "model/EffectSettings.h"
#include "platform/memory/ModuleSlot.h"

// ---------------------------------------------------------------------------------------------
// Shared numeric functions. The curves and warps are defined by these fixed polynomials, not by
// the library's exp, sin and cos.

// 1/2! .. 1/8!, ln 2 and 2 ln 2, as single-precision values.
inline constexpr float ExpSeriesTable[9] = {0.5f,
                                            1.0f / 6.0f,
                                            1.0f / 24.0f,
                                            1.0f / 120.0f,
                                            1.0f / 720.0f,
                                            1.0f / 5040.0f,
                                            1.0f / 40320.0f,
                                            0.693147182f,
                                            1.38629436f};

// The sine and cosine series coefficients (-1/6, 1/120, -1/5040; -1/2, 1/24, -1/720) as the
// single-precision bit patterns 0xBE2AAAAB, 0x3C088889, 0xB9500D01, 0xBF000000, 0x3D2AAAAB and
// 0xBAB60B61.
struct FilterMathConstants
{
    float sin3, sin5, sin7;
    float cos2, cos4, cos6;
};
inline constexpr FilterMathConstants InitFilterMathConstants = {
    -0.16666667f, 0.008333334f, -0.0001984127f, -0.5f, 0.041666668f, -0.0013888889f};

// v rounded to single precision; when its exponent field is 128 or more (|v| >= 2, infinities,
// NaN) 2.0 with v's sign, else v.
double ClampTwo(double v);
// v limited to 0..1 exactly; a NaN gives 0 or 1 by its sign bit.
double Clamp01(double v);
// The eighth-order Taylor polynomial of e^d; exactly 1 within 0.0001 of 0.
double Exp8(double d);
// The sixth-order Taylor polynomial of e^x; exactly 1 within 0.00001 of 0.
double Exp6(double x);
// t - t^3/6 + t^5/120 - t^7/5040; exactly 0 within 0.0001 of 0.
double Sin7(double t);
// 1 - t^2/2 + t^4/24 - t^6/720; exactly 1 within 0.0001 of 0.
double Cos6(double t);

// The cutoff curve: the normalized frequency n (0..1, exponential in the clamped cutoff value).
double CutoffCurve(double cutoff);
// The base angle w0 = (n + 0.002) * k * pi/2 of a cutoff value, before the class's factor.
double BaseAngle(double cutoff);
// The resonance curve R = Clamp01(1 - (1 - r)^2).
double ResonanceCurve(double resonance);

// The warp values K that move a prototype with its corner at 1 radian per sample to the angle w.
// The warp angle is limited to 1.5533, short of where |K| reaches 1 at rates below 44.1 kHz.
double LowPassWarp(double w);
double HighPassWarp(double w);

// The process-wide filter sample rate and the frequency scale k = 44100 / rate * 0.998003991921352
// (single precision). A rate below 10 Hz or not finite counts as 44100. withScale false leaves
// the frequency scale as it was.
void SetFilterSampleRate(float rate, bool withScale = true);
float FilterSampleRate();
float FilterRateScale();

// ---------------------------------------------------------------------------------------------
// Sections and the response display math.

// One second-order section: y = A0*x + A1*x[n-1] + A2*x[n-2] + B1*y[n-1] + B2*y[n-2]. A prototype
// uses the same order for X1, X2, Y1, Y2, X0.
struct BiquadCoefficients
{
    float A1 = 0.0f, A2 = 0.0f, B1 = 0.0f, B2 = 0.0f, A0 = 0.0f;
};

// Section k of an n-pole Butterworth low-pass with its corner at 1 radian per sample, by the
// bilinear transform. The ripple is kept for its callers, which all pass 0 (Butterworth).
BiquadCoefficients DesignPrototypeSection(int32_t k, int32_t n, float ripplePercent);

// The one-pole prototype X0, X1, Y1 (bit patterns 0x3E861406, 0x3E861406, 0x3E963993).
inline constexpr float GetOnePolePrototype[3] = {0.2618715167045593f, 0.2618715167045593f,
                                                 0.29340800642967224f};

// Sections in series: order/2 sections read; num and den hold order + 1 doubles (den negated).
void CascadeToPolynomials(const BiquadCoefficients* sections, int32_t order, double* num, double* den);
// Two sections side by side, outputs added: order-4 num and den.
void ParallelPairToPolynomials(const BiquadCoefficients* sections, double* num, double* den);
// The magnitude at count points w = pi * 2^(10 (i/count - 1)); den's entries 1..order are read
// negated and the leading 1 is supplied. Writes (overwrite) or adds into out.
void EvaluateMagnitudeResponse(const double* num, const double* den, int32_t order, float* out,
                               int32_t count, double scale, bool overwrite);

// ---------------------------------------------------------------------------------------------
// The base class.

// What GetState and SetState exchange: the cutoff values, the tick counter and the working
// coefficients (the sample history stays).
struct FilterState
{
    static constexpr int kMaxCoefficients = 42;
    float currentCutoff = 0.0f;
    float targetCutoff = 0.0f;
    uint32_t tickCounter = 0;
    float coefficients[kMaxCoefficients] = {};
};

// Filter kinds: the numbers of the filter classes in the module slots' one number space.
namespace FilterKind {
constexpr int32_t kNone = 0;
constexpr int32_t kLp1Pole = 14;
constexpr int32_t kHp1Pole = 15;
constexpr int32_t kHp2Pole = 16;
constexpr int32_t kLp2Pole = 17;
constexpr int32_t kBp2Pole = 18;
constexpr int32_t kBp4Pole = 19;
constexpr int32_t kBr4Pole = 20;
constexpr int32_t kLp4Pole = 21;
constexpr int32_t kHp4Pole = 22;
constexpr int32_t kPhaser = 23;
constexpr int32_t kVowelA = 24;
constexpr int32_t kVowelB = 25;
constexpr int32_t kSampleAndHold = 26;
constexpr int32_t kVersatile = 27;
constexpr int32_t kLp6Pole = 28;
constexpr int32_t kEq1Band = 29;
constexpr int32_t kEq2Band = 30;
constexpr int32_t kEq3Band = 31;
constexpr int32_t kFirst = 14;
constexpr int32_t kLast = 31;
} // namespace FilterKind

// The kind of a filter type 0..18; -1 outside.
int32_t FilterKindOfType(int32_t type);

// A filter object. Classes are plain data: nothing owned, no pointer into the object itself, so
// a voice's copy is made by copy construction into its own memory and may be overwritten
// without destruction. The group's template never processes audio.
class FilterProcessor
{
public:
    static constexpr int kControlStep = 32; // frames per coefficient update

    // Fills count points of the magnitude response for the filter display.
    virtual void ComputeResponse(float* out, int32_t count) const;
    // Exchanges the sample history of the two channels.
    virtual void SwapChannelState() = 0;
    virtual void GetState(FilterState& state) const = 0;
    virtual void SetState(const FilterState& state) = 0;
    // Filters one channel in place: steady, gliding toward targetCutoff, or modulated by the
    // attached control buffers (one entry per update, read from entry 0 in every call).
    virtual void Process(float* buffer, int32_t frames);
    // Filters the two channels of a voice in place, both with the same coefficients frame by
    // frame; the state afterwards is that of the right channel's pass. The results are those of
    // GetState, Process (left), SetState, SwapChannelState, Process (right), SwapChannelState,
    // which is what this base operation does.
    virtual void ProcessStereo(float* left, float* right, int32_t frames);
    // The process-wide rate, then Reset and the class's prototype; the working coefficients
    // stay as they were.
    virtual void SetSampleRate(float rate);
    // The process-wide rate only.
    virtual void SetGlobalSampleRate(float rate);
    // Clears both histories, tickCounter 0, currentCutoff = targetCutoff.
    virtual void Reset() = 0;
    // Brings a voice copy in step with its template: the coefficients within 0.001 of cutoff,
    // else a glide toward it, or a jump while modulated.
    virtual void CopySettingsFrom(const FilterProcessor& tmpl);
    // Stores the parameters as current and target and computes the coefficients at once.
    virtual void SetParameters(float cutoff, float resonance) = 0;
    // Copy-constructs this object in place (at least its class's size, suitably aligned).
    virtual FilterProcessor* CloneInto(void* place) const = 0;

    int32_t kind = 0;
    uint8_t isBandFilter = 0;
    uint8_t bypass = 0;
    int32_t executionOrder = 0;
    uint32_t tickCounter = 0;
    const float* cutoffMod = nullptr;
    const float* resonanceMod = nullptr;
    float modulatedCutoff = 0.0f;
    float modulatedResonance = 0.0f;
    float currentCutoff = 0.0f;
    float resonance = 0.0f;
    float targetCutoff = 0.0f;
    float displayFrequency = 0.0f;
    float outputGain = 0.0f;

protected:
    FilterProcessor() = default;
    FilterProcessor(const FilterProcessor&) = default;
    FilterProcessor& operator=(const FilterProcessor&) = default;
    ~FilterProcessor() = default;
};

// The control-rate frame and the shared operations of the classes with a cutoff: Coefficients
// is the working coefficient record, History the floats of one channel's history, Prototype the
// prototype record. A class supplies its coefficient update and its per-frame recursion.
template <class Coefficients, int History, class Prototype>
class SectionFilter : public FilterProcessor
{
public:
    static_assert(sizeof(Coefficients) <= sizeof(float) * FilterState::kMaxCoefficients);

    void SwapChannelState() override;
    void GetState(FilterState& state) const override;
    void SetState(const FilterState& state) override;
    void Process(float* buffer, int32_t frames) override;
    // Both channels in one pass: every coefficient update serves the two.
    void ProcessStereo(float* left, float* right, int32_t frames) override;
    void Reset() override;
    void CopySettingsFrom(const FilterProcessor& tmpl) override;
    void SetParameters(float cutoff, float resonance) override;
    // The control-rate frame of Process over frames without the recursion: the coefficient
    // updates, glide and tick counter move as Process moves them, and span k, frames
    // starts[k] .. starts[k + 1] - 1 (the last to frames), is to be filtered with
    // coefficients[k]; consecutive spans with the same coefficients are one. Answers the span
    // count, at most frames / kControlStep + 2 (0 for frames <= 0). EndPlannedRun then takes
    // the place of Process's closing step once the histories hold the run's end.
    int32_t PlanSpans(int32_t frames, int32_t* starts, Coefficients* coefficients);
    void EndPlannedRun(bool stereo);

    float history1[History] = {};
    Coefficients working{};
    Prototype prototype{};
    float history2[History] = {};
    // The inputs the working coefficients were last computed from at an update, with the
    // process-wide rate and frequency scale of that moment: an update with the same inputs
    // would compute the same coefficients and is left out. Cleared wherever the coefficients
    // are set another way.
    double computedCutoff = 0.0;
    double computedResonance = 0.0;
    float computedRate = 0.0f;
    float computedScale = 0.0f;
    uint8_t computedValid = 0;

protected:
    // Whether CopySettingsFrom takes the template's resonance and its output gain.
    virtual bool CopiesResonance() const { return true; }
    virtual bool CopiesOutputGain() const { return false; }
    // Computes working, displayFrequency (and outputGain where the class has one) from the
    // cutoff value c and the resonance value r.
    virtual void UpdateCoefficients(double c, double r) = 0;
    // The recursion over frames of history1 with working.
    virtual void Run(float* buffer, int32_t frames) = 0;
    // The recursion over frames of both channels (history1 left, history2 right) with working;
    // by default Run on each with the histories exchanged around the right channel's.
    virtual void RunStereo(float* left, float* right, int32_t frames);

private:
    // UpdateCoefficients unless the inputs are those of the last update.
    void UpdateIfChanged(double c, double r);
    // The control-rate frame of Process over frames, run(done, count) filtering each span.
    template <class RunSpan>
    void Frame(int32_t frames, RunSpan run);
    // A channel history holding a non-finite value starts again from silence.
    static void ClearIfNotFinite(float* history);
};

// One-pole working coefficients.
struct OnePoleCoefficients
{
    float A0 = 0.0f, A1 = 0.0f, B1 = 0.0f;
};
struct OnePolePrototype
{
    float X0 = 0.0f, X1 = 0.0f, Y1 = 0.0f;
};
// bp2pole: a one-pole low-pass then a one-pole high-pass.
struct BandPassTwoPoleCoefficients
{
    OnePoleCoefficients lowPass;
    OnePoleCoefficients highPass;
};
struct TwoSections
{
    BiquadCoefficients section[2];
};
struct ThreeSections
{
    BiquadCoefficients section[3];
};

class OnePoleFilter : public SectionFilter<OnePoleCoefficients, 2, OnePolePrototype>
{
public:
    void ComputeResponse(float* out, int32_t count) const override;
    void SetSampleRate(float rate) override;

protected:
    bool CopiesResonance() const override { return false; }
    void Run(float* buffer, int32_t frames) override;
};

class Lp1PoleFilter final : public OnePoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;

protected:
    void UpdateCoefficients(double c, double r) override;
};

class Hp1PoleFilter final : public OnePoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;

protected:
    void UpdateCoefficients(double c, double r) override;
};

class TwoPoleFilter : public SectionFilter<BiquadCoefficients, 4, BiquadCoefficients>
{
public:
    void ComputeResponse(float* out, int32_t count) const override;
    void SetSampleRate(float rate) override;

protected:
    void Run(float* buffer, int32_t frames) override;
    void RunStereo(float* left, float* right, int32_t frames) override;
};

class Lp2PoleFilter final : public TwoPoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;

protected:
    void UpdateCoefficients(double c, double r) override;
};

class Hp2PoleFilter final : public TwoPoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;
    // Maps the resonance-scaled prototype to working with the warp value k and normalizes it to
    // the class's gain at the Nyquist frequency.
    void MapFromPrototype(double k);

protected:
    void UpdateCoefficients(double c, double r) override;
};

class Bp2PoleFilter final : public SectionFilter<BandPassTwoPoleCoefficients, 4, OnePolePrototype>
{
public:
    void ComputeResponse(float* out, int32_t count) const override;
    void SetSampleRate(float rate) override;
    FilterProcessor* CloneInto(void* place) const override;

protected:
    bool CopiesResonance() const override { return false; }
    void UpdateCoefficients(double c, double r) override;
    void Run(float* buffer, int32_t frames) override;
};

// Two biquad sections on the four-pole Butterworth prototype.
class FourPoleFilter : public SectionFilter<TwoSections, 8, TwoSections>
{
public:
    // In series, scaled by outputGain (the parallel classes override).
    void ComputeResponse(float* out, int32_t count) const override;
    void SetSampleRate(float rate) override;

protected:
    bool CopiesOutputGain() const override { return true; }
    // Section 1, the soft limit (whose value its feedback takes), section 2, times outputGain.
    void Run(float* buffer, int32_t frames) override;
};

class Lp4PoleFilter final : public FourPoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;

protected:
    void UpdateCoefficients(double c, double r) override;
};

class Hp4PoleFilter final : public FourPoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;

protected:
    void UpdateCoefficients(double c, double r) override;
    void Run(float* buffer, int32_t frames) override;
};

class Bp4PoleFilter final : public FourPoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;

protected:
    void UpdateCoefficients(double c, double r) override;
};

// Both sections on the input, outputs added.
class ParallelFourPoleFilter : public FourPoleFilter
{
public:
    void ComputeResponse(float* out, int32_t count) const override;

protected:
    void Run(float* buffer, int32_t frames) override;
};

class Br4PoleFilter final : public ParallelFourPoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;

protected:
    void UpdateCoefficients(double c, double r) override;
};

class VowelAFilter final : public ParallelFourPoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;

protected:
    bool CopiesOutputGain() const override { return false; }
    void UpdateCoefficients(double c, double r) override;
};

class VowelBFilter final : public ParallelFourPoleFilter
{
public:
    FilterProcessor* CloneInto(void* place) const override;

protected:
    bool CopiesOutputGain() const override { return false; }
    void UpdateCoefficients(double c, double r) override;
};

class Lp6PoleFilter final : public SectionFilter<ThreeSections, 12, ThreeSections>
{
public:
    void ComputeResponse(float* out, int32_t count) const override;
    void SetSampleRate(float rate) override;
    FilterProcessor* CloneInto(void* place) const override;

protected:
    bool CopiesOutputGain() const override { return true; }
    void UpdateCoefficients(double c, double r) override;
    void Run(float* buffer, int32_t frames) override;
};

// The phaser's working coefficients: the all-pass coefficient a of its four stages and the share
// of the last stage's output fed back into the input.
struct PhaserCoefficients
{
    float allpassCoefficient = 0.0f;
    float feedback = 0.0f;
};
struct NoPrototype
{
};

// Four first-order all-pass stages in series with feedback, mixed half and half with the dry
// input. history1 holds the stages' previous inputs, then their previous outputs.
class PhaserFilter final : public SectionFilter<PhaserCoefficients, 8, NoPrototype>
{
public:
    // A sine ripple whose phase follows the cutoff and whose depth follows the resonance.
    void ComputeResponse(float* out, int32_t count) const override;
    void SetSampleRate(float rate) override;
    // Clears both histories and takes the target cutoff; tickCounter stays.
    void Reset() override;
    FilterProcessor* CloneInto(void* place) const override;

protected:
    void UpdateCoefficients(double c, double r) override;
    void Run(float* buffer, int32_t frames) override;
};

// A resonant low-pass section, a stage that holds its value for holdPeriod frames, and a second
// section that smooths the steps. No control-rate step: the cutoff neither glides nor is
// modulated.
class SampleAndHoldFilter final : public FourPoleFilter
{
public:
    // The word of the state record after the two sections that carries holdCounter.
    static constexpr int kHoldCounterWord = 10;

    void ComputeResponse(float* out, int32_t count) const override;
    void SwapChannelState() override;
    void GetState(FilterState& state) const override;
    void SetState(const FilterState& state) override;
    void Process(float* buffer, int32_t frames) override;
    // Two passes of Process as the base operation makes them (the hold stage has no
    // control-rate frame to share).
    void ProcessStereo(float* left, float* right, int32_t frames) override
    {
        FilterProcessor::ProcessStereo(left, right, frames);
    }
    // The four-pole reset, then held1, last1 and holdCounter; the second channel's held values stay.
    void Reset() override;
    void CopySettingsFrom(const FilterProcessor& tmpl) override;
    FilterProcessor* CloneInto(void* place) const override;
    // The frames between refreshes for base angle w: pi / w * factor rounded, within 1..2^31 - 1.
    static int32_t HoldPeriodOf(double w, double factor);

    float held1 = 0.0f;
    float last1 = 0.0f;
    float held2 = 0.0f;
    float last2 = 0.0f;
    uint32_t holdCounter = 0;
    int32_t holdPeriod = 1;
    float holdParameter = 0.0f;

protected:
    void UpdateCoefficients(double c, double r) override;
    void Run(float* buffer, int32_t frames) override;
};

// Three resonant state-variable stages A, B and C in series, each morphing from low-pass through
// band-pass to high-pass and blended with its input; B sits shiftB semitones above A and C shiftC
// above B. The cutoff sets stage A's note, the resonance stage A's resonance. No cutoff glide: the
// setters take effect at once. Each history holds per stage the band and low states, then the
// channel's smoothed output gain.
class VersatileFilter final : public FilterProcessor
{
public:
    static constexpr int kStages = 3;
    static constexpr int kHistory = 2 * kStages + 1;
    // The words of the state record: one left unwritten, then the fields from frequency to level.
    static constexpr int kStateWords = 42;

    // The product of the stages' linear responses from 21.5 Hz to 22050 Hz, times the output level.
    void ComputeResponse(float* out, int32_t count) const override;
    void SwapChannelState() override;
    void GetState(FilterState& state) const override;
    void SetState(const FilterState& state) override;
    // Steady without buffers; with any buffer attached, one update per 32 frames in the order
    // cutoff, resonance, shift, amount, type.
    void Process(float* buffer, int32_t frames) override;
    void SetSampleRate(float rate) override;
    // Clears the stage states; both smoothed gains start at level * gainCompensation.
    void Reset() override;
    // Follows the template's settings, leaving alone what this copy's attached buffers modulate.
    void CopySettingsFrom(const FilterProcessor& tmpl) override;
    // SetCutoff(cutoff, true), then SetStageResonance(0, resonance, true).
    void SetParameters(float cutoff, float resonance) override;
    FilterProcessor* CloneInto(void* place) const override;

    // Stage A's note from the cutoff value (stored as currentCutoff when store is set), then the
    // three frequency coefficients and the gain compensation. Stages are 0, 1, 2 for A, B, C;
    // another stage number is ignored.
    void SetCutoff(float cutoff, bool store);
    // The stage's resonance (0..1), its frequency limit, coefficient, damping and peak term; with
    // store also the gain compensation and the base value modulation adds to.
    void SetStageResonance(int32_t stage, float resonance, bool store);
    // The share (0..1) of the stage's filtered signal that replaces its input, and its peak term;
    // with store also the gain compensation and the base value.
    void SetStageAmount(int32_t stage, float amount, bool store);
    // The stage's response weights: 0 low-pass, 0.5 band-pass, 1 high-pass; with store the base.
    void SetStageType(int32_t stage, float type, bool store);
    // Both shifts from values 0..1 (80 semitones at 1), the B and C coefficients and the gain
    // compensation.
    void SetShifts(float shiftB, float shiftC);
    // The gain that keeps the loudness level across resonance settings.
    void UpdateGainCompensation();
    // The stage fields of the record, after SetParameters: shifts, resonances of B and C, types,
    // amounts and the output level.
    void ApplyStageSettings(const FilterSettings& settings);

    float history1[kHistory] = {};
    float history2[kHistory] = {};
    float frequency[kStages] = {};
    float damping[kStages] = {};
    float mix[kStages][3] = {}; // low, band, high weights
    float amount[kStages] = {};
    float amountBase[kStages] = {};
    float gainCompensation = 0.0f;
    float level = 0.0f;
    float pitch = 0.0f;
    float shiftB = 0.0f;
    float shiftC = 0.0f;
    float stageResonance[kStages] = {};
    float resonanceBase[kStages] = {};
    float maxFrequency[kStages] = {};
    float peak[kStages] = {};
    float typeBase[kStages] = {};
    float radiansPerHertz = 0.0f;
    float gainSmoothing = 0.0f;
    const float* shiftMod = nullptr;
    const float* typeMod = nullptr;
    const float* amountMod = nullptr;

private:
    // Stage's coefficient from stage A's note plus the given shifts, cut to its limit.
    void UpdateFrequency(int32_t stage, double shiftToB, double shiftToC);
    void ApplyModulation(int32_t update);
    void Run(float* history, float* buffer, int32_t frames) const;
};

// One band of an EQ: a peaking section with its histories, its modulation inputs and the values
// it was set to.
struct EqBand
{
    float history1[4] = {}; // x[n-1], x[n-2], y[n-1], y[n-2]
    BiquadCoefficients coefficients;
    float history2[4] = {};
    const float* frequencyMod = nullptr;
    const float* bandWidthMod = nullptr;
    const float* gainMod = nullptr;
    float position = 0.0f; // the centre on the position curve, 0..1
    float bandWidth = 0.0f; // octaves
    float gain = 0.0f;      // peaking gain factor; the peak amplitude gain is its square
    float shownPosition = 0.0f;
    float shownBandWidth = 0.0f;
    float shownGain = 0.0f;
    float targetPosition = 0.0f;
};

// One to three peaking bands in series. No cutoff or resonance: SetBand sets each band, voice
// copies glide their centres and the modulation inputs are per band.
class EqFilter : public FilterProcessor
{
public:
    static constexpr int kMaxBands = 3;
    static constexpr int kBandStep = 64; // frames per band update
    // The lowest and highest gain factor and bandwidth (octaves) a band's coefficients use.
    static constexpr double kMinGain = 0.25;
    static constexpr double kMaxGain = 4.0;
    static constexpr double kMinBandWidth = 0.3;
    static constexpr double kMaxBandWidth = 16.0;

    void ComputeResponse(float* out, int32_t count) const override;
    void SwapChannelState() override;
    void GetState(FilterState& state) const override;
    void SetState(const FilterState& state) override;
    // Modulated when any used band has a buffer (the update at frame i of the call reads entry
    // i / 32), gliding toward the target positions, or steady.
    void Process(float* buffer, int32_t frames) override;
    // The process-wide rate (not the frequency scale), Reset and the frequency limits.
    void SetSampleRate(float rate) override;
    void SetGlobalSampleRate(float rate) override;
    void Reset() override;
    void CopySettingsFrom(const FilterProcessor& tmpl) override;
    // No cutoff or resonance: nothing.
    void SetParameters(float cutoff, float resonance) override;

    // Sets band 0..2 (another band is ignored) to a centre in hertz, a bandwidth in octaves and a
    // gain factor, at once. The gain factor is limited to 0.25..4 and the bandwidth to 0.3..16
    // octaves (NaN counts as 1); a NaN frequency counts as the lowest.
    void SetBand(int32_t band, float frequency, float bandWidth, float gain);
    // The position of a centre frequency in hertz.
    float PositionOf(float frequency) const;
    // A band's coefficients from a position, a bandwidth and a gain factor (limited as SetBand).
    BiquadCoefficients BandCoefficients(double position, double bandWidth, double gain) const;

    float minFrequency = 0.0f;
    float maxFrequency = 0.0f;
    float frequencyRange = 0.0f;
    EqBand bands[kMaxBands];
    int32_t bandCount = 1;

protected:
    explicit EqFilter(int32_t count) : bandCount(count) { isBandFilter = 1; }
    EqFilter(const EqFilter&) = default;
    EqFilter& operator=(const EqFilter&) = default;
    ~EqFilter() = default;

private:
    void SetFrequencyLimits();
    void ApplyModulation(int32_t entry);
    void Glide();
};

class Eq1BandFilter final : public EqFilter
{
public:
    Eq1BandFilter() : EqFilter(1) {}
    FilterProcessor* CloneInto(void* place) const override;
};

class Eq2BandFilter final : public EqFilter
{
public:
    Eq2BandFilter() : EqFilter(2) {}
    FilterProcessor* CloneInto(void* place) const override;
};

class Eq3BandFilter final : public EqFilter
{
public:
    Eq3BandFilter() : EqFilter(3) {}
    FilterProcessor* CloneInto(void* place) const override;
};

// ---------------------------------------------------------------------------------------------
// Creation, the factory and the holders.

// Each constructs its class in the slot's empty block (zero-filled) and answers the allocation
// code.
int CreateLp1PoleFilter(ModuleSlot& slot);
int CreateHp1PoleFilter(ModuleSlot& slot);
int CreateLp2PoleFilter(ModuleSlot& slot);
int CreateHp2PoleFilter(ModuleSlot& slot);
int CreateBp2PoleFilter(ModuleSlot& slot);
int CreateLp4PoleFilter(ModuleSlot& slot);
int CreateHp4PoleFilter(ModuleSlot& slot);
int CreateBp4PoleFilter(ModuleSlot& slot);
int CreateBr4PoleFilter(ModuleSlot& slot);
int CreateLp6PoleFilter(ModuleSlot& slot);
int CreateVowelAFilter(ModuleSlot& slot);
int CreateVowelBFilter(ModuleSlot& slot);
int CreatePhaserFilter(ModuleSlot& slot);
int CreateSampleAndHoldFilter(ModuleSlot& slot);
int CreateVersatileFilter(ModuleSlot& slot);
int CreateEq1BandFilter(ModuleSlot& slot);
int CreateEq2BandFilter(ModuleSlot& slot);
int CreateEq3BandFilter(ModuleSlot& slot);

// The largest filter class: the size and alignment of a voice's filter place.
template <class... Classes>
struct FilterClassList
{
    static constexpr std::size_t kSize = std::max({sizeof(Classes)...});
    static constexpr std::size_t kAlign = std::max({alignof(Classes)...});
    static constexpr bool kTrivial = (std::is_trivially_destructible_v<Classes> && ...);
};
using FilterClasses = FilterClassList<Lp1PoleFilter, Hp1PoleFilter, Lp2PoleFilter, Hp2PoleFilter,
                                      Bp2PoleFilter, Lp4PoleFilter, Hp4PoleFilter, Bp4PoleFilter,
                                      Br4PoleFilter, Lp6PoleFilter, VowelAFilter, VowelBFilter,
                                      PhaserFilter, SampleAndHoldFilter, VersatileFilter,
                                      Eq1BandFilter, Eq2BandFilter, Eq3BandFilter>;
inline constexpr std::size_t kMaxFilterObjectSize = FilterClasses::kSize;
inline constexpr std::size_t kMaxFilterObjectAlign = FilterClasses::kAlign;
// The double-buffered holder swaps blocks without their destroy functions.
static_assert(FilterClasses::kTrivial, "filter classes must stay trivially destructible");

// (Re)creates the object of kind in the slot at the rate. The same kind keeps the object; kind 0
// releases it; a kind without a class releases the old object and answers false with typeCode
// 0, as does a failed allocation. *replaced reports whether an object was released or made.
bool CreateFilter(ModuleSlot& slot, int32_t kind, float rate, bool* replaced);
// Maps the record's type 0..18 to its kind, creates the object and applies the record. False
// for a type outside 0..18 (slot untouched) or a failed creation.
bool SetFilterType(FilterSettings& settings, ModuleSlot& slot, float rate, bool* changed);
// Hands the record to the object: cutoff and resonance (the sample-and-hold filter takes its hold
// factor first, the versatile filter its stage fields after), or each used band of an EQ in
// order; then its executionOrder and bypass.
void ApplyFilterParams(const FilterSettings& settings, FilterProcessor& filter);

// The filter insert's holder: the current object and a spare that keeps the previous one alive
// until the next change of kind.
class FilterSlot
{
public:
    FilterSlot() = default;
    FilterSlot(const FilterSlot&) = delete;
    FilterSlot& operator=(const FilterSlot&) = delete;

    void SetKind(int32_t kind);
    FilterProcessor* Current() const { return current.Get<FilterProcessor>(); }

    ModuleSlot current;
    ModuleSlot spare;
    float sampleRate = 44100.0f;
};
