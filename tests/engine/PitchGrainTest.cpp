// pitch_grain through SamplerEngine::Render on synthesized material (a sine, sawtooths, a tone
// with vibrato, a decaying harmonic note, a voiced phrase), keys from an octave below the root to
// a twelfth above it: the pitch (YIN over 46 ms windows) against the sampler mode's for the key,
// the level against the root key's, the offset, the start of a note after silence, and a sample
// whose pitch changes where its zone starts; the kicks of drum loops against the sampler mode.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/GrainLevel.h"
#include "engine/core/GrainMarks.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/LoopRecord.h"
#include "model/ModSlot.h"
#include "model/RoutingEntry.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "tests/common/GrainMaterials.h"
#include "tests/common/GrainMeasures.h"
#include "tests/common/PitchTrack.h"
#include "tests/common/HannFft.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

namespace m = materials;

constexpr double kRate = 44100.0;
constexpr int32_t kFrames = 2 * 44100;

double KeyHz(double key)
{
    return 440.0 * std::exp2((key - 69.0) / 12.0);
}

class PitchGrain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = bench.Build(0, {ZoneSpec{}});
        ASSERT_NE(instrument, nullptr);
        bench.engine->Init();
        zone = instrument->zones[0];
        group = instrument->groups[0];
        group->grain.type = PlaybackMode::kPitchGrain;
        ASSERT_TRUE(group->RebuildPlaybackEngine());
    }

    // The sample's frames from the function, analysed as a load analyses them.
    void Fill(const std::function<double(int32_t)>& value)
    {
        SampleBufferFloat& buffer = zone->sample->buffersFloat[0];
        ASSERT_EQ(buffer.frameCount, kFrames);
        float* data = reinterpret_cast<float*>(buffer.DataStart());
        for (int32_t i = 0; i < kFrames; ++i)
            data[i] = float(value(i));
        AnalyzeSamplePitch(*zone->sample);
    }

    // Makes the sample stereo (its second channel allocated): the two channels' frames.
    void MakeStereo(float*& left, float*& right)
    {
        SampleData& sample = *zone->sample;
        ASSERT_TRUE(sample.buffersFloat[1].Allocate(kFrames));
        left = reinterpret_cast<float*>(sample.buffersFloat[0].DataStart());
        right = reinterpret_cast<float*>(sample.buffersFloat[1].DataStart());
        sample.channels = 2;
    }

    // Plays key for at most seconds, until the voice ends; the left channel.
    std::vector<float> Play(int key, double seconds = 2.5)
    {
        std::vector<float> out;
        EXPECT_GE(bench.Play(uint8_t(key)), 0);
        bench.RenderWhileActive(int32_t(seconds * kRate), out);
        bench.engine->FreeAllVoices();
        return out;
    }

    // A note whose pitch moves while it plays: bent by the wheel (routed to the pitch, an entry of
    // an octave's amount smoothed over `smoothingMs`) by `bend` octaves, from block `bendFrom` of
    // 512 frames on over `bendBlocks` blocks in even steps; or gliding over `glideMs` from the
    // group's last key `lastKey` (-1: none). The left channel, blocks up to `frames` long unless
    // the note ends; the wheel centred and the routing and the glide cleared after it.
    struct Move
    {
        double bend = 0.0;
        int bendFrom = 17; // about 0.2 s in
        int bendBlocks = 1;
        int lastKey = -1;
        float glideMs = 400.0f;
        float smoothingMs = 20.0f;
    };
    std::vector<float> PlayMoving(int key, const Move& move, std::size_t frames, std::vector<float>* right = nullptr)
    {
        group->routings[0] = RoutingEntry{};
        ModSlot& glide = group->modulators[0];
        glide = ModSlot{};
        if (move.bend != 0.0)
            RouteBendToPitch(*group, 0, move.smoothingMs);
        if (move.lastKey >= 0) {
            glide.kind = ModKind::kGlide;
            glide.retrigger = 1;
            glide.targetCount = 1;
            glide.targets[0].target = ModTarget::kPitch;
            glide.targets[0].intensity = 1.0f;
            glide.Glide.type = 1;
            glide.Glide.coef = move.glideMs;
        }
        group->BuildAllModulators();
        group->BuildAllRoutingSources();
        group->lastKey = int16_t(move.lastKey);
        std::vector<float> out;
        EXPECT_GE(bench.Play(uint8_t(key)), 0);
        for (int b = 0; out.size() < frames && bench.Active() > 0; ++b) {
            if (move.bend != 0.0 && b >= move.bendFrom && b < move.bendFrom + move.bendBlocks) {
                const double share = double(b - move.bendFrom + 1) / double(move.bendBlocks);
                const int value = 8192 + int(std::lround(share * move.bend * (move.bend > 0.0 ? 8191.0 : 8192.0)));
                bench.engine->HandleMidiEvent(0xE0, uint8_t(value & 0x7F), uint8_t(value >> 7), 0, 1);
                bench.engine->HandleMidiEvent(0, 0, 0, 0, 1);
            }
            bench.Render(512);
            out.insert(out.end(), bench.channels[0].begin(), bench.channels[0].begin() + 512);
            if (right != nullptr)
                right->insert(right->end(), bench.channels[1].begin(), bench.channels[1].begin() + 512);
        }
        bench.engine->FreeAllVoices();
        bench.engine->HandleMidiEvent(0xE0, 0, 0x40, 0, 1);
        bench.engine->HandleMidiEvent(0, 0, 0, 0, 1);
        group->routings[0] = RoutingEntry{};
        group->modulators[0] = ModSlot{};
        group->BuildAllModulators();
        group->BuildAllRoutingSources();
        group->lastKey = -1;
        return out;
    }

    EngineTestBench bench;
    Instrument* instrument = nullptr;
    Zone* zone = nullptr;
    Group* group = nullptr;
};

double Spread(const std::vector<double>& cents)
{
    if (cents.size() < 2)
        return 0.0;
    double mean = 0.0;
    for (const double c : cents)
        mean += c;
    mean /= double(cents.size());
    double sum = 0.0;
    for (const double c : cents)
        sum += (c - mean) * (c - mean);
    return std::sqrt(sum / double(cents.size()));
}

// The power between the harmonics of hz (the middle half of each space between two of them, and
// of the space below the fundamental, up to the Nyquist frequency) over the whole power of
// x[from .. from + n) under a Hann window, in dB.
double BetweenHarmonicsDb(const std::vector<float>& x, std::size_t from, std::size_t n, double hz)
{
    const std::vector<std::complex<double>> bins = HannSpectrum(x, from, n);
    double between = 0.0, whole = 0.0;
    for (std::size_t k = 1; k < bins.size(); ++k) {
        const double power = std::norm(bins[k]);
        whole += power;
        const double place = double(k) * kRate / double(n) / hz; // in harmonics
        const double part = place - std::floor(place);
        if (part >= 0.25 && part <= 0.75)
            between += power;
    }
    return 10.0 * std::log10((between + 1e-30) / (whole + 1e-30));
}

