#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "samples/EnergyEnvelope.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "tests/common/GrainMaterials.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"
#include "tests/samples/SampleFixtures.h"

using namespace notara::test;

namespace {

// A float sample whose channel c frame i is value(c, i).
void MakeFloatSample(SampleData& sample, int32_t channels, int32_t frames, int32_t rate,
                     const std::function<float(int, int32_t)>& value)
{
    ASSERT_EQ(sample.AllocateBuffers(channels, 32, float(rate), frames), 0);
    for (int c = 0; c < channels; ++c) {
        auto* data = reinterpret_cast<float*>(sample.buffersFloat[c].DataStart());
        for (int32_t i = 0; i < frames; ++i)
            data[i] = value(c, i);
    }
}

// A stereo float sample of value(c, i) at 44.1 kHz and its 16-bit twin, each frame rounded at
// scale (32767 or 32768) to a whole number.
void MakeFloatAnd16BitSamples(SampleData& floats, SampleData& shorts, int32_t frames, float scale,
                              const std::function<float(int, int32_t)>& value)
{
    MakeFloatSample(floats, 2, frames, 44100, value);
    ASSERT_EQ(shorts.AllocateBuffers(2, 16, 44100.0f, frames), 0);
    for (int c = 0; c < 2; ++c) {
        auto* data = reinterpret_cast<int16_t*>(shorts.buffers16[c].DataStart());
        for (int32_t i = 0; i < frames; ++i)
            data[i] = int16_t(std::clamp(std::lround(value(c, i) * scale), -32768L, 32767L));
    }
}

void FillSlices(SliceList& list, std::initializer_list<int32_t> positions)
{
    ASSERT_TRUE(list.Resize(int32_t(positions.size()), 123));
    int32_t i = 0;
    for (int32_t p : positions) {
        list.SetPosition(i, p);
        list.SetValue(i, float(i) + 0.5f);
        ++i;
    }
}

} // namespace

