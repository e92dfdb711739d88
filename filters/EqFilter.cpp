// The EQ filters: their recursion and band updates run on the audio thread, SetBand and the
// display curve on the GUI thread.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <numbers>

#include "filters/SectionMath.h"

namespace {

constexpr double kLowestCentre = 20.0;
constexpr double kHighestCentre = 20000.0;
constexpr double kHighestFraction = 0.49;
constexpr double kCurveSpan = 388.67681884766;      // Exp8(6.15) - 1
constexpr double kCurveInverse = 0.16763566434143137; // 1 / ln(kCurveSpan + 1)
constexpr double kGlideStep = double(0.00999999978f);
constexpr double kSteadyDistance = 0.00001;
constexpr double kCopyDistance = 0.001;
constexpr double kGainRange = 0.26666668;           // 1 / 3.75
constexpr int32_t kEntryShift = 5;                  // the inputs hold one entry per 32 frames

// v limited to lo..hi; NaN gives fallback.
double Limit(double v, double lo, double hi, double fallback)
{
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

// One band over a run of frames with its coefficients; 1e-28 keeps the history off subnormals.
void RunBand(const BiquadCoefficients& c, float* h, float* buffer, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        const float y = float(double(c.A0 * x + c.A1 * h[0] + c.A2 * h[1] + c.B1 * h[2] + c.B2 * h[3]) + 1e-28);
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        buffer[i] = y;
    }
}

} // namespace

int CreateEq1BandFilter(ModuleSlot& slot) { return slot.block.Create<Eq1BandFilter>(); }
int CreateEq2BandFilter(ModuleSlot& slot) { return slot.block.Create<Eq2BandFilter>(); }
int CreateEq3BandFilter(ModuleSlot& slot) { return slot.block.Create<Eq3BandFilter>(); }

FilterProcessor* Eq1BandFilter::CloneInto(void* place) const { return new (place) Eq1BandFilter(*this); }
FilterProcessor* Eq2BandFilter::CloneInto(void* place) const { return new (place) Eq2BandFilter(*this); }
FilterProcessor* Eq3BandFilter::CloneInto(void* place) const { return new (place) Eq3BandFilter(*this); }

float EqFilter::PositionOf(float frequency) const
{
    const float v = frequency * (1.0f / FilterSampleRate());
    const double limited = Limit(double(v), double(minFrequency), double(maxFrequency), double(minFrequency));
    return float(std::log((limited - double(minFrequency)) * (1.0 / double(frequencyRange)) * kCurveSpan + 1.0) *
                 kCurveInverse);
}

BiquadCoefficients EqFilter::BandCoefficients(double position, double bandWidth, double gain) const
{
    const double a = Limit(gain, kMinGain, kMaxGain, 1.0);
    const double b = Limit(bandWidth, kMinBandWidth, kMaxBandWidth, 1.0);
    // Back through the cutoff curve, which meets the position curve at both ends.
    const double v = CutoffCurve(position) * double(frequencyRange) + double(minFrequency);
    const double w = 2.0 * v * std::numbers::pi;
    const double cosine = std::cos(w);
    const double q = 1.0 / (std::exp2(b) - 1.0 / std::exp2(b));
    const double alpha = std::sin(w) / (2.0 * q);
    const double n = 1.0 / (alpha / a + 1.0);
    BiquadCoefficients c;
    c.A0 = float((a * alpha + 1.0) * n);
    c.A1 = float(-2.0 * cosine * n);
    c.A2 = float((1.0 - a * alpha) * n);
    c.B1 = float(2.0 * cosine * n);
    c.B2 = float((alpha / a - 1.0) * n);
    return c;
}

void EqFilter::SetBand(int32_t index, float frequency, float bandWidth, float gain)
{
    if (index < 0 || index >= kMaxBands)
        return;
    EqBand& band = bands[index];
    band.position = band.targetPosition = band.shownPosition = PositionOf(frequency);
    band.bandWidth = band.shownBandWidth = float(Limit(bandWidth, kMinBandWidth, kMaxBandWidth, 1.0));
    band.gain = band.shownGain = float(Limit(gain, kMinGain, kMaxGain, 1.0));
    band.coefficients = BandCoefficients(band.position, band.bandWidth, band.gain);
}

