// Writes, as JSON on standard output, what the filter classes compute for a grid of cases: the
// working coefficients, displayFrequency and outputGain of every (type, cutoff, resonance, rate),
// and for a smaller grid the display response and the magnitude measured from the impulse
// response at the display's frequencies; then the phaser, the versatile filter and the EQs, whose
// responses are not those of the shared sections, each with its settings, what it stored, its
// display curve and its measured magnitude. tests/tools/filter_oracle.py checks it against its own
// evaluation of the formulas.
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

#include "filters/Filters.h"
#include "platform/memory/PrivateHeap.h"

namespace {

constexpr int32_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14};
constexpr int kPoints = 64;

// The number of working coefficients GetState carries per kind.
int CoefficientCount(int32_t kind)
{
    switch (kind) {
    case FilterKind::kLp1Pole:
    case FilterKind::kHp1Pole: return 3;
    case FilterKind::kLp2Pole:
    case FilterKind::kHp2Pole: return 5;
    case FilterKind::kBp2Pole: return 6;
    case FilterKind::kLp6Pole: return 15;
    default: return 10;
    }
}

void PrintNumber(double v)
{
    if (std::isnan(v))
        std::printf("NaN");
    else if (std::isinf(v))
        std::printf(v > 0 ? "Infinity" : "-Infinity");
    else
        std::printf("%.9g", v);
}

void PrintArray(const std::vector<double>& values)
{
    std::printf("[");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            std::printf(",");
        PrintNumber(values[i]);
    }
    std::printf("]");
}

// The magnitude at the display's frequencies from the impulse response of amplitude 1e-3, run
// until its tail lies 140 dB below the impulse.
std::vector<double> MeasuredMagnitudes(FilterProcessor& filter)
{
    constexpr double kAmplitude = 1e-3;
    constexpr int kMaxFrames = 1 << 20;
    std::vector<float> response;
    std::vector<float> block(512, 0.0f);
    block[0] = float(kAmplitude);
    double tail = 1.0;
    while (response.size() < size_t(kMaxFrames) && (response.size() < 8192 || tail > kAmplitude * 1e-7)) {
        filter.Process(block.data(), 512);
        tail = 0.0;
        for (float v : block)
            tail = std::max(tail, double(std::fabs(v)));
        response.insert(response.end(), block.begin(), block.end());
        std::fill(block.begin(), block.end(), 0.0f);
    }
    std::vector<double> out(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double w = std::numbers::pi * std::exp2(10.0 * (double(i) / kPoints - 1.0));
        const std::complex<double> step = std::polar(1.0, -w);
        std::complex<double> rotor = 1.0;
        std::complex<double> sum = 0.0;
        for (size_t n = 0; n < response.size(); ++n) {
            sum += double(response[n]) * rotor;
            rotor *= step;
            if ((n & 1023) == 1023)
                rotor /= std::abs(rotor); // keep the rotor on the unit circle
        }
        out[size_t(i)] = std::abs(sum) / kAmplitude;
    }
    return out;
}

bool Made(ModuleSlot& slot, int32_t type, float cutoff, float resonance, float rate)
{
    slot.Clear();
    FilterSettings settings;
    settings.type = type;
    settings.cutoff = cutoff;
    settings.resonance = resonance;
    return SetFilterType(settings, slot, rate, nullptr) && slot.IsAllocated();
}

void PrintCase(int32_t type, float cutoff, float resonance, float rate, const FilterProcessor& f)
{
    FilterState state;
    f.GetState(state);
    std::vector<double> working;
    for (int i = 0; i < CoefficientCount(f.kind); ++i)
        working.push_back(state.coefficients[i]);
    std::printf("{\"type\":%d,\"cutoff\":", type);
    PrintNumber(cutoff);
    std::printf(",\"resonance\":");
    PrintNumber(resonance);
    std::printf(",\"rate\":%.9g,\"working\":", double(rate));
    PrintArray(working);
    std::printf(",\"display\":");
    PrintNumber(f.displayFrequency);
    std::printf(",\"outputGain\":");
    PrintNumber(f.outputGain);
}