// The cache beside loop.wav is loop.vac, one slice chunk; an outside parse checks its bytes.
TEST(AnalysisCache, FileBesideThePlainSample)
{
    PrivateHeapScope heap;
    TempDir dir;
    SampleData sample;
    sample.location = HostContentPath(dir.File("loop.wav"));
    FillSlices(sample.analysisSlices, {0, 100, 2000});
    AnalysisCacheFile::Write(sample);
    dir.Put("check.py", "import struct,sys\n"
                        "d=open(sys.argv[1],'rb').read()\n"
                        "assert len(d)==16+8*3,len(d)\n"
                        "assert struct.unpack_from('<4i',d,0)==(166321,272,3,123)\n"
                        "assert [struct.unpack_from('<i',d,16+8*i)[0] for i in range(3)]==[0,100,2000]\n");
    int status = -1;
    const std::string out =
        RunShell(Python3() + " '" + dir.File("check.py") + "' '" + dir.File("loop.vac") + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;

    // Written again with fewer entries, the file is recreated: only the new chunk stays.
    FillSlices(sample.analysisSlices, {7});
    AnalysisCacheFile::Write(sample);
    EXPECT_EQ(dir.Get("loop.vac").size(), 24u);
    SampleData again;
    again.location = sample.location;
    ASSERT_TRUE(AnalysisCacheFile::Read(again));
    ASSERT_EQ(again.analysisSlices.Count(), 1);
    EXPECT_EQ(again.analysisSlices.Position(0), 7);
    EXPECT_TRUE(IsSampleAnalysisValid(again));

    // An empty chunk reads but holds no analysis; a sample without entries writes nothing.
    dir.Put("empty.vac", dir.Get("loop.vac").substr(0, 16));
    std::string header = dir.Get("empty.vac");
    header[8] = 0;
    dir.Put("empty.vac", header);
    SampleData empty;
    empty.location = HostContentPath(dir.File("empty.wav"));
    EXPECT_FALSE(AnalysisCacheFile::Read(empty));
    EXPECT_FALSE(IsSampleAnalysisValid(empty));
    AnalysisCacheFile::Write(empty);
    EXPECT_EQ(dir.Get("empty.vac").size(), 16u);
    SampleData absent;
    absent.location = HostContentPath(dir.File("absent.wav"));
    EXPECT_FALSE(AnalysisCacheFile::Read(absent));
}

// Container locations (monolith members, bank samples) have no cache: nothing is read or written beside them.
TEST(AnalysisCache, NonPlainLocationsNeverTouchACache)
{
    PrivateHeapScope heap;
    TempDir dir;
    dir.Put("lib.vps", "container");
    dir.Put("lib.vac", dir.Get("lib.vps"));
    SampleData member;
    ContentPath inner;
    inner.ParseNative("a.wav", kSlashSyntax);
    ASSERT_TRUE(member.location.MakeMonolithLocation(HostContentPath(dir.File("lib.vps")), inner));
    FillSlices(member.analysisSlices, {1, 2});
    AnalysisCacheFile::Write(member);
    EXPECT_EQ(dir.Get("lib.vac"), "container");
    EXPECT_FALSE(AnalysisCacheFile::Read(member));
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.vac")));

    dir.Put("bank.vac", "bank");
    SampleData bankMember;
    ASSERT_TRUE(bankMember.location.MakeSoundFontLocation(HostContentPath(dir.File("bank.sf2")), "s1", "", ""));
    FillSlices(bankMember.analysisSlices, {1});
    AnalysisCacheFile::Write(bankMember);
    EXPECT_EQ(dir.Get("bank.vac"), "bank");
    EXPECT_FALSE(AnalysisCacheFile::Read(bankMember));
}

// Positions are stored at the file's rate and come back exactly for every rate ratio ≥ 1.
TEST(AnalysisCache, RoundTripReturnsEveryPosition)
{
    PrivateHeapScope heap;
    TempDir dir;
    for (const double ratio : {1.0, 2.0, 48000.0 / 44100.0}) {
        SampleData sample;
        sample.location = HostContentPath(dir.File("s.wav"));
        sample.rateRatio = ratio;
        ASSERT_TRUE(sample.analysisSlices.Resize(1000, 0));
        for (int32_t i = 0; i < 1000; ++i)
            sample.analysisSlices.SetPosition(i, i * 37 + (i % 7));
        AnalysisCacheFile::Write(sample);
        SampleData read;
        read.location = sample.location;
        read.rateRatio = ratio;
        ASSERT_TRUE(AnalysisCacheFile::Read(read)) << ratio;
        ASSERT_EQ(read.analysisSlices.Count(), 1000);
        int wrong = 0;
        for (int32_t i = 0; i < 1000; ++i)
            wrong += read.analysisSlices.Position(i) != sample.analysisSlices.Position(i);
        EXPECT_EQ(wrong, 0) << ratio;
    }
}

// The marker analysis has no kernel: it empties the list and sets its rate. The transient
// analysis is the slice list's own, with the rate set from the sample.
TEST(SampleAnalysis, AnalyzeAndTransientsSetTheirRate)
{
    PrivateHeapScope heap;
    SampleData sample;
    // Level jumps every 11025 frames.
    MakeFloatSample(sample, 2, 44100, 44100, [](int c, int32_t i) {
        const float level = (i / 11025) % 2 == 0 ? 0.01f : 0.8f;
        return (c == 0 ? 1.0f : -0.5f) * level * std::sin(float(i) * 0.05f);
    });
    FillSlices(sample.analysisSlices, {5});
    sample.analysisSlices.index1 = 3;
    EXPECT_EQ(sample.Analyze(nullptr), 0);
    EXPECT_FALSE(sample.analysisSlices.IsAllocated());
    EXPECT_EQ(sample.analysisSlices.index1, -1);
    EXPECT_EQ(sample.analysisSlices.rate, 44100.0f); // outputRate 0: the file's rate
    sample.outputRate = 22050;
    sample.Analyze(nullptr);
    EXPECT_EQ(sample.analysisSlices.rate, 22050.0f);

    EXPECT_EQ(sample.AnalyzeTransients(1), 0);
    EXPECT_EQ(sample.transientSlices.rate, 22050.0f);
    ASSERT_TRUE(sample.transientSlices.IsAllocated());
    SliceList direct;
    ASSERT_EQ(direct.BuildFromTransients(sample.buffersFloat[0], &sample.buffersFloat[1], 1), 0);
    ASSERT_EQ(direct.Count(), sample.transientSlices.Count());
    for (int32_t i = 0; i < direct.Count(); ++i)
        EXPECT_EQ(direct.Position(i), sample.transientSlices.Position(i));

    SampleData none;
    EXPECT_EQ(none.Analyze(nullptr), 0);
    EXPECT_EQ(none.AnalyzeTransients(0), 0);
    EXPECT_FALSE(none.transientSlices.IsAllocated());
}

// The pitch analysis finds the period of a tone in frames wherever its pitch lies, at the rate
// of the frames the buffers hold (a streamed sample's are at the file's rate), the pitch of a
// voice and of a loop's kick, and none in noise, silence or a sample too short to hold two
// periods of the lowest pitch; a sample whose buffers are released is unanalysed again.
TEST(SampleAnalysis, PitchOfTheSampleItself)
{
    PrivateHeapScope heap;
    const auto saw = [](double hz, double rate) {
        return [hz, rate](int, int32_t i) {
            double v = 0.0;
            for (int k = 1; k * hz < 8000.0; ++k)
                v += std::sin(2.0 * std::numbers::pi * k * hz * i / rate) / k;
            return float(0.3 * v);
        };
    };
    struct Case
    {
        const char* name;
        int32_t rate;
        int32_t frames;
        std::function<float(int, int32_t)> value;
        double period;           // 0: none
        int32_t outputRate = 0;  // a streamed sample's buffers keep the file's rate
        double tolerance = 0.001; // of the period
    };
    const auto noise = [] {
        return [seed = uint32_t(1)](int, int32_t) mutable {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1 << 24) - 0.5f;
        };
    };
    static const materials::Phrase phrase;
    static const materials::RoughPhrase roughPhrase;
    const Case cases[] = {
        {"saw 500 Hz", 44100, 44100, saw(500.0, 44100.0), 88.2},
        {"saw 1500 Hz streamed at 22.05 kHz", 22050, 22050, saw(1500.0, 22050.0), 14.7, 44100},
        {"sine 55 Hz streamed at 96 kHz", 96000, 96000,
         [](int, int32_t i) { return float(materials::Sine(i, 55.0, 96000.0)); }, 96000.0 / 55.0, 44100},
        // A male voice around 98.9 Hz (its pitch moves by two semitones) and a drum loop whose
        // kick falls from 90 to 55 Hz: their pitch is what a shift moves.
        {"male voice", 44100, 88200, [](int, int32_t i) { return float(phrase(i)); }, 44100.0 / 98.9, 0, 0.08},
        // A rougher male voice: most of its voiced windows differ from themselves a period later
        // by more than YIN's usual threshold (a normalised 0.15), though far less than noise
        // does; its fricatives have no period.
        {"rough male voice", 44100, 88200, [](int, int32_t i) { return float(roughPhrase(i)); }, 44100.0 / 98.9, 0,
         0.03},
        {"kick loop", 44100, 88200, [](int, int32_t i) { return float(materials::KickLoop(i)); }, 44100.0 / 65.0, 0,
         0.25},
        // A loop whose kick sweeps from 300 Hz to 30 Hz: under a third of its sounding windows
        // have a period (a normalised difference under 0.35), a seventh under 0.15; its body's
        // pitch is what a shift moves.
        {"kick sweeping down", 44100, 88200, [](int, int32_t i) { return float(materials::GlidingKickLoop(i)); },
         44100.0 / 63.0, 0, 0.2},
        {"saw 110 Hz at 48 kHz", 48000, 48000, saw(110.0, 48000.0), 48000.0 / 110.0},
        {"sine 60 Hz", 44100, 44100,
         [](int, int32_t i) { return float(0.5 * std::sin(2.0 * std::numbers::pi * 60.0 * i / 44100.0)); }, 735.0},
        {"noise", 44100, 44100, noise(), 0.0},
        // The first search's rows at these rates end in lags past the wide forms' whole blocks,
        // where the periods near 40 Hz lie.
        {"noise at 32 kHz", 32000, 32000, noise(), 0.0},
        {"noise at 48 kHz", 48000, 48000, noise(), 0.0},
        {"saw 42 Hz at 48 kHz", 48000, 48000, saw(42.0, 48000.0), 48000.0 / 42.0},
        {"silence", 44100, 44100, [](int, int32_t) { return 0.0f; }, 0.0},
        {"too short", 44100, 1500, saw(500.0, 44100.0), 0.0}};
    for (const Case& c : cases) {
        SampleData sample;
        MakeFloatSample(sample, 1, c.frames, c.rate, c.value);
        sample.outputRate = c.outputRate;
        EXPECT_LT(sample.pitchPeriod, 0.0) << c.name;
        AnalyzeSamplePitch(sample);
        if (c.period == 0.0)
            EXPECT_EQ(sample.pitchPeriod, 0.0) << c.name;
        else
            EXPECT_NEAR(sample.pitchPeriod, c.period, c.tolerance * c.period) << c.name;
        sample.ReleaseBuffers();
        EXPECT_LT(sample.pitchPeriod, 0.0) << c.name;
    }
}

