// The pitch_grain and tempo_grain modes end to end through SamplerEngine::Render: a 2.0 s
// harmonic sample (eight partials over a formant bump, root key 60) played at several keys,
// speeds and formant factors; an FFT measures the fundamental and the spectral centroid, and
// the voice's life measures the duration.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/RoutingEntry.h"
#include "model/RoutingTable.h"
#include "model/Zone.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/PitchTrack.h"
#include "tests/common/HannFft.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr double kRate = 44100.0;
constexpr double kRootHz = 261.6255653005986; // key 60
constexpr int32_t kFrames = 2 * 44100;

// Eight partials of the root (times tuning) whose levels follow a bump around 1 kHz, as a voiced
// sound.
float Harmonic(int32_t i, double tuning)
{
    double v = 0.0;
    for (int k = 1; k <= 8; ++k) {
        const double f = k * kRootHz * tuning;
        const double level = 0.25 / k + 0.6 * std::exp(-std::pow((f - 1000.0) / 350.0, 2.0));
        v += level * std::sin(2.0 * M_PI * f * i / kRate + 0.7 * k);
    }
    return float(0.35 * v);
}

float Harmonic(int32_t i)
{
    return Harmonic(i, 1.0);
}

float Sine(int32_t i)
{
    return float(0.8 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
}

// Magnitudes of a Hann-windowed radix-2 FFT of x[from .. from + n).
std::vector<double> Spectrum(const std::vector<float>& x, std::size_t from, std::size_t n)
{
    std::vector<double> magnitude;
    for (const std::complex<double>& bin : notara::test::HannSpectrum(x, from, n))
        magnitude.push_back(std::abs(bin));
    return magnitude;
}

constexpr std::size_t kFft = 16384;

// The lowest spectral peak of at least a fifth of the strongest, refined by a parabola through
// the log magnitudes.
double Fundamental(const std::vector<float>& x, double fromSeconds)
{
    const std::vector<double> m = Spectrum(x, std::size_t(fromSeconds * kRate), kFft);
    const double top = *std::max_element(m.begin() + 3, m.end());
    for (std::size_t k = 3; k + 1 < m.size(); ++k) {
        if (m[k] < 0.2 * top || m[k] < m[k - 1] || m[k] < m[k + 1])
            continue;
        const double l = std::log(m[k - 1]), c = std::log(m[k]), r = std::log(m[k + 1]);
        const double shift = 0.5 * (l - r) / (l - 2.0 * c + r);
        return (double(k) + shift) * kRate / double(kFft);
    }
    return 0.0;
}

double Centroid(const std::vector<float>& x, double fromSeconds)
{
    const std::vector<double> m = Spectrum(x, std::size_t(fromSeconds * kRate), kFft);
    double sum = 0.0, weighted = 0.0;
    for (std::size_t k = 1; k < m.size(); ++k) {
        sum += m[k];
        weighted += m[k] * double(k) * kRate / double(kFft);
    }
    return weighted / sum;
}

// Largest step between neighbouring frames from..to.
float LargestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float step = 0.0f;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

class GrainModes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = bench.Build(0, {ZoneSpec{}});
        ASSERT_NE(instrument, nullptr);
        bench.engine->Init();
        zone = instrument->zones[0];
        group = instrument->groups[0];
        ASSERT_EQ(zone->rootKey, 60);
        Fill([](int32_t i) { return Harmonic(i); });
    }

    template <class Value>
    void Fill(Value value)
    {
        SampleBufferFloat& buffer = zone->sample->buffersFloat[0];
        ASSERT_EQ(buffer.frameCount, kFrames);
        float* data = reinterpret_cast<float*>(buffer.DataStart());
        for (int32_t i = -16; i < kFrames + 16; ++i)
            data[i] = i >= 0 && i < kFrames ? float(value(i)) : 0.0f;
    }

    void Mode(int32_t type)
    {
        group->grain.type = type;
        ASSERT_TRUE(group->RebuildPlaybackEngine());
    }

    // Plays key until its voice ends (at most seconds); left and right channels, and the
    // seconds the voice lived.
    double Play(uint8_t key, double seconds = 6.0)
    {
        left.clear();
        right.clear();
        EXPECT_GE(bench.Play(key), 0);
        bench.RenderWhileActive(int32_t(seconds * kRate), left, &right);
        // The voice ends inside its last block: count to its last sounding frame.
        std::size_t last = left.size();
        while (last > 0 && std::fabs(left[last - 1]) < 1e-6f)
            --last;
        return double(last) / kRate;
    }

    EngineTestBench bench;
    Instrument* instrument = nullptr;
    Zone* zone = nullptr;
    Group* group = nullptr;
    std::vector<float> left, right;
};

