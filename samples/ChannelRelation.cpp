// Runs where samples are loaded and analysed (never on the audio thread): how a stereo sample's
// two channels relate, measured once over the sound.
#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "samples/analysis/RealFft.h"

namespace {

// The frames compared from the sample's start at most (3 s at 44.1 kHz: the onset, which tells
// whole periods of a lag apart, and the sustain after it), and the largest lag sought (46 ms at
// 44.1 kHz: microphones 15 m apart), at most this share of the frames compared.
constexpr int32_t kRelationFrames = 1 << 17;
constexpr int32_t kLargestLag = 2048;
constexpr int32_t kOverlapShare = 4;
// A channel's sound begins at this share of its peak.
constexpr double kOnsetShare = 1.0 / 64.0;
// Peaks of the likeness this near the best are tied: where the sounds begin apart chooses.
constexpr double kTiedLikeness = 0.01;

template <class Buffer>
ChannelRelation Relate(const Buffer& left, const Buffer& right)
{
    ChannelRelation relation;
    const int32_t n = std::min({left.FrameCount(), right.FrameCount(), kRelationFrames});
    if (n < 64)
        return relation;
    int32_t size = 2;
    while (size < 2 * n)
        size *= 2;
    std::vector<float> a(std::size_t(size), 0.0f), b(std::size_t(size), 0.0f), c(std::size_t(size), 0.0f);
    double meanA = 0.0, meanB = 0.0, energyA = 0.0, energyB = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        meanA += double(left.SampleAt(i));
        meanB += double(right.SampleAt(i));
    }
    meanA /= n;
    meanB /= n;
    // Less each channel's mean: an offset is no sound.
    for (int32_t i = 0; i < n; ++i) {
        const double x = double(left.SampleAt(i)) - meanA, y = double(right.SampleAt(i)) - meanB;
        a[std::size_t(i)] = float(x);
        b[std::size_t(i)] = float(y);
        energyA += x * x;
        energyB += y * y;
    }
    if (!(energyA > 0.0) || !(energyB > 0.0))
        return relation;
    try {
        RealFft fft(size);
        fft.Forward(a.data());
        fft.Forward(b.data());
        // Element size/2 + m of the inverse: the sum over i of right[i + m] x left[i], the right
        // channel m frames late.
        fft.CrossSpectrum(b.data(), a.data(), c.data());
        fft.Inverse(c.data());
    } catch (const std::bad_alloc&) {
        return relation;
    } catch (const std::invalid_argument&) {
        return relation;
    }
    // The channels' likeness at each lag: their correlation over the frames both hold, against
    // their whole energies (a lag far into the sound compares less of it).
    const int32_t largest = std::min(kLargestLag, n / kOverlapShare);
    std::vector<double> likeness(std::size_t(2 * largest + 1), -2.0);
    const double scale = 1.0 / (double(size) * std::sqrt(energyA * energyB));
    double best = -2.0;
    for (int32_t m = -largest; m <= largest; ++m) {
        const double alike = double(c[std::size_t(size / 2 + m)]) * scale;
        likeness[std::size_t(m + largest)] = alike;
        best = std::max(best, alike);
    }
    if (!(best > -1.5))
        return relation;
    // Where each channel's sound begins: its first frame at kOnsetShare of its peak.
    const auto onset = [n](const Buffer& channel, double mean) {
        double peak = 0.0;
        for (int32_t i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(double(channel.SampleAt(i)) - mean));
        for (int32_t i = 0; i < n; ++i)
            if (std::fabs(double(channel.SampleAt(i)) - mean) >= kOnsetShare * peak)
                return i;
        return int32_t(0);
    };
    const int32_t onsetLag = onset(right, meanB) - onset(left, meanA);
    // A periodic sound is as alike a whole period either side of its lag, but for the frames
    // before the later channel's onset: of the peaks within kTiedLikeness of the best, the one
    // nearest to where the channels' sounds begin apart (the nearest to no lag where they begin
    // together: a sound without an onset).
    int32_t bestLag = 0;
    double bestDistance = 1e30, bestLikeness = -2.0;
    for (int32_t m = -largest; m <= largest; ++m) {
        const double here = likeness[std::size_t(m + largest)];
        const double before = m > -largest ? likeness[std::size_t(m + largest - 1)] : -2.0;
        const double after = m < largest ? likeness[std::size_t(m + largest + 1)] : -2.0;
        if (!(here >= best - kTiedLikeness) || here < before || here < after)
            continue;
        const double distance = std::fabs(double(m - onsetLag));
        if (distance < bestDistance || (distance == bestDistance && here > bestLikeness)) {
            bestDistance = distance;
            bestLikeness = here;
            bestLag = m;
        }
    }
    relation.known = 1;
    relation.power = float(std::min(energyB / energyA, 1e30));
    relation.lag = bestLag;
    relation.likeness = float(std::clamp(bestLikeness, -1.0, 1.0));
    return relation;
}

} // namespace

ChannelRelation MeasureChannelRelation(const SampleData& sample)
{
    if (sample.channels != 2 || !sample.BuffersReady())
        return {};
    switch (sample.formatCode) {
    case kSampleFormat16: return Relate(sample.buffers16[0], sample.buffers16[1]);
    case kSampleFormat24: return Relate(sample.buffers24[0], sample.buffers24[1]);
    case kSampleFormatFloat: return Relate(sample.buffersFloat[0], sample.buffersFloat[1]);
    default: return {};
    }
}