// Which way round a sample's waveform lies turns over with the sample negated, and holds with it
// started later or scaled: a falling sawtooth, a tone with vibrato, a decaying struck tone, a
// voice. A sine has nothing to tell it by beyond rounding, but its negation still turns it over.
TEST(SampleAnalysis, PolarityTurnsOverWithTheSampleAndHoldsUnderAShiftOrAScale)
{
    PrivateHeapScope heap;
    static const materials::Phrase phrase;
    struct Case
    {
        const char* name;
        std::function<double(int32_t)> value;
        int expected; // 2: either, but not 0
    };
    const Case cases[] = {
        {"falling sawtooth 440 Hz", [](int32_t i) { return materials::Saw(i, 440.0); }, 1},
        {"vibrato 262 Hz", [](int32_t i) { return materials::Vibrato(i, 261.63); }, 2},
        {"decaying 262 Hz", [](int32_t i) { return materials::Decaying(i, 261.63); }, 2},
        {"male voice", [](int32_t i) { return phrase(i); }, 2},
        {"sine 440 Hz", [](int32_t i) { return materials::Sine(i, 440.0); }, 3},
    };
    const auto polarity = [](const std::function<double(int32_t)>& value, double scale, int32_t late) {
        SampleData sample;
        MakeFloatSample(sample, 1, 66150, 44100,
                        [&](int, int32_t i) { return i < late ? 0.0f : float(scale * value(i - late)); });
        AnalyzeSamplePitch(sample);
        EXPECT_GT(sample.pitchPeriod, 0.0);
        return int(sample.pitchPolarity);
    };
    for (const Case& c : cases) {
        const int own = polarity(c.value, 1.0, 0);
        EXPECT_EQ(polarity(c.value, -1.0, 0), -own) << c.name;
        if (c.expected == 3)
            continue;
        if (c.expected == 1) {
            EXPECT_EQ(own, 1) << c.name;
        }
        EXPECT_NE(own, 0) << c.name;
        for (const int32_t late : {1, 37, 500})
            EXPECT_EQ(polarity(c.value, 1.0, late), own) << c.name << " " << late << " frames late";
        for (const double scale : {0.37, 1.3})
            EXPECT_EQ(polarity(c.value, scale, 0), own) << c.name << " scaled by " << scale;
    }
}