// Sawtooths whose partials reach the Nyquist frequency, each at its own root key (97 Hz between
// keys) and from two zone starts: the grains play the source as it is, as the sampler mode does
// (the power between the harmonics at least 55 dB under the whole; the sampler mode's is 88 dB
// under it, and grains that each read where the waveform best repeated left 26 to 44 dB).
TEST_F(PitchGrain, PlaysAFullBandSawtoothAsItIsAtItsRoot)
{
    for (const double hz : {261.63, 440.0, 97.0}) {
        Fill([hz](int32_t i) {
            double v = 0.0;
            for (int k = 1; k * hz < 0.5 * kRate; ++k)
                v += std::sin(2.0 * std::numbers::pi * k * hz * i / kRate) / k;
            return 0.2 * v;
        });
        zone->rootKey = uint8_t(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
        for (const int32_t zoneStart : {0, 77}) {
            zone->sampleStart = zoneStart;
            const std::vector<float> out = Play(zone->rootKey, 1.0);
            ASSERT_GE(out.size(), std::size_t(11025 + 16384));
            EXPECT_LE(BetweenHarmonicsDb(out, 11025, 16384, hz), -55.0) << hz << " Hz, zone start " << zoneStart;
        }
    }
    zone->sampleStart = 0;
}

// Each material at keys from root - 12 to root + 19: the median pitch of the windows where the
// source has one is the sampler mode's (the source's pitch at the play position times the key's
// ratio) within the material's tolerance; the level is the root key's within 3 dB (4 dB for the
// sounds richer than a sine above the octave), with no offset; a vibrato keeps at least half its
// spread.
TEST_F(PitchGrain, PlaysEachMaterialInTuneAtEveryKey)
{
    static const m::Phrase phrase;
    struct Material
    {
        const char* name;
        int root;
        std::function<double(int32_t)> value;
        std::function<double(int32_t)> pitch; // the source's pitch at a frame (0: none)
        double tolerance;                     // cents of the median up to a fourth above the root
        std::size_t lags;                     // of the pitch windows
    };
    const Material materials[] = {
        {"sine 440", 69, [](int32_t i) { return m::Sine(i, 440.0); }, [](int32_t) { return 440.0; }, 10.0, 512},
        {"saw 1200", 86, [](int32_t i) { return m::Saw(i, 1200.0); }, [](int32_t) { return 1200.0; }, 2.0, 512},
        {"saw 1500", 90, [](int32_t i) { return m::Saw(i, 1500.0); }, [](int32_t) { return 1500.0; }, 2.0, 512},
        {"saw 1800", 93, [](int32_t i) { return m::Saw(i, 1800.0); }, [](int32_t) { return 1800.0; }, 2.0, 512},
        {"vibrato 440", 69, [](int32_t i) { return m::Vibrato(i, 440.0); },
         [](int32_t i) { return m::VibratoPitch(i, 440.0); }, 10.0, 512},
        {"decaying note", 60, [](int32_t i) { return m::Decaying(i, 261.63); }, [](int32_t) { return 261.63; }, 10.0,
         1024},
        {"phrase", 43, [](int32_t i) { return phrase(i); }, [](int32_t i) { return phrase.Pitch(i); }, 30.0, 1024}};
    for (const Material& material : materials) {
        zone->rootKey = uint8_t(material.root);
        Fill(material.value);
        double rootLevel = 0.0;
        for (const int offset : {0, -12, -7, 5, 12, 19}) {
            const int key = material.root + offset;
            const double ratio = std::exp2(offset / 12.0);
            const std::vector<float> out = Play(key);
            const std::string what = std::string(material.name) + " at key " + std::to_string(key);
            ASSERT_GT(out.size(), std::size_t(1.9 * kRate)) << what;
            const std::size_t lags = offset < 0 ? 2 * material.lags : material.lags;
            const std::vector<PitchWindow> track =
                TrackPitch(out, kRate, std::size_t(0.05 * kRate), std::size_t(1.9 * kRate), 1470, lags);
            std::vector<double> offs, cents;
            for (const PitchWindow& w : track) {
                const double source = material.pitch(int32_t(w.seconds * kRate));
                if (source <= 0.0 || w.hz <= 0.0)
                    continue;
                offs.push_back(std::fabs(Cents(w.hz, source * ratio)));
                cents.push_back(Cents(w.hz, 440.0 * ratio));
            }
            EXPECT_GE(offs.size(), track.size() / 3) << what << ": windows with a pitch";
            // Higher up the measure's own error grows (a period of a few frames).
            EXPECT_LE(Median(offs), offset <= 5 ? material.tolerance : std::max(material.tolerance, 10.0)) << what;
            const std::size_t from = std::size_t(0.1 * kRate), to = std::size_t(1.8 * kRate);
            const double level = Rms(out, from, to);
            if (offset == 0)
                rootLevel = level;
            // The sine within 3 dB; the richer sounds above the octave within 4 dB (a grain shorter
            // than two periods holds a part of their waveform).
            const bool sine = std::string(material.name) == "sine 440";
            EXPECT_NEAR(20.0 * std::log10(level / rootLevel), 0.0, sine || offset <= 12 ? 3.0 : 4.0) << what;
            EXPECT_LT(std::fabs(Mean(out, from, to)), 0.1 * level) << what << ": offset";
            if (std::string(material.name) == "vibrato 440" && offset == 5) {
                std::vector<float> source(kFrames);
                for (int32_t i = 0; i < kFrames; ++i)
                    source[std::size_t(i)] = float(material.value(i));
                std::vector<double> own;
                for (const PitchWindow& w : TrackPitch(source, kRate, std::size_t(0.05 * kRate),
                                                       std::size_t(1.9 * kRate), 1470, lags))
                    if (w.hz > 0.0)
                        own.push_back(Cents(w.hz, 440.0));
                EXPECT_GE(Spread(cents), 0.5 * Spread(own)) << what << ": the vibrato's spread";
            }
        }
    }
}

// The tones of the test above with the zone starting at twelve phases of their period and far
// into the sample (frame 10007), at keys from an octave below the root to a twelfth above it: the
// median pitch is the source's times the key's ratio, within the same tolerances, wherever the
// note meets the period; and for the saws (held to 2 cents) so it is when the track's entries
// where the note starts are 1.5 % off (a first estimate's error at a sample's end): the first
// grains' period does not tune the note. The saws' power between their harmonics stays 35 dB
// under their whole power: the grains lie the period apart to a fraction of a frame.
TEST_F(PitchGrain, PlaysInTuneWhereverTheZoneStartsInThePeriod)
{
    struct Tone
    {
        const char* name;
        int root;
        double hz;
        std::function<double(int32_t)> value;
        std::function<double(int32_t)> pitch;
        double tolerance;
    };
    const Tone tones[] = {
        {"saw 1200", 86, 1200.0, [](int32_t i) { return m::Saw(i, 1200.0); }, [](int32_t) { return 1200.0; }, 2.0},
        {"saw 1500", 90, 1500.0, [](int32_t i) { return m::Saw(i, 1500.0); }, [](int32_t) { return 1500.0; }, 2.0},
        {"saw 1800", 93, 1800.0, [](int32_t i) { return m::Saw(i, 1800.0); }, [](int32_t) { return 1800.0; }, 2.0},
        {"sine 440", 69, 440.0, [](int32_t i) { return m::Sine(i, 440.0); }, [](int32_t) { return 440.0; }, 10.0},
        {"decaying note", 60, 261.63, [](int32_t i) { return m::Decaying(i, 261.63); },
         [](int32_t) { return 261.63; }, 10.0},
        {"vibrato 440", 69, 440.0, [](int32_t i) { return m::Vibrato(i, 440.0); },
         [](int32_t i) { return m::VibratoPitch(i, 440.0); }, 10.0}};
    const int offsets[] = {-12, -7, 0, 5, 12, 19};
    constexpr double kSeconds = 0.6;
    int failures = 0;
    for (const Tone& tone : tones) {
        zone->rootKey = uint8_t(tone.root);
        Fill(tone.value);
        SampleData& sample = *zone->sample;
        ASSERT_GT(sample.pitchTrackCount, 4) << tone.name;
        const std::vector<float> track(sample.pitchTrack.get(), sample.pitchTrack.get() + sample.pitchTrackCount);
        const double period = kRate / tone.hz;
        std::vector<int32_t> starts;
        for (int p = 0; p < 12; ++p)
            starts.push_back(int32_t(std::lround(p * period / 12.0)));
        starts.push_back(10007);
        for (const bool skewed : {false, true}) {
            if (skewed && tone.tolerance > 2.0)
                continue;
            for (const int32_t start : starts) {
                // The entries around the start 1.5 % long.
                const int32_t entry = start / sample.pitchTrackHop;
                for (int32_t i = 0; i < sample.pitchTrackCount; ++i)
                    sample.pitchTrack[std::size_t(i)] =
                        track[std::size_t(i)] * (skewed && i >= entry && i <= entry + 1 ? 1.015f : 1.0f);
                zone->sampleStart = start;
                for (const int offset : offsets) {
                    const std::vector<float> out = Play(tone.root + offset, kSeconds);
                    const std::size_t lags = offset < 0 ? 1024 : 512;
                    const double ratio = std::exp2(offset / 12.0);
                    std::vector<double> offs;
                    const std::vector<PitchWindow> windows =
                        TrackPitch(out, kRate, std::size_t(0.05 * kRate), out.size(), 1470, lags);
                    for (const PitchWindow& w : windows) {
                        const double source = tone.pitch(start + int32_t(w.seconds * kRate));
                        if (w.hz > 0.0)
                            offs.push_back(std::fabs(Cents(w.hz, source * ratio)));
                    }
                    // A saw's grains lie its output period apart to a fraction of a frame,
                    // whatever frame their times fall on: no noise between its harmonics.
                    if (tone.tolerance <= 2.0 && out.size() >= std::size_t(0.05 * kRate) + 16384) {
                        const double noise = BetweenHarmonicsDb(out, std::size_t(0.05 * kRate), 16384, tone.hz * ratio);
                        if (!(noise < -35.0) && ++failures <= 20)
                            ADD_FAILURE() << tone.name << " at key " << offset << ", zone start " << start
                                          << (skewed ? ", the entries there 1.5 % off" : "") << ": " << noise
                                          << " dB between the harmonics";
                    }
                    const double allowed = offset <= 5 ? tone.tolerance : std::max(tone.tolerance, 10.0);
                    const bool inTune =
                        offs.size() >= std::max<std::size_t>(windows.size() / 3, 1) && Median(offs) <= allowed;
                    if (!inTune && ++failures <= 20)
                        ADD_FAILURE() << tone.name << " at key " << offset << ", zone start " << start
                                      << (skewed ? ", the entries there 1.5 % off" : "") << ": " << Median(offs)
                                      << " cents off (" << offs.size() << " of " << windows.size()
                                      << " windows with a pitch)";
                }
            }
        }
        std::copy(track.begin(), track.end(), sample.pitchTrack.get());
    }
    zone->sampleStart = 0;
    EXPECT_EQ(failures, 0);
}

// A note whose sample begins with silence starts as loud as the same note without it (the
// first 25 ms of sound within 2 dB), and so does the sound after a gap inside the sample.
TEST_F(PitchGrain, StartsAfterSilenceWithoutABurst)
{
    zone->rootKey = 60;
    const auto tone = [](int32_t i) { return m::Saw(i, 261.63); };
    for (const int key : {55, 60, 67, 72}) {
        Fill(tone);
        const std::vector<float> plain = Play(key);
        Fill([&](int32_t i) {
            if (i < 300 || (i >= 44100 && i < 44100 + 2205))
                return 0.0;
            return tone(i < 44100 ? i - 300 : i - 44100 - 2205);
        });
        const std::vector<float> late = Play(key);
        const std::size_t span = std::size_t(0.025 * kRate);
        const double start = 20.0 * std::log10(Rms(late, 300, 300 + span) / Rms(plain, 0, span));
        EXPECT_NEAR(start, 0.0, 2.0) << "key " << key << ": the start after 300 frames of silence";
        const double after = 20.0 * std::log10(Rms(late, 44100 + 2205, 44100 + 2205 + span) / Rms(plain, 0, span));
        EXPECT_NEAR(after, 0.0, 2.0) << "key " << key << ": the sound after a 50 ms gap";
    }
}

// A sample at 300 Hz for 0.8 s, then at 500 Hz for 0.8 s, then at 300 Hz again (most of it is at
// 300 Hz), whose zone starts at 0.8 s: its keys play the sampler mode's pitch from the 500 Hz
// the zone plays (root 69: key 76 is 749.2 Hz).
TEST_F(PitchGrain, FollowsThePitchWhereTheZonePlays)
{
    zone->rootKey = 69;
    zone->sampleStart = 35280;
    Fill([](int32_t i) { return i >= 35280 && i < 70560 ? m::Saw(i, 500.0) : m::Saw(i, 300.0); });
    for (const int key : {69, 76, 81}) {
        const std::vector<float> out = Play(key, 1.0);
        ASSERT_GT(out.size(), std::size_t(0.7 * kRate));
        std::vector<double> hz;
        for (const PitchWindow& w : TrackPitch(out, kRate, 2205, std::size_t(0.7 * kRate), 2205, 512))
            if (w.hz > 0.0)
                hz.push_back(w.hz);
        const double expected = 500.0 * KeyHz(key) / 440.0;
        EXPECT_NEAR(Median(hz), expected, 0.01 * expected) << "key " << key;
    }
}

// The 5 ms level of a note against its own course: each 5 ms window's level (dB) less the mean
// of the 11 windows around it, from 50 ms after the onset to the last window within 30 dB of the
// loudest, leaving out the windows of pauses (25 dB under the loudest). The spread is the 5th to
// the 95th percentile of those deviations (dB); a dip is a window 1.5 dB or more under its
// course and no higher than its neighbours; dips per second of what was measured.
struct LevelRipple
{
    double spread = 0.0;
    double dipsPerSecond = 0.0;
};

LevelRipple RippleOf(const std::vector<float>& x)
{
    constexpr std::size_t kWindow = 220;
    constexpr int kAround = 5;
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max(peak, std::fabs(v));
    std::size_t onset = 0;
    while (onset < x.size() && std::fabs(x[onset]) <= 0.01f * peak)
        ++onset;
    std::vector<double> level;
    for (std::size_t i = onset; i + kWindow <= x.size(); i += kWindow)
        level.push_back(10.0 * std::log10(Rms(x, i, i + kWindow) * Rms(x, i, i + kWindow) + 1e-20));
    LevelRipple ripple;
    if (level.size() < 2 * kAround + 12)
        return ripple;
    const double top = *std::max_element(level.begin(), level.end());
    std::size_t last = level.size() - 1;
    while (last > 0 && level[last] < top - 30.0)
        --last;
    std::vector<double> deviation;
    std::vector<bool> counted;
    for (std::size_t i = 10; i + kAround < last; ++i) {
        double course = 0.0;
        for (std::size_t k = i - kAround; k <= i + kAround; ++k)
            course += level[k];
        course /= 2 * kAround + 1;
        deviation.push_back(level[i] - course);
        counted.push_back(course > top - 25.0);
    }
    std::vector<double> spread;
    int dips = 0;
    for (std::size_t i = 0; i < deviation.size(); ++i) {
        if (!counted[i])
            continue;
        spread.push_back(deviation[i]);
        if (i > 0 && i + 1 < deviation.size() && deviation[i] <= -1.5 && deviation[i] <= deviation[i - 1] &&
            deviation[i] <= deviation[i + 1])
            ++dips;
    }
    if (spread.size() < 10)
        return ripple;
    std::sort(spread.begin(), spread.end());
    const auto percentile = [&spread](double p) { return spread[std::size_t(p * double(spread.size() - 1))]; };
    ripple.spread = percentile(0.95) - percentile(0.05);
    ripple.dipsPerSecond = dips / (double(spread.size()) * kWindow / kRate);
    return ripple;
}

// Below the root the grains are spread wider than two periods of the source: their windows
// overlap instead of leaving a gap in every output period, so the 5 ms level keeps to the note's
// course about as closely as the sampler mode's at the same key: its spread at most 1.6 times
// the sampler mode's and 0.5 dB (a lone sine within 3 dB: its grains cross out of phase, the new
// pitch itself), and a fifth and a fourth down no more than three dips a second above the sampler
// mode's. (An octave down the grains must stay short enough to keep the new pitch, and the new
// fundamental is a swing of the level at it.)
TEST_F(PitchGrain, KeepsTheLevelSteadyBelowTheRoot)
{
    static const m::Phrase phrase;
    struct Material
    {
        const char* name;
        int root;
        std::function<double(int32_t)> value;
    };
    const Material materials[] = {
        {"sine 440", 69, [](int32_t i) { return m::Sine(i, 440.0); }},
        {"saw 261.63", 60, [](int32_t i) { return m::Saw(i, 261.63); }},
        {"decaying note", 60, [](int32_t i) { return m::Decaying(i, 261.63); }},
        {"phrase", 43, [](int32_t i) { return phrase(i); }}};
    for (const Material& material : materials) {
        zone->rootKey = uint8_t(material.root);
        Fill(material.value);
        for (const int offset : {-12, -7, -5}) {
            const int key = material.root + offset;
            const std::string what = std::string(material.name) + " at key " + std::to_string(key);
            group->grain.type = PlaybackMode::kSampler;
            ASSERT_TRUE(group->RebuildPlaybackEngine());
            const LevelRipple sampler = RippleOf(Play(key, 4.5));
            group->grain.type = PlaybackMode::kPitchGrain;
            ASSERT_TRUE(group->RebuildPlaybackEngine());
            const LevelRipple grains = RippleOf(Play(key));
            std::printf("%-14s %+d: spread %.2f dB (sampler %.2f), dips %.1f/s (sampler %.1f)\n", material.name,
                        offset, grains.spread, sampler.spread, grains.dipsPerSecond, sampler.dipsPerSecond);
            const bool sine = std::string(material.name) == "sine 440";
            EXPECT_LE(grains.spread, sine ? 3.0 : 1.6 * sampler.spread + 0.5) << what;
            if (offset > -12) {
                EXPECT_LE(grains.dipsPerSecond, sampler.dipsPerSecond + 3.0) << what;
            }
        }
    }
}

// The centroid of the power spectrum from 20 Hz to topHz (every Hz) of the frames from `from`
// to `to` seconds after each beat of a loop at 120 beats a minute under a Hann window, summed
// over the beats.
double BeatCentroidHz(const std::vector<float>& x, double from, double to, double topHz)
{
    const std::size_t beat = std::size_t(0.5 * kRate), first = std::size_t(from * kRate);
    const std::size_t span = std::size_t((to - from) * kRate);
    std::vector<double> window(span);
    for (std::size_t i = 0; i < span; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(span));
    double sum = 0.0, weights = 0.0;
    for (double hz = 20.0; hz <= topHz; hz += 1.0) {
        const double w = 2.0 * std::numbers::pi * hz / kRate;
        double power = 0.0;
        for (std::size_t start = first; start + span <= x.size(); start += beat) {
            double re = 0.0, im = 0.0;
            for (std::size_t i = 0; i < span; ++i) {
                const double v = double(x[start + i]) * window[i];
                re += v * std::cos(w * double(i));
                im += v * std::sin(w * double(i));
            }
            power += re * re + im * im;
        }
        sum += hz * power;
        weights += power;
    }
    return weights > 0.0 ? sum / weights : 0.0;
}

// At its root key pitch_grain plays a drum loop as the sampler mode does: the kicks' bodies
// keep their spectral centroid within 2 Hz and the loop its level within 1 dB, for a kick that
// sweeps from 300 Hz to 30 Hz, below the lowest period the analysis looks for (it glides by a
// fifth of its period from one period to the next), as for a steady one. An octave up, the
// sweeping kick's body is an octave up and its tail, which has no period, is left as it is.
TEST_F(PitchGrain, PlaysAKickAtItsRootKeyAsTheSampleSoundsIt)
{
    zone->rootKey = 48;
    const struct
    {
        const char* name;
        double (*value)(int32_t, double);
        bool tailWithoutPeriod;
    } loops[] = {{"kick sweeping below 40 Hz", m::GlidingKickLoop, true}, {"steady kick", m::KickLoop, false}};
    for (const auto& loop : loops) {
        Fill([&](int32_t i) { return loop.value(i, kRate); });
        group->grain.type = PlaybackMode::kSampler;
        ASSERT_TRUE(group->RebuildPlaybackEngine());
        const std::vector<float> sampler = Play(48, 2.0);
        group->grain.type = PlaybackMode::kPitchGrain;
        ASSERT_TRUE(group->RebuildPlaybackEngine());
        const std::vector<float> grains = Play(48, 2.0);
        ASSERT_GT(grains.size(), std::size_t(1.9 * kRate)) << loop.name;
        const double body = BeatCentroidHz(sampler, 0.05, 0.2, 200.0);
        EXPECT_NEAR(BeatCentroidHz(grains, 0.05, 0.2, 200.0), body, 2.0) << loop.name << ": the bodies";
        EXPECT_NEAR(20.0 * std::log10(Rms(grains, 0, grains.size()) / Rms(sampler, 0, sampler.size())), 0.0, 1.0)
            << loop.name << ": the level";
        if (loop.tailWithoutPeriod) {
            const std::vector<float> up = Play(60, 2.0);
            EXPECT_NEAR(BeatCentroidHz(up, 0.05, 0.2, 200.0), 2.0 * body, 0.03 * 2.0 * body)
                << loop.name << ": the bodies an octave up";
            EXPECT_NEAR(BeatCentroidHz(up, 0.2, 0.45, 150.0), BeatCentroidHz(sampler, 0.2, 0.45, 150.0), 3.0)
                << loop.name << ": the tails an octave up";
        }
    }
}


// Where a held note meets its sample: six materials (a sawtooth, a decaying note, a tone with
// vibrato, a voiced phrase, noise, a kick sweeping down) with 0, 300, 1000 or 2205 frames of
// silence in front or a gap of 300, 1000 or 2205 frames inside (0.2 s in), mono and stereo (left
// the material plus 0.05, right half of it less 0.05; without the offsets when looped or silent),
// looped (a loop whose level ramps from 0.1 to 1) or not, each at eight keys from an octave below
// the root to a twelfth above it with its zone starting at three of twelve phases of the period
// (every key meets each phase across the rows):
// - the held level (less its mean) is the source's where the note reads it (after a gap, the part
//   after it), as the sampler mode plays it, within 1 dB (3 dB above the octave; a phrase 3.5 dB,
//   a drum loop 2.5 dB, noise 2.5 dB: its grains read where a search happens to find the
//   best match, so its level moves by up to about 2 dB from note to note), in each channel, and after the loop's wrap (0.1 s windows:
//   the steady materials alone loop);
// - a short grain's note keeps no offset;
// - the tones' pitch is the key's within 10 cents (the vibrato's 20), and at every key their 2nd
//   to 4th harmonics against the note's level are the plain note's (no silence, the zone from
//   frame 0, mono) within 3 dB: where in the period the marks lie does not change the timbre;
// - the left channel of a stereo sample plays the same whatever the right holds.
TEST_F(PitchGrain, HoldsLevelTimbreAndPitchWhereverTheNoteMeetsItsSample)
{
    static const m::Phrase phrase;
    struct Material
    {
        const char* name;
        int root;
        std::function<double(int32_t)> value;
        double hz; // the tone's pitch; 0: no harmonics or pitch checked
        double pitchCents;
        double levelDb; // the level's tolerance up to the octave (a phrase or a loop of hits moves
                        // from window to window, and noise's grains join as it happens)
        bool steady;    // looped, its level in 0.1 s windows after the wrap is the source's
    };
    const Material materials[] = {
        {"saw", 60, [](int32_t i) { return m::Saw(i, 261.63); }, 261.63, 10.0, 1.0, true},
        {"decaying note", 60, [](int32_t i) { return m::Decaying(i, 261.63); }, 261.63, 10.0, 1.0, true},
        {"vibrato", 69, [](int32_t i) { return m::Vibrato(i, 440.0); }, 440.0, 20.0, 1.0, true},
        {"phrase", 43, [](int32_t i) { return phrase(i); }, 0.0, 0.0, 3.5, false},
        {"noise", 60, [](int32_t i) { return 0.3 * m::Noise(i); }, 0.0, 0.0, 2.5, true},
        {"gliding kick", 48, [](int32_t i) { return m::GlidingKickLoop(i, kRate); }, 0.0, 0.0, 2.5, false}};
    struct Row
    {
        int32_t silence; // frames of silence in front
        int32_t gap;     // frames of silence inside, from kGapAt of the sample on
        bool stereo;
        bool looped;
    };
    const Row rows[] = {{0, 0, false, false},    {300, 0, false, false},  {1000, 0, false, false},
                        {2205, 0, false, false}, {0, 0, true, false},     {1000, 0, true, false},
                        {0, 0, false, true},     {300, 0, true, true},    {0, 300, false, false},
                        {0, 1000, false, false}, {0, 2205, false, false}, {0, 300, true, false},
                        {0, 1000, true, false},  {0, 2205, true, false}};
    constexpr int32_t kGapAt = 8820;
    const int offsets[] = {-12, -7, -1, 0, 3, 7, 12, 19};
    constexpr int32_t kLoopStart = 22050, kLoopLength = 44100;
    constexpr std::size_t kFft = 16384;
    constexpr double kDc = 0.05;
    SampleData& sample = *zone->sample;
    float *left = nullptr, *right = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeStereo(left, right));
    std::vector<float> source(kFrames);

    // The engine's gain of a voice at velocity 100 per channel count: the sampler mode's output
    // over its sample.
    double gain[2] = {};
    for (const int channels : {1, 2}) {
        group->grain.type = PlaybackMode::kSampler;
        ASSERT_TRUE(group->RebuildPlaybackEngine());
        zone->rootKey = 60;
        for (int32_t i = 0; i < kFrames; ++i)
            left[i] = right[i] = float(m::Saw(i, 261.63));
        sample.channels = channels;
        const std::vector<float> out = Play(60, 1.0);
        gain[channels - 1] = Rms(out, 4410, 39690) / Rms(std::vector<float>(left, left + kFrames), 4410, 39690);
    }
    group->grain.type = PlaybackMode::kPitchGrain;
    ASSERT_TRUE(group->RebuildPlaybackEngine());

    int failures = 0;
    for (const Material& material : materials) {
        zone->rootKey = uint8_t(material.root);
        const double period = material.hz > 0.0 ? kRate / material.hz : 168.56;
        double plain[std::size(offsets)][5] = {}; // per key: level, harmonics 1-4 (dB)
        for (std::size_t r = 0; r < std::size(rows); ++r) {
            const Row& row = rows[r];
            if (row.looped && !material.steady)
                continue;
            for (int32_t i = 0; i < kFrames; ++i) {
                const double ramp = row.looped ? 0.1 + 0.9 * std::clamp(double(i - kLoopStart) / kLoopLength, 0.0, 1.0) : 1.0;
                const bool silent = i < row.silence || (i >= kGapAt && i < kGapAt + row.gap);
                source[std::size_t(i)] = silent ? 0.0f : float(ramp * material.value(i - row.silence));
                // (A loop of a fading note would leave the offset far above its sound.)
                const float dc = silent || row.looped ? 0.0f : float(kDc);
                left[i] = row.stereo ? source[std::size_t(i)] + dc : source[std::size_t(i)];
                right[i] = 0.5f * source[std::size_t(i)] - dc;
            }
            sample.channels = row.stereo ? 2 : 1;
            AnalyzeSamplePitch(sample);
            zone->loops[0] = LoopRecord{};
            if (row.looped) {
                zone->loops[0].start = kLoopStart;
                zone->loops[0].length = kLoopLength;
                zone->loops[0].mode = 3;
            }
            for (std::size_t k = 0; k < std::size(offsets); ++k) {
                const int offset = offsets[k];
                const double ratio = std::exp2(offset / 12.0);
                for (int t = 0; t < 3; ++t) {
                    const int phase = int(3 * k + 4 * std::size_t(t) + r) % 12;
                    const bool isPlain = r == 0 && t == 0;
                    const int32_t zoneStart = isPlain ? 0 : int32_t(std::lround(phase * period / 12.0));
                    zone->sampleStart = zoneStart;
                    std::vector<float> outLeft, outRight;
                    EXPECT_GE(bench.Play(uint8_t(material.root + offset)), 0);
                    const double seconds = row.looped ? 2.4 : 0.9;
                    bench.RenderWhileActive(int32_t(seconds * kRate), outLeft, &outRight);
                    bench.engine->FreeAllVoices();
                    const std::string what = std::string(material.name) + ", " + std::to_string(row.silence) +
                                             " frames of silence" +
                                             (row.gap > 0 ? ", a gap of " + std::to_string(row.gap) : "") +
                                             (row.stereo ? ", stereo" : "") +
                                             (row.looped ? ", looped" : "") + ", key " + std::to_string(offset) +
                                             ", zone start " + std::to_string(zoneStart);
                    // After a gap, the part that follows it from 0.06 s on.
                    const std::size_t onset = std::size_t(std::max(0, row.silence - zoneStart));
                    const std::size_t from = row.gap > 0 ? std::size_t(kGapAt + row.gap - zoneStart + int32_t(0.06 * kRate))
                                                         : onset + std::size_t(0.25 * kRate);
                    const std::size_t to = from + kFft;
                    if (outLeft.size() < to + 4410) {
                        ADD_FAILURE() << what << ": the note ended early";
                        continue;
                    }
                    // The level, against the source where the note reads it (in real time from the
                    // zone's start): within 1 dB, 3 dB above the octave.
                    const double tolerance = offset > 12 ? 3.0 : material.levelDb;
                    const auto sourceLevel = [&](std::size_t a, std::size_t b, bool wrapped) {
                        std::size_t s0 = a + std::size_t(zoneStart), s1 = b + std::size_t(zoneStart);
                        if (wrapped) {
                            s0 = kLoopStart + (s0 - kLoopStart) % kLoopLength;
                            s1 = s0 + (b - a);
                        }
                        return AcRms(source, s0, s1);
                    };
                    const auto levelCheck = [&](const std::vector<float>& out, double scale, std::size_t a,
                                                std::size_t b, bool wrapped, const char* where) {
                        const double want = gain[row.stereo ? 1 : 0] * scale * sourceLevel(a, b, wrapped);
                        const double db = 20.0 * std::log10(AcRms(out, a, b) / want);
                        if (!(std::fabs(db) <= tolerance)) {
                            ++failures;
                            ADD_FAILURE() << what << ", " << where << ": level " << db << " dB from the source's";
                        }
                    };
                    levelCheck(outLeft, 1.0, from, to, false, "left");
                    if (row.stereo)
                        levelCheck(outRight, 0.5, from, to, false, "right");
                    if (row.looped) {
                        const std::size_t wrap = std::size_t(kLoopStart + kLoopLength - zoneStart);
                        for (const double after : {0.1, 0.6}) {
                            const std::size_t a = wrap + std::size_t(after * kRate);
                            if (a + 4410 > outLeft.size()) {
                                ADD_FAILURE() << what << ": the loop ended early";
                                continue;
                            }
                            levelCheck(outLeft, 1.0, a, a + 4410, true, after < 0.5 ? "0.1 s after the wrap" : "0.6 s after the wrap");
                        }
                    }
                    // Grains shorter than two periods take their mean away: no offset, in either
                    // channel.
                    if (offset >= 12 && material.hz > 0.0) {
                        for (const std::vector<float>* out : {&outLeft, &outRight}) {
                            if (out == &outRight && !row.stereo)
                                continue;
                            const double mean = Mean(*out, from, to), ac = AcRms(*out, from, to);
                            if (!(std::fabs(mean) <= 0.1 * ac)) {
                                ++failures;
                                ADD_FAILURE() << what << (out == &outLeft ? ", left" : ", right") << ": offset "
                                              << mean << " (level " << ac << ")";
                            }
                        }
                    }
                    if (material.hz > 0.0) {
                        const std::vector<double> power = PowerSpectrum(outLeft, from, kFft);
                        const double level = 20.0 * std::log10(AcRms(outLeft, from, to));
                        double bands[5] = {level};
                        for (int h = 1; h <= 4; ++h)
                            bands[h] = BandAt(power, kFft, h * material.hz * ratio).db - level;
                        const double hz = BandAt(power, kFft, material.hz * ratio).peakHz;
                        if (!(std::fabs(Cents(hz, material.hz * ratio)) <= material.pitchCents)) {
                            ++failures;
                            ADD_FAILURE() << what << ": pitch " << hz << " Hz for " << material.hz * ratio;
                        }
                        if (isPlain) {
                            std::copy(std::begin(bands), std::end(bands), plain[k]);
                        } else {
                            // (Above the octave the vibrato's short grains take their phase
                            // from the strongest of 16 places in a period that sways: 4.5 dB.)
                            const double harmonicsDb = offset > 12 && material.pitchCents > 10.0 ? 4.5 : 3.0;
                            for (int h = 2; h <= 4; ++h) {
                                if (h * material.hz * ratio > 16000.0 ||
                                    !(std::fabs(bands[h] - plain[k][h]) > harmonicsDb))
                                    continue;
                                ++failures;
                                ADD_FAILURE() << what << ": harmonic " << h << " " << bands[h] - plain[k][h]
                                              << " dB from the plain note's";
                            }
                        }
                    }
                    // The left channel plays the same whatever a right channel as loud as it holds.
                    if (row.stereo && t == 0) {
                        const std::vector<float> saved(right, right + kFrames);
                        for (int32_t i = 0; i < kFrames; ++i)
                            right[i] = -source[std::size_t(i)] + 0.1f;
                        std::vector<float> again;
                        EXPECT_GE(bench.Play(uint8_t(material.root + offset)), 0);
                        bench.RenderWhileActive(int32_t(seconds * kRate), again);
                        bench.engine->FreeAllVoices();
                        std::copy_n(saved.begin(), kFrames, right);
                        double most = 0.0;
                        for (std::size_t i = 0; i < std::min(again.size(), outLeft.size()); ++i)
                            most = std::max(most, double(std::fabs(again[i] - outLeft[i])));
                        if (!(most <= 1e-6)) {
                            ++failures;
                            ADD_FAILURE() << what << ": the left channel moved by " << most << " with the right";
                        }
                    }
                    if (failures > 200)
                        FAIL() << "too many failures";
                }
            }
        }
    }
    zone->sampleStart = 0;
}

