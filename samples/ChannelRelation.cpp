// Runs where samples are loaded and analysed (never on the audio thread): how a stereo sample's
// two channels relate, measured once over the part of the sound that plays.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/Zone.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "samples/analysis/LagCorrelation.h"

namespace {

// The frames compared at most (1.4 s at 44.1 kHz: the onset, which tells whole periods of a lag
// apart, and the sustain after it), and the largest lag sought (46 ms at 44.1 kHz: microphones
// 15 m apart), at most this share of the frames compared (a load measures every stereo sample
// pitch_grain plays).
constexpr int32_t kLargestLag = 2048;
constexpr int32_t kRelationFrames = (1 << 16) - kLargestLag;
constexpr int32_t kOverlapShare = 4;
// The sums at every lag are taken in transforms of about this many times the largest lag (2^14
// points at 44.1 kHz), a block of the frames at a time: one transform of all the frames at once
// (2^17 points) cost a stereo sample's load 3 to 15 ms, more than its pitch analysis, in its
// length's logarithm, in what it held and in making its plan.
constexpr int32_t kBlockLags = 8;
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

// The sum, least and most of a 16-bit channel's frames in [from, to) (within its frames), in
// whole numbers: eight frames side by side, each two of them summed into a lane of 32 bits, runs
// short enough that no lane overflows. (The same sum as one of the frames' values in turn: each a
// whole multiple of 2^-15.)
struct Whole16
{
    int64_t sum = 0;
    int32_t least = 32767, most = -32768;
};

Whole16 SumOf16(const SampleBuffer16& channel, int32_t from, int32_t to)
{
    const uint8_t* bytes = channel.DataStart() + std::ptrdiff_t(from) * 2;
    const int32_t count = to - from;
    Whole16 whole;
    int32_t i = 0;
#if defined(__SSE2__)
    // A lane takes two frames a step: 2^14 frames of at most 2^15 in a run of 2^13 steps.
    constexpr int32_t kRun = 8 * 8192;
    const __m128i ones = _mm_set1_epi16(1);
    __m128i low = _mm_set1_epi16(32767), high = _mm_set1_epi16(-32768);
    for (; i + 8 <= count;) {
        const int32_t runEnd = std::min(count, i + kRun);
        __m128i sums = _mm_setzero_si128();
        for (; i + 8 <= runEnd; i += 8) {
            __m128i v;
            std::memcpy(&v, bytes + std::ptrdiff_t(i) * 2, sizeof v);
            sums = _mm_add_epi32(sums, _mm_madd_epi16(v, ones));
            low = _mm_min_epi16(low, v);
            high = _mm_max_epi16(high, v);
        }
        int32_t lanes[4];
        std::memcpy(lanes, &sums, sizeof lanes);
        whole.sum += int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    }
    int16_t lows[8], highs[8];
    std::memcpy(lows, &low, sizeof lows);
    std::memcpy(highs, &high, sizeof highs);
    for (int32_t k = 0; k < 8; ++k) {
        whole.least = std::min(whole.least, int32_t(lows[k]));
        whole.most = std::max(whole.most, int32_t(highs[k]));
    }
#endif
    for (; i < count; ++i) {
        int16_t v;
        std::memcpy(&v, bytes + std::ptrdiff_t(i) * 2, sizeof v);
        whole.sum += v;
        whole.least = std::min(whole.least, int32_t(v));
        whole.most = std::max(whole.most, int32_t(v));
    }
    return whole;
}

// A 16-bit channel's n frames from `bytes`, less `mean`, into `out`; their energy. Four frames
// side by side (each frame's value as one alone gives it; the energy summed in two lanes).
double LessMean16(const uint8_t* bytes, int32_t n, double mean, float* out)
{
    double energy = 0.0;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d unit = _mm_set1_pd(1.0 / 32768.0), offset = _mm_set1_pd(mean);
    __m128d sum = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + std::ptrdiff_t(i) * 2));
        v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128d low = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(v), unit), offset);
        const __m128d high = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))), unit), offset);
        _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
        sum = _mm_add_pd(sum, _mm_mul_pd(low, low));
        sum = _mm_add_pd(sum, _mm_mul_pd(high, high));
    }
    double lanes[2];
    _mm_storeu_pd(lanes, sum);
    energy = lanes[0] + lanes[1];
#endif
    for (; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, bytes + std::ptrdiff_t(i) * 2, sizeof v);
        const double l = double(v) * (1.0 / 32768.0) - mean;
        out[i] = float(l);
        energy += l * l;
    }
    return energy;
}

template <class Buffer>
double MeanOf(const Buffer& channel, int32_t from, int32_t to)
{
    double sum = 0.0;
    if constexpr (std::is_same_v<Buffer, SampleBuffer16>) {
        if (to > from)
            sum = double(SumOf16(channel, from, to).sum) * (1.0 / 32768.0);
    } else {
        for (int32_t i = from; i < to; ++i)
            sum += double(channel.SampleAt(i));
    }
    return to > from ? sum / double(to - from) : 0.0;
}

