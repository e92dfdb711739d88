// The General MIDI road end to end: small SoundFont banks written by the tests' own writer become
// a collection through the collection tool, songs render through notara-host render --gm
// --freewheel and NotaraLib.so, and the recordings are measured: pitch by the peak of a spectrum,
// level by RMS.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "host/SmfWriter.h"
#include "host/tests/HostTestShell.h"
#include "tests/common/Sf2TestWriter.h"
#include "tests/common/TempDir.h"

namespace notara::host {
namespace {

using test::Sf2TestBank;
using test::Sf2TestSample;

constexpr uint32_t kTicksPerSecond = 960; // 480 ticks a quarter at 120 bpm
constexpr double kPreroll = 0.2;

uint32_t Ticks(double seconds)
{
    return uint32_t(std::lround(seconds * kTicksPerSecond));
}

// A format 0 file of one channel's track.
std::vector<uint8_t> Song(uint8_t channel, const std::vector<SmfNote>& notes, const std::vector<SmfMessage>& messages)
{
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
    PutTrack(file, ChannelTrack(channel, notes, messages));
    return file;
}

struct Recording
{
    int rate = 0;
    std::vector<double> left, right;
    // The first frame whose left or right sample exceeds 1 % of full scale; -1 when none.
    int64_t onset = -1;

    // The frames from `from` seconds after the onset, `seconds` long (cut to what is there).
    std::vector<double> Span(const std::vector<double>& channel, double from, double seconds) const
    {
        const int64_t first = std::max<int64_t>(onset, 0) + int64_t(from * rate);
        const int64_t last = std::min<int64_t>(int64_t(channel.size()), first + int64_t(seconds * rate));
        if (first >= last)
            return {};
        return std::vector<double>(channel.begin() + first, channel.begin() + last);
    }
};

double Rms(const std::vector<double>& x)
{
    double sum = 0.0;
    for (const double v : x)
        sum += v * v;
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

double Decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// The magnitude of the Hann-windowed span at a frequency.
double Magnitude(const std::vector<double>& x, double hz, int rate)
{
    const double n = double(x.size());
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / n);
        re += x[i] * window * std::cos(w * double(i));
        im -= x[i] * window * std::sin(w * double(i));
    }
    return std::hypot(re, im);
}

// The frequency of the strongest partial between low and high: the peak bin of a zero-padded FFT
// of the Hann-windowed span, then a parabola through the magnitudes a quarter bin around it.
double PeakHz(const std::vector<double>& x, int rate, double low, double high)
{
    size_t n = 1;
    while (n < 4 * x.size())
        n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < x.size(); ++i)
        a[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(x.size())));
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / double(length));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> t = 1.0;
            for (size_t k = 0; k < length / 2; ++k, t *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + length / 2] * t;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
    const double binHz = double(rate) / double(n);
    size_t best = size_t(low / binHz);
    for (size_t k = best; k < n / 2 && double(k) * binHz <= high; ++k)
        if (std::abs(a[k]) > std::abs(a[best]))
            best = k;
    const double f = double(best) * binHz, step = 0.25 * binHz;
    const double m = Magnitude(x, f, rate), below = Magnitude(x, f - step, rate), above = Magnitude(x, f + step, rate);
    const double denominator = below - 2.0 * m + above;
    return denominator < 0.0 ? f + 0.5 * step * (below - above) / denominator : f;
}