// The pitch follows the key, the duration stays the sample's (the sampler mode would give
// 2.0, 1.33 and 1.0 s), and the level the root key's within 1 dB.
TEST_F(GrainModes, PitchGrainKeepsTheDurationAtEveryKey)
{
    Mode(PlaybackMode::kPitchGrain);
    double rootLevel = 0.0;
    for (const int key : {60, 67, 72}) {
        const double seconds = Play(uint8_t(key));
        const double expected = kRootHz * std::exp2((key - 60) / 12.0);
        EXPECT_NEAR(seconds, 2.0, 0.1) << key;
        for (const double at : {0.3, 1.2})
            EXPECT_NEAR(Fundamental(left, at), expected, expected * 0.01) << key << " at " << at;
        const double level = Rms(left, std::size_t(0.2 * kRate), std::size_t(1.8 * kRate));
        if (key == 60)
            rootLevel = level;
        EXPECT_NEAR(20.0 * std::log10(level / rootLevel), 0.0, 1.0) << key;
    }
}

// The materials of the tuning checks, 2.0 s each: a band-limited sawtooth (partials up to
// 8 kHz at 1 / k) at the root key's pitch and 2.1 semitones above it (a sample off its root, as
// most samples and all loops are), a voiced phrase (a falling pitch from 125 to 95 Hz through
// moving formants, in syllables) and a drum loop (kick, snare, tom and hats at 120 beats a
// minute over a quiet floor).
float Saw(int32_t i, double hz)
{
    double v = 0.0;
    for (int k = 1; k * hz < 8000.0; ++k)
        v += std::sin(2.0 * M_PI * k * hz * i / kRate) / k;
    return float(0.3 * v);
}

float Speech(int32_t i)
{
    const double t = i / kRate;
    const double f0 = 125.0 - 15.0 * t;
    const double phase = 2.0 * M_PI * (125.0 * t - 7.5 * t * t);
    const double formants[3][2] = {{500.0 + 200.0 * std::sin(2.0 * M_PI * 1.3 * t), 90.0},
                                   {1500.0 + 500.0 * std::sin(2.0 * M_PI * 0.9 * t), 120.0},
                                   {2500.0, 200.0}};
    double v = 0.0;
    for (int k = 1; k * f0 < 4000.0; ++k) {
        double a = 0.05 / k;
        for (const auto& f : formants)
            a += 0.3 / (1.0 + std::pow((k * f0 - f[0]) / f[1], 2.0));
        v += a * std::sin(k * phase);
    }
    return float(0.5 * (0.55 + 0.45 * std::sin(2.0 * M_PI * 3.5 * t)) * v);
}

// Uniform noise in -1..1 from a frame's number.
double Noise(int32_t i)
{
    uint32_t x = uint32_t(i) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return double(x) / 2147483648.0 - 1.0;
}

float Drums(int32_t i)
{
    const double t = i / kRate;
    const int step = int(t / 0.25);
    const double tau = t - step * 0.25;
    double v = 0.002 * Noise(i);
    switch (step % 4) {
    case 0: v += 0.8 * std::exp(-tau / 0.15) * std::sin(2.0 * M_PI * 60.0 * tau); break;
    case 2: v += 0.4 * std::exp(-tau / 0.08) * Noise(i) + 0.4 * std::exp(-tau / 0.1) * std::sin(2.0 * M_PI * 190.0 * tau); break;
    case 3: v += 0.6 * std::exp(-tau / 0.2) * std::sin(2.0 * M_PI * 150.0 * tau); break;
    default: break;
    }
    v += 0.15 * std::exp(-tau / 0.02) * 0.5 * (Noise(i) - Noise(i - 1));
    return float(v);
}

// A decaying harmonic note as a struck string plays it: twelve partials, a little stretched,
// each dying away the faster the higher it lies, at the root key's pitch.
float StruckNote(int32_t i)
{
    const double t = i / kRate;
    double v = 0.0;
    for (int k = 1; k <= 12; ++k) {
        const double f = k * kRootHz * std::sqrt(1.0 + 4e-4 * k * k);
        v += std::exp(-t * (0.8 + 0.35 * k)) * (k == 1 ? 0.3 : 1.0 / std::sqrt(double(k))) * std::sin(2.0 * M_PI * f * t + 0.3 * k);
    }
    return float(0.45 * (1.0 - std::exp(-t / 0.002)) * v);
}