// The pitch track holds only periods that are there: none in a DC offset with faint noise (after
// a tone or alone), none or the right one in a tone's tail decaying to -80 dB whatever its offset
// and sample format, the right one along a full-band tone at high rates (the decimation's low
// pass keeps folded partials from making a period an octave low), and no lone entry an octave
// off its neighbours in a steady tone whose search slips at one entry.
TEST(SampleAnalysis, PitchTrackHoldsOnlyRealPeriods)
{
    PrivateHeapScope heap;
    using Value = std::function<double(int32_t)>;
    // Partials up to the rate's Nyquist at 1 / k.
    const auto fullBandSaw = [](double hz, double rate) -> Value {
        return [hz, rate](int32_t i) {
            double v = 0.0;
            for (int k = 1; k * hz < 0.5 * rate; ++k)
                v += std::sin(2.0 * std::numbers::pi * k * hz * i / rate) / k;
            return 0.2 * v;
        };
    };
    // Four partials of 220 Hz from 0.5 falling 40 dB a second, on `dc`, after `toneFrom` frames of
    // silence.
    const auto decaying = [](double dc) -> Value {
        return [dc](int32_t i) {
            const double t = i / 44100.0;
            double v = 0.0;
            for (int k = 1; k <= 4; ++k)
                v += std::sin(2.0 * std::numbers::pi * k * 220.0 * t) / k;
            return dc + 0.5 / 2.08 * v * std::pow(10.0, -2.0 * t);
        };
    };
    const auto faintNoise = [](double dc) -> Value {
        return [dc](int32_t i) { return dc + 1e-4 * std::sqrt(3.0) * materials::Noise(i); };
    };
    struct Case
    {
        const char* name;
        int32_t rate;
        int32_t frames;
        int32_t bits;
        Value value;
        double period;      // of the sample (the median of its entries); 0: none
        // Every entry in [from, to) seconds is 0 or within `slack` of this (0: must be 0); an entry
        // at an end, whose frames the refinement cannot compare, keeps the first search's estimate.
        double entryPeriod;
        double from, to;
        double slack = 0.02;
        double periodicBefore = 0.0; // every entry before this (seconds) has a period
    };
    const double saw220 = 44100.0 / 220.0;
    const Case cases[] = {
        {"DC 0.5 with noise of 1e-4 RMS", 44100, 44100, 32, faintNoise(0.5), 0.0, 0.0, 0.0, 1.0},
        {"DC -0.3 with noise of 1e-4 RMS, 16 bits", 44100, 44100, 16, faintNoise(-0.3), 0.0, 0.0, 0.0, 1.0},
        // The offset is not sound: the tone is the sample's sounding part, and has its period.
        {"a tone on DC 0.4, then the DC with noise of 1e-4 RMS", 44100, 132300, 32,
         [](int32_t i) { return 0.4 + (i < 22050 ? materials::Saw(i, 220.0) : 1e-4 * std::sqrt(3.0) * materials::Noise(i)); },
         saw220, 0.0, 0.56, 3.0},
        {"a tone decaying to -80 dB", 44100, 88200, 32, decaying(0.0), saw220, saw220, 0.0, 2.0, 0.02, 1.0},
        {"a tone decaying to -80 dB on DC 0.1", 44100, 88200, 32, decaying(0.1), saw220, saw220, 0.0, 2.0, 0.02, 1.0},
        {"a tone decaying to -80 dB on DC -0.4", 44100, 88200, 32, decaying(-0.4), saw220, saw220, 0.0, 2.0, 0.02, 1.0},
        {"a tone decaying to -80 dB on DC 0.1, 24 bits", 44100, 88200, 24, decaying(0.1), saw220, saw220, 0.0, 2.0,
         0.02, 1.0},
        {"a tone decaying to -80 dB on DC 0.1, 16 bits", 44100, 88200, 16, decaying(0.1), saw220, saw220, 0.0, 2.0,
         0.02, 0.8},
        {"full-band saw 1500 Hz at 192 kHz", 192000, 96000, 32, fullBandSaw(1500.0, 192000.0), 128.0, 128.0, 0.02,
         0.48, 0.005, 0.5},
        {"full-band saw 1500 Hz at 176.4 kHz", 176400, 88200, 32, fullBandSaw(1500.0, 176400.0), 117.6, 117.6, 0.02,
         0.48, 0.005, 0.5},
        {"full-band saw 1500 Hz at 96 kHz", 96000, 48000, 32, fullBandSaw(1500.0, 96000.0), 64.0, 64.0, 0.02, 0.48, 0.005,
         0.5},
        {"full-band saw 1900 Hz at 192 kHz", 192000, 96000, 32, fullBandSaw(1900.0, 192000.0), 192000.0 / 1900.0,
         192000.0 / 1900.0, 0.02, 0.48, 0.005, 0.5},
        {"full-band saw 700 Hz at 192 kHz", 192000, 96000, 32, fullBandSaw(700.0, 192000.0), 192000.0 / 700.0,
         192000.0 / 700.0, 0.02, 0.48, 0.005, 0.5},
        {"full-band saw 1500 Hz at 48 kHz", 48000, 24000, 32, fullBandSaw(1500.0, 48000.0), 32.0, 32.0, 0.02, 0.48, 0.005,
         0.5},
    };
    for (const Case& c : cases) {
        SampleData sample;
        ASSERT_EQ(sample.AllocateBuffers(1, c.bits, float(c.rate), c.frames), 0);
        for (int32_t i = 0; i < c.frames; ++i) {
            const double v = std::clamp(c.value(i), -1.0, 1.0);
            uint8_t* data = c.bits == 16   ? sample.buffers16[0].DataStart()
                            : c.bits == 24 ? sample.buffers24[0].DataStart()
                                           : sample.buffersFloat[0].DataStart();
            if (c.bits == 16) {
                const int16_t q = int16_t(std::lround(v * 32767.0));
                std::memcpy(data + 2 * i, &q, 2);
            } else if (c.bits == 24) {
                const int32_t q = int32_t(std::lround(v * 8388607.0));
                for (int b = 0; b < 3; ++b)
                    data[3 * i + b] = uint8_t(uint32_t(q) >> (8 * b));
            } else {
                const float f = float(v);
                std::memcpy(data + 4 * i, &f, 4);
            }
        }
        const SamplePitch pitch = MeasureSamplePitch(sample);
        if (c.period == 0.0) {
            EXPECT_EQ(pitch.period, 0.0) << c.name;
            continue;
        }
        EXPECT_NEAR(pitch.period, c.period, c.slack * c.period) << c.name;
        ASSERT_NE(pitch.track, nullptr) << c.name;
        int32_t wrong = 0, missing = 0, checked = 0;
        for (int32_t i = 0; i < pitch.count; ++i) {
            const double seconds = double(i) * pitch.hop / c.rate;
            const double p = pitch.track[std::size_t(i)];
            if (seconds < c.periodicBefore && p == 0.0)
                ++missing;
            if (seconds < c.from || seconds >= c.to)
                continue;
            ++checked;
            if (p != 0.0 && (c.entryPeriod == 0.0 || std::fabs(p - c.entryPeriod) > c.slack * c.entryPeriod))
                ++wrong;
        }
        EXPECT_GT(checked, 0) << c.name;
        EXPECT_EQ(wrong, 0) << c.name << ": of " << checked << " entries";
        EXPECT_EQ(missing, 0) << c.name;
    }

    // A steady tone with a faint partial an octave below (its level swept across where the
    // search's threshold lies): at some entries the search takes the octave below, now and then
    // at a lone entry; no entry of the track is left an octave off both its neighbours while they
    // agree.
    for (int level = 90; level <= 115; ++level) {
        SampleData sample;
        MakeFloatSample(sample, 1, 44100, 44100, [level](int, int32_t i) {
            const double phase = 2.0 * std::numbers::pi * 220.0 * i / 44100.0;
            double v = 0.0;
            for (int k = 1; k <= 6; ++k)
                v += std::sin(k * phase) / k;
            return float(0.3 * v + 0.001 * level * std::sin(0.5 * phase + 0.3));
        });
        const SamplePitch pitch = MeasureSamplePitch(sample);
        ASSERT_NE(pitch.track, nullptr) << level;
        int32_t lone = 0;
        for (int32_t i = 1; i + 1 < pitch.count; ++i) {
            const double a = pitch.track[std::size_t(i - 1)], b = pitch.track[std::size_t(i)],
                         c = pitch.track[std::size_t(i + 1)];
            if (a > 0.0 && c > 0.0 && std::fabs(a - c) < 0.02 * a && std::fabs(b / a - 1.0) > 0.4)
                ++lone;
        }
        EXPECT_EQ(lone, 0) << "subharmonic at " << 0.001 * level;
    }
}