// ---- Where the sound jumps inside the sample, and where a stereo sample's channels lie apart in
// time: rows of their own, each checked for the level and the 2nd to 4th harmonics (against the
// note's level) after 60 ms of the part measured.

// A band-limited sawtooth as m::Saw makes it, at any point between frames.
double SawAt(double frame, double hz)
{
    double v = 0.0;
    for (int k = 1; k * hz < 8000.0 && k * hz < 0.45 * kRate; ++k)
        v += std::sin(2.0 * std::numbers::pi * k * hz * frame / kRate) / k;
    return 0.3 * v;
}

// A sawtooth (root 60) that goes on after kJumpAt at each of twelve phases of its period off the
// one it had, straight on (an edit) or after 100 to 700 frames of silence, a fifth, an octave and
// a twelfth up: from 60 ms after the jump the note keeps the plain sawtooth's level, within 1 dB
// up to the octave and 3 dB above it, and its harmonics within 3 dB.
TEST_F(PitchGrain, HoldsLevelAndHarmonicsWhereTheSoundJumpsInThePeriod)
{
    constexpr double kHz = 261.63;
    constexpr int32_t kJumpAt = 8820;
    constexpr std::size_t kFft = 8192;
    const double period = kRate / kHz;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    const int offsets[] = {7, 12, 19};
    Fill([&](int32_t i) { return SawAt(i, kHz); });
    Timbre plain[std::size(offsets)];
    const std::size_t plainFrom = 11025;
    for (std::size_t k = 0; k < std::size(offsets); ++k) {
        const std::vector<float> out = Play(60 + offsets[k], 0.6);
        ASSERT_GT(out.size(), plainFrom + kFft) << "plain, key +" << offsets[k];
        plain[k] = TimbreAt(out, plainFrom, kFft, kHz * std::exp2(offsets[k] / 12.0));
    }
    int failures = 0;
    for (const int32_t gap : {0, 100, 300, 500, 700}) {
        for (int phase = 0; phase < 12; ++phase) {
            const double skip = phase * period / 12.0;
            Fill([&](int32_t i) {
                if (i < kJumpAt)
                    return SawAt(i, kHz);
                return i < kJumpAt + gap ? 0.0 : SawAt(double(i) + skip, kHz);
            });
            for (std::size_t k = 0; k < std::size(offsets); ++k) {
                const std::size_t from = std::size_t(kJumpAt + gap) + std::size_t(0.06 * kRate);
                const std::vector<float> out = Play(60 + offsets[k], double(from + kFft) / kRate + 0.05);
                const std::string what = "gap " + std::to_string(gap) + ", phase " + std::to_string(phase) +
                                         "/12, key +" + std::to_string(offsets[k]);
                if (out.size() < from + kFft) {
                    ADD_FAILURE() << what << ": the note ended early";
                    continue;
                }
                const Timbre t = TimbreAt(out, from, kFft, kHz * std::exp2(offsets[k] / 12.0));
                const double levelDb = t.level - plain[k].level;
                if (!(std::fabs(levelDb) <= (offsets[k] > 12 ? 3.0 : 1.0)) && ++failures <= 40)
                    ADD_FAILURE() << what << ": level " << levelDb << " dB from the plain note's";
                for (int h = 0; h < 3; ++h) {
                    const double db = t.harmonics[h] - plain[k].harmonics[h];
                    if (!(std::fabs(db) <= 3.0) && ++failures <= 40)
                        ADD_FAILURE() << what << ": harmonic " << h + 2 << " " << db << " dB from the plain note's";
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// A sawtooth (root 60) spliced 0.2 s in into a sawtooth 1 to 5 semitones higher or lower (at two
// phases of its period), a fifth, an octave and a twelfth up: from 0.1 s after the splice the
// note keeps the level of the second sawtooth played alone at the same key (within 1 dB up to the
// octave, 3 dB above it) and its harmonics within 3 dB: where the period moves, the marks take
// their phase in the new one.
TEST_F(PitchGrain, HoldsLevelAndHarmonicsWhereTheSampleSplicesIntoAnotherNote)
{
    constexpr double kHz = 261.63;
    constexpr int32_t kSpliceAt = 8820;
    constexpr std::size_t kFft = 8192;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    const std::size_t from = std::size_t(kSpliceAt) + std::size_t(0.1 * kRate);
    int failures = 0;
    for (const int step : {-5, -3, -1, 1, 2, 4, 5}) {
        const double hz = kHz * std::exp2(step / 12.0);
        for (const int offset : {7, 12, 19}) {
            const double outHz = hz * std::exp2(offset / 12.0);
            Fill([&](int32_t i) { return SawAt(i, hz); });
            const std::vector<float> alone = Play(60 + offset, double(from + kFft) / kRate + 0.05);
            ASSERT_GE(alone.size(), from + kFft);
            const Timbre plain = TimbreAt(alone, from, kFft, outHz);
            for (const double phase : {0.0, 1.0 / 3.0}) {
                Fill([&](int32_t i) {
                    return i < kSpliceAt ? SawAt(i, kHz) : SawAt(double(i - kSpliceAt) + phase * kRate / hz, hz);
                });
                const std::vector<float> out = Play(60 + offset, double(from + kFft) / kRate + 0.05);
                const std::string what = "into " + std::to_string(step) + " semitones at phase " +
                                         std::to_string(phase) + ", key +" + std::to_string(offset);
                if (out.size() < from + kFft) {
                    ADD_FAILURE() << what << ": the note ended early";
                    continue;
                }
                const Timbre t = TimbreAt(out, from, kFft, outHz);
                const double levelDb = t.level - plain.level;
                if (!(std::fabs(levelDb) <= (offset > 12 ? 3.0 : 1.0)) && ++failures <= 40)
                    ADD_FAILURE() << what << ": level " << levelDb << " dB from the second note's alone";
                for (int h = 0; h < 3; ++h) {
                    const double db = t.harmonics[h] - plain.harmonics[h];
                    if (!(std::fabs(db) <= 3.0) && ++failures <= 40)
                        ADD_FAILURE() << what << ": harmonic " << h + 2 << " " << db
                                      << " dB from the second note's alone";
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Band-limited tones of one pitch whose partials all start in phase at frame 0, as SawAt: a
// sawtooth (partial k at 1/k), a softer tone (1/k^2) and a square (the odd partials at 1/k); and
// the spectral envelope of each (dB) at a frequency, read as a curve through its partials.
enum class Wave { kSaw, kSoft, kSquare };

double WaveAt(Wave wave, double frame, double hz)
{
    double v = 0.0;
    for (int k = 1; k * hz < 8000.0 && k * hz < 0.45 * kRate; ++k) {
        const double a = wave == Wave::kSoft ? 1.0 / (k * k) : wave == Wave::kSquare && k % 2 == 0 ? 0.0 : 1.0 / k;
        v += a * std::sin(2.0 * std::numbers::pi * k * hz * frame / kRate);
    }
    return 0.3 * v;
}

double EnvelopeDb(Wave wave, double hz, double partialHz)
{
    return (wave == Wave::kSoft ? -40.0 : -20.0) * std::log10(std::max(1.0, hz / partialHz));
}

// A tone (root 60) spliced 0.2 s in into another waveform of the same pitch at each quarter of
// its period: a sawtooth into the softer tone and into the square, the softer tone into the
// sawtooth, a fifth, an octave and a twelfth up. From 0.1 s after the splice the note keeps the
// level of the second tone played alone at the same key within 1 dB, and its 2nd to 6th harmonics
// against its fundamental within 3 dB (those of them within 40 dB of it): the marks take the phase
// a note of the second tone takes. That phase keeps each tone's spectral envelope: the sawtooth
// and the softer tone alone keep the 2nd to 6th harmonics against the fundamental within 8 dB of
// the envelope at their frequencies (a phase half a period off leaves them 11 to 35 dB low).
TEST_F(PitchGrain, HoldsLevelAndHarmonicsWhereTheWaveformChangesAtAnotherPhase)
{
    constexpr double kHz = 261.63;
    constexpr int32_t kSpliceAt = 8820;
    constexpr std::size_t kFft = 8192;
    const double period = kRate / kHz;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    const std::size_t from = std::size_t(kSpliceAt) + std::size_t(0.1 * kRate);
    const auto harmonicsDb = [&](const std::vector<float>& x, double hz, double (&db)[6]) {
        const std::vector<double> power = PowerSpectrum(x, from, kFft);
        for (int h = 1; h <= 6; ++h)
            db[h - 1] = BandAt(power, kFft, h * hz).db;
    };
    const char* const names[] = {"sawtooth", "softer tone", "square"};
    struct Splice
    {
        Wave before, after;
    };
    const Splice splices[] = {{Wave::kSaw, Wave::kSoft}, {Wave::kSaw, Wave::kSquare}, {Wave::kSoft, Wave::kSaw}};
    int failures = 0;
    for (const Splice& splice : splices) {
        for (const int offset : {7, 12, 19}) {
            const double outHz = kHz * std::exp2(offset / 12.0);
            const std::string into = std::string(names[int(splice.before)]) + " into " + names[int(splice.after)] +
                                     ", key +" + std::to_string(offset);
            Fill([&](int32_t i) { return WaveAt(splice.after, i, kHz); });
            const std::vector<float> alone = Play(60 + offset, double(from + kFft) / kRate + 0.05);
            ASSERT_GE(alone.size(), from + kFft) << into;
            double plain[6];
            harmonicsDb(alone, outHz, plain);
            const double plainLevel = AcRms(alone, from, from + kFft);
            if (splice.after != Wave::kSquare)
                for (int h = 2; h <= 6; ++h) {
                    const double db = plain[h - 1] - plain[0] -
                                      (EnvelopeDb(splice.after, h * outHz, kHz) - EnvelopeDb(splice.after, outHz, kHz));
                    if (!(std::fabs(db) <= 8.0) && ++failures <= 40)
                        ADD_FAILURE() << names[int(splice.after)] << " alone, key +" << offset << ": harmonic " << h
                                      << " " << db << " dB from the envelope";
                }
            for (int quarter = 0; quarter < 4; ++quarter) {
                Fill([&](int32_t i) {
                    return i < kSpliceAt ? WaveAt(splice.before, i, kHz)
                                         : WaveAt(splice.after, double(i) + quarter * period / 4.0, kHz);
                });
                const std::vector<float> out = Play(60 + offset, double(from + kFft) / kRate + 0.05);
                const std::string what = into + ", " + std::to_string(quarter) + "/4 of a period off";
                if (out.size() < from + kFft) {
                    ADD_FAILURE() << what << ": the note ended early";
                    continue;
                }
                const double levelDb = 20.0 * std::log10(AcRms(out, from, from + kFft) / plainLevel);
                if (!(std::fabs(levelDb) <= 1.0) && ++failures <= 40)
                    ADD_FAILURE() << what << ": level " << levelDb << " dB from the second tone's alone";
                double db[6];
                harmonicsDb(out, outHz, db);
                for (int h = 2; h <= 6; ++h) {
                    const double off = (db[h - 1] - db[0]) - (plain[h - 1] - plain[0]);
                    if (plain[h - 1] - plain[0] > -40.0 && !(std::fabs(off) <= 3.0) && ++failures <= 40)
                        ADD_FAILURE() << what << ": harmonic " << h << " " << off << " dB from the second tone's alone";
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// A sawtooth (root 60) whose pitch moves across a fifth above it while the note plays: bent by
// the wheel (an entry of an octave's amount, smoothed over 20 ms) up from the root or from a fifth
// up, slowly or at once, or down from a twelfth up; or gliding from the group's last key over
// 400 ms. From 0.4 s after the move the note keeps the level of a steady note at the key it
// reached (within 1 dB, 2 dB above the octave) and its harmonics within 3 dB: where the period
// moves the marks take their phase again.
TEST_F(PitchGrain, HoldsLevelAndHarmonicsAfterABendOrAGlideAcrossAFifth)
{
    constexpr double kHz = 261.63;
    constexpr std::size_t kFft = 8192;
    constexpr int kBendBlock = 17; // about 0.2 s in
    zone->rootKey = 60;
    zone->sampleStart = 0;
    Fill([&](int32_t i) { return SawAt(i, kHz); });
    struct Case
    {
        const char* name;
        int key;
        double bend;       // octaves the wheel reaches (0: none)
        int bendBlocks;    // blocks of 512 frames it takes to get there, in even steps
        int lastKey;       // the group's last key, from which the note glides (-1: none)
        int reached;       // the key the note ends at
    };
    const Case cases[] = {
        {"bent up an octave from the root over 0.3 s", 60, 1.0, 26, -1, 72},
        {"bent up an octave from the root at once", 60, 1.0, 1, -1, 72},
        {"bent up an octave from a fifth up over 0.3 s", 67, 1.0, 26, -1, 79},
        {"bent up an octave from a fifth up at once", 67, 1.0, 1, -1, 79},
        {"bent up an octave from a fourth up over 0.6 s", 65, 1.0, 52, -1, 77},
        {"bent down an octave from a twelfth up over 0.3 s", 79, -1.0, 26, -1, 67},
        {"gliding from the root to a twelfth up", 79, 0.0, 0, 60, 79},
        {"gliding from an octave up to a twelfth up", 79, 0.0, 0, 72, 79},
        {"gliding from a twelfth up to the root", 60, 0.0, 0, 79, 60},
    };
    const std::size_t from = std::size_t(kRate);
    int failures = 0;
    for (const Case& c : cases) {
        // The steady note at the key reached.
        const std::vector<float> steady = PlayMoving(c.reached, {}, from + kFft);
        ASSERT_GE(steady.size(), from + kFft) << c.name;
        const double hz = kHz * std::exp2((c.reached - 60) / 12.0);
        const Timbre plain = TimbreAt(steady, from, kFft, hz);
        Move move;
        move.bend = c.bend;
        move.bendFrom = kBendBlock;
        move.bendBlocks = c.bendBlocks;
        move.lastKey = c.lastKey;
        const std::vector<float> out = PlayMoving(c.key, move, from + kFft);
        if (out.size() < from + kFft) {
            ADD_FAILURE() << c.name << ": the note ended early";
            continue;
        }
        const Timbre t = TimbreAt(out, from, kFft, hz);
        const double levelDb = t.level - plain.level;
        if (!(std::fabs(levelDb) <= (c.reached - 60 > 12 ? 2.0 : 1.0)) && ++failures <= 40)
            ADD_FAILURE() << c.name << ": level " << levelDb << " dB from the steady note's";
        for (int h = 0; h < 3; ++h) {
            const double db = t.harmonics[h] - plain.harmonics[h];
            if (!(std::fabs(db) <= 3.0) && ++failures <= 40)
                ADD_FAILURE() << c.name << ": harmonic " << h + 2 << " " << db << " dB from the steady note's";
        }
    }
    EXPECT_EQ(failures, 0);
}

// The level (dB) of each 10 ms window of x from `from` to `to`.
std::vector<double> WindowLevelsDb(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    constexpr std::size_t kWindow = 441;
    std::vector<double> levels;
    for (std::size_t i = from; i + kWindow <= std::min(to, x.size()); i += kWindow)
        levels.push_back(20.0 * std::log10(AcRms(x, i, i + kWindow) + 1e-30));
    return levels;
}

// A sawtooth and a tone of six partials (root 60) whose pitch moves across a fifth above the
// root: bent up an octave from the root, a fourth and a fifth up, at once (the wheel's step
// unsmoothed) and over 0.3 s; gliding over 400 ms from the root to an octave and a twelfth up and
// from a fifth up to a twelfth up, and over 60 ms from the root to an octave up; bent a fifth up
// and down from a fourth, a fifth and a ninth up, at once through the engine's 20 ms smoothing and
// over 0.3 s, down onto the root, and gliding down a fifth onto a fourth and a fifth up. Throughout
// the note (from 30 ms in) no 10 ms window lies more than 3.5 dB above the loudest of the steady
// notes at the key it starts at and the key it reaches, nor more than 3.5 dB below their quietest:
// no burst where a slow move ends (the marks that sought their phase again there burst by 4 to
// 11 dB) or where the grains' phase or gain is stale (bursts of 3.5 to 6.4 dB), no dip where the
// grains change kind or length (a short grain's phase sought for another length: 4 to 15 dB).
TEST_F(PitchGrain, HoldsTheLevelThroughABendOrAGlideAcrossAFifth)
{
    constexpr double kHz = 261.63;
    constexpr std::size_t kLength = std::size_t(1.2 * kRate), kFrom = std::size_t(0.03 * kRate);
    zone->rootKey = 60;
    zone->sampleStart = 0;
    struct Case
    {
        int key;
        int reached;
        double bend;    // octaves the wheel reaches (0: none)
        int bendBlocks; // blocks of 512 frames it takes to get there
        int lastKey;    // the key the note glides from (-1: none)
        float glideMs;
        bool smoothed = false; // a bend at once through the engine's 20 ms smoothing
    };
    constexpr double kFifth = 7.0 / 12.0;
    const Case cases[] = {
        {60, 72, 1.0, 1, -1, 0.0f},   {60, 72, 1.0, 26, -1, 0.0f},  {65, 77, 1.0, 1, -1, 0.0f},
        {65, 77, 1.0, 26, -1, 0.0f},  {67, 79, 1.0, 1, -1, 0.0f},   {67, 79, 1.0, 26, -1, 0.0f},
        {72, 72, 0.0, 0, 60, 400.0f}, {79, 79, 0.0, 0, 60, 400.0f}, {79, 79, 0.0, 0, 67, 400.0f},
        {72, 72, 0.0, 0, 60, 60.0f},
        // A fifth up and down, and down onto the root; gliding down a fifth.
        {67, 74, kFifth, 1, -1, 0.0f, true}, {65, 72, kFifth, 1, -1, 0.0f, true}, {67, 74, kFifth, 26, -1, 0.0f},
        {74, 67, -kFifth, 1, -1, 0.0f, true}, {67, 60, -kFifth, 1, -1, 0.0f, true}, {74, 67, -kFifth, 26, -1, 0.0f},
        {65, 65, 0.0, 0, 72, 400.0f}, {67, 67, 0.0, 0, 74, 400.0f}};
    const struct
    {
        const char* name;
        std::function<double(int32_t)> value;
    } materials[] = {{"sawtooth", [&](int32_t i) { return SawAt(i, kHz); }},
                     {"six partials", [&](int32_t i) { return m::Vibrato(i, kHz, 0.0); }}};
    int failures = 0;
    for (const auto& material : materials) {
        Fill(material.value);
        for (const Case& c : cases) {
            const int from = c.lastKey >= 0 ? c.lastKey : c.key;
            Move move;
            move.bend = c.bend;
            move.bendBlocks = c.bendBlocks;
            move.lastKey = c.lastKey;
            move.glideMs = c.glideMs;
            // (At once: the wheel's step unsmoothed, as a song's bend message plays it.)
            move.smoothingMs = c.bendBlocks == 1 && !c.smoothed ? 0.0f : 20.0f;
            const std::vector<double> start = WindowLevelsDb(PlayMoving(from, {}, kLength), kFrom, kLength);
            const std::vector<double> end = WindowLevelsDb(PlayMoving(c.reached, {}, kLength), kFrom, kLength);
            const std::vector<double> moving = WindowLevelsDb(PlayMoving(c.key, move, kLength), kFrom, kLength);
            const std::string what = std::string(material.name) + " " +
                                     (c.lastKey >= 0 ? "gliding over " + std::to_string(int(c.glideMs)) + " ms"
                                                     : "bent " + std::string(c.bendBlocks > 1 ? "over 0.3 s"
                                                                             : c.smoothed     ? "at once, smoothed"
                                                                                              : "at once")) +
                                     " from key " + std::to_string(from) + " to " + std::to_string(c.reached);
            if (moving.size() < start.size() || start.empty() || end.empty()) {
                ADD_FAILURE() << what << ": a note ended early";
                continue;
            }
            const double top = std::max(*std::max_element(start.begin(), start.end()),
                                        *std::max_element(end.begin(), end.end()));
            const double bottom = std::min(*std::min_element(start.begin(), start.end()),
                                           *std::min_element(end.begin(), end.end()));
            std::size_t most = 0, least = 0;
            for (std::size_t w = 0; w < moving.size(); ++w) {
                if (moving[w] > moving[most])
                    most = w;
                if (moving[w] < moving[least])
                    least = w;
            }
            const double burst = moving[most] - top, dip = bottom - moving[least];
            // (Each move's figures are shown.)
            std::printf("%-56s burst %+.2f dB at %.0f ms, dip %+.2f dB at %.0f ms\n", what.c_str(), burst,
                        (double(kFrom) + 441.0 * double(most)) / kRate * 1000.0, dip,
                        (double(kFrom) + 441.0 * double(least)) / kRate * 1000.0);
            if (!(burst <= 3.5) && ++failures <= 40)
                ADD_FAILURE() << what << ": a 10 ms window " << burst << " dB above the steady notes' loudest, "
                              << (double(kFrom) + 441.0 * double(most)) / kRate << " s in";
            if (!(dip <= 3.5) && ++failures <= 40)
                ADD_FAILURE() << what << ": a 10 ms window " << dip << " dB below the steady notes' quietest, "
                              << (double(kFrom) + 441.0 * double(least)) / kRate << " s in";
        }
    }
    EXPECT_EQ(failures, 0);
}

// The phase of x at hz over each window of `window` frames (Hann; 10 ms, which spans too few of a
// low tone's cycles to part it from its image below 0 Hz) from `from` to `to`, in cycles, and the
// windows whose phase moves from the last one's by more than `slip` cycles off the median move: a
// steady tone's phase moves by the same share at every window.
int PhaseSlips(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double slip,
               std::size_t window = 441)
{
    const std::size_t kWindow = window;
    std::vector<double> phases;
    for (std::size_t i = from; i + kWindow <= std::min(to, x.size()); i += kWindow) {
        std::complex<double> sum = 0.0;
        for (std::size_t k = 0; k < kWindow; ++k) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (double(k) + 0.5) / double(kWindow));
            sum += w * double(x[i + k]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i + k) / kRate);
        }
        phases.push_back(std::arg(sum) / (2.0 * std::numbers::pi));
    }
    std::vector<double> moves;
    for (std::size_t k = 1; k < phases.size(); ++k)
        moves.push_back(phases[k] - phases[k - 1] - std::nearbyint(phases[k] - phases[k - 1]));
    const double usual = Median(moves);
    int slips = 0;
    for (const double d : moves)
        if (std::fabs(d - usual - std::nearbyint(d - usual)) > slip)
            ++slips;
    return slips;
}

// Sines of 110 to 880 Hz (each at its own root key) at +9, +12 and +19, held 1.9 s: from 0.2 s on
// the tone's phase never slips (by a twentieth of a cycle between 10 ms windows) and the source's
// own line stays 60 dB under the new one in every 0.37 s; the marks of a tone whose waveform
// does not change are never placed again.
TEST_F(PitchGrain, KeepsASineSteadyAboveItsRoot)
{
    constexpr std::size_t kFft = 16384;
    int failures = 0;
    for (const double hz : {110.0, 220.0, 440.0, 880.0}) {
        const int root = int(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
        zone->rootKey = uint8_t(root);
        zone->sampleStart = 0;
        Fill([hz](int32_t i) { return m::Sine(i, hz); });
        for (const int offset : {9, 12, 19}) {
            const double outHz = hz * std::exp2(offset / 12.0);
            const std::vector<float> out = Play(root + offset, 1.95);
            const std::string what = std::to_string(int(hz)) + " Hz at +" + std::to_string(offset);
            const std::size_t from = std::size_t(0.2 * kRate), to = std::size_t(1.9 * kRate);
            if (out.size() < to) {
                ADD_FAILURE() << what << ": the note ended early";
                continue;
            }
            double own = -300.0;
            for (std::size_t at = from; at + kFft <= to; at += kFft) {
                const std::vector<double> power = PowerSpectrum(out, at, kFft);
                own = std::max(own, BandAt(power, kFft, hz).db - BandAt(power, kFft, outHz).db);
            }
            const int slips = PhaseSlips(out, from, to, outHz, 0.05);
            std::printf("%-14s own line %.1f dB, %d slips\n", what.c_str(), own, slips);
            if (!(own <= -60.0) && ++failures <= 40)
                ADD_FAILURE() << what << ": the source's own line " << own << " dB under the new one";
            if (slips != 0 && ++failures <= 40)
                ADD_FAILURE() << what << ": " << slips << " slips of the phase";
        }
    }
    EXPECT_EQ(failures, 0);
}

// Sines of 220, 440 and 880 Hz (each at its own root key) a fourth, a fifth and an octave down,
// held 1.9 s, the zone starting at the sample's head, 10007 frames in, and at the head on an
// endless loop of whole periods from 0.6 s to 1.1 s: from 0.2 s on every 30 ms window lies within
// 3 cents of the key's pitch and the tone's phase never slips (by a twentieth of a cycle between
// 30 ms windows). Marks that sought their phase again in the sustain or at the loop's wrap stepped
// the tone's phase (9 slips a fourth down, windows 40 cents sharp).
TEST_F(PitchGrain, KeepsASineSteadyBelowItsRoot)
{
    constexpr int32_t kLoopStart = 26460, kLoopLength = 22050; // 0.6 s, 0.5 s: whole periods of each
    struct Start
    {
        const char* name;
        int32_t zoneStart;
        bool looped;
    };
    int failures = 0;
    for (const double hz : {220.0, 440.0, 880.0}) {
        const int root = int(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
        zone->rootKey = uint8_t(root);
        Fill([hz](int32_t i) { return m::Sine(i, hz); });
        for (const Start start : {Start{"from the head", 0, false}, Start{"from 10007 frames in", 10007, false},
                                  Start{"looped", 0, true}}) {
            zone->sampleStart = start.zoneStart;
            zone->loops[0] = LoopRecord{};
            if (start.looped) {
                zone->loops[0].start = kLoopStart;
                zone->loops[0].length = kLoopLength;
                zone->loops[0].mode = 3;
            }
            for (const int offset : {-5, -7, -12}) {
                const double outHz = hz * std::exp2(offset / 12.0);
                const std::vector<float> out = Play(root + offset, 2.0);
                const std::string what =
                    std::to_string(int(hz)) + " Hz at " + std::to_string(offset) + ", " + start.name;
                // (Up to where the sound of a zone starting inside it ends, less 0.05 s.)
                const std::size_t from = std::size_t(0.2 * kRate),
                                  to = std::size_t((start.looped ? 1.9 : 1.95) * kRate) - std::size_t(start.zoneStart);
                if (out.size() < to) {
                    ADD_FAILURE() << what << ": the note ended early";
                    continue;
                }
                double worst = 0.0, at = 0.0;
                for (const PitchWindow& w : TrackPitch(out, kRate, from, to, 441, 661)) {
                    const double cents = w.hz > 0.0 ? Cents(w.hz, outHz) : 1200.0;
                    if (std::fabs(cents) > std::fabs(worst)) {
                        worst = cents;
                        at = w.seconds;
                    }
                }
                const int slips = PhaseSlips(out, from, to, outHz, 0.05, 1323);
                std::printf("%-32s worst 30 ms window %+.2f cents, %d slips\n", what.c_str(), worst, slips);
                if (!(std::fabs(worst) <= 3.0) && ++failures <= 40)
                    ADD_FAILURE() << what << ": a 30 ms window " << worst << " cents off the key, " << at << " s in";
                if (slips != 0 && ++failures <= 40)
                    ADD_FAILURE() << what << ": " << slips << " slips of the phase";
            }
        }
    }
    zone->loops[0] = LoopRecord{};
    zone->sampleStart = 0;
    EXPECT_EQ(failures, 0);
}

// Plays each key (the root 60 plus an offset) with the zone starting at the sample's head and
// 0.25, 0.5 and 0.75 s in: over the same part of the sample (0.9 s in, 8192 frames) each later
// start keeps the head's 2nd to `top`th harmonics against the fundamental within 3 dB (those
// within `reachDb` of it in the note from the head; `top` at most 6). Returns the failures, each
// reported.
int LaterStartsKeepTheHeadsHarmonics(const std::function<std::vector<float>(int key, int32_t start)>& play,
                                     double hz, std::initializer_list<int> offsets, int top, double reachDb)
{
    constexpr std::size_t kFft = 8192;
    constexpr std::size_t kPart = 39690; // 0.9 s
    int failures = 0;
    for (const int offset : offsets) {
        const double outHz = hz * std::exp2(offset / 12.0);
        double head[6] = {};
        for (const int32_t start : {0, 11025, 22050, 33075}) {
            const std::vector<float> out = play(60 + offset, start);
            const std::size_t from = kPart - std::size_t(start);
            if (out.size() < from + kFft) {
                ADD_FAILURE() << "key +" << offset << ", zone start " << start << ": the note ended early";
                ++failures;
                continue;
            }
            const std::vector<double> power = PowerSpectrum(out, from, kFft);
            double db[6];
            for (int h = 1; h <= top; ++h)
                db[h - 1] = BandAt(power, kFft, h * outHz).db;
            if (start == 0) {
                std::copy(db, db + top, head);
                continue;
            }
            for (int h = 2; h <= top; ++h) {
                const double off = (db[h - 1] - db[0]) - (head[h - 1] - head[0]);
                if (head[h - 1] - head[0] > reachDb && !(std::fabs(off) <= 3.0) && ++failures <= 40)
                    ADD_FAILURE() << "key +" << offset << ", zone start " << start << ": harmonic " << h << " " << off
                                  << " dB from the note from the head's";
            }
        }
    }
    return failures;
}

// A reed-like tone (root 60): odd partials 1 to 9 at their own phases and a weak 2nd and 4th
// partial whose phase turns slowly (an even part that moves along a real note), a minor third, a
// fourth and a fifth up, its zone starting at its head and 0.25, 0.5 and 0.75 s in: over the same
// part of the sample (0.9 to 1.1 s in) each note keeps the head's 2nd to 6th harmonics against
// its fundamental within 3 dB. The marks' phase is the tone's own, not the moving even part's.
TEST_F(PitchGrain, KeepsTheTimbreOfAReedToneWhereverItsZoneStarts)
{
    constexpr double kHz = 261.63;
    zone->rootKey = 60;
    const double odd[] = {1.0, 0.75, 0.5, 0.3, 0.2};
    const double oddPhase[] = {0.0, 1.3, 2.9, 0.7, 4.1};
    Fill([&](int32_t i) {
        const double w = 2.0 * std::numbers::pi * kHz * i / kRate;
        const double turn = 2.0 * std::numbers::pi * 0.7 * i / kRate;
        double v = 0.03 * (std::sin(2.0 * w + turn) + std::sin(4.0 * w + 1.7 * turn));
        for (int k = 0; k < 5; ++k)
            v += odd[k] * std::sin((2 * k + 1) * w + oddPhase[k]);
        return 0.15 * v;
    });
    const int failures = LaterStartsKeepTheHeadsHarmonics(
        [&](int key, int32_t start) {
            zone->sampleStart = start;
            return Play(key, 1.3);
        },
        kHz, {3, 5, 7}, 6, -1e9);
    zone->sampleStart = 0;
    EXPECT_EQ(failures, 0);
}

// An odd-harmonic tone (root 60) whose partials' phases and levels move from its attack into
// its sustain over the first 0.3 s (a weak even part keeps its two halves apart), a fifth, an
// octave and a twelfth up, its zone starting at its head and 0.25, 0.5 and 0.75 s in: over the
// same part of the sample (0.9 to 1.1 s in) each note keeps the head's 2nd to 4th harmonics
// against its fundamental (those within 30 dB of it) within 3 dB: the marks follow the waveform
// from the attack into the sustain, and a note takes the same phase wherever it starts (marks
// that keep the phase the attack gave them leave them 3 to 26 dB apart; a phase found only to a
// sixteenth of the period, 7 dB at the twelfth).
TEST_F(PitchGrain, KeepsTheTimbreOfATonePastItsAttackWhereverItsZoneStarts)
{
    constexpr double kHz = 261.63;
    zone->rootKey = 60;
    const double level[] = {1.0, 0.6, 0.45, 0.3, 0.2};
    const double attackPhase[] = {0.0, 2.1, 0.4, 3.3, 1.2};
    const double sustainPhase[] = {0.0, 0.6, 2.7, 1.1, 4.4};
    Fill([&](int32_t i) {
        const double t = i / kRate;
        const double w = 2.0 * std::numbers::pi * kHz * t;
        const double settle = std::exp(-t / 0.06);
        double v = 0.04 * std::sin(2.0 * w + 0.5) + 0.02 * std::sin(4.0 * w + 1.9);
        for (int k = 0; k < 5; ++k) {
            const double phase = sustainPhase[k] + (attackPhase[k] - sustainPhase[k]) * settle;
            v += level[k] * (1.0 + 0.8 * k * settle) * std::sin((2 * k + 1) * w + phase);
        }
        return 0.12 * std::min(1.0, t / 0.01) * v;
    });
    const int failures = LaterStartsKeepTheHeadsHarmonics(
        [&](int key, int32_t start) {
            zone->sampleStart = start;
            return Play(key, 1.3);
        },
        kHz, {7, 12, 19}, 4, -30.0);
    zone->sampleStart = 0;
    EXPECT_EQ(failures, 0);
}

// A tone of six partials whose phases turn from the attack's to the sustain's over its first 0.15 s
// (root 60), an octave, a fifth and a fourth down: the note from the head, whose first grain gives
// the marks the attack's phase, settles onto the sustain's and by 0.9 s holds the harmonics (2nd to
// 5th) of the notes started inside the sustain within 3 dB. (Marks that kept the attack's phase
// left them 4 dB apart an octave and a fourth down; marks that stopped a tenth of a period short
// of the sustain's, 5 dB an octave down.)
TEST_F(PitchGrain, SettlesOnTheSustainsTimbreBelowTheRootWhereverItsZoneStarts)
{
    constexpr double kHz = 261.63;
    zone->rootKey = 60;
    const double attackPhase[] = {0.0, 2.1, 0.4, 3.3, 1.2, 5.0};
    const double sustainPhase[] = {0.0, 0.6, 2.7, 1.1, 4.4, 2.2};
    Fill([&](int32_t i) {
        const double t = i / kRate;
        const double w = 2.0 * std::numbers::pi * kHz * t;
        const double settle = std::exp(-t / 0.06);
        double v = 0.0;
        for (int k = 1; k <= 6; ++k) {
            const double phase = sustainPhase[k - 1] + (attackPhase[k - 1] - sustainPhase[k - 1]) * settle;
            v += std::sin(k * w + phase) / k;
        }
        return 0.25 * std::min(1.0, t / 0.01) * v;
    });
    const int failures = LaterStartsKeepTheHeadsHarmonics(
        [&](int key, int32_t start) {
            zone->sampleStart = start;
            return Play(key, 1.3);
        },
        kHz, {-12, -7, -5}, 5, -30.0);
    zone->sampleStart = 0;
    EXPECT_EQ(failures, 0);
}

// A decaying note (root 60) at its root key plays the sample as it is, a piano-like one whose
// partials are stretched (their waveform turns slowly against its fundamental) as a harmonic one:
// from its zone's start or 77 frames in, in every 50 ms of its first 1.9 s it lies as far from the
// sampler mode's as in its first 50 ms (within a frame, counted within half a period) with the
// sampler mode's waveform (a correlation of 0.99): the marks never move at the sample's own
// pitch (following the waveform, they moved it by up to a period and a half).
TEST_F(PitchGrain, PlaysADecayingNoteAsItIsAtItsRoot)
{
    constexpr double kHz = 261.63;
    const auto stretched = [](int32_t i) {
        const double t = i / kRate;
        double v = 0.0;
        for (int k = 1; k <= 12; ++k)
            v += std::exp(-t * (1.2 + 0.35 * k)) *
                 std::sin(2.0 * std::numbers::pi * k * kHz * std::sqrt(1.0 + 0.0005 * k * k) * t + 0.3 * k) / k;
        return 0.45 * v;
    };
    const struct
    {
        const char* name;
        std::function<double(int32_t)> value;
    } materials[] = {{"stretched", stretched}, {"harmonic", [](int32_t i) { return m::Decaying(i, kHz); }}};
    zone->rootKey = 60;
    int failures = 0;
    for (const auto& material : materials) {
        Fill(material.value);
        for (const int32_t zoneStart : {0, 77}) {
            zone->sampleStart = zoneStart;
            group->grain.type = PlaybackMode::kSampler;
            ASSERT_TRUE(group->RebuildPlaybackEngine());
            const std::vector<float> sampler = Play(60, 2.0);
            group->grain.type = PlaybackMode::kPitchGrain;
            ASSERT_TRUE(group->RebuildPlaybackEngine());
            const std::vector<float> grains = Play(60, 2.0);
            constexpr std::size_t kWindow = 2205;
            const std::size_t to = std::min({std::size_t(1.9 * kRate), grains.size(), sampler.size()});
            const double period = kRate / kHz;
            double first = 0.0, most = 0.0, least = 1.0;
            for (std::size_t at = 400; at + kWindow + 400 <= to; at += kWindow) {
                // (Within half a period either way: whole periods are not counted, and a decaying
                // note's louder period before matches the sampler mode's nearly as well as its own.)
                const ChannelLag lag = LagBetween(sampler, grains, at, kWindow, kHz);
                if (at == 400)
                    first = lag.frames;
                const double moved = lag.frames - first - period * std::nearbyint((lag.frames - first) / period);
                most = std::max(most, std::fabs(moved));
                least = std::min(least, lag.correlation);
                const std::string what = std::string(material.name) + ", zone start " + std::to_string(zoneStart) +
                                         ", " + std::to_string(int(double(at) / kRate * 1000.0)) + " ms in";
                if (!(std::fabs(moved) <= 1.0) && ++failures <= 40)
                    ADD_FAILURE() << what << ": " << lag.frames << " frames from the sampler mode's (" << first
                                  << " at the start)";
                if (!(lag.correlation >= 0.99) && ++failures <= 40)
                    ADD_FAILURE() << what << ": the correlation with the sampler mode's " << lag.correlation;
            }
            std::printf("%-9s zone start %2d: %.2f frames from the sampler mode's, moving by %.2f, correlation %.4f\n",
                        material.name, zoneStart, first, most, least);
        }
    }
    zone->sampleStart = 0;
    EXPECT_EQ(failures, 0);
}

// A stereo sawtooth on an offset of 0.1 (root 60) whose right channel is the left 0 to 100 frames
// late (a spaced pair of microphones), its zone starting at two phases of the period, at keys
// from an octave below the root to a twelfth above it: the right channel keeps the left's level
// (within 1 dB up to the octave, 3 dB above it) and its harmonics within 3 dB, and it lies as far
// behind the left as in the sample (within a frame and a half, counted within half a period of
// the note; both channels sound from the zone's start, so a lag of more than half a period is
// the left late by the rest of it, as the channels swapped would have it), with the left's waveform (a correlation of at least 0.965 there) and its offset
// (within 0.003: each channel takes away the mean its own grains read, which where short grains
// add up to a constant would otherwise move the channel's offset).
TEST_F(PitchGrain, HoldsEachChannelWhereTheSecondLagsTheFirst)
{
    constexpr double kHz = 261.63;
    constexpr std::size_t kFft = 8192;
    const double period = kRate / kHz;
    zone->rootKey = 60;
    SampleData& sample = *zone->sample;
    float *left = nullptr, *right = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeStereo(left, right));
    int failures = 0;
    for (const int32_t lag : {0, 5, 20, 50, 80, 100}) {
        for (int32_t i = 0; i < kFrames; ++i) {
            left[i] = float(0.1 + SawAt(i, kHz));
            right[i] = float(0.1 + SawAt(double(i - lag), kHz));
        }
        AnalyzeSamplePitch(sample);
        for (const int32_t zoneStart : {0, int32_t(std::lround(7.0 * period / 12.0))}) {
            zone->sampleStart = zoneStart;
            for (const int offset : {-12, -7, -1, 0, 3, 7, 12, 19}) {
                std::vector<float> outLeft, outRight;
                EXPECT_GE(bench.Play(uint8_t(60 + offset)), 0);
                bench.RenderWhileActive(int32_t(0.5 * kRate), outLeft, &outRight);
                bench.engine->FreeAllVoices();
                const std::string what = "right " + std::to_string(lag) + " frames late, zone start " +
                                         std::to_string(zoneStart) + ", key " + std::to_string(offset);
                const std::size_t from = std::size_t(0.25 * kRate);
                if (outRight.size() < from + kFft) {
                    ADD_FAILURE() << what << ": the note ended early";
                    continue;
                }
                const double hz = kHz * std::exp2(offset / 12.0);
                const Timbre l = TimbreAt(outLeft, from, kFft, hz), r = TimbreAt(outRight, from, kFft, hz);
                if (!(std::fabs(r.level - l.level) <= (offset > 12 ? 3.0 : 1.0)) && ++failures <= 40)
                    ADD_FAILURE() << what << ": the right channel " << r.level - l.level << " dB from the left";
                for (int h = 0; h < 3; ++h)
                    if (!(std::fabs(r.harmonics[h] - l.harmonics[h]) <= 3.0) && ++failures <= 40)
                        ADD_FAILURE() << what << ": the right channel's harmonic " << h + 2 << " "
                                      << r.harmonics[h] - l.harmonics[h] << " dB from the left's";
                const double meanGap = Mean(outRight, from, from + kFft) - Mean(outLeft, from, from + kFft);
                if (!(std::fabs(meanGap) <= 0.003) && ++failures <= 40)
                    ADD_FAILURE() << what << ": the right channel's offset " << meanGap << " from the left's";
                const ChannelLag got = LagBetween(outLeft, outRight, from, 4096, hz);
                const double outPeriod = kRate / hz;
                const double own = double(lag) - period * std::nearbyint(double(lag) / period);
                const double off = got.frames - own - outPeriod * std::nearbyint((got.frames - own) / outPeriod);
                if (!(std::fabs(off) <= 1.5) && ++failures <= 40)
                    ADD_FAILURE() << what << ": the right channel lies " << got.frames << " frames behind the left ("
                                  << own << " in the sample)";
                if (!(got.correlation >= 0.965) && ++failures <= 40)
                    ADD_FAILURE() << what << ": the right channel's correlation with the left " << got.correlation;
            }
        }
    }
    sample.channels = 1;
    zone->sampleStart = 0;
    EXPECT_EQ(failures, 0);
}

// The panned pairs' sources: a tone of twelve partials at 261.63 Hz falling as 1 / k² (the other is
// the sawtooth), and how much of each the two channels hold.
double PannedTone(int32_t i)
{
    double v = 0.0;
    for (int k = 1; k <= 12; ++k)
        v += std::sin(2.0 * m::kPi * k * 261.63 * i / kRate + 0.4 * k) / (k * k);
    return 0.45 * v;
}

struct Pan
{
    double sawLeft, sawRight, toneLeft, toneRight;
};

// Two sources panned apart (a sawtooth and a tone whose partials fall as 1 / k², 0 to 90 frames
// apart, mixed into the channels at different levels either way round; no channel repeats the
// other), root 60, at keys a fourth to two octaves up: each channel keeps its level, the right's
// against the left's within 1 dB of the sample's over the note's steady part (a short grain of each
// channel holds more or less of its sound than the other's holds of the other: each takes the gain
// of its own windows). The second mix is the first with its channels swapped: it plays the first's
// output swapped, bit for bit (the louder channel places the marks, whichever it is). (Periodic, the
// pair is most alike less than half a period apart wherever its tone lies: it is read as one sound
// heard from two places, the lag between its channels kept, not the angle between their
// fundamentals.)
TEST_F(PitchGrain, KeepsTheBalanceOfTwoSourcesPannedApart)
{
    constexpr double kHz = 261.63;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    SampleData& sample = *zone->sample;
    float *left = nullptr, *right = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeStereo(left, right));
    int failures = 0;
    std::map<std::pair<int32_t, int>, std::pair<std::vector<float>, std::vector<float>>> unswapped;
    const Pan pans[] = {{0.8, 0.3, 0.3, 0.8}, {0.3, 0.8, 0.8, 0.3}, {1.0, 0.15, 0.1, 0.9}};
    for (std::size_t mix = 0; mix < std::size(pans); ++mix) {
        const Pan& pan = pans[mix];
        for (const int32_t apart : {0, 37, 90}) {
            std::vector<float> sourceLeft(static_cast<std::size_t>(kFrames)), sourceRight(sourceLeft.size());
            for (int32_t i = 0; i < kFrames; ++i) {
                const double a = m::Saw(i, kHz), b = PannedTone(i + apart);
                left[i] = sourceLeft[std::size_t(i)] = float(pan.sawLeft * a + pan.toneLeft * b);
                right[i] = sourceRight[std::size_t(i)] = float(pan.sawRight * a + pan.toneRight * b);
            }
            AnalyzeSamplePitch(sample);
            const double want = 20.0 * std::log10(AcRms(sourceRight, 4410, 44100) / AcRms(sourceLeft, 4410, 44100));
            for (const int offset : {5, 7, 12, 19, 24}) {
                std::vector<float> outLeft, outRight;
                EXPECT_GE(bench.Play(uint8_t(60 + offset)), 0);
                bench.RenderWhileActive(int32_t(0.5 * kRate), outLeft, &outRight);
                bench.engine->FreeAllVoices();
                const std::size_t from = std::size_t(0.2 * kRate), to = from + 8192;
                const std::string what = "saw " + std::to_string(pan.sawLeft) + "/" +
                                         std::to_string(pan.sawRight) + ", tone " + std::to_string(apart) +
                                         " frames on, key " + std::to_string(offset);
                if (outRight.size() < to) {
                    ADD_FAILURE() << what << ": the note ended early";
                    continue;
                }
                const double got = 20.0 * std::log10(AcRms(outRight, from, to) / AcRms(outLeft, from, to));
                if (!(std::fabs(got - want) <= 1.0) && ++failures <= 40)
                    ADD_FAILURE() << what << ": the right channel " << got << " dB against the left ("
                                  << want << " in the sample)";
                if (mix == 0)
                    unswapped[{apart, offset}] = {outLeft, outRight};
                if (mix == 1) {
                    const auto& [l, r] = unswapped[{apart, offset}];
                    const double swapped = std::max(ApartDb(outLeft, r), ApartDb(outRight, l));
                    if (!(swapped <= -100.0) && ++failures <= 40)
                        ADD_FAILURE() << what << ": the channels swapped play " << swapped
                                      << " dB from the output swapped";
                }
            }
        }
    }
    sample.channels = 1;
    EXPECT_EQ(failures, 0);
}

// The same two sources panned apart (the sawtooth and the 1 / k² tone 37 frames on, in two mixes
// whose channels are no copy of each other), met where the note meets them otherwise: from zone
// starts within a period and well into the sound, after silence at the sample's start and after
// a gap, on loops that splice the sound at another phase, and bent by the wheel a third to an
// octave, up and down, within a fifth above the root (where the marks stay) and across it (at
// once and over 0.3 s; from the sample's start, well into it, within a gap and on a loop), and
// gliding into the octave from a fourth and from a twelfth: over the note's steady part after
// each, the right channel keeps its level against the left's within 1 dB of the sample's, and the
// angle between the channels' fundamentals is the one the same key has struck at the sample's
// start, within 0.25 radian: the image is the sample's relation between its channels, whatever
// the note met. (Measured at each note, the channels' lag and angle moved with where the note
// started and where a bend left it.)
TEST_F(PitchGrain, KeepsAPannedPairWhereverTheNoteMeetsIt)
{
    constexpr double kHz = 261.63;
    const double period = kRate / kHz;
    zone->rootKey = 60;
    SampleData& sample = *zone->sample;
    float *left = nullptr, *right = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeStereo(left, right));
    struct Meeting
    {
        const char* name;
        int32_t silentFrom, silentTo; // frames of the sample left silent
        int32_t zoneStart;
        int32_t loopStart, loopLength; // 0: no loop
        double bend;                   // octaves (0: none)
        int bendBlocks;
        std::size_t from;              // where the steady part is measured, in output frames
        int bentFrom = 0;              // the key a bend starts from (above the root)
        int glideFrom = -1;            // the key a glide of 0.4 s into the key +12 starts from (-1: none)
    };
    const int32_t third = int32_t(std::lround(period / 3.0)), sevenTwelfths = int32_t(std::lround(7.0 * period / 12.0));
    const int32_t shortLoop = int32_t(std::lround(7.7 * period));
    const Meeting meetings[] = {
        {"from a third of a period", 0, 0, third, 0, 0, 0.0, 1, 8820},
        {"from seven twelfths of a period", 0, 0, sevenTwelfths, 0, 0, 0.0, 1, 8820},
        {"from 0.5 s in", 0, 0, 22050 + 45, 0, 0, 0.0, 1, 8820},
        {"after 0.25 s of silence", 0, 11025, 0, 0, 0, 0.0, 1, 19845},
        {"after a gap of 0.1 s", 13230, 17640, 0, 0, 0, 0.0, 1, 26460},
        {"on a loop of 20.4 periods", 0, 0, 0, 8000, int32_t(std::lround(20.4 * period)), 0.0, 1, 26460},
        {"on a loop of 7.7 periods", 0, 0, 0, 8000, shortLoop, 0.0, 1, 26460},
        {"bent a fifth up at once", 0, 0, 0, 0, 0, 7.0 / 12.0, 1, 22050, 5},
        {"bent a fifth up over 0.3 s", 0, 0, 0, 0, 0, 7.0 / 12.0, 26, 30870, 5},
        {"bent an octave up at once", 0, 0, 0, 0, 0, 1.0, 1, 22050, 5},
        {"bent a fourth up from the root over 0.3 s", 0, 0, 0, 0, 0, 5.0 / 12.0, 26, 30870, 0},
        {"bent an octave down at once", 0, 0, 0, 0, 0, -1.0, 1, 22050, 19},
        {"bent a fifth down over 0.3 s", 0, 0, 0, 0, 0, -7.0 / 12.0, 26, 30870, 19},
        {"bent a third up from a tone at once", 0, 0, 0, 0, 0, 4.0 / 12.0, 1, 22050, 2},
        {"bent a third down to the root over 0.3 s", 0, 0, 0, 0, 0, -3.0 / 12.0, 26, 30870, 3},
        {"bent a third up from a tone within a gap", 6615, 13230, 0, 0, 0, 4.0 / 12.0, 1, 22050, 2},
        {"bent a fifth up from a fourth within a gap", 6615, 13230, 0, 0, 0, 7.0 / 12.0, 1, 22050, 5},
        {"bent a third up from a tone on a loop of 7.7 periods", 0, 0, 0, 4000, shortLoop, 4.0 / 12.0, 26, 30870, 2},
        {"bent a fifth up from a fourth on a loop of 7.7 periods", 0, 0, 0, 4000, shortLoop, 7.0 / 12.0, 1, 30870, 5},
        {"bent a third up from a tone, from 0.5 s in", 0, 0, 22050 + 45, 0, 0, 4.0 / 12.0, 1, 22050, 2},
        {"glided up from a fourth", 0, 0, 0, 0, 0, 0.0, 1, 30870, 0, 5},
        {"glided down from a twelfth", 0, 0, 0, 0, 0, 0.0, 1, 30870, 0, 19},
    };
    const Pan pans[] = {{0.8, 0.3, 0.3, 0.8}, {1.0, 0.15, 0.1, 0.9}};
    const auto make = [&](const Pan& pan, const Meeting* meet, std::vector<float>& sourceLeft,
                          std::vector<float>& sourceRight) {
        sourceLeft.assign(static_cast<std::size_t>(kFrames), 0.0f);
        sourceRight.assign(sourceLeft.size(), 0.0f);
        for (int32_t i = 0; i < kFrames; ++i) {
            const bool silent = meet != nullptr && i >= meet->silentFrom && i < meet->silentTo;
            const double a = silent ? 0.0 : m::Saw(i, kHz), b = silent ? 0.0 : PannedTone(i + 37);
            left[i] = sourceLeft[std::size_t(i)] = float(pan.sawLeft * a + pan.toneLeft * b);
            right[i] = sourceRight[std::size_t(i)] = float(pan.sawRight * a + pan.toneRight * b);
        }
        AnalyzeSamplePitch(sample);
    };
    // The angle each key has struck at the sample's start, held.
    std::map<std::pair<std::ptrdiff_t, int>, double> angles;
    for (const Pan& pan : pans) {
        std::vector<float> sourceLeft, sourceRight;
        make(pan, nullptr, sourceLeft, sourceRight);
        zone->sampleStart = 0;
        zone->loops[0] = LoopRecord{};
        for (const int key : {0, 2, 3, 5, 6, 7, 12, 17, 19}) {
            std::vector<float> outRight;
            const std::vector<float> outLeft = PlayMoving(60 + key, {}, 8820 + 8192, &outRight);
            angles[{&pan - pans, key}] = AngleBetween(outLeft, outRight, 8820, 8192, kHz * std::exp2(key / 12.0));
        }
    }
    int failures = 0;
    for (const Meeting& meet : meetings) {
        for (const Pan& pan : pans) {
            std::vector<float> sourceLeft, sourceRight;
            make(pan, &meet, sourceLeft, sourceRight);
            const double want = 20.0 * std::log10(AcRms(sourceRight, 44100, 66150) / AcRms(sourceLeft, 44100, 66150));
            zone->sampleStart = meet.zoneStart;
            zone->loops[0] = LoopRecord{};
            if (meet.loopLength > 0) {
                zone->loops[0].start = meet.loopStart;
                zone->loops[0].length = meet.loopLength;
                zone->loops[0].mode = 3;
            }
            for (const int offset : {0, 2, 3, 5, 7, 12, 19}) {
                if (meet.bend != 0.0 ? offset != meet.bentFrom : meet.glideFrom >= 0 ? offset != 12 : offset == 0)
                    continue;
                const double key = offset + 12.0 * meet.bend;
                Move move;
                move.bend = meet.bend;
                move.bendBlocks = meet.bendBlocks;
                move.smoothingMs = meet.bendBlocks == 1 ? 0.0f : 20.0f;
                move.lastKey = meet.glideFrom >= 0 ? 60 + meet.glideFrom : -1;
                std::vector<float> outRight;
                const std::vector<float> outLeft = PlayMoving(60 + offset, move, meet.from + 8192, &outRight);
                const std::size_t from = meet.from, to = from + 8192;
                const std::string what = std::string(meet.name) + ", saw " + std::to_string(pan.sawLeft) + "/" +
                                         std::to_string(pan.sawRight) + ", key " + std::to_string(offset);
                if (outRight.size() < to) {
                    ADD_FAILURE() << what << ": the note ended early";
                    continue;
                }
                const double got = 20.0 * std::log10(AcRms(outRight, from, to) / AcRms(outLeft, from, to));
                if (!(std::fabs(got - want) <= 1.0) && ++failures <= 60)
                    ADD_FAILURE() << what << ": the right channel " << got << " dB against the left ("
                                  << want << " in the sample)";
                const auto struck = angles.find({&pan - pans, int(std::lround(key))});
                if (struck == angles.end()) {
                    ADD_FAILURE() << what << ": no struck key " << key << " to compare with";
                    continue;
                }
                double off = AngleBetween(outLeft, outRight, from, 8192, kHz * std::exp2(key / 12.0)) - struck->second;
                off -= 2.0 * m::kPi * std::nearbyint(off / (2.0 * m::kPi));
                if (!(std::fabs(off) <= 0.25) && ++failures <= 60)
                    ADD_FAILURE() << what << ": the angle between the channels' fundamentals " << off
                                  << " radian from the key's struck at the sample's start";
            }
        }
    }
    sample.channels = 1;
    zone->sampleStart = 0;
    zone->loops[0] = LoopRecord{};
    EXPECT_EQ(failures, 0);
}

// Two sources panned apart whose partials end far below the Nyquist frequency (a tone of eight
// partials falling as 1 / k and the 1 / k² tone 37 frames on), mixed either way round and the
// first mix swapped, bent by the wheel within a fifth above the root and across it, up and down,
// at once and over 0.3 to 0.5 s: neither channel steps where the grains' gains and the other
// channel's time are measured again. Over 128-frame windows, the power of the output's fourth
// difference (which a step puts far above anything the sources hold) against the window's own
// stays within 6 dB of the most it reaches over the steady note before and after the bend. (A
// channel's scale or delay that moved the grains still sounding lifted it by up to 30 dB.)
TEST_F(PitchGrain, BendsAPannedPairWithoutAStepInEitherChannel)
{
    constexpr double kHz = 261.63;
    constexpr std::size_t kWindow = 128;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    SampleData& sample = *zone->sample;
    float *left = nullptr, *right = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeStereo(left, right));
    const auto eightPartials = [&](int32_t i) {
        double v = 0.0;
        for (int k = 1; k <= 8; ++k)
            v += std::sin(2.0 * m::kPi * k * kHz * i / kRate + 1.1 * k * k) / k;
        return 0.3 * v;
    };
    // The most, in dB, that the fourth difference's power reaches against the window's own.
    const auto roughest = [&](const std::vector<float>& x, std::size_t from, std::size_t to) {
        double worst = 0.0;
        for (std::size_t w = std::max<std::size_t>(from, 4); w + kWindow <= to; w += kWindow / 2) {
            double rough = 0.0, power = 0.0;
            for (std::size_t i = w; i < w + kWindow; ++i) {
                const double d = double(x[i]) - 4.0 * x[i - 1] + 6.0 * x[i - 2] - 4.0 * x[i - 3] + x[i - 4];
                rough += d * d;
                power += double(x[i]) * double(x[i]);
            }
            worst = std::max(worst, rough / (power + 1e-20));
        }
        return 10.0 * std::log10(worst + 1e-30);
    };
    struct Bend
    {
        int from;      // the key above the root
        double octaves;
        int blocks;    // of 512 frames, from block 17 on
    };
    const Bend bends[] = {{5, 7.0 / 12.0, 26}, {5, 7.0 / 12.0, 1}, {0, 5.0 / 12.0, 26},
                          {19, -7.0 / 12.0, 26}, {2, 4.0 / 12.0, 1}, {2, 4.0 / 12.0, 40}};
    const Pan pans[] = {{0.8, 0.3, 0.3, 0.8}, {1.0, 0.15, 0.1, 0.9}, {0.3, 0.8, 0.8, 0.3}};
    int failures = 0;
    for (const Pan& pan : pans) {
        for (int32_t i = 0; i < kFrames; ++i) {
            const double a = eightPartials(i), b = PannedTone(i + 37);
            left[i] = float(pan.sawLeft * a + pan.toneLeft * b);
            right[i] = float(pan.sawRight * a + pan.toneRight * b);
        }
        AnalyzeSamplePitch(sample);
        for (const Bend& bend : bends) {
            Move move;
            move.bend = bend.octaves;
            move.bendBlocks = bend.blocks;
            move.smoothingMs = bend.blocks == 1 ? 0.0f : 20.0f;
            std::vector<float> outs[2];
            outs[0] = PlayMoving(60 + bend.from, move, 40000, &outs[1]);
            // From 0.1 s to the bend's first block, and from 0.1 s after its last block.
            const std::size_t bendFrom = std::size_t(move.bendFrom) * 512, settled = bendFrom + 512 * 40 + 4410;
            for (int c = 0; c < 2; ++c) {
                const std::string what = std::string(c == 0 ? "left" : "right") + ", mix " +
                                         std::to_string(pan.sawLeft) + "/" + std::to_string(pan.sawRight) +
                                         ", from key " + std::to_string(bend.from) + " bent " +
                                         std::to_string(bend.octaves) + " octave over " +
                                         std::to_string(bend.blocks) + " blocks";
                if (outs[c].size() < 40000) {
                    ADD_FAILURE() << what << ": the note ended early";
                    continue;
                }
                const double steady = std::max(roughest(outs[c], 4410, bendFrom), roughest(outs[c], settled, 40000));
                const double bent = roughest(outs[c], bendFrom, settled);
                if (!(bent <= steady + 6.0) && ++failures <= 40)
                    ADD_FAILURE() << what << ": a step " << bent - steady << " dB above the steady note";
            }
        }
    }
    sample.channels = 1;
    EXPECT_EQ(failures, 0);
}

// Two sources panned apart (eight partials and a tone whose partials fall as 1 / k², 37 or 84
// frames apart), steady or with a vibrato of their own of 30 or 80 cents, held an octave and a
// fifth down and bent below the root and from below it, at once and over 0.3 s: neither channel
// dips in a 10 ms window by more than 6 dB under its windows 20 ms before and after. (The other
// channel's grains took the time found anew at each placing of the marks: a grain that sounded
// later than the ones before it left a gap in that channel, 10 to 11 dB an octave down under a
// vibrato of 80 cents.)
TEST_F(PitchGrain, BendsAPannedPairBelowTheRootWithoutADipInEitherChannel)
{
    constexpr double kHz = 261.63;
    constexpr std::size_t kWindow = 441;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    SampleData& sample = *zone->sample;
    float *left = nullptr, *right = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeStereo(left, right));
    // The deepest dip, in dB, of a window under the lower of its neighbours two windows away.
    const auto deepestDip = [&](const std::vector<float>& x, std::size_t from, std::size_t to) {
        std::vector<double> level;
        for (std::size_t w = from; w + kWindow <= to; w += kWindow) {
            double power = 0.0;
            for (std::size_t i = w; i < w + kWindow; ++i)
                power += double(x[i]) * double(x[i]);
            level.push_back(10.0 * std::log10(power / double(kWindow) + 1e-30));
        }
        double worst = 0.0;
        for (std::size_t j = 2; j + 2 < level.size(); ++j)
            worst = std::max(worst, std::min(level[j - 2], level[j + 2]) - level[j]);
        return worst;
    };
    struct Bend
    {
        int from;      // the key against the root
        double octaves;
        int blocks;    // of 512 frames, from block 17 on
    };
    const Bend bends[] = {{0, -5.0 / 12.0, 1}, {0, -7.0 / 12.0, 1}, {0, -1.0, 1}, {0, -7.0 / 12.0, 26},
                          {-5, -7.0 / 12.0, 1}, {-7, 7.0 / 12.0, 1}, {-12, 5.0 / 12.0, 26}, {-5, 5.0 / 12.0, 1},
                          {-12, 0.0, 1}, {-7, 0.0, 1}};
    const Pan pans[] = {{0.8, 0.3, 0.3, 0.8}, {1.0, 0.15, 0.1, 0.9}, {0.3, 0.8, 0.8, 0.3}};
    int failures = 0;
    const auto phase = [&](int32_t i, double cents) {
        const double t = i / 44100.0, depth = cents / 1200.0 * std::log(2.0);
        return 2.0 * m::kPi * kHz * (t + depth * (1.0 - std::cos(2.0 * m::kPi * 5.5 * t)) / (2.0 * m::kPi * 5.5));
    };
    struct Pair
    {
        double cents; // the sources' own vibrato
        int apart;    // frames
        Pan pan;
    };
    std::vector<Pair> pairs;
    for (const double cents : {0.0, 30.0, 80.0})
        for (const int apart : {37, 84})
            for (const Pan& pan : pans)
                pairs.push_back({cents, apart, pan});
    for (const Pair& pair : pairs) {
        const Pan& pan = pair.pan;
        for (int32_t i = 0; i < kFrames; ++i) {
            double a = 0.0, b = 0.0;
            for (int k = 1; k <= 8; ++k) {
                a += 0.3 * std::sin(k * phase(i, pair.cents) + 1.1 * k * k) / k;
                b += 0.45 * std::sin(k * phase(i + pair.apart, pair.cents) + 0.4 * k) / (k * k);
            }
            left[i] = float(pan.sawLeft * a + pan.toneLeft * b);
            right[i] = float(pan.sawRight * a + pan.toneRight * b);
        }
        AnalyzeSamplePitch(sample);
        for (const Bend& bend : bends) {
            Move move;
            move.bend = bend.octaves;
            move.bendBlocks = bend.blocks;
            move.smoothingMs = bend.blocks == 1 ? 0.0f : 20.0f;
            std::vector<float> outs[2];
            outs[0] = PlayMoving(60 + bend.from, move, 40000, &outs[1]);
            for (int c = 0; c < 2; ++c) {
                const std::string what = std::string(c == 0 ? "left" : "right") + ", vibrato " +
                                         std::to_string(pair.cents) + " cents, " + std::to_string(pair.apart) +
                                         " frames apart, mix " + std::to_string(pan.sawLeft) + "/" +
                                         std::to_string(pan.sawRight) + ", from key " + std::to_string(bend.from) +
                                         " bent " + std::to_string(bend.octaves) + " octave over " +
                                         std::to_string(bend.blocks) + " blocks";
                if (outs[c].size() < 40000) {
                    ADD_FAILURE() << what << ": the note ended early";
                    continue;
                }
                const double dip = deepestDip(outs[c], 4410, 40000);
                if (!(dip <= 6.0) && ++failures <= 40)
                    ADD_FAILURE() << what << ": a 10 ms window " << dip << " dB under its neighbours";
            }
        }
    }
    sample.channels = 1;
    EXPECT_EQ(failures, 0);
}

// A decaying note whose right channel is the left 5, 20 or 50 frames late (from its first frame
// of sound), at keys a fifth down to a fifth up (grains of two periods or more): the note's first
// grains play the attack where it is in both channels, and the right channel's sounds as late as
// it lies behind the left: its first 25 ms are the left's as late as in the sample (their
// difference at least 30 dB under the left's level), with no gap where the grains after the
// first take over.
TEST_F(PitchGrain, StartsTheLateChannelOfAStereoNoteWhereItIs)
{
    constexpr double kHz = 261.63;
    constexpr std::size_t kAttack = 1102;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    SampleData& sample = *zone->sample;
    float *left = nullptr, *right = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeStereo(left, right));
    int failures = 0;
    for (const int32_t lag : {5, 20, 50}) {
        for (int32_t i = 0; i < kFrames; ++i) {
            left[i] = float(m::Decaying(i, kHz));
            right[i] = float(i >= lag ? m::Decaying(i - lag, kHz) : 0.0);
        }
        AnalyzeSamplePitch(sample);
        for (const int offset : {-7, 0, 5, 7}) {
            std::vector<float> outLeft, outRight;
            EXPECT_GE(bench.Play(uint8_t(60 + offset)), 0);
            bench.RenderWhileActive(int32_t(0.1 * kRate), outLeft, &outRight);
            bench.engine->FreeAllVoices();
            ASSERT_GE(outRight.size(), kAttack + std::size_t(lag));
            double difference = 0.0, level = 0.0;
            for (std::size_t i = 0; i < kAttack; ++i) {
                const double d = double(outRight[i + std::size_t(lag)]) - double(outLeft[i]);
                difference += d * d;
                level += double(outLeft[i]) * double(outLeft[i]);
            }
            const double db = 10.0 * std::log10((difference + 1e-30) / (level + 1e-30));
            if (!(db <= -30.0) && ++failures <= 20)
                ADD_FAILURE() << "right " << lag << " frames late, key " << offset
                              << ": its first 25 ms differ from the left's " << db << " dB";
        }
    }
    sample.channels = 1;
    EXPECT_EQ(failures, 0);
}

// A stereo sawtooth (root 60) whose right channel is the left late or early by 5 frames to 1.2
// periods (the late channel silent until its sound begins, as a spaced pair's far microphone
// hears it), at an octave down and a fifth, an octave and a twelfth up: the sample with its
// channels swapped plays the output's channels swapped (within rounding), and each output keeps
// the sample's lag as it has it, whole periods included (less whole periods of the output, within
// a frame and a half), with the left's waveform (a correlation of at least 0.95 there).
TEST_F(PitchGrain, SwappedChannelsPlayTheOutputSwappedKeepingTheLag)
{
    constexpr double kHz = 261.63;
    const double period = kRate / kHz;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    SampleData& sample = *zone->sample;
    float *left = nullptr, *right = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeStereo(left, right));
    const auto render = [&](int key, std::vector<float>& outLeft, std::vector<float>& outRight) {
        EXPECT_GE(bench.Play(uint8_t(key)), 0);
        bench.RenderWhileActive(int32_t(0.5 * kRate), outLeft, &outRight);
        bench.engine->FreeAllVoices();
    };
    int failures = 0;
    for (const double lag : {-1.2 * period, -150.0, -130.0, -0.5 * period, -50.0, -20.0, -5.0, 5.0, 20.0, 50.0,
                             0.5 * period, 130.0, 150.0, 1.2 * period}) {
        for (int32_t i = 0; i < kFrames; ++i) {
            left[i] = float(i + std::min(0.0, lag) >= 0.0 ? SawAt(i + std::min(0.0, lag), kHz) : 0.0);
            right[i] = float(i - std::max(0.0, lag) >= 0.0 ? SawAt(i - std::max(0.0, lag), kHz) : 0.0);
        }
        constexpr int kKeys = 4;
        const int offsets[kKeys] = {-12, 7, 12, 19};
        std::vector<float> outs[2][kKeys][2]; // [swapped][key][channel]
        for (int swapped = 0; swapped < 2; ++swapped) {
            if (swapped != 0)
                for (int32_t i = 0; i < kFrames; ++i)
                    std::swap(left[i], right[i]);
            AnalyzeSamplePitch(sample);
            for (int k = 0; k < kKeys; ++k)
                render(60 + offsets[k], outs[swapped][k][0], outs[swapped][k][1]);
        }
        for (int k = 0; k < kKeys; ++k) {
            const int offset = offsets[k];
            const std::vector<float>& outLeft = outs[0][k][0];
            const std::vector<float>& outRight = outs[0][k][1];
            const std::vector<float>& swappedLeft = outs[1][k][0];
            const std::vector<float>& swappedRight = outs[1][k][1];
            const std::string what = "right " + std::to_string(lag) + " frames late, key " + std::to_string(offset);
            const std::size_t from = std::size_t(0.25 * kRate);
            if (outRight.size() < from + 8192 || swappedLeft.size() != outLeft.size()) {
                ADD_FAILURE() << what << ": the note ended early";
                continue;
            }
            const double apart = std::max(ApartDb(swappedLeft, outRight), ApartDb(swappedRight, outLeft));
            if (!(apart <= -100.0) && ++failures <= 40)
                ADD_FAILURE() << what << ": swapped, the output lies " << apart << " dB from the output swapped";
            const double hz = kHz * std::exp2(offset / 12.0), outPeriod = kRate / hz;
            const ChannelLag got = LagBetween(outLeft, outRight, from, 4096, hz);
            const double off = got.frames - lag - outPeriod * std::nearbyint((got.frames - lag) / outPeriod);
            if (!(std::fabs(off) <= 1.5) && ++failures <= 40)
                ADD_FAILURE() << what << ": the right channel lies " << got.frames << " frames behind the left ("
                              << lag << " in the sample, less whole periods of " << outPeriod << ")";
            if (!(got.correlation >= 0.95) && ++failures <= 40)
                ADD_FAILURE() << what << ": the right channel's correlation with the left " << got.correlation;
        }
    }
    sample.channels = 1;
    EXPECT_EQ(failures, 0);
}

// An offset under the sound: a sawtooth on 0, on 0.25 (and a tenth as loud on it) and a one-sided
// pulse between 0 and 0.5 (a band-limited square on 0.25), at keys from an octave below the root
// to a fifth above it, where the grains are two periods long or longer: the level less its mean
// is the sampler mode's at the same key within 1 dB, whatever the offset, at three places of the
// period where the zone starts. (An octave down the windows' sum swings within each output period:
// the grains take the offset away and add it back once.)
TEST_F(PitchGrain, KeepsTheLevelLessItsOffsetBelowAFifthUp)
{
    const double hz = 261.63;
    const auto square = [hz](int32_t i) {
        double v = 0.0;
        for (int k = 1; k * hz < 8000.0; k += 2)
            v += std::sin(2.0 * std::numbers::pi * k * hz * i / kRate) / k;
        return 0.25 + 0.25 * 4.0 / std::numbers::pi * v;
    };
    const struct
    {
        const char* name;
        std::function<double(int32_t)> value;
    } materials[] = {{"saw", [hz](int32_t i) { return m::Saw(i, hz); }},
                     {"saw on 0.25", [hz](int32_t i) { return 0.25 + m::Saw(i, hz); }},
                     {"quiet saw on 0.25", [hz](int32_t i) { return 0.25 + 0.1 * m::Saw(i, hz); }},
                     {"pulse 0 / 0.5", square}};
    zone->rootKey = 60;
    const std::size_t from = std::size_t(0.25 * kRate), to = from + 16384;
    int failures = 0;
    for (const auto& material : materials) {
        Fill(material.value);
        for (const int offset : {-12, -9, -7, -1, 0, 3, 7}) {
            group->grain.type = PlaybackMode::kSampler;
            ASSERT_TRUE(group->RebuildPlaybackEngine());
            zone->sampleStart = 0;
            const double want = AcRms(Play(60 + offset, 0.9), from, to);
            group->grain.type = PlaybackMode::kPitchGrain;
            ASSERT_TRUE(group->RebuildPlaybackEngine());
            for (const int phase : {0, 5, 9}) {
                zone->sampleStart = int32_t(std::lround(phase * kRate / hz / 12.0));
                const std::vector<float> out = Play(60 + offset, 0.9);
                ASSERT_GE(out.size(), to) << material.name;
                const double db = 20.0 * std::log10(AcRms(out, from, to) / want);
                if (!(std::fabs(db) <= 1.0) && ++failures <= 20)
                    ADD_FAILURE() << material.name << ", key " << offset << ", zone start "
                                  << zone->sampleStart << ": level less its mean " << db
                                  << " dB from the sampler mode's";
            }
        }
    }
    zone->sampleStart = 0;
    EXPECT_EQ(failures, 0);
}

// A sawtooth (root 60, a period of 168.6 frames) looped over 16, 64, 150, 200, 337 or 401 frames,
// from 0.1 s into the sample or up to its last frame (the zone starting 0.1 s before the loop),
// mono and stereo (the right channel the left 20 frames late), at keys from an octave down to a
// twelfth up: a loop shorter than a grain wraps under every grain, a grain near the sample's end
// reads the loop's sound rather than what lies past the end, and the held note keeps the plain
// sawtooth's level in each channel (within 1 dB, 3 dB above the octave) and its harmonics
// (within 3 dB) from 0.2 s to 0.4 s.
TEST_F(PitchGrain, HoldsLevelAndHarmonicsOnLoopsShorterThanAGrain)
{
    constexpr double kHz = 261.63;
    constexpr std::size_t kFft = 8192;
    constexpr std::size_t kFrom = 8820;
    constexpr int32_t kLead = 4410;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    SampleData& sample = *zone->sample;
    float *left = nullptr, *right = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeStereo(left, right));
    for (int32_t i = 0; i < kFrames; ++i) {
        left[i] = float(SawAt(i, kHz));
        right[i] = float(SawAt(double(i - 20), kHz));
    }
    const int offsets[] = {-12, -7, 0, 12, 19};
    int failures = 0;
    for (const int channels : {1, 2}) {
        sample.channels = channels;
        AnalyzeSamplePitch(sample);
        for (const int offset : offsets) {
            const double hz = kHz * std::exp2(offset / 12.0);
            zone->loops[0] = LoopRecord{};
            zone->sampleStart = 0;
            const std::vector<float> plainOut = Play(60 + offset, 0.45);
            ASSERT_GT(plainOut.size(), kFrom + kFft);
            const Timbre plain = TimbreAt(plainOut, kFrom, kFft, hz);
            for (const bool atEnd : {false, true}) {
                for (const int32_t length : {16, 64, 150, 200, 337, 401}) {
                    zone->loops[0].start = atEnd ? kFrames - length : kLead;
                    zone->loops[0].length = length;
                    zone->loops[0].mode = 3;
                    zone->sampleStart = zone->loops[0].start - kLead;
                    std::vector<float> outs[2];
                    EXPECT_GE(bench.Play(uint8_t(60 + offset)), 0);
                    bench.RenderWhileActive(int32_t(0.45 * kRate), outs[0], &outs[1]);
                    bench.engine->FreeAllVoices();
                    for (int c = 0; c < channels; ++c) {
                        const std::string what = std::string(channels == 2 ? (c == 0 ? "left, " : "right, ") : "") +
                                                 "a loop of " + std::to_string(length) +
                                                 (atEnd ? " at the end" : "") + ", key " + std::to_string(offset);
                        if (outs[c].size() < kFrom + kFft) {
                            ADD_FAILURE() << what << ": the note ended early";
                            continue;
                        }
                        const Timbre t = TimbreAt(outs[c], kFrom, kFft, hz);
                        if (!(std::fabs(t.level - plain.level) <= (offset > 12 ? 3.0 : 1.0)) && ++failures <= 40)
                            ADD_FAILURE() << what << ": level " << t.level - plain.level << " dB from the plain note's";
                        for (int h = 0; h < 3; ++h)
                            if (!(std::fabs(t.harmonics[h] - plain.harmonics[h]) <= 3.0) && ++failures <= 40)
                                ADD_FAILURE() << what << ": harmonic " << h + 2 << " "
                                              << t.harmonics[h] - plain.harmonics[h] << " dB from the plain note's";
                    }
                }
            }
        }
    }
    sample.channels = 1;
    zone->loops[0] = LoopRecord{};
    zone->sampleStart = 0;
    EXPECT_EQ(failures, 0);
}

// A whole-tone cluster (C4 D4 E4 sawtooths, root 60), whose one period pitch_grain cannot shift
// each note by, in tempo_grain with grains of 60 ms (two beats of its closest notes) from an
// octave down to an octave up: each note's line lies at the key's interval from its own within
// 20 cents, as the README advises. (With 6 ms grains the lines move by up to a semitone and a
// half.)
TEST_F(PitchGrain, TempoGrainKeepsEachLineOfAWholeToneClusterWithLongGrains)
{
    const double hzs[3] = {261.63, 293.66, 329.63};
    constexpr std::size_t kFft = 32768;
    constexpr std::size_t kFrom = 8820;
    zone->rootKey = 60;
    zone->sampleStart = 0;
    Fill([&](int32_t i) { return (SawAt(i, hzs[0]) + SawAt(i, hzs[1]) + SawAt(i, hzs[2])) / 3.0; });
    group->grain.type = PlaybackMode::kTempoGrain;
    group->grain.grainLength = 60.0f;
    ASSERT_TRUE(group->RebuildPlaybackEngine());
    int failures = 0;
    for (const int offset : {-12, -7, -5, -2, 0, 2, 5, 7, 12}) {
        const std::vector<float> out = Play(60 + offset, 1.0);
        ASSERT_GE(out.size(), kFrom + kFft) << "key " << offset;
        const std::vector<std::complex<double>> bins = HannSpectrum(out, kFrom, kFft);
        for (const double hz : hzs) {
            // The strongest bin within 8 bins (about 11 Hz) of the line, refined by a parabola over
            // the logarithms of its neighbours' powers.
            const double want = hz * std::exp2(offset / 12.0);
            const std::size_t near = std::size_t(std::lround(want * double(kFft) / kRate));
            std::size_t best = near;
            for (std::size_t k = near - 8; k <= near + 8; ++k)
                if (std::norm(bins[k]) > std::norm(bins[best]))
                    best = k;
            const double l = std::log(std::norm(bins[best - 1])), c = std::log(std::norm(bins[best])),
                         h = std::log(std::norm(bins[best + 1]));
            const double at = double(best) + (l - 2.0 * c + h < 0.0 ? 0.5 * (l - h) / (l - 2.0 * c + h) : 0.0);
            const double cents = 1200.0 * std::log2(at * kRate / double(kFft) / want);
            if (!(std::fabs(cents) <= 20.0) && ++failures <= 20)
                ADD_FAILURE() << "key " << offset << ": the line of " << hz << " Hz lies " << cents
                              << " cents off the key's interval";
        }
    }
    EXPECT_EQ(failures, 0);
}

// Stereo samples of 5 s whose channels relate otherwise after their head, played through the
// engine after its analysis by two zones that share the sample, each with a loop of its own (the
// zones split by velocity), either zone measured first: a sawtooth whose right channel is its copy
// for 3.2 s, then another source at its pitch; and a sawtooth 3.1 s into silence whose right
// channel is its copy 100 frames late. At keys from an octave down to a twelfth up, over the
// last 1.2 s of the note (in the loop), each channel keeps the sampler mode's level there within
// 1 dB; in the copy's loop the right channel is the left, in the late copy's it lies 100 frames
// behind (less whole output periods).
TEST(PitchGrainParts, EachZonePlaysTheChannelsRelationOfItsOwnPart)
{
    constexpr double kHz = 261.63;
    constexpr int32_t kLong = 5 * 44100;
    EngineTestBench bench;
    bench.samples.frames = kLong;
    Instrument* instrument =
        bench.Build(0, {ZoneSpec{InMemorySamples::kDc, 0, 127, 1, 63}, ZoneSpec{InMemorySamples::kDc, 0, 127, 64, 127}});
    ASSERT_NE(instrument, nullptr);
    bench.engine->Init();
    Group* group = instrument->groups[0];
    Zone* zones[2] = {instrument->zones[0], instrument->zones[1]};
    ASSERT_EQ(zones[0]->sample, zones[1]->sample);
    SampleData& sample = *zones[0]->sample;
    ASSERT_EQ(sample.frames, kLong);
    ASSERT_TRUE(sample.buffersFloat[1].Allocate(kLong));
    sample.channels = 2;
    float* left = reinterpret_cast<float*>(sample.buffersFloat[0].DataStart());
    float* right = reinterpret_cast<float*>(sample.buffersFloat[1].DataStart());
    const auto saw = [](double i) { return i < 0.0 ? 0.0 : SawAt(i, kHz); };
    const auto other = [](double i) {
        const double w = 2.0 * m::kPi * kHz * i / kRate;
        return 0.3 * std::sin(w + 2.1) + 0.35 * std::sin(3.0 * w + 0.4) + 0.2 * std::sin(4.0 * w + 2.9);
    };
    const int32_t head = int32_t(3.1 * kRate), change = int32_t(3.2 * kRate);
    enum class Holds { kTwoSources, kCopy, kLateCopy };
    struct Part
    {
        double loopFrom, loopTo; // seconds
        Holds holds;
    };
    struct Case
    {
        const char* name;
        std::function<double(int, int32_t)> signal;
        Part parts[2];
    };
    const Case cases[] = {
        {"a copy, then two sources", [&](int c, int32_t i) { return i < change || c == 0 ? saw(i) : other(i); },
         {{3.5, 4.5, Holds::kTwoSources}, {1.0, 2.0, Holds::kCopy}}},
        {"a copy 100 frames late after 3.1 s of silence",
         [&](int c, int32_t i) { return c == 0 ? saw(i - head) : saw(i - head - 100); },
         {{3.5, 4.5, Holds::kLateCopy}, {3.9, 4.8, Holds::kLateCopy}}},
    };
    // The note held for as long as the sampler mode takes into the loop and 1.2 s on.
    const auto play = [&](int velocity, int key, double seconds, std::vector<float>& outLeft, std::vector<float>& outRight) {
        EXPECT_GE(bench.Play(uint8_t(key), uint8_t(velocity)), 0);
        bench.RenderWhileActive(int32_t(seconds * kRate), outLeft, &outRight);
        bench.engine->FreeAllVoices();
    };
    const auto levelDb = [](const std::vector<float>& x, std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += double(x[i]) * double(x[i]);
        return 10.0 * std::log10(sum / double(to - from) + 1e-30);
    };
    int failures = 0;
    for (const Case& c : cases) {
        for (int32_t i = 0; i < kLong; ++i) {
            left[i] = float(c.signal(0, i));
            right[i] = float(c.signal(1, i));
        }
        for (int order = 0; order < 2; ++order) {
            for (int z = 0; z < 2; ++z) {
                const Part& part = c.parts[(z + order) % 2];
                LoopRecord& loop = zones[z]->loops[0];
                loop = LoopRecord{};
                loop.start = int32_t(part.loopFrom * kRate);
                loop.length = int32_t((part.loopTo - part.loopFrom) * kRate);
                loop.mode = 3;
                zones[z]->rootKey = 60;
            }
            // Analysed anew, as a load analyses it for pitch_grain.
            group->grain.type = PlaybackMode::kPitchGrain;
            ASSERT_TRUE(group->RebuildPlaybackEngine());
            sample.pitchPeriod = -1.0;
            sample.channelRelation = {};
            sample.partRelationCount = 0;
            ASSERT_TRUE(bench.engine->AnalyzeSamples(0, -1, 0, 0, nullptr));
            for (int z = 0; z < 2; ++z) {
                const Part& part = c.parts[(z + order) % 2];
                const int velocity = z == 0 ? 40 : 100;
                for (const int offset : {-12, 0, 7, 12, 19}) {
                    const double ratio = std::exp2(offset / 12.0), hz = kHz * ratio;
                    const double seconds = std::max(part.loopTo + 0.2, part.loopFrom / ratio + 1.4);
                    const std::string what = std::string(c.name) + ", " + (order == 0 ? "first" : "second") +
                                             " zone measured, looped " + std::to_string(part.loopFrom) + "-" +
                                             std::to_string(part.loopTo) + " s, key " + std::to_string(offset);
                    std::vector<float> outs[2][2]; // [grains][channel]
                    group->grain.type = PlaybackMode::kSampler;
                    ASSERT_TRUE(group->RebuildPlaybackEngine());
                    play(velocity, 60 + offset, seconds, outs[0][0], outs[0][1]);
                    group->grain.type = PlaybackMode::kPitchGrain;
                    ASSERT_TRUE(group->RebuildPlaybackEngine());
                    play(velocity, 60 + offset, seconds, outs[1][0], outs[1][1]);
                    const std::size_t to = std::size_t(seconds * kRate) / 512 * 512, from = to - std::size_t(1.2 * kRate);
                    if (outs[0][1].size() < to || outs[1][1].size() < to) {
                        ADD_FAILURE() << what << ": the note ended early";
                        continue;
                    }
                    for (int channel = 0; channel < 2; ++channel) {
                        const double apart = levelDb(outs[1][channel], from, to) - levelDb(outs[0][channel], from, to);
                        if (!(std::fabs(apart) <= 1.0) && ++failures <= 40)
                            ADD_FAILURE() << what << ": the " << (channel == 0 ? "left" : "right") << " channel "
                                          << apart << " dB from the sampler mode's";
                    }
                    const std::vector<float> outLeft(outs[1][0].begin() + std::ptrdiff_t(from), outs[1][0].begin() + std::ptrdiff_t(to));
                    const std::vector<float> outRight(outs[1][1].begin() + std::ptrdiff_t(from), outs[1][1].begin() + std::ptrdiff_t(to));
                    if (part.holds == Holds::kCopy) {
                        const double apart = ApartDb(outRight, outLeft);
                        if (!(apart <= -60.0) && ++failures <= 40)
                            ADD_FAILURE() << what << ": the copy's right channel " << apart << " dB from the left";
                    } else if (part.holds == Holds::kLateCopy) {
                        const ChannelLag got = LagBetween(outs[1][0], outs[1][1], from, 4096, hz);
                        const double outPeriod = kRate / hz;
                        const double off = got.frames - 100.0 - outPeriod * std::nearbyint((got.frames - 100.0) / outPeriod);
                        if (!(std::fabs(off) <= 1.5 && got.correlation >= 0.95) && ++failures <= 40)
                            ADD_FAILURE() << what << ": the right channel lies " << got.frames
                                          << " frames behind the left (100 in the sample), correlation "
                                          << got.correlation;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// The marks' searches and the measures under a grain read straight from a channel where every
// point lies inside it, and check each read against its frames elsewhere: a tone at a channel's
// head and tail (reads past its frames read silence) gives the answers of the same tone 64 frames
// of silence further in, 64 frames later; a stereo pair's two channels searched together give
// each channel's answers alone. Starts at quarter frames across both edges and inside, periods
// of 168.5 and 100 frames, read steps 0.5 to 3, short and long grains: every place a search reads
// is the same in both, so the answers agree to rounding (the pair's, and the strongest start's,
// exactly).
TEST(GrainSearches, AnswerAlikeInsideAChannelAndAtItsEdges)
{
    PrivateHeapScope heap;
    constexpr int32_t kTone = 6000, kPad = 64;
    SampleBufferFloat plain, padded, late;
    ASSERT_TRUE(plain.Allocate(kTone) && padded.Allocate(kTone + 2 * kPad) && late.Allocate(kTone));
    float* const a = reinterpret_cast<float*>(plain.DataStart());
    float* const b = reinterpret_cast<float*>(padded.DataStart());
    float* const c = reinterpret_cast<float*>(late.DataStart());
    std::fill(b, b + kTone + 2 * kPad, 0.0f);
    const auto tone = [](double i) {
        const double x = 2.0 * std::numbers::pi * i / 168.5;
        return float(0.3 * std::sin(x) + 0.2 * std::sin(3.0 * x + 1.0) + 0.05);
    };
    for (int32_t i = 0; i < kTone; ++i) {
        a[i] = b[i + kPad] = tone(i);
        c[i] = 0.7f * tone(i - 20.0);
    }
    int compared = 0;
    for (const double period : {168.5, 100.0})
        for (const double step : {0.5, 1.0, 1.5, 3.0})
            for (const double length : {0.5 * period / step, 2.0 * period / step, 3.0 * period / step})
                for (const double ahead : {0.0, period})
                    for (int k = 0; k < 48; ++k) {
                        // Half the starts about the head, half about the tail.
                        const double start = k < 24 ? -60.25 + 17.5 * k : kTone - 700.75 + 31.25 * (k - 24);
                        const double moved = start + kPad;
                        const auto where = [&] {
                            return ::testing::Message() << "period " << period << ", step " << step << ", length "
                                                        << length << ", ahead " << ahead << ", start " << start;
                        };
                        bool on = false, onMoved = false;
                        const double strongest = grain::StrongestStart(plain, start, length, period, step, ahead, on);
                        // (Its answer between two starts is a fraction: the pad's frames round it.)
                        EXPECT_NEAR(grain::StrongestStart(padded, moved, length, period, step, ahead, onMoved) - kPad,
                                    strongest, 1e-9)
                            << where();
                        EXPECT_EQ(onMoved, on) << where();
                        for (const bool fundamental : {false, true}) {
                            const double centred = grain::CentredStart(plain, start, length, period, step, ahead, 0.4,
                                                                       true, on, fundamental);
                            EXPECT_NEAR(grain::CentredStart(padded, moved, length, period, step, ahead, 0.4, true,
                                                            onMoved, fundamental) - kPad,
                                        centred, 1e-9)
                                << where();
                            EXPECT_EQ(onMoved, on) << where();
                            bool lateOn = false;
                            const double lateAlone = grain::CentredStart(late, start, length, period, step, ahead, 0.4,
                                                                         true, lateOn, fundamental);
                            const SampleBufferFloat* const pair[2] = {&plain, &late};
                            double at[2] = {};
                            bool sound[2] = {};
                            grain::CentredStarts(pair, 2, start, length, period, step, ahead, 0.4, true, fundamental,
                                                 at, sound);
                            EXPECT_EQ(at[0], centred) << where();
                            EXPECT_EQ(at[1], lateAlone) << where();
                            EXPECT_EQ(sound[0], on) << where();
                            EXPECT_EQ(sound[1], lateOn) << where();
                        }
                        double mean = 0.0, meanMoved = 0.0;
                        const double level =
                            grain::SourceLevel(plain, start + ahead, length * step, period, true, &mean);
                        EXPECT_NEAR(grain::SourceLevel(padded, moved + ahead, length * step, period, true, &meanMoved),
                                    level, 1e-9 * std::fabs(level))
                            << where();
                        EXPECT_NEAR(meanMoved, mean, 1e-9) << where();
                        grain::WindowQuery query;
                        query.start = start + ahead;
                        query.length = length;
                        query.spacing = period / 3.0;
                        query.readStep = step;
                        query.periodFrames = period;
                        query.takesMean = length < period / step;
                        query.offset = query.takesMean ? 0.05 : 0.0;
                        const double power = grain::WindowPower(plain, query);
                        query.start += kPad;
                        EXPECT_NEAR(grain::WindowPower(padded, query), power, 1e-9 * std::fabs(power)) << where();
                        ++compared;
                    }
    EXPECT_EQ(compared, 2 * 4 * 3 * 2 * 48);
}

// The nearest top of the strongest-start search: on a reed-like tone (odd partials and a weak
// 2nd, so that a grain of a period holds nearly as much at two places half a period apart) the
// plain search answers the one place that holds the most from every start, the nearest search the
// top on the side of the period each start lies on; on a sawtooth (one top) both answer the same
// place from every start. Periods of 168.5 and 100 frames, grains of a period (as the marks of
// grains of about a period follow it).
TEST(GrainSearches, NearestTopStaysOnTheMarksSideOfThePeriod)
{
    PrivateHeapScope heap;
    constexpr int32_t kTone = 8000;
    for (const double period : {168.5, 100.0})
        for (const bool reed : {true, false}) {
            SampleBufferFloat tone;
            ASSERT_TRUE(tone.Allocate(kTone));
            float* const x = reinterpret_cast<float*>(tone.DataStart());
            for (int32_t i = 0; i < kTone; ++i) {
                const double w = 2.0 * std::numbers::pi * i / period;
                double v = 0.0;
                if (reed)
                    v = std::sin(w) + 0.6 * std::sin(3.0 * w + 1.3) + 0.3 * std::sin(5.0 * w + 2.9) +
                        0.05 * std::sin(2.0 * w + 0.4);
                else
                    for (int k = 1; k <= 20; ++k)
                        v += std::sin(k * w) / k;
                x[i] = float(0.2 * v);
            }
            {
                const double length = period;
                const auto phase = [&](double at) {
                    const double share = std::fmod(at, period) / period;
                    return share - std::floor(share);
                };
                const auto apart = [&](double a, double b) {
                    const double d = phase(a) - phase(b);
                    return std::fabs(d - std::nearbyint(d));
                };
                bool on = false;
                const double top = grain::StrongestStart(tone, 2000.0, length, period, 1.0, 0.0, on);
                ASSERT_TRUE(on);
                for (int k = 0; k < 32; ++k) {
                    const double start = 2000.0 + period * (k + 0.37) / 32.0;
                    const auto where = [&] {
                        return ::testing::Message() << "period " << period << (reed ? ", reed" : ", sawtooth")
                                                    << ", length " << length << ", start " << start;
                    };
                    EXPECT_LT(apart(grain::StrongestStart(tone, start, length, period, 1.0, 0.0, on), top), 0.02)
                        << where();
                    const double nearest = grain::StrongestStart(tone, start, length, period, 1.0, 0.0, on, true);
                    // (The reed's second top lies half a period from the first, each holding its
                    // side of the period; starts within a sixteenth of the sides' edges may climb
                    // either way.)
                    const double fromTop = apart(start, top);
                    if (!reed) {
                        EXPECT_LT(apart(nearest, top), 0.02) << where();
                    } else if (fromTop < 0.25 - 1.0 / 16.0) {
                        EXPECT_LT(apart(nearest, top), 0.05) << where();
                    } else if (fromTop > 0.25 + 1.0 / 16.0) {
                        EXPECT_GT(apart(nearest, top), 0.45) << where();
                    }
                }
            }
        }
}

} // namespace
} // namespace notara::test