// A voiced phrase as a male voice makes it: a train of glottal pulses (opening as a half cosine,
// closing as a quarter, over 60 % of the period) whose pitch falls from 110 to 95 Hz, through
// three formant resonators that glide between two vowels, with a syllable's swell. Its pitch lies
// far below the root key's.
const std::vector<float>& VoicedPhrase()
{
    static const std::vector<float> phrase = [] {
        std::vector<float> x(static_cast<std::size_t>(kFrames));
        double phase = 0.0;
        double y[3][2] = {};
        double lastPulse = 0.0;
        for (int32_t i = 0; i < kFrames; ++i) {
            const double t = i / kRate;
            phase += (110.0 - 7.5 * t) / kRate;
            phase -= std::floor(phase);
            const double open = 0.4, close = 0.6;
            const double pulse = phase < open ? 0.5 - 0.5 * std::cos(M_PI * phase / open)
                                 : phase < close ? std::cos(0.5 * M_PI * (phase - open) / (close - open))
                                                 : 0.0;
            const double glide = 0.5 - 0.5 * std::cos(M_PI * t);
            const double formants[3] = {700.0 - 300.0 * glide, 1200.0 + 900.0 * glide, 2600.0};
            // The flow's derivative excites the resonators.
            const double in = pulse - lastPulse;
            lastPulse = pulse;
            double v = 0.0;
            for (int f = 0; f < 3; ++f) {
                const double r = std::exp(-M_PI * 90.0 * (1.0 + f) / kRate);
                const double c = 2.0 * r * std::cos(2.0 * M_PI * formants[f] / kRate);
                const double out = (1.0 - r) * in + c * y[f][0] - r * r * y[f][1];
                y[f][1] = y[f][0];
                y[f][0] = out;
                v += out / (1.0 + f);
            }
            x[std::size_t(i)] = float(0.6 * (0.6 + 0.4 * std::sin(2.0 * M_PI * 2.0 * t)) * v);
        }
        float peak = 0.0f;
        for (float v : x)
            peak = std::max(peak, std::fabs(v));
        for (float& v : x)
            v *= 0.7f / peak;
        return x;
    }();
    return phrase;
}

float Voice(int32_t i)
{
    return VoicedPhrase()[std::size_t(i)];
}

// A held note keeps a steady level at every key, also from a sample a little off its root's
// pitch, whose periods would slide slowly against marks placed at the root's period: the RMS of
// 100 ms windows between the attack and the release stays within 1 dB.
TEST_F(GrainModes, PitchGrainHoldsASteadyLevelFromASampleOffItsRoot)
{
    Mode(PlaybackMode::kPitchGrain);
    for (const double flat : {0.0005, 0.003}) {
        Fill([flat](int32_t i) { return Harmonic(i, 1.0 - flat); });
        for (const int key : {53, 60, 67, 72, 84}) {
            Play(uint8_t(key));
            ASSERT_GT(left.size(), std::size_t(1.8 * kRate));
            double low = 1e9, high = 0.0;
            for (std::size_t from = std::size_t(0.1 * kRate); from + 4410 <= std::size_t(1.8 * kRate); from += 4410) {
                double sum = 0.0;
                for (std::size_t i = from; i < from + 4410; ++i)
                    sum += double(left[i]) * double(left[i]);
                const double rms = std::sqrt(sum / 4410.0);
                low = std::min(low, rms);
                high = std::max(high, rms);
            }
            EXPECT_LT(20.0 * std::log10(high / low), 1.0) << "key " << key << ", flat by " << flat;
        }
    }
}

TEST_F(GrainModes, FormantShiftRaisesTheCentroidAndKeepsThePitch)
{
    Mode(PlaybackMode::kPitchGrain);
    Play(60);
    const double plain = Centroid(left, 0.5);
    group->grain.formantShift = 1.5f; // +0.5 from the neutral factor 1
    ASSERT_TRUE(group->RebuildPlaybackEngine());
    Play(60);
    EXPECT_GE(Centroid(left, 0.5), 1.2 * plain);
    EXPECT_NEAR(Fundamental(left, 0.5), kRootHz, kRootHz * 0.01);
}