// Frames that match themselves best at the shortest lags the refinement compares (a tone at half
// the rate over a slow sine, at rates where the first search reaches a period of two frames):
// each multiple of the period finds the same shortest lag, which the count would divide without
// end. Every entry of the track is a period of at least a frame, or none.
TEST(SampleAnalysis, PitchTrackHasNoPeriodUnderAFrame)
{
    PrivateHeapScope heap;
    for (const int32_t rate : {4000, 4410, 5512}) {
        for (const double slowHz : {25.0, 60.0}) {
            SampleData sample;
            MakeFloatSample(sample, 1, rate, rate, [rate, slowHz](int, int32_t i) {
                return float(0.2 * (i % 2 == 0 ? 1.0 : -1.0) +
                             0.5 * std::sin(2.0 * std::numbers::pi * slowHz * i / double(rate)));
            });
            const SamplePitch pitch = MeasureSamplePitch(sample);
            ASSERT_NE(pitch.track, nullptr) << rate << " Hz, slow tone " << slowHz << " Hz";
            int32_t under = 0;
            for (int32_t i = 0; i < pitch.count; ++i)
                if (pitch.track[std::size_t(i)] != 0.0f && !(pitch.track[std::size_t(i)] >= 1.0f))
                    ++under;
            EXPECT_EQ(under, 0) << rate << " Hz, slow tone " << slowHz << " Hz: of " << pitch.count << " entries";
            EXPECT_GE(pitch.period, 1.0) << rate << " Hz, slow tone " << slowHz << " Hz";
        }
    }
}