// Where a channel's sound begins within [from, to): its first frame at kOnsetShare of its peak
// there (about its mean, found in the same pass); `to` where it holds no sound.
template <class Buffer>
int32_t OnsetOf(const Buffer& channel, int32_t from, int32_t to)
{
    if (to <= from)
        return to;
    double sum = 0.0, low = 1e300, high = -1e300;
    if constexpr (std::is_same_v<Buffer, SampleBuffer16>) {
        const Whole16 whole = SumOf16(channel, from, to);
        sum = double(whole.sum) * (1.0 / 32768.0);
        low = double(whole.least) * (1.0 / 32768.0);
        high = double(whole.most) * (1.0 / 32768.0);
    } else {
        for (int32_t i = from; i < to; ++i) {
            const double x = double(channel.SampleAt(i));
            sum += x;
            low = std::min(low, x);
            high = std::max(high, x);
        }
    }
    const double mean = sum / double(to - from);
    const double peak = std::max(high - mean, mean - low);
    if (!(peak > 0.0))
        return to;
    for (int32_t i = from; i < to; ++i)
        if (std::fabs(double(channel.SampleAt(i)) - mean) >= kOnsetShare * peak)
            return i;
    return to;
}

// The sums' transforms and buffers of a measure, kept for the next: a load measures sample after
// sample, and making the twiddles and clearing the buffers at each cost as much as the sums.
struct Workspace
{
    LagCorrelation sums;
    // The frames compared, less each channel's mean, and the sums at each lag.
    std::vector<float> x, y;
    std::vector<double> lags;
};

// The one a load's thread keeps; a measure that finds it taken (two threads loading at once)
// makes its own.
struct SharedWorkspace
{
    std::mutex mutex;
    Workspace space;
};

SharedWorkspace& Shared()
{
    static SharedWorkspace shared;
    return shared;
}

template <class Buffer>
ChannelRelation Relate(const Buffer& left, const Buffer& right, const RelationSpan& span, Workspace& space)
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
    const double meanA = MeanOf(left, from, to), meanB = MeanOf(right, from, to);
    // The sums of right[i + m] x left[i] over the frames, for every lag m within `largest`, are
    // taken a block of the left channel at a time against the right channel's frames that block
    // reaches, in transforms kBlockLags times the largest lag long (LagCorrelation).
    int32_t size = 8;
    while (size < std::min(n, (kBlockLags - 2) * largest) + 2 * largest)
        size *= 2;
    double energyA = 0.0, energyB = 0.0;
    // Less each channel's mean: an offset is no sound. Each channel's energy over the frames
    // compared.
    try {
        std::vector<float>& x = space.x;
        std::vector<float>& y = space.y;
        x.resize(std::size_t(n));
        y.resize(std::size_t(n));
        if constexpr (std::is_same_v<Buffer, SampleBuffer16>) {
            // (The same values as the frames read one by one: each a whole multiple of 2^-15.)
            energyA = LessMean16(left.DataStart() + std::ptrdiff_t(from) * 2, n, meanA, x.data());
            energyB = LessMean16(right.DataStart() + std::ptrdiff_t(from) * 2, n, meanB, y.data());
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const double l = double(left.SampleAt(from + i)) - meanA, r = double(right.SampleAt(from + i)) - meanB;
                x[std::size_t(i)] = float(l);
                y[std::size_t(i)] = float(r);
                energyA += l * l;
                energyB += r * r;
            }
        }
        if (!(energyA > 0.0) || !(energyB > 0.0))
            return relation;
        space.lags.resize(std::size_t(2 * largest + 1));
        // The right channel brought to the left's level in the transforms.
        const float gain = float(std::sqrt(energyA / energyB));
        if (!(gain > 0.0f) || !std::isfinite(gain))
            return relation;
        space.sums.Sums(x.data(), y.data(), n, largest, size, gain, space.lags.data());
    } catch (const std::bad_alloc&) {
        return relation;
    } catch (const std::invalid_argument&) {
        return relation;
    }
    // The channels' likeness at each lag: their correlation over the frames both hold, against
    // their whole energies (a lag far into the sound compares less of it). A channel the other
    // negated (wired out of polarity) is as alike with the sign turned: the most negative likeness
    // tells the relation, with its sign, where it stands out (kNegatedLikeness).
    std::vector<double>& likeness = space.lags;
    const double scale = 1.0 / std::sqrt(energyA * energyB);
    double most = -2.0, least = 2.0;
    for (int32_t m = -largest; m <= largest; ++m) {
        const double alike = likeness[std::size_t(m + largest)] * scale;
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
    SharedWorkspace& shared = Shared();
    std::unique_lock<std::mutex> lock(shared.mutex, std::try_to_lock);
    Workspace own;
    Workspace& space = lock.owns_lock() ? shared.space : own;
    switch (sample.formatCode) {
    case kSampleFormat16: return Relate(sample.buffers16[0], sample.buffers16[1], span, space);
    case kSampleFormat24: return Relate(sample.buffers24[0], sample.buffers24[1], span, space);
    case kSampleFormatFloat: return Relate(sample.buffersFloat[0], sample.buffersFloat[1], span, space);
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