// A held note's formant from a velocity routing (a note-time share of the formant factor)
// stays when its group is edited: the spectral centroid after a modulation refresh is the one
// before it, well above the plain note's.
TEST_F(GrainModes, ARefreshKeepsAHeldNotesFormant)
{
    Mode(PlaybackMode::kPitchGrain);
    const auto hold = [this](double seconds) {
        left.clear();
        for (int32_t frames = 0; frames < int32_t(seconds * kRate); frames += 512) {
            bench.Render(512);
            left.insert(left.end(), bench.channels[0].begin(), bench.channels[0].begin() + 512);
        }
    };
    ASSERT_GE(bench.Play(60, 127), 0);
    hold(0.9);
    const double plain = Centroid(left, 0.2);
    bench.engine->FreeAllVoices();

    RoutingTable& entry = group->routingTable[0];
    entry.source = RoutingSource::kVelocity;
    entry.destination = 6; // formantShift
    entry.intensity = 1.0f;
    ASSERT_GE(bench.Play(60, 127), 0);
    hold(0.9);
    const double before = Centroid(left, 0.2);
    EXPECT_GE(before, 1.2 * plain);
    bench.engine->RequestModulationRefresh(0, 0);
    hold(0.9);
    EXPECT_NEAR(Centroid(left, 0.2), before, 0.03 * before);
}

// speed 0.5 doubles the duration, 2 halves it; the pitch stays the sample's.
TEST_F(GrainModes, TempoGrainChangesTheDurationNotThePitch)
{
    Mode(PlaybackMode::kTempoGrain);
    group->grain.grainLength = 40.0f;
    for (const double speed : {0.5, 1.0, 2.0}) {
        group->grain.speed = float(speed);
        ASSERT_TRUE(group->RebuildPlaybackEngine());
        const double seconds = Play(60, 8.0);
        EXPECT_NEAR(seconds, 2.0 / speed, 0.05 * 2.0 / speed) << speed;
        EXPECT_NEAR(Fundamental(left, 0.2), kRootHz, kRootHz * 0.01) << speed;
        // At another key the pitch moves and the duration does not.
        const double up = Play(67, 8.0);
        EXPECT_NEAR(up, 2.0 / speed, 0.05 * 2.0 / speed) << speed;
        EXPECT_NEAR(Fundamental(left, 0.2), kRootHz * std::exp2(7.0 / 12.0), kRootHz * 0.015) << speed;
    }
}

// A sine through the grains has no step larger than four times the sine's own largest step.
TEST_F(GrainModes, GrainsOfASineMakeNoClicks)
{
    Fill(Sine);
    const float own = 0.8f * float(2.0 * M_PI * 440.0 / kRate);
    struct Case
    {
        int32_t mode;
        float speed, grainLength;
        int key; // pitch_grain: the sine sounds higher by as much as the key lies above the root
    };
    const Case cases[] = {{PlaybackMode::kPitchGrain, 1.0f, 6.0f, 60},  {PlaybackMode::kPitchGrain, 1.0f, 6.0f, 72},
                          {PlaybackMode::kPitchGrain, 1.0f, 6.0f, 84},  {PlaybackMode::kTempoGrain, 0.5f, 6.0f, 60},
                          {PlaybackMode::kTempoGrain, 0.5f, 40.0f, 60}, {PlaybackMode::kTempoGrain, 1.7f, 25.0f, 60}};
    for (const Case& c : cases) {
        group->grain.speed = c.speed;
        group->grain.grainLength = c.grainLength;
        Mode(c.mode);
        Play(uint8_t(c.key), 6.0);
        ASSERT_GT(left.size(), 30000u);
        const float scale = float(std::exp2((c.key - 60) / 12.0));
        EXPECT_LT(LargestStep(left, 100, left.size() - 2000), 4.0f * own * scale)
            << c.mode << " " << c.speed << " " << c.key;
    }
}

// A stereo sample: the right channel is the left at half level; the grains keep them in step.
TEST_F(GrainModes, StereoChannelsStayAligned)
{
    SampleData& sample = *zone->sample;
    ASSERT_TRUE(sample.buffersFloat[1].Allocate(kFrames));
    const float* l = reinterpret_cast<const float*>(sample.buffersFloat[0].DataStart());
    float* r = reinterpret_cast<float*>(sample.buffersFloat[1].DataStart());
    for (int32_t i = 0; i < kFrames; ++i)
        r[i] = 0.5f * l[i];
    sample.channels = 2;
    for (const int32_t mode : {PlaybackMode::kPitchGrain, PlaybackMode::kTempoGrain}) {
        group->grain.dcFilter = 1;
        group->grain.speed = 0.7f;
        Mode(mode);
        Play(64, 5.0);
        double peak = 0.0, error = 0.0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            peak = std::max(peak, double(std::fabs(left[i])));
            error = std::max(error, double(std::fabs(right[i] - 0.5f * left[i])));
        }
        EXPECT_GT(peak, 0.1) << mode;
        EXPECT_LT(error, 1e-4 * peak) << mode;
    }
}