TEST(EnergyEnvelope, PlainMovingRms)
{
    PrivateHeapScope heap;
    SampleData constant;
    MakeFloatSample(constant, 1, 1000, 44100, [](int, int32_t) { return 0.5f; });
    const int64_t before = EnergyEnvelope::BuildCount();
    EnergyEnvelope::Build(&constant, 240, 0.0f);
    EnergyEnvelope::Build(&constant, 240, 0.0f);
    EXPECT_EQ(EnergyEnvelope::BuildCount(), before + 1);
    ASSERT_EQ(EnergyEnvelope::Length(), 1000);
    const float* v = EnergyEnvelope::Values();
    EXPECT_NEAR(v[0], 0.5f * std::sqrt(1.0f / 240.0f), 1e-6f);
    EXPECT_NEAR(v[239], 0.5f, 1e-5f);
    EXPECT_NEAR(v[759], 0.5f, 1e-5f);
    EXPECT_EQ(v[760], 0.0f); // the uncomputed tail
    EXPECT_EQ(v[999], 0.0f);

    SampleData opposite;
    MakeFloatSample(opposite, 2, 1000, 44100, [](int c, int32_t i) {
        const float x = std::sin(float(i) * 0.1f);
        return c == 0 ? x : -x;
    });
    EnergyEnvelope::Build(&opposite, 240, 0.0f);
    float largest = 0.0f;
    for (int32_t i = 0; i < EnergyEnvelope::Length(); ++i)
        largest = std::max(largest, EnergyEnvelope::Values()[i]);
    EXPECT_EQ(largest, 0.0f);

    for (const int32_t frames : {240, 100}) {
        SampleData shortSample;
        MakeFloatSample(shortSample, 1, frames, 44100, [](int, int32_t) { return 0.5f; });
        ResetEnergyEnvelope(); // as a load does: the sample may sit where the last one was
        EnergyEnvelope::Build(&shortSample, 240, 0.0f);
        ASSERT_EQ(EnergyEnvelope::Length(), frames);
        for (int32_t i = 0; i < frames; ++i)
            ASSERT_EQ(EnergyEnvelope::Values()[i], 0.0f);
    }
    EnergyEnvelope::Build(&constant, 0, 0.0f);
    EXPECT_EQ(EnergyEnvelope::Values()[500], 0.0f);

    ResetEnergyEnvelope();
    EXPECT_EQ(EnergyEnvelope::Length(), 0);
    EXPECT_EQ(EnergyEnvelope::Values(), nullptr);
}

// The 2000 Hz high-pass at 44.1 kHz: DC goes, Nyquist passes at unit gain, and a sine at the
// cutoff keeps half its power (RMS 0.354 × 0.707 ≈ 0.25).
TEST(EnergyEnvelope, HighPassFilter)
{
    PrivateHeapScope heap;
    struct Case
    {
        const char* what;
        std::function<float(int, int32_t)> signal;
        float expected;
        float tolerance;
    } cases[] = {
        {"DC", [](int, int32_t) { return 0.5f; }, 0.0f, 1e-3f},
        {"Nyquist", [](int, int32_t i) { return i % 2 == 0 ? 0.5f : -0.5f; }, 0.5f, 0.005f},
        {"cutoff sine",
         [](int, int32_t i) { return 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 2000.0f * float(i) / 44100.0f); },
         0.25f, 0.0125f},
    };
    for (const Case& k : cases) {
        SampleData sample;
        MakeFloatSample(sample, 1, 44100, 44100, k.signal);
        ResetEnergyEnvelope();
        EnergyEnvelope::Build(&sample, 240, 2000.0f);
        ASSERT_EQ(EnergyEnvelope::Length(), 44100);
        const float settled = EnergyEnvelope::Values()[40000];
        EXPECT_NEAR(settled, k.expected, k.tolerance) << k.what;
    }
    ResetEnergyEnvelope();
}

// A stereo sample's channels' relation, measured once with its pitch: the lag where the channels
// are most alike, whole periods included (a late channel is silent before its onset), and their
// likeness there; swapped, the lag turns over and the power ratio inverts; scaled or negated both
// alike, nothing changes. A mono sample, or one whose channel is silent, has none.
TEST(SampleAnalysis, ChannelRelationFindsTheLagOfALateChannelAndHowAlikeTheChannelsAre)
{
    PrivateHeapScope heap;
    static const materials::Phrase phrase;
    const auto saw = [](int32_t i) { return i < 0 ? 0.0 : materials::Saw(i, 261.63); };
    const auto decaying = [](int32_t i) { return i < 0 ? 0.0 : materials::Decaying(i, 110.0); };
    const auto voice = [](int32_t i) { return i < 0 ? 0.0 : double(phrase(i)); };
    struct Case
    {
        const char* name;
        std::function<double(int32_t)> left, right;
        int32_t lag;
        double likenessAtLeast, likenessBelow;
    };
    const Case cases[] = {
        {"a copy", saw, saw, 0, 0.999, 2.0},
        {"the right 7 frames late", saw, [&](int32_t i) { return saw(i - 7); }, 7, 0.999, 2.0},
        {"the left 25 frames late", [&](int32_t i) { return saw(i - 25); }, saw, -25, 0.999, 2.0},
        // Whole periods of a steady tone are told apart by its onset.
        {"the right 1.5 periods late", saw, [&](int32_t i) { return saw(i - 253); }, 253, 0.99, 2.0},
        {"a decaying note's right 400 frames late", decaying, [&](int32_t i) { return decaying(i - 400); }, 400,
         0.99, 2.0},
        {"a voice's right 90 frames late and quieter", voice, [&](int32_t i) { return 0.4 * voice(i - 90); }, 90,
         0.99, 2.0},
        {"a voice under a little of a sawtooth", voice, [&](int32_t i) { return voice(i) + 0.3 * saw(i); }, 0, 0.5,
         0.999},
    };
    const auto relate = [](const std::function<double(int32_t)>& left, const std::function<double(int32_t)>& right,
                           double scale) {
        SampleData sample;
        MakeFloatSample(sample, 2, 66150, 44100, [&](int c, int32_t i) {
            return float(scale * (c == 0 ? left(i) : right(i)));
        });
        AnalyzeSamplePitch(sample);
        return sample.channelRelation;
    };
    for (const Case& c : cases) {
        const ChannelRelation own = relate(c.left, c.right, 1.0);
        EXPECT_EQ(own.known, 1) << c.name;
        EXPECT_EQ(own.lag, c.lag) << c.name;
        EXPECT_GE(own.likeness, c.likenessAtLeast) << c.name;
        EXPECT_LT(own.likeness, c.likenessBelow) << c.name;
        const ChannelRelation swapped = relate(c.right, c.left, 1.0);
        EXPECT_EQ(swapped.lag, -c.lag) << c.name << ", swapped";
        EXPECT_NEAR(swapped.likeness, own.likeness, 1e-4) << c.name << ", swapped";
        EXPECT_NEAR(swapped.power * own.power, 1.0, 1e-4) << c.name << ", swapped";
        for (const double scale : {-1.0, 0.25}) {
            const ChannelRelation scaled = relate(c.left, c.right, scale);
            EXPECT_EQ(scaled.lag, own.lag) << c.name << ", scaled by " << scale;
            EXPECT_NEAR(scaled.likeness, own.likeness, 1e-4) << c.name << ", scaled by " << scale;
        }
    }
    SampleData mono;
    MakeFloatSample(mono, 1, 66150, 44100, [&](int, int32_t i) { return float(saw(i)); });
    AnalyzeSamplePitch(mono);
    EXPECT_EQ(mono.channelRelation.known, 0);
    EXPECT_EQ(relate(saw, [](int32_t) { return 0.0; }, 1.0).known, 0) << "a silent right channel";
}