double Cents(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

// One collection made from a bank, in a folder of its own with its own preferences.
class GmRoad
{
public:
    // Writes the bank and makes the collection "GM" from it; the tool's output on failure.
    ::testing::AssertionResult Make(const Sf2TestBank& bank)
    {
        const std::string file = dir.File("bank.sf2");
        if (!test::WriteSf2(bank, file))
            return ::testing::AssertionFailure() << "the bank cannot be written";
        return MakeFrom(file);
    }

    ::testing::AssertionResult MakeFrom(const std::string& file)
    {
        std::string output;
        const int code = Shell(Environment() + std::string(NOTARA_COLLECTION_PROGRAM) + " make " + Quoted(file) +
                                   " --folder " + Quoted(dir.File("content")) +
                                   " --collection GM --register --audio-device 'MME Null Output'",
                               output);
        if (code != 0)
            return ::testing::AssertionFailure() << "make exited with " << code << ":\n" << output;
        return ::testing::AssertionSuccess();
    }

    // Renders the song through the collection; `extra` goes on the command line.
    ::testing::AssertionResult Render(const std::vector<uint8_t>& song, Recording& recording,
                                      const std::string& extra = "")
    {
        const std::string midi = dir.File("song.mid");
        const std::string wav = dir.File("song.wav");
        {
            std::ofstream out(midi, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
        }
        std::string output;
        const int code = Shell(Environment() + std::string(NOTARA_HOST_PROGRAM) + " render --gm --freewheel --lib " +
                                   Quoted(NOTARA_LIBRARY) + " --collection GM --midi " + Quoted(midi) + " --out " +
                                   Quoted(wav) + " --preroll " + std::to_string(kPreroll) + " --tail 0.5 " + extra,
                               output);
        if (code != 0)
            return ::testing::AssertionFailure() << "render exited with " << code << ":\n" << output;
        if (!ReadWav(wav, recording))
            return ::testing::AssertionFailure() << "the recording is no 16-bit stereo WAV";
        if (recording.onset < 0)
            return ::testing::AssertionFailure() << "the recording is silent";
        return ::testing::AssertionSuccess();
    }

private:
    std::string Environment() const
    {
        return "NOTARA_REGISTRY_USER=" + Quoted(dir.File("store/user.reg")) +
               " NOTARA_REGISTRY_MACHINE=" + Quoted(dir.File("store/machine.reg")) + " ";
    }

    static bool ReadWav(const std::string& path, Recording& recording)
    {
        const std::string bytes = test::ReadFileBytes(path);
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                   uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
        };
        if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
            return false;
        int channels = 0, bits = 0;
        for (size_t at = 12; at + 8 <= bytes.size();) {
            const std::string id = bytes.substr(at, 4);
            const size_t size = std::min<size_t>(u32(at + 4), bytes.size() - at - 8);
            if (id == "fmt " && size >= 16) {
                channels = uint8_t(bytes[at + 10]);
                recording.rate = int(u32(at + 12));
                bits = uint8_t(bytes[at + 22]);
            } else if (id == "data") {
                if (channels != 2 || bits != 16)
                    return false;
                for (size_t i = at + 8; i + 4 <= at + 8 + size; i += 4) {
                    const auto sample = [&](size_t k) {
                        return double(int16_t(uint16_t(uint8_t(bytes[k]) | uint8_t(bytes[k + 1]) << 8))) / 32768.0;
                    };
                    recording.left.push_back(sample(i));
                    recording.right.push_back(sample(i + 2));
                }
                for (size_t i = 0; i < recording.left.size(); ++i) {
                    if (std::fabs(recording.left[i]) > 0.01 || std::fabs(recording.right[i]) > 0.01) {
                        recording.onset = int64_t(i);
                        break;
                    }
                }
                return recording.rate > 0;
            }
            at += 8 + size + (size & 1);
        }
        return false;
    }

    test::TempDir dir;
};

// The frames of a sine of hz at the rate, continuing the phase of `phase` (cycles).
void AppendSine(std::vector<int16_t>& frames, int32_t count, double hz, double rate, double& phase)
{
    for (int32_t i = 0; i < count; ++i) {
        frames.push_back(int16_t(std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * phase))));
        phase += hz / rate;
    }
}

// 300 Hz, then 500 Hz whose middle stretch of ten periods loops, then 2 kHz: a loop in the wrong
// place plays another tone or a buzz.
Sf2TestBank TwoToneLoopBank(uint32_t rate)
{
    Sf2TestSample sample;
    sample.name = "two tones";
    sample.rate = rate;
    sample.rootKey = 60;
    double phase = 0.0;
    const int32_t tenPeriods = int32_t(rate / 50);
    AppendSine(sample.frames, int32_t(rate * 3 / 10), 300.0, rate, phase);
    const int64_t loopStart = int64_t(sample.frames.size()) + tenPeriods;
    AppendSine(sample.frames, 3 * tenPeriods, 500.0, rate, phase);
    AppendSine(sample.frames, int32_t(rate * 3 / 10), 2000.0, rate, phase);
    sample.loopStart = loopStart;
    sample.loopEnd = loopStart + tenPeriods;
    return test::SimpleBank({sample});
}

// A looped 440 Hz sine at key 69.
Sf2TestBank SineBank()
{
    Sf2TestSample sample;
    sample.name = "sine";
    sample.rate = 44100;
    sample.rootKey = 69;
    double phase = 0.0;
    AppendSine(sample.frames, 44100, 440.0, 44100.0, phase);
    sample.loopStart = 441;
    sample.loopEnd = 441 + 19 * 2205; // 19 times 22 periods
    return test::SimpleBank({sample});
}

class GmSoundFont : public ::testing::TestWithParam<uint32_t>
{
};

