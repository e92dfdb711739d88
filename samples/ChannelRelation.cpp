// Runs where samples are loaded and analysed (never on the audio thread): how a stereo sample's
// two channels relate, measured once over the part of the sound that plays.
#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "model/Zone.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "samples/analysis/RealFft.h"

namespace {

// The frames compared at most (1.4 s at 44.1 kHz: the onset, which tells whole periods of a lag
// apart, and the sustain after it), and the largest lag sought (46 ms at 44.1 kHz: microphones
// 15 m apart), at most this share of the frames compared. The transforms hold the frames and the
// largest lag: 2^16 points (a load measures every stereo sample pitch_grain plays).
constexpr int32_t kLargestLag = 2048;
constexpr int32_t kRelationFrames = (1 << 16) - kLargestLag;
constexpr int32_t kOverlapShare = 4;
// A loop shorter than this is too short to tell a relation by.
constexpr int32_t kShortestLoop = 256;
// A channel's sound begins at this share of its peak (what lies under it, silence or hiss, is
// passed over).
constexpr double kOnsetShare = 1.0 / 64.0;
// Peaks of the likeness this near the best are tied: where the sounds begin apart chooses.
constexpr double kTiedLikeness = 0.01;
// A channel is the other negated where their most negative likeness is at least this large and
// beyond the most positive by more than a tie (a steady tone is nearly as alike negated half a
// period on as it is a period on: there the positive reading stands, as does that of two sources).
constexpr double kNegatedLikeness = 0.9;

template <class Buffer>
double MeanOf(const Buffer& channel, int32_t from, int32_t to)
{
    double sum = 0.0;
    for (int32_t i = from; i < to; ++i)
        sum += double(channel.SampleAt(i));
    return to > from ? sum / double(to - from) : 0.0;
}

// Where a channel's sound begins within [from, to): its first frame at kOnsetShare of its peak
// there (about its mean, found in the same pass); `to` where it holds no sound.
template <class Buffer>
int32_t OnsetOf(const Buffer& channel, int32_t from, int32_t to)
{
    double sum = 0.0, low = 1e300, high = -1e300;
    for (int32_t i = from; i < to; ++i) {
        const double x = double(channel.SampleAt(i));
        sum += x;
        low = std::min(low, x);
        high = std::max(high, x);
    }
    if (to <= from)
        return to;
    const double mean = sum / double(to - from);
    const double peak = std::max(high - mean, mean - low);
    if (!(peak > 0.0))
        return to;
    for (int32_t i = from; i < to; ++i)
        if (std::fabs(double(channel.SampleAt(i)) - mean) >= kOnsetShare * peak)
            return i;
    return to;
}

template <class Buffer>
ChannelRelation Relate(const Buffer& left, const Buffer& right, const RelationSpan& span)
{
    ChannelRelation relation;
    relation.measured = 1;
    const int32_t frames = std::min(left.FrameCount(), right.FrameCount());
    const int32_t begin = std::clamp(span.start, 0, frames);
    const int32_t end = std::clamp(span.end, begin, frames);
    if (end - begin < 64)
        return relation;
    // The part that plays: from the zone's start or where the sound begins, the head's frames
    // (from where both channels sound where one enters further apart than any lag sought: a
    // channel silent at the head, then the other's copy, is a copy); where the loop reaches beyond
    // them, the loop's (what a held note repeats). The onsets are the recording's own, from its
    // head: a zone that starts inside the sound keeps the whole periods they tell apart.
    const int32_t onsetA = OnsetOf(left, 0, end), onsetB = OnsetOf(right, 0, end);
    const bool entersLate = std::abs(onsetB - onsetA) > kLargestLag;
    const int32_t sound = std::max(begin, entersLate ? std::max(onsetA, onsetB) : std::min(onsetA, onsetB));
    int32_t from = sound, to = int32_t(std::min<int64_t>(end, int64_t(sound) + kRelationFrames));
    const int32_t loopStart = std::clamp(span.loopStart, begin, end), loopEnd = std::clamp(span.loopEnd, begin, end);
    if (loopEnd - loopStart >= kShortestLoop && loopEnd > to) {
        from = std::max(loopStart, int32_t(std::max<int64_t>(begin, int64_t(loopEnd) - kRelationFrames)));
        to = loopEnd;
    }
    const int32_t n = to - from;
    if (n < 64)
        return relation;
    const int32_t largest = std::min(kLargestLag, n / kOverlapShare);
    // Zeros past the frames hold a lag's products apart from the wrap of the transforms.
    int32_t size = 2;
    while (size < n + largest + 1)
        size *= 2;
    std::vector<float> a(std::size_t(size), 0.0f), b(std::size_t(size), 0.0f), c(std::size_t(size), 0.0f);
    const double meanA = MeanOf(left, from, to), meanB = MeanOf(right, from, to);
    double energyA = 0.0, energyB = 0.0;
    // Less each channel's mean: an offset is no sound.
    for (int32_t i = 0; i < n; ++i) {
        const double x = double(left.SampleAt(from + i)) - meanA, y = double(right.SampleAt(from + i)) - meanB;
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
    // their whole energies (a lag far into the sound compares less of it). A channel the other
    // negated (wired out of polarity) is as alike with the sign turned: the most negative likeness
    // tells the relation, with its sign, where it stands out (kNegatedLikeness).
    std::vector<double> likeness(std::size_t(2 * largest + 1), 0.0);
    const double scale = 1.0 / (double(size) * std::sqrt(energyA * energyB));
    double most = -2.0, least = 2.0;
    for (int32_t m = -largest; m <= largest; ++m) {
        const double alike = double(c[std::size_t(size / 2 + m)]) * scale;
        likeness[std::size_t(m + largest)] = alike;
        most = std::max(most, alike);
        least = std::min(least, alike);
    }
    if (!(most > -1.5) || !(least < 1.5))
        return relation;
    const double sign = -least >= kNegatedLikeness && -least > most + kTiedLikeness ? -1.0 : 1.0;
    const double best = sign * (sign > 0.0 ? most : least);
    // Where the channels' sounds begin apart (from the head: a loop holds no onset); a channel
    // that enters further apart than any lag sought enters late, and tells no lag.
    const int32_t onsetLag = !entersLate && std::abs(onsetB - onsetA) <= largest ? onsetB - onsetA : 0;
    // A periodic sound is as alike a whole period either side of its lag, but for the frames
    // before the later channel's onset: of the peaks within kTiedLikeness of the best, the one
    // nearest to where the channels' sounds begin apart (the nearest to no lag where they begin
    // together: a sound without an onset).
    int32_t bestLag = 0;
    double bestDistance = 1e30, bestLikeness = -2.0;
    for (int32_t m = -largest; m <= largest; ++m) {
        const double here = sign * likeness[std::size_t(m + largest)];
        const double before = m > -largest ? sign * likeness[std::size_t(m + largest - 1)] : -2.0;
        const double after = m < largest ? sign * likeness[std::size_t(m + largest + 1)] : -2.0;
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
    relation.likeness = float(std::clamp(sign * bestLikeness, -1.0, 1.0));
    return relation;
}

} // namespace

ChannelRelation MeasureChannelRelation(const SampleData& sample, const RelationSpan& span)
{
    ChannelRelation none;
    none.measured = 1;
    if (sample.channels != 2 || !sample.BuffersReady())
        return none;
    switch (sample.formatCode) {
    case kSampleFormat16: return Relate(sample.buffers16[0], sample.buffers16[1], span);
    case kSampleFormat24: return Relate(sample.buffers24[0], sample.buffers24[1], span);
    case kSampleFormatFloat: return Relate(sample.buffersFloat[0], sample.buffersFloat[1], span);
    default: return none;
    }
}

RelationSpan ZoneRelationSpan(const Zone& zone)
{
    RelationSpan span;
    // (The measure holds both within the frames the buffers hold.)
    const int64_t frames = zone.sample != nullptr ? zone.sample->frames : 0;
    span.start = std::max(zone.sampleStart, 0);
    span.end = zone.sampleEnd < 0 && frames > 0 ? int32_t(std::clamp<int64_t>(frames + zone.sampleEnd, span.start, INT32_MAX))
                                                : INT32_MAX;
    // A voice takes the first loop set (VoiceStart's ChooseLoop), which repeats from mode 3 on.
    for (int slot = 0; slot < kLoopSlots; ++slot) {
        const LoopRecord& loop = zone.loops[slot];
        if (loop.mode == 0)
            continue;
        if (loop.mode > 2 && loop.length > 0 && loop.start >= 0) {
            span.loopStart = loop.start;
            span.loopEnd = int32_t(std::min<int64_t>(int64_t(loop.start) + loop.length, INT32_MAX));
        }
        break;
    }
    return span;
}