void EqFilter::SetParameters(float, float) {}

void EqFilter::SetFrequencyLimits()
{
    const float rate = FilterSampleRate();
    minFrequency = float(kLowestCentre / rate);
    maxFrequency = float(std::min(kHighestCentre / rate, kHighestFraction));
    frequencyRange = maxFrequency - minFrequency;
}

void EqFilter::SetSampleRate(float rate)
{
    SetFilterSampleRate(rate, false);
    Reset();
    SetFrequencyLimits();
}

void EqFilter::SetGlobalSampleRate(float rate)
{
    SetFilterSampleRate(rate, false);
    SetFrequencyLimits();
}

void EqFilter::Reset()
{
    for (int32_t b = 0; b < bandCount; ++b) {
        EqBand& band = bands[b];
        std::fill(std::begin(band.history1), std::end(band.history1), 0.0f);
        std::fill(std::begin(band.history2), std::end(band.history2), 0.0f);
        band.position = band.targetPosition;
    }
}

void EqFilter::SwapChannelState()
{
    for (int32_t b = 0; b < bandCount; ++b)
        std::swap(bands[b].history1, bands[b].history2);
}

// Words of the state record: the tick counter, five coefficients per band from coefficient word
// 1, the positions from word 31 and the target positions from word 34.
namespace {
constexpr int kEqCoefficientWord = 1;
constexpr int kEqPositionWord = 31;
constexpr int kEqTargetWord = 34;
} // namespace

void EqFilter::GetState(FilterState& state) const
{
    state.tickCounter = tickCounter;
    for (int32_t b = 0; b < bandCount; ++b) {
        const BiquadCoefficients& c = bands[b].coefficients;
        float* word = state.coefficients + kEqCoefficientWord + 5 * b;
        word[0] = c.A1;
        word[1] = c.A2;
        word[2] = c.B1;
        word[3] = c.B2;
        word[4] = c.A0;
        state.coefficients[kEqPositionWord + b] = bands[b].position;
        state.coefficients[kEqTargetWord + b] = bands[b].targetPosition;
    }
}

void EqFilter::SetState(const FilterState& state)
{
    tickCounter = state.tickCounter;
    for (int32_t b = 0; b < bandCount; ++b) {
        BiquadCoefficients& c = bands[b].coefficients;
        const float* word = state.coefficients + kEqCoefficientWord + 5 * b;
        c.A1 = word[0];
        c.A2 = word[1];
        c.B1 = word[2];
        c.B2 = word[3];
        c.A0 = word[4];
        bands[b].position = state.coefficients[kEqPositionWord + b];
        bands[b].targetPosition = state.coefficients[kEqTargetWord + b];
    }
}

void EqFilter::CopySettingsFrom(const FilterProcessor& other)
{
    FilterProcessor::CopySettingsFrom(other);
    // The caller copies only between objects of one kind.
    const auto& tmpl = static_cast<const EqFilter&>(other);
    bool modulated = false;
    for (int32_t b = 0; b < bandCount; ++b) {
        const EqBand& band = bands[b];
        modulated = modulated || band.frequencyMod != nullptr || band.bandWidthMod != nullptr ||
                    band.gainMod != nullptr;
    }
    for (int32_t b = 0; b < bandCount; ++b) {
        EqBand& band = bands[b];
        const EqBand& from = tmpl.bands[b];
        if (modulated) {
            band.position = from.position;
            band.targetPosition = from.targetPosition;
            band.bandWidth = from.bandWidth;
            band.gain = from.gain;
            continue;
        }
        if (std::fabs(double(band.position) - double(from.position)) < kCopyDistance) {
            band.coefficients = from.coefficients;
        } else {
            band.targetPosition = from.position;
            band.bandWidth = from.bandWidth;
            band.gain = from.gain;
        }
        band.shownPosition = from.shownPosition;
        band.shownBandWidth = from.shownBandWidth;
        band.shownGain = from.shownGain;
    }
}