std::vector<double> Doubles(const float* values, int count) { return std::vector<double>(values, values + count); }

void PrintResponses(FilterProcessor& f)
{
    std::vector<float> display(kPoints);
    f.ComputeResponse(display.data(), kPoints);
    std::printf(",\"computed\":");
    PrintArray(std::vector<double>(display.begin(), display.end()));
    std::printf(",\"measured\":");
    PrintArray(MeasuredMagnitudes(f));
}

bool MadeFrom(ModuleSlot& slot, const FilterSettings& settings, float rate)
{
    slot.Clear();
    FilterSettings copy = settings;
    return SetFilterType(copy, slot, rate, nullptr) && slot.IsAllocated();
}

// The phaser over its cutoff and resonance range.
bool PrintPhasers(ModuleSlot& slot)
{
    bool first = true;
    for (float rate : {32000.0f, 44100.0f, 96000.0f})
        for (float cutoff : {-0.5f, 0.0f, 0.3f, 0.6f, 1.0f})
            for (float resonance : {0.0f, 0.5f, 1.0f, 2.0f}) {
                if (!Made(slot, 11, cutoff, resonance, rate))
                    return false;
                auto& f = *slot.Get<PhaserFilter>();
                std::printf(first ? "" : ",\n");
                first = false;
                std::printf("{\"cutoff\":%.9g,\"resonance\":%.9g,\"rate\":%.9g,\"working\":", double(cutoff),
                            double(resonance), double(rate));
                PrintArray({f.working.allpassCoefficient, f.working.feedback});
                PrintResponses(f);
                std::printf("}");
            }
    return true;
}

// Versatile settings: cutoff, resonance, shifts, stage resonances, types, amounts, gain.
struct VersatileCase
{
    float v[13];
};
constexpr VersatileCase kVersatileCases[] = {
    {{0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f}},
    {{0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f}},
    {{0.3f, 0.6f, 0.1f, 0.05f, 0.4f, 0.8f, 0.2f, 0.5f, 0.9f, 1.0f, 0.7f, 0.4f, 0.6f}},
    {{0.7f, 0.9f, 0.2f, 0.3f, 0.9f, 0.2f, 1.0f, 0.6f, 0.0f, 1.0f, 1.0f, 1.0f, 0.3f}},
    {{1.0f, 0.2f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.5f, 1.0f, 0.8f, 0.5f}},
    {{0.0f, 0.95f, 0.0f, 0.0f, 0.95f, 0.95f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f}},
    {{0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f}}, // self-oscillating
};

bool PrintVersatiles(ModuleSlot& slot)
{
    bool first = true;
    for (float rate : {32000.0f, 44100.0f, 96000.0f})
        for (const VersatileCase& c : kVersatileCases) {
            FilterSettings s;
            s.type = 15;
            float* fields[13] = {&s.cutoff, &s.resonance, &s.shiftB, &s.shiftC, &s.resB, &s.resC, &s.typeA,
                                 &s.typeB,  &s.typeC,     &s.bypA,   &s.bypB,   &s.bypC, &s.gain};
            for (int i = 0; i < 13; ++i)
                *fields[i] = c.v[i];
            if (!MadeFrom(slot, s, rate))
                return false;
            auto& f = *slot.Get<VersatileFilter>();
            f.Reset(); // the smoothed gain starts settled
            std::printf(first ? "" : ",\n");
            first = false;
            std::printf("{\"settings\":");
            PrintArray(Doubles(c.v, 13));
            std::printf(",\"rate\":%.9g,\"frequency\":", double(rate));
            PrintArray(Doubles(f.frequency, 3));
            std::printf(",\"damping\":");
            PrintArray(Doubles(f.damping, 3));
            std::printf(",\"mix\":");
            PrintArray(Doubles(&f.mix[0][0], 9));
            std::printf(",\"amount\":");
            PrintArray(Doubles(f.amount, 3));
            std::printf(",\"level\":%.9g,\"gainCompensation\":%.9g,\"radiansPerHertz\":%.9g", double(f.level),
                        double(f.gainCompensation), double(f.radiansPerHertz));
            PrintResponses(f);
            std::printf("}");
        }
    return true;
}