// Both channels of a stereo sample take their grains when the left channel's waveform places
// them, whatever a right channel no louder than it holds: the left channel plays the same for a
// right channel that is the left, a quieter sine or a quieter mix of the two, and a right channel
// that is the left plays as the left.
TEST_F(GrainModes, StereoChannelsTakeTheLeftChannelsGrains)
{
    Fill([](int32_t i) { return Harmonic(i, 0.997); });
    SampleData& sample = *zone->sample;
    ASSERT_TRUE(sample.buffersFloat[1].Allocate(kFrames));
    sample.channels = 2;
    const float* l = reinterpret_cast<const float*>(sample.buffersFloat[0].DataStart());
    float* r = reinterpret_cast<float*>(sample.buffersFloat[1].DataStart());
    Mode(PlaybackMode::kPitchGrain);
    std::vector<float> lefts[3];
    for (int c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < kFrames; ++i)
            r[i] = c == 0 ? l[i] : c == 1 ? 0.25f * Sine(i) : 0.5f * l[i] + 0.25f * Sine(i);
        Play(67, 5.0);
        lefts[c] = left;
        if (c == 0) {
            ASSERT_EQ(left.size(), right.size());
            double peak = 0.0, error = 0.0;
            for (std::size_t i = 0; i < left.size(); ++i) {
                peak = std::max(peak, double(std::fabs(left[i])));
                error = std::max(error, double(std::fabs(right[i] - left[i])));
            }
            EXPECT_GT(peak, 0.1);
            EXPECT_LE(error, 1e-6 * peak) << "a right channel that is the left";
        }
    }
    for (int c = 1; c < 3; ++c) {
        ASSERT_EQ(lefts[c].size(), lefts[0].size());
        double error = 0.0;
        for (std::size_t i = 0; i < lefts[c].size(); ++i)
            error = std::max(error, double(std::fabs(lefts[c][i] - lefts[0][i])));
        EXPECT_LE(error, 1e-6) << "the left channel with right channel " << c;
    }
}

// How a grain mode's output keeps the pitch of its source, window by window (YIN over windows of
// 2 x lags frames every 50 ms): the windows whose place in the sample has a pitch (voiced), those
// of them that have one in the output (found), the median of their cents from the source's pitch
// there times the key's ratio, and how many lie within 10 cents. A window's sound lies at its
// time times the speed plus the lead in the sample; the joins may move the sound by up to 10 ms,
// so the source's pitch is taken from as near.
struct Tuning
{
    int voiced = 0, found = 0, inTune = 0;
    double median = 0.0;
};

Tuning MeasureTuning(const std::vector<float>& out, double seconds, const std::vector<PitchWindow>& sourceTrack,
                     std::size_t sourceHop, std::size_t lags, double ratio, double speed, double lead)
{
    Tuning tuning;
    const std::vector<PitchWindow> track =
        TrackPitch(out, kRate, std::size_t(0.05 * kRate), std::size_t((seconds - 0.05) * kRate), 2205, lags);
    std::vector<double> offs;
    for (const PitchWindow& w : track) {
        const double at = w.seconds * speed + lead - (double(lags) / kRate);
        const long index = std::lround(at * kRate / double(sourceHop));
        if (index < 0 || std::size_t(index) >= sourceTrack.size() || sourceTrack[std::size_t(index)].hz <= 0.0)
            continue;
        ++tuning.voiced;
        if (w.hz <= 0.0)
            continue;
        ++tuning.found;
        double off = 1e9;
        for (long k = std::max(0L, index - 2); k <= index + 2 && std::size_t(k) < sourceTrack.size(); ++k)
            if (sourceTrack[std::size_t(k)].hz > 0.0)
                off = std::min(off, std::fabs(Cents(w.hz, sourceTrack[std::size_t(k)].hz * ratio)));
        tuning.inTune += off <= 10.0 ? 1 : 0;
        offs.push_back(off);
    }
    if (!offs.empty()) {
        std::nth_element(offs.begin(), offs.begin() + std::ptrdiff_t(offs.size() / 2), offs.end());
        tuning.median = offs[offs.size() / 2];
    }
    return tuning;
}