void EqFilter::ApplyModulation(int32_t entry)
{
    for (int32_t b = 0; b < bandCount; ++b) {
        EqBand& band = bands[b];
        double p = band.position;
        if (band.frequencyMod != nullptr)
            p += 0.5 * double(band.frequencyMod[entry]);
        double a = band.gain;
        if (band.gainMod != nullptr) {
            const double e = Exp6(double(ExpSeriesTable[8]) * double(band.gainMod[entry])); // about 4^mod
            a = kMinGain + (kMaxGain - kMinGain) * Clamp01((double(band.gain) * e - kMinGain) * kGainRange);
        }
        double w = band.bandWidth;
        if (band.bandWidthMod != nullptr)
            w = 0.3 + 2.7 * std::max(0.0, (double(band.bandWidth) - 0.3) / 2.7 + 0.5 * double(band.bandWidthMod[entry]));
        band.shownPosition = float(p);
        band.shownBandWidth = float(w);
        band.shownGain = float(a);
        band.coefficients = BandCoefficients(band.shownPosition, band.shownBandWidth, band.shownGain);
    }
}

void EqFilter::Glide()
{
    for (int32_t b = 0; b < bandCount; ++b) {
        EqBand& band = bands[b];
        band.position = float(double(band.position) + double(band.targetPosition - band.position) * kGlideStep);
        band.shownBandWidth = band.bandWidth;
        band.shownGain = band.gain;
        band.coefficients = BandCoefficients(band.position, band.bandWidth, band.gain);
        band.shownPosition = band.targetPosition;
    }
}

void EqFilter::Process(float* buffer, int32_t frames)
{
    if (frames <= 0)
        return;
    bool modulated = false;
    bool gliding = false;
    for (int32_t b = 0; b < bandCount; ++b) {
        const EqBand& band = bands[b];
        modulated = modulated || band.frequencyMod != nullptr || band.bandWidthMod != nullptr ||
                    band.gainMod != nullptr;
        gliding = gliding || std::fabs(double(band.targetPosition) - double(band.position)) > kSteadyDistance;
    }
    if (!modulated && !gliding) {
        for (int32_t b = 0; b < bandCount; ++b)
            RunBand(bands[b].coefficients, bands[b].history1, buffer, frames);
    } else {
        int32_t done = 0;
        while (done < frames) {
            const uint32_t phase = tickCounter & uint32_t(kBandStep - 1);
            if (phase == 0) {
                // The inputs hold one entry per 32 frames: the update at frame done reads the
                // entry of that frame.
                if (modulated)
                    ApplyModulation(done >> kEntryShift);
                else
                    Glide();
            }
            const int32_t run = std::min<int32_t>(frames - done, int32_t(kBandStep - phase));
            for (int32_t b = 0; b < bandCount; ++b)
                RunBand(bands[b].coefficients, bands[b].history1, buffer + done, run);
            tickCounter += uint32_t(run);
            done += run;
        }
    }
    // A non-finite sample would stay in a band's recursion for the rest of the note: that band's
    // history starts again from silence.
    for (int32_t b = 0; b < bandCount; ++b) {
        float* h = bands[b].history1;
        if (!std::all_of(h, h + 4, [](float v) { return std::isfinite(v); }))
            std::fill(h, h + 4, 0.0f);
    }
}

void EqFilter::ComputeResponse(float* out, int32_t count) const
{
    BiquadCoefficients sections[kMaxBands];
    const int32_t used = std::clamp<int32_t>(bandCount, 1, kMaxBands);
    for (int32_t b = 0; b < used; ++b)
        sections[b] = bands[b].coefficients;
    CascadeResponse(sections, 2 * used, 1.0, out, count);
}