// A looped sample recorded at another rate than the engine's holds its loop's tone: the loop
// positions go into the patch on the sample file's own grid, and the library divides them once.
TEST_P(GmSoundFont, LoopedSampleHoldsItsToneAtEveryRate)
{
    GmRoad road;
    ASSERT_TRUE(road.Make(TwoToneLoopBank(GetParam())));
    Recording recording;
    ASSERT_TRUE(road.Render(Song(0, {{0, Ticks(3.0), 60, 100}}, {}), recording));
    const double hz = PeakHz(recording.Span(recording.left, 2.0, 0.5), recording.rate, 100.0, 3000.0);
    EXPECT_NEAR(hz, 500.0, 5.0) << GetParam() << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, GmSoundFont, ::testing::Values(22050u, 32000u, 44100u));

// A full bend moves an imported preset by the channel's bend range (registered parameter 0,
// default 2 semitones), a half bend by half of it.
TEST(GmSoundFontBend, FullAndHalfBendsMoveTheBendRange)
{
    GmRoad road;
    ASSERT_TRUE(road.Make(SineBank()));
    struct Case
    {
        int range;       // 0: the default
        int bend;        // 14-bit value
        double semitones;
    };
    const Case cases[] = {{0, 16383, 2.0}, {2, 12288, 1.0}, {2, 0, -2.0}, {12, 16383, 12.0}, {12, 12288, 6.0}};
    for (const Case& c : cases) {
        std::vector<SmfMessage> messages;
        if (c.range > 0)
            messages = {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 0}, {0, 0xB0, 6, uint8_t(c.range)}};
        // The bend comes after the first second, which is measured unbent.
        messages.push_back({Ticks(1.0), 0xE0, uint8_t(c.bend & 0x7F), uint8_t(c.bend >> 7)});
        Recording recording;
        ASSERT_TRUE(road.Render(Song(0, {{0, Ticks(2.2), 69, 100}}, messages), recording));
        const double straight = PeakHz(recording.Span(recording.left, 0.3, 0.5), recording.rate, 100.0, 2000.0);
        const double bent = PeakHz(recording.Span(recording.left, 1.5, 0.5), recording.rate, 100.0, 2000.0);
        EXPECT_NEAR(Cents(straight, 440.0), 0.0, 10.0) << c.range << " " << c.bend;
        EXPECT_NEAR(Cents(bent, straight), 100.0 * c.semitones, 10.0) << c.range << " " << c.bend;
    }
}

// Channel volume and expression scale the level as (value / 127)^2 and multiply; pan 0 puts the
// sound on the left.
TEST(GmSoundFontControllers, VolumeExpressionAndPan)
{
    GmRoad road;
    ASSERT_TRUE(road.Make(SineBank()));
    // Segments of 0.6 s: volume 127, 64, 20, then volume 127 with expression 64 and 20, then
    // both 127 with pan 0.
    const uint8_t steps[][3] = {{127, 127, 64}, {64, 127, 64}, {20, 127, 64}, {127, 64, 64}, {127, 20, 64}, {127, 127, 0}};
    std::vector<SmfMessage> messages;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const uint32_t at = Ticks(0.6 * double(i));
        messages.push_back({at, 0xB0, 7, steps[i][0]});
        messages.push_back({at, 0xB0, 11, steps[i][1]});
        messages.push_back({at, 0xB0, 10, steps[i][2]});
    }
    Recording recording;
    ASSERT_TRUE(road.Render(Song(0, {{0, Ticks(0.6 * std::size(steps)), 69, 100}}, messages), recording));
    std::vector<double> left, right;
    for (size_t i = 0; i < std::size(steps); ++i) {
        left.push_back(Rms(recording.Span(recording.left, 0.6 * double(i) + 0.2, 0.3)));
        right.push_back(Rms(recording.Span(recording.right, 0.6 * double(i) + 0.2, 0.3)));
    }
    ASSERT_GT(left[0], 0.0);
    EXPECT_NEAR(Decibels(left[1] / left[0]), -12.0, 2.0) << "volume 64";
    EXPECT_NEAR(Decibels(left[2] / left[0]), -30.0, 3.0) << "volume 20";
    EXPECT_NEAR(Decibels(left[3] / left[0]), -12.0, 2.0) << "expression 64";
    EXPECT_NEAR(Decibels(left[4] / left[0]), -30.0, 3.0) << "expression 20";
    EXPECT_NEAR(Decibels(right[0] / left[0]), 0.0, 1.0) << "centred";
    EXPECT_GE(Decibels(left[5] / right[5]), 6.0) << "pan 0";
}