// The source's pitch track for MeasureTuning: windows every 10 ms.
constexpr std::size_t kSourceHop = 441;

std::vector<PitchWindow> SourceTrack(float (*value)(int32_t), std::size_t lags)
{
    std::vector<float> source(kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
        source[std::size_t(i)] = value(i);
    return TrackPitch(source, kRate, 0, source.size(), kSourceHop, lags);
}

// Each material through tempo_grain at speeds 0.5, 1 and 2 and through pitch_grain (the tones),
// keys from an octave below the root to an octave above: the fundamental of 46 ms windows
// (YIN) is the sampler mode's for the key, that is the source's at the same place in the sample
// times the key's ratio, within 10 cents (of the source's pitch up to 10 ms away: a join may move
// the sound that far); the voice lasts the sample's duration over the speed
// within 2 %; the level stays the root key's within 1 dB. pitch_grain takes the sample's own
// pitch from the analysis the sample loader runs.
TEST_F(GrainModes, GrainModesPlayInTuneOnTonesSpeechAndDrums)
{
    struct Material
    {
        const char* name;
        float (*value)(int32_t);
        bool pitchGrain; // harmonic: played through pitch_grain as well
        std::size_t lags; // of the pitch windows: the drums' kick sounds down to 30 Hz
    };
    const Material materials[] = {
        {"tone at its root", [](int32_t i) { return Saw(i, kRootHz); }, true, 1024},
        {"tone off its root", [](int32_t i) { return Saw(i, kRootHz * std::exp2(2.1 / 12.0)); }, true, 1024},
        {"speech", Speech, false, 1024},
        {"drum loop", Drums, false, 2048}};
    struct Run
    {
        int32_t mode;
        double speed;
    };
    const Run runs[] = {{PlaybackMode::kTempoGrain, 0.5},
                        {PlaybackMode::kTempoGrain, 1.0},
                        {PlaybackMode::kTempoGrain, 2.0},
                        {PlaybackMode::kPitchGrain, 1.0}};
    group->grain.grainLength = 40.0f;
    for (const Material& material : materials) {
        Fill(material.value);
        AnalyzeSamplePitch(*zone->sample);
        const std::vector<PitchWindow> sourceTrack = SourceTrack(material.value, material.lags);
        for (const Run& run : runs) {
            if (run.mode == PlaybackMode::kPitchGrain && !material.pitchGrain)
                continue;
            group->grain.speed = float(run.speed);
            Mode(run.mode);
            double rootLevel = 0.0;
            for (const int key : {60, 48, 55, 67, 72}) {
                const double ratio = std::exp2((key - 60) / 12.0);
                const double speed = run.speed;
                const double duration = 2.0 / speed;
                // A tempo grain plays, on average, what lies half a grain's reading ahead of the play
                // position: the sound there is the reference.
                const double lead = run.mode == PlaybackMode::kTempoGrain ? 0.5 * 0.001 * group->grain.grainLength * (ratio - speed) : 0.0;
                const double seconds = Play(uint8_t(key), duration + 1.0);
                EXPECT_NEAR(seconds, duration, 0.02 * duration) << material.name << ", speed " << run.speed << ", key " << key;
                const Tuning t = MeasureTuning(left, seconds, sourceTrack, kSourceHop, material.lags, ratio, speed, lead);
                // Most windows where the source has a pitch have one (the failure of a sound that
                // falls apart), their median is in tune, and so are most of them (a window that
                // straddles a join or a drum's onset may not be).
                ASSERT_GT(t.voiced, 0) << material.name;
                EXPECT_GE(t.found, 0.4 * t.voiced) << material.name << ", mode " << run.mode << ", speed " << run.speed
                                                   << ", key " << key << ": " << t.found << " of " << t.voiced
                                                   << " windows with a pitch";
                if (t.found > 0) {
                    EXPECT_LE(t.median, 10.0)
                        << material.name << ", mode " << run.mode << ", speed " << run.speed << ", key " << key;
                }
                EXPECT_GE(double(t.inTune), 0.6 * t.found)
                    << material.name << ", mode " << run.mode << ", speed " << run.speed << ", key " << key << ": "
                    << t.inTune << " of " << t.found << " windows in tune";
                const double level = Rms(left, std::size_t(0.1 * kRate), std::size_t((seconds - 0.1) * kRate));
                if (key == 60)
                    rootLevel = level;
                EXPECT_NEAR(20.0 * std::log10(level / rootLevel), 0.0, 1.0)
                    << material.name << ", mode " << run.mode << ", speed " << run.speed << ", key " << key;
            }
        }
    }
}

// The materials of the checks below: a sine, a sawtooth and a decaying harmonic note at the root
// key's pitch, and a voiced phrase far below it (whose period the sample's pitch analysis finds).
struct TableMaterial
{
    const char* name;
    float (*value)(int32_t);
};
const TableMaterial kTonalMaterials[] = {{"sine", [](int32_t i) { return float(0.8 * std::sin(2.0 * M_PI * kRootHz * i / kRate)); }},
                                         {"saw", [](int32_t i) { return Saw(i, kRootHz); }},
                                         {"struck note", StruckNote},
                                         {"voiced phrase", Voice}};

// tempo_grain at its default grain length (6 ms) keeps the pitch of every material from an
// octave below the root to a twelfth above, at speeds 0.5, 1 and 2: a grain spans at least two
// of the sound's periods, so that the joins find them. Nearly every window where the source has
// a pitch has one, their median lies within 10 cents of the sampler mode's pitch and most of
// them do.
TEST_F(GrainModes, TempoGrainKeepsThePitchOfLowNotesAtTheDefaultGrainLength)
{
    ASSERT_FLOAT_EQ(group->grain.grainLength, 6.0f);
    for (const TableMaterial& material : kTonalMaterials) {
        Fill(material.value);
        AnalyzeSamplePitch(*zone->sample);
        const std::vector<PitchWindow> sourceTrack = SourceTrack(material.value, 1024);
        for (const double speed : {0.5, 1.0, 2.0}) {
            group->grain.speed = float(speed);
            Mode(PlaybackMode::kTempoGrain);
            for (const int key : {48, 53, 60, 72, 79}) {
                const double ratio = std::exp2((key - 60) / 12.0);
                const double seconds = Play(uint8_t(key), 2.0 / speed + 1.0);
                const Tuning t = MeasureTuning(left, seconds, sourceTrack, kSourceHop, 1024, ratio, speed, 0.0);
                ASSERT_GT(t.voiced, 0) << material.name;
                EXPECT_GE(t.found, 0.8 * t.voiced) << material.name << ", speed " << speed << ", key " << key << ": "
                                                   << t.found << " of " << t.voiced << " windows with a pitch";
                EXPECT_LE(t.median, 10.0) << material.name << ", speed " << speed << ", key " << key;
                EXPECT_GE(double(t.inTune), 0.7 * t.found) << material.name << ", speed " << speed << ", key " << key
                                                           << ": " << t.inTune << " of " << t.found << " in tune";
            }
        }
    }
}

// Where the read step is the speed (the root key at speed 1, an octave up at speed 2, an octave
// down at half speed), tempo_grain plays the source as the sampler mode does: the same frames
// within a part in 10^4 of the peak, for tones, a voice and a drum loop.
TEST_F(GrainModes, TempoGrainPlaysTheSourceWhereTheStepIsTheSpeed)
{
    std::vector<TableMaterial> materials(std::begin(kTonalMaterials), std::end(kTonalMaterials));
    materials.push_back({"drum loop", Drums});
    struct Case
    {
        int key;
        double speed;
    };
    for (const TableMaterial& material : materials) {
        Fill(material.value);
        AnalyzeSamplePitch(*zone->sample);
        for (const Case c : {Case{60, 1.0}, Case{72, 2.0}, Case{48, 0.5}}) {
            Mode(PlaybackMode::kSampler);
            Play(uint8_t(c.key), 6.0);
            const std::vector<float> sampled = left;
            group->grain.speed = float(c.speed);
            Mode(PlaybackMode::kTempoGrain);
            Play(uint8_t(c.key), 6.0);
            ASSERT_GT(sampled.size(), std::size_t(0.9 * kRate / c.speed)) << material.name;
            double peak = 0.0, error = 0.0;
            std::size_t worst = 0;
            for (std::size_t i = 0; i + 64 < sampled.size(); ++i) {
                peak = std::max(peak, double(std::fabs(sampled[i])));
                const double e = std::fabs(double(i < left.size() ? left[i] : 0.0f) - double(sampled[i]));
                if (e > error) {
                    error = e;
                    worst = i;
                }
            }
            EXPECT_LE(error, 1e-4 * peak) << material.name << ", key " << c.key << ", speed " << c.speed
                                          << ": at frame " << worst;
        }
    }
}

// A drum loop of eight slices of 0.25 s, each a hit of its own pitch that dies away within
// 50 ms, then silence.
float Hits(int32_t i)
{
    const int32_t slice = kFrames / 8;
    const double tau = double(i % slice) / kRate;
    const double hz[] = {60.0, 900.0, 190.0, 900.0, 80.0, 900.0, 150.0, 1200.0};
    return float(0.8 * std::exp(-tau / 0.012) * std::sin(2.0 * M_PI * hz[i / slice] * tau));
}

// Frames where the output rises above a tenth of its peak after at least 10 ms below it.
std::vector<std::size_t> Onsets(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max(peak, std::fabs(v));
    std::vector<std::size_t> onsets;
    std::size_t quiet = std::size_t(0.01 * kRate);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float a = std::fabs(x[i]);
        if (a > 0.1f * peak && quiet >= std::size_t(0.01 * kRate))
            onsets.push_back(i);
        quiet = a > 0.1f * peak ? 0 : quiet + 1;
    }
    return onsets;
}

