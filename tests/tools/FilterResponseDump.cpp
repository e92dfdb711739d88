// Writes, as JSON on standard output, what the filter classes compute for a grid of cases: the
// working coefficients, displayFrequency and outputGain of every (type, cutoff, resonance, rate),
// and for a smaller grid the display response and the magnitude measured from the impulse
// response at the display's frequencies. tests/tools/filter_oracle.py checks it against its own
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
    std::printf("]}\n");
    return 0;
}