// The relation of the part of the sound that plays: a channel the other negated is told from two
// sources by the most negative likeness (the negated lag, not half a period off); a head of
// silence or hiss is passed over (the sound's own onsets tell a late copy's lag), and so is a
// channel's silence before it enters as the other's copy; a loop that lies beyond the head's
// frames gives its own relation, one within them the head's.
TEST(SampleAnalysis, ChannelRelationIsThatOfThePartThatPlays)
{
    PrivateHeapScope heap;
    static const materials::Phrase phrase;
    constexpr int32_t kRate = 44100;
    const auto saw = [](int32_t i) { return i < 0 ? 0.0 : materials::Saw(i, 261.63); };
    const auto voice = [](int32_t i) { return i < 0 ? 0.0 : double(phrase(i)); };
    // Another source at the saw's pitch: a waveform of its own, its fundamental a third of a cycle on.
    const auto other = [](int32_t i) {
        const double w = 2.0 * std::numbers::pi * 261.63 * double(i) / kRate;
        return i < 0 ? 0.0 : 0.3 * std::sin(w + 2.1) + 0.35 * std::sin(3.0 * w + 0.4) + 0.2 * std::sin(4.0 * w + 2.9);
    };
    // Hiss 60 dB under the sound, of each channel its own.
    const auto hiss = [](int c, int32_t i) {
        uint32_t x = uint32_t(i) * 2654435761u + uint32_t(c) * 40503u + 1u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return 0.001 * (double(x & 0xffff) / 32768.0 - 1.0);
    };
    const int32_t head = int32_t(3.1 * kRate), change = int32_t(3.2 * kRate);
    struct Case
    {
        const char* name;
        int32_t frames;
        std::function<double(int, int32_t)> signal;
        RelationSpan span;
        int32_t lag; // kAnyLag: two sources, whose lag tells nothing
        double likenessAtLeast, likenessBelow;
    };
    constexpr int32_t kAnyLag = INT32_MIN;
    const Case cases[] = {
        {"the right the left negated", 66150, [&](int c, int32_t i) { return c == 0 ? saw(i) : -saw(i); }, {}, 0, -2.0,
         -0.999},
        {"the right a voice negated, 7 frames late and quieter", 66150,
         [&](int c, int32_t i) { return c == 0 ? voice(i) : -0.5 * voice(i - 7); }, {}, 7, -2.0, -0.99},
        {"the left a saw negated, 30 frames late", 66150, [&](int c, int32_t i) { return c == 0 ? -saw(i - 30) : saw(i); },
         {}, -30, -2.0, -0.99},
        {"a late copy after 3.1 s of silence", 5 * kRate,
         [&](int c, int32_t i) { return c == 0 ? saw(i - head) : saw(i - head - 100); }, {}, 100, 0.99, 2.0},
        {"a late copy after 3.1 s of hiss", 5 * kRate,
         [&](int c, int32_t i) { return hiss(c, i) + (c == 0 ? voice(i - head) : voice(i - head - 100)); }, {}, 100,
         0.99, 2.0},
        {"a copy whose right channel enters 1 s late", 3 * kRate,
         [&](int c, int32_t i) { return c == 0 || i >= kRate ? voice(i) : 0.0; }, {}, 0, 0.999, 2.0},
        {"a copy of a saw whose right channel enters 1 s late", 3 * kRate,
         [&](int c, int32_t i) { return c == 0 || i >= kRate ? saw(i) : 0.0; }, {}, 0, 0.999, 2.0},
        {"a late copy from the zone's start", 5 * kRate,
         [&](int c, int32_t i) {
             return i < head ? other(i) * (c == 0 ? 1.0 : -1.0) : c == 0 ? voice(i - head) : voice(i - head - 100);
         },
         {head, INT32_MAX, 0, 0}, 100, 0.99, 2.0},
        {"a copy, then two sources in a loop beyond the head", 5 * kRate,
         [&](int c, int32_t i) { return i < change || c == 0 ? saw(i) : other(i); },
         {0, INT32_MAX, int32_t(3.5 * kRate), int32_t(4.5 * kRate)}, kAnyLag, -0.9, 0.9},
        {"a copy, then two sources, looped within the head", 5 * kRate,
         [&](int c, int32_t i) { return i < change || c == 0 ? saw(i) : other(i); },
         {0, INT32_MAX, int32_t(1.0 * kRate), int32_t(2.0 * kRate)}, 0, 0.999, 2.0},
        {"two sources, then a copy in a loop beyond the head", 5 * kRate,
         [&](int c, int32_t i) { return i >= change || c == 0 ? saw(i) : other(i); },
         {0, INT32_MAX, int32_t(3.5 * kRate), int32_t(4.5 * kRate)}, 0, 0.999, 2.0},
    };
    for (const Case& c : cases) {
        SampleData sample;
        MakeFloatSample(sample, 2, c.frames, kRate, [&](int channel, int32_t i) { return float(c.signal(channel, i)); });
        const ChannelRelation relation = MeasureChannelRelation(sample, c.span);
        EXPECT_EQ(relation.measured, 1) << c.name;
        EXPECT_EQ(relation.known, 1) << c.name;
        if (c.lag != kAnyLag) {
            EXPECT_EQ(relation.lag, c.lag) << c.name;
        }
        EXPECT_GE(relation.likeness, c.likenessAtLeast) << c.name;
        EXPECT_LT(relation.likeness, c.likenessBelow) << c.name;
    }
    // The pitch measure alone (what tempo_grain takes) leaves the relation unmeasured.
    SampleData stereo;
    MakeFloatSample(stereo, 2, 66150, kRate, [&](int, int32_t i) { return float(saw(i)); });
    const SamplePitch pitch = MeasureSamplePitch(stereo);
    EXPECT_GT(pitch.period, 0.0);
    EXPECT_EQ(pitch.channels.measured, 0);
}