// EQ bands: frequency, bandwidth, gain of each of three bands.
constexpr float kEqBands[][9] = {
    {250.0f, 0.5f, 1.0f, 1450.0f, 0.5f, 1.0f, 7500.0f, 0.5f, 1.0f},
    {100.0f, 1.0f, 2.0f, 1000.0f, 2.0f, 0.5f, 6000.0f, 0.4f, 3.0f},
    {20.0f, 3.0f, 0.3f, 20000.0f, 1.0f, 1.5f, 3000.0f, 0.3f, 0.25f},
    {440.0f, 0.7f, 4.0f, 2500.0f, 1.5f, 0.7f, 12000.0f, 2.5f, 1.2f},
};

bool PrintEqs(ModuleSlot& slot)
{
    bool first = true;
    for (int32_t type : {16, 17, 18})
        for (float rate : {32000.0f, 44100.0f, 96000.0f})
            for (const auto& bands : kEqBands) {
                FilterSettings s;
                s.type = type;
                s.freq_1 = bands[0], s.bandWidth_1 = bands[1], s.gain_1 = bands[2];
                s.freq_2 = bands[3], s.bandWidth_2 = bands[4], s.gain_2 = bands[5];
                s.freq_3 = bands[6], s.bandWidth_3 = bands[7], s.gain_3 = bands[8];
                if (!MadeFrom(slot, s, rate))
                    return false;
                auto& f = *slot.Get<EqFilter>();
                std::printf(first ? "" : ",\n");
                first = false;
                std::printf("{\"type\":%d,\"rate\":%.9g,\"bands\":", type, double(rate));
                PrintArray(Doubles(bands, 3 * f.bandCount));
                std::printf(",\"working\":");
                std::vector<double> working;
                for (int b = 0; b < f.bandCount; ++b) {
                    const BiquadCoefficients& c = f.bands[b].coefficients;
                    working.insert(working.end(), {c.A1, c.A2, c.B1, c.B2, c.A0});
                }
                PrintArray(working);
                PrintResponses(f);
                std::printf("}");
            }
    return true;
}

} // namespace

int main()
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ModuleSlot slot;
    bool first = true;
    std::printf("{\"coefficients\":[\n");
    for (int32_t type : kTypes)
        for (float rate : {8000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
            for (float cutoff : {-0.5f, 0.0f, 0.5f, 1.0f, 1.5f, nan})
                for (float resonance : {-1.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f}) {
                    if (!Made(slot, type, cutoff, resonance, rate))
                        return 1;
                    std::printf(first ? "" : ",\n");
                    first = false;
                    PrintCase(type, cutoff, resonance, rate, *slot.Get<FilterProcessor>());
                    std::printf("}");
                }
    std::printf("],\n\"responses\":[\n");
    first = true;
    for (int32_t type : kTypes)
        for (float rate : {32000.0f, 44100.0f, 96000.0f})
            for (float cutoff : {0.0f, 0.3f, 0.6f, 1.0f})
                for (float resonance : {0.0f, 0.5f, 1.0f}) {
                    if (!Made(slot, type, cutoff, resonance, rate))
                        return 1;
                    FilterProcessor& f = *slot.Get<FilterProcessor>();
                    std::vector<float> display(kPoints);
                    f.ComputeResponse(display.data(), kPoints);
                    std::printf(first ? "" : ",\n");
                    first = false;
                    PrintCase(type, cutoff, resonance, rate, f);
                    std::printf(",\"computed\":");
                    PrintArray(std::vector<double>(display.begin(), display.end()));
                    std::printf(",\"measured\":");
                    PrintArray(MeasuredMagnitudes(f));
                    std::printf("}");
                }
    std::printf("],\n\"phaser\":[\n");
    if (!PrintPhasers(slot))
        return 1;
    std::printf("],\n\"versatile\":[\n");
    if (!PrintVersatiles(slot))
        return 1;
    std::printf("],\n\"eq\":[\n");
    if (!PrintEqs(slot))
        return 1;
    std::printf("]}\n");
    return 0;
}