// slice_grain spaces a drum loop's eight slices by the group's speed from the note's start, at any
// key: the slices begin 0.25 s over the speed apart, so that the loop lasts its 2.0 s over the
// speed, within 5 %.
TEST_F(GrainModes, SliceGrainFollowsItsSpeed)
{
    Fill(Hits);
    ASSERT_TRUE(zone->slices.Resize(9, 0));
    for (int k = 0; k <= 8; ++k)
        zone->slices.SetPosition(k, k * kFrames / 8);
    for (const double speed : {0.5, 1.0, 2.0}) {
        group->grain.speed = float(speed);
        Mode(PlaybackMode::kSliceGrain);
        for (const int key : {48, 60, 72}) {
            Play(uint8_t(key), 6.0);
            const std::vector<std::size_t> onsets = Onsets(left);
            ASSERT_EQ(onsets.size(), 8u) << "speed " << speed << ", key " << key;
            const double loop = 8.0 * double(onsets[7] - onsets[0]) / 7.0 / kRate;
            EXPECT_NEAR(loop, 2.0 / speed, 0.05 * 2.0 / speed) << "speed " << speed << ", key " << key;
        }
    }
}

// A looped sample sounds for as long as the key is held, at the key's pitch; the render
// allocates nothing.
TEST_F(GrainModes, LoopsHoldTheNoteWithoutAllocating)
{
    LoopRecord& loop = zone->loops[0];
    loop.start = 22050;
    loop.length = 44100;
    loop.count = 0;
    loop.mode = 3;
    struct Case
    {
        int32_t mode;
        float speed;
        int key;
    };
    // tempo_grain also at the root key and speed 1, where its grain plays on through the source.
    for (const Case c : {Case{PlaybackMode::kPitchGrain, 1.5f, 67}, Case{PlaybackMode::kTempoGrain, 1.5f, 67},
                         Case{PlaybackMode::kTempoGrain, 1.0f, 60}}) {
        group->grain.speed = c.speed;
        Mode(c.mode);
        ASSERT_GE(bench.Play(uint8_t(c.key)), 0);
        std::vector<float> out(5 * 44100 / 512 * 512);
        int64_t allocations = 0;
        {
            AllocationAuditScope audit;
            for (std::size_t b = 0; b < out.size() / 512; ++b) {
                bench.Render(512);
                std::copy_n(bench.channels[0].begin(), 512, out.begin() + std::ptrdiff_t(b * 512));
            }
            allocations = audit.Stop();
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(bench.Active(), 1);
        EXPECT_NEAR(Fundamental(out, 4.0), kRootHz * std::exp2((c.key - 60) / 12.0), kRootHz * 0.015) << c.mode;
        // The level of the held note stays within 1 dB of its first second's.
        EXPECT_NEAR(20.0 * std::log10(Rms(out, std::size_t(4.0 * kRate), out.size()) /
                                      Rms(out, std::size_t(0.2 * kRate), std::size_t(1.2 * kRate))),
                    0.0, 1.0)
            << c.mode << ", key " << c.key;
        bench.engine->FreeAllVoices();
    }
}

} // namespace
} // namespace notara::test