// The relation of lags up to the largest sought, over the most frames compared (the sums are taken
// a block at a time: a lag that crosses a block's edge counts as one within it), a 16-bit sample
// as its float twin: a phrase with the other channel as late as a block's edge and the largest lag
// sought, early and late, at a 16-bit sample's resolution.
TEST(SampleAnalysis, ChannelRelationOfLargeLagsOverManyBlocksAndOf16BitFrames)
{
    PrivateHeapScope heap;
    static const materials::Phrase phrase;
    constexpr int32_t kFrames = 88200;
    for (const int32_t lag : {-2040, -1500, -613, 1, 1024, 2047}) {
        const auto value = [&](int c, int32_t i) {
            const int32_t at = c == 0 ? i - std::max(0, -lag) : i - std::max(0, lag);
            return at < 0 ? 0.0f : float(0.3 * phrase(at));
        };
        SampleData floats, shorts;
        MakeFloatAnd16BitSamples(floats, shorts, kFrames, 32767.0f, value);
        const ChannelRelation a = MeasureChannelRelation(floats), b = MeasureChannelRelation(shorts);
        EXPECT_EQ(a.known, 1) << lag;
        EXPECT_EQ(a.lag, lag) << lag;
        EXPECT_GE(a.likeness, 0.98) << lag;
        // (A 16-bit frame rounds the phrase's quiet breath by up to a few per cent.)
        EXPECT_EQ(b.lag, lag) << lag << ", 16-bit";
        EXPECT_NEAR(b.likeness, a.likeness, 0.005) << lag << ", 16-bit";
        EXPECT_NEAR(b.power, a.power, 0.005) << lag << ", 16-bit";
    }
}

// A 16-bit channel's onset is told by its largest swing either way from its mean, as its float
// twin's: a tone mostly below its mean (a narrow negative pulse each period over a faint sine),
// after a head of faint hiss, the right channel 0.7 of a period late. Of the whole periods that are
// as alike, the onsets choose 140 frames (an onset found in the hiss chose -60); more frames than
// a run of the sums, not a whole number of lanes.
TEST(SampleAnalysis, ChannelRelationOfA16BitToneBelowItsMeanTakesItsOnsetFromItsDeepestFrame)
{
    PrivateHeapScope heap;
    constexpr int32_t kFrames = 70001, kHead = 3000, kPeriod = 200, kLag = 140;
    std::vector<float> hiss(2 * std::size_t(kFrames));
    uint32_t state = 12345;
    for (float& h : hiss) {
        state = state * 1664525u + 1013904223u;
        h = 0.003f * (float(state >> 8) / float(1 << 24) * 2.0f - 1.0f);
    }
    const auto tone = [](int32_t t) {
        if (t < 0)
            return 0.0f;
        return float(0.05 * std::sin(2.0 * std::numbers::pi * t / kPeriod)) - (t % kPeriod == 50 ? 0.9f : 0.0f);
    };
    const auto value = [&](int c, int32_t i) {
        return hiss[std::size_t(c) * kFrames + std::size_t(i)] + tone(i - kHead - (c == 1 ? kLag : 0));
    };
    SampleData floats, shorts;
    MakeFloatAnd16BitSamples(floats, shorts, kFrames, 32768.0f, value);
    const ChannelRelation a = MeasureChannelRelation(floats), b = MeasureChannelRelation(shorts);
    EXPECT_EQ(a.known, 1);
    EXPECT_EQ(a.lag, kLag);
    EXPECT_EQ(b.lag, kLag) << "16-bit";
    EXPECT_NEAR(b.likeness, a.likeness, 0.005) << "16-bit";
}