// 48 notes held by the pedal all sound until the pedal is lifted: the collection's instruments
// may hold as many voices as the engine has.
TEST(GmSoundFontVoices, FortyEightPedalledNotesAllSound)
{
    GmRoad road;
    ASSERT_TRUE(road.Make(SineBank()));
    std::vector<SmfNote> notes;
    for (int k = 0; k < 48; ++k)
        notes.push_back({Ticks(0.05 * k), Ticks(0.05), uint8_t(36 + k), 60});
    const double lift = 4.0;
    const std::vector<SmfMessage> messages = {{0, 0xB0, 64, 127}, {Ticks(lift), 0xB0, 64, 0}};
    Recording recording;
    ASSERT_TRUE(road.Render(Song(0, notes, messages), recording));
    const std::vector<double> span = recording.Span(recording.left, lift - 1.2, 1.0);
    auto level = [&](int k) { return Magnitude(span, 440.0 * std::exp2((36.0 + k - 69.0) / 12.0), recording.rate); };
    double first = 0.0, last = 0.0;
    for (int k = 0; k < 12; ++k) {
        first += level(k);
        last += level(36 + k);
    }
    EXPECT_NEAR(Decibels(first / last), 0.0, 6.0);
}

// The modulation wheel brings in a vibrato of 50 cents at full wheel, none at 0.
TEST(GmSoundFontControllers, ModulationWheelBringsInVibrato)
{
    GmRoad road;
    ASSERT_TRUE(road.Make(SineBank()));
    const std::vector<SmfMessage> messages = {{Ticks(1.0), 0xB0, 1, 127}};
    Recording recording;
    ASSERT_TRUE(road.Render(Song(0, {{0, Ticks(2.2), 69, 100}}, messages), recording));
    // The pitch of windows of 20 ms: the widest swing from 440 Hz (a window averages the peak of
    // the triangle a little).
    auto swing = [&](double from) {
        double widest = 0.0;
        for (double t = from; t < from + 0.7; t += 0.01) {
            const double hz = PeakHz(recording.Span(recording.left, t, 0.02), recording.rate, 300.0, 600.0);
            widest = std::max(widest, std::fabs(Cents(hz, 440.0)));
        }
        return widest;
    };
    EXPECT_LT(swing(0.2), 5.0) << "no wheel";
    EXPECT_NEAR(swing(1.3), 50.0, 10.0) << "full wheel";
}

// A dense song (fifteen channels of four-note chords and the drums, all at full velocity,
// volume and expression) through the TimGM6mb bank peaks below -1 dBFS, and --gain moves the
// level by its decibels.
TEST(GmSoundFontLevel, DenseSongKeepsHeadroomAndGainMovesIt)
{
    const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::ifstream(bank))
        GTEST_SKIP() << "the timgm6mb-soundfont package is not installed";
    GmRoad road;
    ASSERT_TRUE(road.MakeFrom(bank));
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 16, 0x01, 0xE0};
    const uint8_t programs[] = {0, 24, 32, 48, 56, 61, 65, 73, 19, 4, 11, 27, 33, 40, 52};
    uint8_t channel = 0;
    for (const uint8_t program : programs) {
        if (channel == 9)
            ++channel;
        std::vector<SmfNote> notes;
        for (uint32_t bar = 0; bar < 6; ++bar)
            for (const uint8_t step : {0, 4, 7, 12})
                notes.push_back({bar * 960, 900, uint8_t(48 + 3 * (channel + bar) % 12 + step), 127});
        PutTrack(file, ChannelTrack(channel, notes, {{0, 0xC0, program, 0}, {0, 0xB0, 7, 127}, {0, 0xB0, 11, 127}}));
        ++channel;
    }
    std::vector<SmfNote> drums;
    for (uint32_t beat = 0; beat < 48; ++beat)
        for (const uint8_t key : {36, 38, 42, 49})
            drums.push_back({beat * 120, 100, key, 127});
    PutTrack(file, ChannelTrack(9, drums));

    auto peak = [](const Recording& r) {
        double p = 0.0;
        for (size_t i = 0; i < r.left.size(); ++i)
            p = std::max({p, std::fabs(r.left[i]), std::fabs(r.right[i])});
        return p;
    };
    Recording plain, quieter;
    ASSERT_TRUE(road.Render(file, plain));
    EXPECT_LT(Decibels(peak(plain)), -1.0);
    ASSERT_TRUE(road.Render(file, quieter, "--gain -6"));
    EXPECT_NEAR(Decibels(Rms(quieter.left) / Rms(plain.left)), -6.0, 0.5);
}

} // namespace
} // namespace notara::host
