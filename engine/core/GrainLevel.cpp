// Runs on the audio thread.
#include "engine/core/GrainLevel.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GrainSource.h"

namespace grain {
namespace {

// Points of a sum over a span: at most kPointSpacing frames apart, at least 16, at most kMaxPoints.
int PointsOver(double span)
{
    return int(std::clamp(std::ceil(span / kPointSpacing), 16.0, double(kMaxPoints)));
}

template <class Buffer>
double Linear(const Buffer& channel, double frame)
{
    const int64_t i = FloorToInt64(frame);
    return double(SourceAt(channel, i, float(frame - double(i)), false));
}

} // namespace

template <class Buffer>
double SourceLevel(const Buffer& channel, double start, double span, double periodFrames, bool meanFree,
                   double* meanOut)
{
    if (!(std::fabs(start) < 1e15) || !(span > 0.0) || !(span < 1e9))
        return -1.0;
    // The whole periods nearest to the span (at least one); the span itself without a period.
    const double periods = periodFrames > 0.0 ? std::max(1.0, std::nearbyint(span / periodFrames)) : 0.0;
    const double extent = periods > 0.0 ? periods * periodFrames : span;
    const int points = PointsOver(extent);
    const double part = extent / points;
    double sum = 0.0, squares = 0.0;
    // (Where every point lies inside the channel's frames, read straight from its samples.)
    const bool inside = start >= 1.0 && start + extent + 3.0 < double(channel.FrameCount());
    for (int i = 0; i < points; ++i) {
        const double at = start + (double(i) + 0.5) * part;
        const double x = inside ? double(LinearInside(channel, at)) : Linear(channel, at);
        sum += x;
        squares += x * x;
    }
    const double mean = sum / points;
    if (meanOut != nullptr)
        *meanOut = mean;
    const double level = squares / points - (meanFree ? mean * mean : 0.0);
    return level > 1e-12 ? level : -1.0;
}


template <class Buffer>
double WindowPower(const Buffer& channel, const WindowQuery& grain)
{
    const double length = grain.length;
    if (!(std::fabs(grain.start) < 1e15) || !(length >= 1.0) || !(length < 1e9) || !(grain.spacing > 0.0))
        return -1.0;
    // The source's level less its mean, whichever offset the windows take away: the grains carry
    // a constant as their windows add up, never as a part of the level they are scaled to.
    double mean = 0.0;
    const double level = SourceLevel(channel, grain.start, length * grain.readStep, grain.periodFrames, true, &mean);
    if (!(level > 0.0))
        return -1.0; // silence
    const float inverseEdge = float(2.0 / length);
    const auto window = [length, inverseEdge](double age) {
        return double(GrainWindow(float(age), float(length), 0.0f, inverseEdge));
    };
    const double offset = grain.takesMean ? grain.offset : mean;
    // The grain's own window.
    const int points = PointsOver(length);
    const double part = length / points;
    // (Where every read of a sum lies inside the channel's frames, straight from its samples.)
    const double frames = double(channel.FrameCount());
    const auto inside = [frames](double a, double b) {
        return std::min(a, b) >= 1.0 && std::max(a, b) + 3.0 < frames;
    };
    double self = 0.0;
    const bool selfInside = inside(grain.start, grain.start + length * grain.readStep);
    for (int i = 0; i < points; ++i) {
        const double age = (double(i) + 0.5) * part;
        const double w = window(age);
        const double at = grain.start + age * grain.readStep;
        const double x = (selfInside ? double(LinearInside(channel, at)) : Linear(channel, at)) - offset;
        self += w * w * x * x;
    }
    double power = self * part;
    // The grain n places back started n spacings ago on the mark whole periods of the play
    // position's advance back and has read on since: it reads `lag` frames after this one.
    for (int n = 1; n < 64; ++n) {
        const double age = double(n) * grain.spacing;
        if (!(age < length))
            break;
        const double lag = grain.periodFrames > 0.0
                               ? age * grain.readStep -
                                     grain.periodFrames * std::nearbyint(age * grain.advance / grain.periodFrames)
                               : age * grain.readStep - age * grain.advance;
        const int crossPoints = PointsOver(length - age);
        const double overlap = (length - age) / crossPoints;
        const auto crossWith = [&](auto at) {
            double cross = 0.0;
            for (int i = 0; i < crossPoints; ++i) {
                const double t = (double(i) + 0.5) * overlap;
                const double read = grain.start + t * grain.readStep;
                cross += window(t) * window(t + age) * (at(read) - offset) * (at(read + lag) - offset);
            }
            return cross;
        };
        const double end = grain.start + (length - age) * grain.readStep;
        const double cross = inside(grain.start, end) && inside(grain.start + lag, end + lag)
                                 ? crossWith([&](double x) { return double(LinearInside(channel, x)); })
                                 : crossWith([&](double x) { return Linear(channel, x); });
        power += 2.0 * cross * overlap;
    }
    return std::max(power / level, 0.1 * 0.375 * length);
}

template <class Buffer>
double GrainMean(const Buffer& channel, double start, double length, double readStep)
{
    // kMeanPoints points of the grain (the middle of equal parts; one to every 4 frames, 8 to
    // 32) under its window, the source between frames linearly: dense enough for what a grain
    // shorter than two periods holds below its fundamental.
    const int kMeanPoints = int(std::clamp(length / 4.0, 8.0, 32.0));
    if (!(std::fabs(start) < 1e15) || !(length >= 1.0))
        return 0.0;
    const float inverseEdge = float(2.0 / length);
    const double part = length / kMeanPoints;
    double sum = 0.0, weights = 0.0;
    for (int k = 0; k < kMeanPoints; ++k) {
        const double age = (double(k) + 0.5) * part;
        const double w = double(GrainWindow(float(age), float(length), 0.0f, inverseEdge));
        sum += w * Linear(channel, start + age * readStep);
        weights += w;
    }
    return weights > 0.0 ? sum / weights : 0.0;
}

namespace {

// The sum of w(k) x(k) e^(-i 2 pi k / cycle) for k = 0 .. n - 1, w a Hann window over the n points
// and x(k) what read answers; the rotations by a recurrence, renewed every 64 steps.
template <class Read>
std::complex<double> HannComponent(int64_t n, double cycle, Read read)
{
    if (n < 2 || !(cycle > 0.0))
        return {};
    const double turn = -2.0 * 3.14159265358979323846 / cycle, edge = 2.0 * 3.14159265358979323846 / double(n);
    std::complex<double> sum;
    for (int64_t base = 0; base < n; base += 64) {
        std::complex<double> spin = std::polar(1.0, turn * double(base));
        std::complex<double> hann = std::polar(1.0, edge * double(base));
        const std::complex<double> step = std::polar(1.0, turn), hannStep = std::polar(1.0, edge);
        for (int64_t k = base; k < std::min(n, base + 64); ++k) {
            sum += (0.5 - 0.5 * hann.real()) * read(k) * spin;
            spin *= step;
            hann *= hannStep;
        }
    }
    return sum;
}

// The same of two reads at once, over the same window and rotations (each sum as HannComponent's).
template <class ReadA, class ReadB>
void HannComponents(int64_t n, double cycle, ReadA readA, ReadB readB, std::complex<double>& a,
                    std::complex<double>& b)
{
    a = {};
    b = {};
    if (n < 2 || !(cycle > 0.0))
        return;
    const double turn = -2.0 * 3.14159265358979323846 / cycle, edge = 2.0 * 3.14159265358979323846 / double(n);
    for (int64_t base = 0; base < n; base += 64) {
        std::complex<double> spin = std::polar(1.0, turn * double(base));
        std::complex<double> hann = std::polar(1.0, edge * double(base));
        const std::complex<double> step = std::polar(1.0, turn), hannStep = std::polar(1.0, edge);
        for (int64_t k = base; k < std::min(n, base + 64); ++k) {
            const double w = 0.5 - 0.5 * hann.real();
            a += w * readA(k) * spin;
            b += w * readB(k) * spin;
            spin *= step;
            hann *= hannStep;
        }
    }
}

} // namespace

template <class Buffer>
void GrainComponents(const Buffer& a, double startA, double offsetA, const Buffer& b, double startB, double offsetB,
                     double length, double readStep, double outputPeriod, std::complex<double>& outA,
                     std::complex<double>& outB)
{
    const bool readsA = std::fabs(startA) < 1e15, readsB = std::fabs(startB) < 1e15;
    if (!readsA || !readsB || !(length >= 2.0) || !(length < 1e6) || !(std::fabs(readStep) < 1e3)) {
        outA = GrainComponent(a, startA, length, readStep, outputPeriod, offsetA);
        outB = GrainComponent(b, startB, length, readStep, outputPeriod, offsetB);
        return;
    }
    HannComponents(
        int64_t(length), outputPeriod, [&](int64_t k) { return Linear(a, startA + double(k) * readStep) - offsetA; },
        [&](int64_t k) { return Linear(b, startB + double(k) * readStep) - offsetB; }, outA, outB);
}

template <class Buffer>
void FundamentalComponents(const Buffer& a, const Buffer& b, double start, double periodFrames,
                           std::complex<double>& outA, std::complex<double>& outB)
{
    outA = {};
    outB = {};
    if (!(std::fabs(start) < 1e15) || !(periodFrames >= 2.0) || !(periodFrames < 1e6))
        return;
    const int64_t first = FloorToInt64(start);
    HannComponents(
        int64_t(std::lround(2.0 * periodFrames)), periodFrames, [&](int64_t k) { return double(Tap(a, first + k)); },
        [&](int64_t k) { return double(Tap(b, first + k)); }, outA, outB);
}

template <class Buffer>
std::complex<double> GrainComponent(const Buffer& channel, double start, double length, double readStep,
                                    double outputPeriod, double offset)
{
    if (!(std::fabs(start) < 1e15) || !(length >= 2.0) || !(length < 1e6) || !(std::fabs(readStep) < 1e3))
        return {};
    return HannComponent(int64_t(length), outputPeriod,
                         [&](int64_t k) { return Linear(channel, start + double(k) * readStep) - offset; });
}

template <class Buffer>
std::complex<double> FundamentalComponent(const Buffer& channel, double start, double periodFrames)
{
    if (!(std::fabs(start) < 1e15) || !(periodFrames >= 2.0) || !(periodFrames < 1e6))
        return {};
    const int64_t first = FloorToInt64(start);
    return HannComponent(int64_t(std::lround(2.0 * periodFrames)), periodFrames,
                         [&](int64_t k) { return double(Tap(channel, first + k)); });
}

template std::complex<double> GrainComponent(const SampleBufferFloat&, double, double, double, double, double);
template std::complex<double> GrainComponent(const SampleBuffer24&, double, double, double, double, double);
template std::complex<double> GrainComponent(const SampleBuffer16&, double, double, double, double, double);
template std::complex<double> FundamentalComponent(const SampleBufferFloat&, double, double);
template std::complex<double> FundamentalComponent(const SampleBuffer24&, double, double);
template std::complex<double> FundamentalComponent(const SampleBuffer16&, double, double);
template void GrainComponents(const SampleBufferFloat&, double, double, const SampleBufferFloat&, double, double, double,
                              double, double, std::complex<double>&, std::complex<double>&);
template void GrainComponents(const SampleBuffer24&, double, double, const SampleBuffer24&, double, double, double,
                              double, double, std::complex<double>&, std::complex<double>&);
template void GrainComponents(const SampleBuffer16&, double, double, const SampleBuffer16&, double, double, double,
                              double, double, std::complex<double>&, std::complex<double>&);
template void FundamentalComponents(const SampleBufferFloat&, const SampleBufferFloat&, double, double,
                                    std::complex<double>&, std::complex<double>&);
template void FundamentalComponents(const SampleBuffer24&, const SampleBuffer24&, double, double, std::complex<double>&,
                                    std::complex<double>&);
template void FundamentalComponents(const SampleBuffer16&, const SampleBuffer16&, double, double, std::complex<double>&,
                                    std::complex<double>&);
template double WindowPower(const SampleBufferFloat&, const WindowQuery&);
template double WindowPower(const SampleBuffer24&, const WindowQuery&);
template double WindowPower(const SampleBuffer16&, const WindowQuery&);
template double SourceLevel(const SampleBufferFloat&, double, double, double, bool, double*);
template double SourceLevel(const SampleBuffer24&, double, double, double, bool, double*);
template double SourceLevel(const SampleBuffer16&, double, double, double, bool, double*);
template double GrainMean(const SampleBufferFloat&, double, double, double);
template double GrainMean(const SampleBuffer24&, double, double, double);
template double GrainMean(const SampleBuffer16&, double, double, double);

} // namespace grain
