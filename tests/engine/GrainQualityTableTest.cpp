// The grain modes' quality table: rows of material (sines, sawtooths of both polarities, a 1/k²
// tone, a vibrato, a decaying note, stereo pairs) x key x gesture (held, bends and glides across a
// fifth, a vibrato on the wheel), each rendered through SamplerEngine::Render and measured as a
// listener hears it: the level of short windows throughout the note (bursts and dips against the
// windows around them), the pitch, the harmonics against the sampler mode's at the same key (or,
// after a bend or a glide, against the note held at the key reached), a pure tone's own line and
// phase slips, the sample as it is at the root key, the channels' lag, correlation, balance and
// the angle between their fundamentals, and the invariances (a negated, channel-swapped or scaled
// sample gives the negated, swapped or scaled output).
//
// Each figure is kept in grain_quality_table.txt beside this file (its first lines describe the
// format): a run fails where a figure moves beyond its tolerance, or where it breaks its absolute
// bound unless its line is marked open. NOTARA_GRAIN_TABLE_UPDATE=1 rewrites the figures measured
// within their tolerance (keeping the tolerances and the open marks) and prints each one it moves;
// a figure moved beyond its tolerance it keeps as recorded and fails, until its line is marked open
// by hand with the reason (CheckFigures). Each row is a test of its own, so ctest runs the rows
// side by side.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/LoopRecord.h"
#include "model/ModSlot.h"
#include "model/PlaybackSettings.h"
#include "model/RoutingEntry.h"
#include "model/Zone.h"
#include "os/ReplacementFile.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "tests/common/GrainMaterials.h"
#include "tests/common/GrainMeasures.h"
#include "tests/common/PitchTrack.h"
#include "tests/common/TempDir.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

namespace m = materials;

constexpr double kRate = 44100.0;
constexpr int32_t kFrames = 2 * 44100;
constexpr double kPi = std::numbers::pi;
constexpr double kEditAt = 0.4; // seconds into the sample where a row's sound jumps or pauses

// ---- The rows.

// Where a General MIDI bank or a recording a row plays lies, and the package that ships it.
struct Shipped
{
    const char* path;
    const char* package;
};
const Shipped kTimGm{"/usr/share/sounds/sf2/TimGM6mb.sf2", "timgm6mb-soundfont, scripts/packages-gm.txt"};
const Shipped kFluidGm{"/usr/share/sounds/sf2/FluidR3_GM.sf2", "fluid-soundfont-gm, scripts/packages-tests.txt"};
const Shipped kMuseGm{"/usr/share/sounds/sf2/MuseScore_General_Full.sf2",
                      "musescore-general-soundfont-lossless, scripts/packages-tests.txt"};
const Shipped kLmmsGuitar{"/usr/share/lmms/samples/instruments/steel_guitar01.ogg",
                          "lmms-common, scripts/packages-tests.txt"};
const Shipped kLmmsOrgan{"/usr/share/lmms/samples/instruments/e_organ01.ogg", "lmms-common, scripts/packages-tests.txt"};
const Shipped kLmmsBellChoir{"/usr/share/lmms/samples/stringsnpads/bell_choir01.ogg",
                             "lmms-common, scripts/packages-tests.txt"};
const Shipped kForzeeRide{"/usr/share/hydrogen/data/drumkits/ForzeeStereo/RideBow-3.wav",
                          "hydrogen-drumkits, scripts/packages-tests.txt"};

enum class Source
{
    kSine,      // one partial
    kSaw,       // band-limited, falling (partials 1/k up to 8 kHz)
    kRisingSaw, // the same negated: a rising ramp
    kSoxSaw,    // a rising ramp that is not band-limited, as sox's synth writes it
    kSquareLaw, // twelve partials at 1/k²
    kVibrato,   // six partials at 1/k² swinging by 20 cents at 5.5 Hz
    kDecaying,  // twelve partials fading from a struck start (a piano-like note)
    kGm,        // a note of a General MIDI bank rendered by FluidSynth (dry)
    kRecording, // a recording a Debian package ships
};

enum class Stereo
{
    kMono,
    kLate,   // the right channel the left `lag` periods late (a negative lag: the left late)
    kPanned, // a sawtooth to the left and a 1/k² tone to the right, each partly in the other
    kCopied, // the mono sample in both channels
    kOwn,    // a real note's own two channels
    kNegated, // the right channel the left negated (wired out of polarity)
    kLateClipped, // kLate, the right channel three times as loud clipped at 0.9 (alike 0.9 .. 0.99)
};

enum class Gesture
{
    kHeld,
    kBendUpAtOnce,   // the wheel a fifth up within a block, 0.3 s in
    kBendUpSlow,     // the same over 0.3 s
    kBendDownAtOnce, // a fifth down
    kBendDownSlow,
    kGlideUp,   // from a fifth below the key
    kGlideDown, // from a fifth above it
    kWheelVibrato, // the wheel swinging a third of a semitone either way at 5.5 Hz from 0.3 s
    kWideVibrato,  // the wheel swinging two semitones either way at 5 Hz from 0.3 s
};

struct Row
{
    std::string name;
    int32_t mode = PlaybackMode::kPitchGrain;
    Source source = Source::kSine;
    double hz = 440.0;
    int root = 69;
    int offset = 0; // the key against the root
    Gesture gesture = Gesture::kHeld;
    Stereo stereo = Stereo::kMono;
    double lag = 0.0;        // periods, for kLate
    bool invariance = false; // also renders the negated, swapped (stereo) and scaled sample
    int program = 0;         // kGm: the General MIDI program, playing key `root`
    const Shipped* shipped = &kTimGm; // kGm: the bank; kRecording: the file
    int32_t zoneStart = 0;   // the zone's first frame
    int32_t silence = 0;     // frames of silence in front of the sound
    // 0.4 s in, `gap` frames of silence, after which the sound goes on `jump` periods on (an
    // edit) at `gain` times its level (a splice into a softer tone).
    int32_t gap = 0;
    double jump = 0.0;
    double gain = 1.0;
    int32_t loop = 0; // frames of an endless loop ending at the sample's last frame (0: none)
    // The stereo image through the note (the lag of each window, its spread, the held note's
    // correlation against the sample's own).
    bool image = false;
    double windowMs = 0.0; // the pitch of windows this long (sines: against the key's; else the note's median)
    bool starts = false;   // the harmonics of notes from four places in the sample's first period
    bool ears = false;     // both channels' level through the note, window by window, against the sampler mode's
    bool steps = false;    // the period of 90 ms windows every 30 ms against the note's median
};

double SourceValue(Source source, int32_t i, double hz)
{
    switch (source) {
    case Source::kSine:
        return m::Sine(i, hz);
    case Source::kSaw:
        return m::Saw(i, hz);
    case Source::kRisingSaw:
        return -m::Saw(i, hz);
    case Source::kSoxSaw: {
        const double phase = hz * i / kRate;
        return 0.5 * (2.0 * (phase - std::floor(phase)) - 1.0);
    }
    case Source::kSquareLaw: {
        double v = 0.0;
        for (int k = 1; k <= 12 && k * hz < 0.45 * kRate; ++k)
            v += std::sin(2.0 * kPi * k * hz * i / kRate + 0.4 * k) / (k * k);
        return 0.45 * v;
    }
    case Source::kVibrato:
        return m::Vibrato(i, hz);
    case Source::kDecaying:
        return m::Decaying(i, hz);
    case Source::kGm:
    case Source::kRecording:
        break;
    }
    return 0.0;
}

// The highest partial of the source made at hz.
double TopHz(Source source, double hz)
{
    switch (source) {
    case Source::kSine:
        return hz;
    case Source::kSaw:
    case Source::kRisingSaw:
        return 8000.0;
    case Source::kSquareLaw:
    case Source::kDecaying:
        return 12.0 * hz;
    case Source::kVibrato:
        return 6.0 * hz;
    case Source::kSoxSaw:
    case Source::kGm:
    case Source::kRecording:
        break;
    }
    return 0.5 * kRate;
}

// The channels of a 16-bit or float WAV file (none when it holds no audio).
std::vector<std::vector<float>> ReadWavChannels(const std::string& bytes)
{
    std::vector<std::vector<float>> out;
    uint16_t code = 0, channels = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const std::string kind = bytes.substr(at, 4);
        const char* body = bytes.data() + at + 8;
        if (kind == "fmt " && size >= 16 && at + 8 + 16 <= bytes.size()) {
            std::memcpy(&code, body, 2);
            std::memcpy(&channels, body + 2, 2);
            std::memcpy(&bits, body + 14, 2);
        } else if (kind == "data" && channels > 0 && (bits == 16 || (bits == 32 && code == 3))) {
            out.resize(channels);
            const std::size_t width = bits / 8, step = std::size_t(channels) * width;
            const std::size_t bodySize = std::min<std::size_t>(size, bytes.size() - at - 8);
            for (std::size_t i = 0; i + step <= bodySize; i += step)
                for (std::size_t c = 0; c < channels; ++c) {
                    if (bits == 16) {
                        int16_t v = 0;
                        std::memcpy(&v, body + i + c * width, 2);
                        out[c].push_back(float(v) / 32768.0f);
                    } else {
                        float v = 0.0f;
                        std::memcpy(&v, body + i + c * width, 4);
                        out[c].push_back(v);
                    }
                }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// FluidSynth's rendering of key on the program of the bank, held, without its reverb and chorus
// (2.5 s): both channels. Fails the test where FluidSynth or the bank is missing.
std::vector<std::vector<float>> RenderGm(const Shipped& bank, int program, int key)
{
    if (access(bank.path, R_OK) != 0) {
        ADD_FAILURE() << bank.path << " is missing (the package " << bank.package << ")";
        return {};
    }
    TempDir folder;
    // A format 0 song at 960 ticks a quarter (120 a minute): the program, the key for 2.5 s.
    const unsigned char track[] = {0x00, 0xC0, uint8_t(program), 0x00, 0x90, uint8_t(key), 100,
                                   0xA5, 0x40, 0x80, uint8_t(key), 64, 0x00, 0xFF, 0x2F, 0x00};
    std::string song("MThd\0\0\0\6\0\0\0\1\x03\xC0MTrk\0\0\0", 21);
    song += char(sizeof track);
    song.append(reinterpret_cast<const char*>(track), sizeof track);
    folder.Put("song.mid", song);
    const std::string command = "timeout 60 fluidsynth -ni -R 0 -C 0 -g 0.5 -r 44100 -F '" + folder.File("note.wav") +
                                "' " + bank.path + " '" + folder.File("song.mid") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "FluidSynth did not render program " << program << " (is it installed?)";
        return {};
    }
    return ReadWavChannels(folder.Get("note.wav"));
}

// A recording as sox decodes it at 44.1 kHz, both channels. Fails the test where the file or sox
// is missing.
std::vector<std::vector<float>> Decode(const Shipped& recording)
{
    if (access(recording.path, R_OK) != 0) {
        ADD_FAILURE() << recording.path << " is missing (the package " << recording.package << ")";
        return {};
    }
    TempDir folder;
    const std::string command = std::string("timeout 60 sox '") + recording.path + "' -t wav -e floating-point -b 32 '" +
                                folder.File("note.wav") + "' rate 44100 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "sox did not decode " << recording.path << " (is it installed?)";
        return {};
    }
    return ReadWavChannels(folder.Get("note.wav"));
}

const char* OffsetName(int offset)
{
    static const char* const names[] = {"m12", "m11", "m10", "m9", "m8", "m7", "m6", "m5", "m4", "m3", "m2", "m1",
                                        "root", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11",
                                        "p12", "p13", "p14", "p15", "p16", "p17", "p18", "p19"};
    return names[offset + 12];
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    const auto add = [&rows](Row row) { rows.push_back(std::move(row)); };
    // Sines 110 to 880 Hz held: pitch, level, own line and slips (the octave down keeps its own
    // line strongest; a fifth down both lines).
    struct SineRoot
    {
        const char* name;
        double hz;
        int root;
    };
    for (const SineRoot s : {SineRoot{"sine110", 110.0, 45}, SineRoot{"sine220", 220.0, 57},
                             SineRoot{"sine440", 440.0, 69}, SineRoot{"sine880", 880.0, 81}}) {
        std::vector<int> offsets = {0, 9, 12, 19};
        if (s.hz == 440.0)
            offsets = {-12, -7, 0, 2, 7, 9, 12, 19};
        if (s.hz == 110.0)
            offsets = {-12, -7, 0, 9, 12, 19};
        for (const int offset : offsets)
            add({std::string(s.name) + "_" + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain, Source::kSine,
                 s.hz, s.root, offset});
    }
    // Sawtooths of both polarities at 440 Hz (root 69), and sox's: harmonics against the sampler
    // mode's, and the negation and scale invariances.
    struct SawKind
    {
        const char* name;
        Source source;
    };
    for (const SawKind k : {SawKind{"saw440", Source::kSaw}, SawKind{"risingsaw440", Source::kRisingSaw},
                            SawKind{"soxsaw440", Source::kSoxSaw}})
        for (const int offset : {-12, -5, 0, 2, 3, 7, 9, 12, 19})
            add({std::string(k.name) + "_" + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain, k.source, 440.0,
                 69, offset, Gesture::kHeld, Stereo::kMono, 0.0, true});
    // A 1/k² tone, a vibrato, a decaying note (root 60 at 261.63 Hz, the vibrato 440 at 69).
    for (const int offset : {-12, -5, 0, 7, 12, 19})
        add({std::string("squarelaw262_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
             Source::kSquareLaw, 261.63, 60, offset, Gesture::kHeld, Stereo::kMono, 0.0, offset == 7});
    for (const int offset : {-12, 0, 5, 12})
        add({std::string("vibrato440_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain, Source::kVibrato,
             440.0, 69, offset});
    for (const int offset : {-12, -7, 0, 7, 12})
        add({std::string("decaying262_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
             Source::kDecaying, 261.63, 60, offset, Gesture::kHeld, Stereo::kMono, 0.0, offset == 0});
    // Where the zone starts in the period (7/12 of it in), and silence in front of the sound.
    for (const int offset : {-12, 7, 19}) {
        Row row{std::string("saw262_start7of12_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
                Source::kSaw, 261.63, 60, offset};
        row.zoneStart = int32_t(std::lround(7.0 / 12.0 * kRate / 261.63));
        rows.push_back(row);
    }
    for (const int offset : {12, 19}) {
        Row row{std::string("saw262_silence1000_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
                Source::kSaw, 261.63, 60, offset};
        row.silence = 1000;
        rows.push_back(row);
    }
    // A gap of 300 frames, an edit half a period on, a splice into a softer tone a quarter period
    // off (0.4 s in).
    struct Edit
    {
        const char* name;
        int32_t gap;
        double jump, gain;
    };
    for (const Edit e : {Edit{"gap300", 300, 0.0, 1.0}, Edit{"jumphalf", 0, 0.5, 1.0}, Edit{"splicequarter", 0, 0.25, 0.6}})
        for (const int offset : {7, 12, 19}) {
            Row row{std::string("saw262_") + e.name + "_" + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
                    Source::kSaw, 261.63, 60, offset};
            row.gap = e.gap;
            row.jump = e.jump;
            row.gain = e.gain;
            rows.push_back(row);
        }
    // Loops ending at the sample's last frame, against the same loop inside the sample.
    for (const int32_t loop : {16, 401})
        for (const int offset : {0, 12, 19}) {
            Row row{std::string("saw262_loop") + std::to_string(loop) + "end_" + OffsetName(offset) + "_held",
                    PlaybackMode::kPitchGrain, Source::kSaw, 261.63, 60, offset};
            row.loop = loop;
            rows.push_back(row);
        }
    // Gestures: bends and glides across a fifth, at once and slowly, up and down, on the sawtooth
    // and the 1/k² tone (root 60), from the root and from a fifth up; a vibrato on the wheel.
    struct Bend
    {
        const char* name;
        Gesture gesture;
    };
    const Bend bends[] = {{"bendup", Gesture::kBendUpAtOnce},     {"bendupslow", Gesture::kBendUpSlow},
                          {"benddown", Gesture::kBendDownAtOnce}, {"benddownslow", Gesture::kBendDownSlow},
                          {"glideup", Gesture::kGlideUp},         {"glidedown", Gesture::kGlideDown}};
    for (const Bend& b : bends) {
        for (const int offset : {0, 7}) {
            add({std::string("saw262_") + OffsetName(offset) + "_" + b.name, PlaybackMode::kPitchGrain, Source::kSaw,
                 261.63, 60, offset, b.gesture});
        }
        add({std::string("squarelaw262_p5_") + b.name, PlaybackMode::kPitchGrain, Source::kSquareLaw, 261.63, 60, 5,
             b.gesture});
    }
    add({"saw262_p12_glideup", PlaybackMode::kPitchGrain, Source::kSaw, 261.63, 60, 12, Gesture::kGlideUp});
    add({"saw262_p19_glideup", PlaybackMode::kPitchGrain, Source::kSaw, 261.63, 60, 19, Gesture::kGlideUp});
    for (const int offset : {0, 7})
        add({std::string("saw262_") + OffsetName(offset) + "_wheelvibrato", PlaybackMode::kPitchGrain, Source::kSaw,
             261.63, 60, offset, Gesture::kWheelVibrato});
    add({"sine440_p12_wheelvibrato", PlaybackMode::kPitchGrain, Source::kSine, 440.0, 69, 12,
         Gesture::kWheelVibrato});
    // Stereo: one channel late by 0 to 1.2 periods either way (the sawtooth and the decaying note
    // at 261.63 Hz, root 60), two sources panned apart, the mono sample in both channels.
    struct Lag
    {
        const char* name;
        double periods;
    };
    for (const Lag lag : {Lag{"rightlate0", 0.0}, Lag{"rightlate20f", 20.0 * 261.63 / kRate},
                          Lag{"rightlatehalf", 0.5}, Lag{"rightlate08", 0.8}, Lag{"rightlate12", 1.2},
                          Lag{"leftlate20f", -20.0 * 261.63 / kRate}, Lag{"leftlatehalf", -0.5}})
        for (const int offset : {-12, 0, 7, 12, 19})
            add({std::string("saw262_") + lag.name + "_" + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
                 Source::kSaw, 261.63, 60, offset, Gesture::kHeld, Stereo::kLate, lag.periods,
                 offset == 7 || offset == 0});
    for (const int offset : {0, 7, 12})
        add({std::string("decaying262_rightlate20f_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
             Source::kDecaying, 261.63, 60, offset, Gesture::kHeld, Stereo::kLate, 20.0 * 261.63 / kRate});
    for (const int offset : {0, 7, 12, 19})
        add({std::string("panned262_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain, Source::kSaw, 261.63,
             60, offset, Gesture::kHeld, Stereo::kPanned, 0.0, offset == 7});
    for (const int offset : {0, 7, 12})
        add({std::string("copied262_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain, Source::kSaw, 261.63,
             60, offset, Gesture::kHeld, Stereo::kCopied});
    // Real notes of the TimGM6mb bank: a piano, a trumpet, a clarinet, and a low plucked steel
    // guitar whose right channel lies 20 frames late.
    struct Gm
    {
        const char* name;
        int program, key;
        double hz;
        std::vector<int> offsets;
    };
    for (const Gm& g : {Gm{"gmpiano60", 0, 60, 261.63, {-12, 0, 7, 12}}, Gm{"gmtrumpet72", 56, 72, 523.25, {0, 7, 12}},
                        Gm{"gmclarinet72", 71, 72, 523.25, {0, 7, 12}}})
        for (const int offset : g.offsets) {
            Row row{std::string(g.name) + "_" + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain, Source::kGm,
                    g.hz, g.key, offset};
            row.program = g.program;
            rows.push_back(row);
        }
    for (const int offset : {0, 7, 12}) {
        Row row{std::string("gmsteelguitar36_rightlate20f_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
                Source::kGm, 65.41, 36, offset, Gesture::kHeld, Stereo::kLate, 20.0 * 65.41 / kRate};
        row.program = 25;
        rows.push_back(row);
    }
    // FluidR3's piano's left channel with a copy of it 32 frames late (as late as the recording's
    // channels lie apart, which are no copy of each other): the lag held through the note.
    for (const int offset : {7, 12}) {
        Row row{std::string("fluidpianoleft60_rightlate32f_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
                Source::kGm, 261.63, 60, offset, Gesture::kHeld, Stereo::kLate, 32.0 * 261.63 / kRate};
        row.program = 0;
        row.shipped = &kFluidGm;
        rows.push_back(row);
    }
    // Real stereo notes, their channels as recorded: a steel guitar and an electric organ of
    // LMMS's samples (channels near alike), a grand piano, strings and a harp of the FluidR3 bank
    // (spaced pairs, 16 to 33 frames apart); held across
    // -12 .. +19, started 0.15 s into the sound, bent a fifth up at once and slowly, under a
    // vibrato on the wheel; a fifth to a tenth up from four places in the sample's first period.
    // Below the root the organ's, the piano's and the harp's rows also take the period of 90 ms
    // windows (a step of the marks' phase; the guitar's read 31 to 64 cents and the strings' 11 to
    // 15 off their median whatever the marks do).
    struct Real
    {
        const char* name;
        Source source;
        const Shipped* shipped;
        int program, key;
        double hz;
        std::vector<int> held, inside;
        std::vector<Gesture> gestures; // from the root
        int invariance;                // the key (against the root) whose row also takes the invariances
        std::vector<int> fourStarts{}; // keys whose rows also start from four places in the first period
        bool steps = false;            // its rows below the root also take the period of 90 ms windows
    };
    const int32_t kInside = int32_t(0.15 * kRate);
    const Real reals[] = {
        // (The steel guitar sounds G3, 194.9 Hz, its 2nd partial within 1 dB of its 1st.)
        {"lmmsguitar36", Source::kRecording, &kLmmsGuitar, 0, 36, 196.00, {-12, -5, 5, 12, 19}, {-12, 5},
         {Gesture::kBendUpAtOnce, Gesture::kBendUpSlow, Gesture::kWheelVibrato}, 5, {5, 8}},
        {"lmmsorgan36", Source::kRecording, &kLmmsOrgan, 0, 36, 65.41, {-7, 7, 10, 12}, {7}, {Gesture::kBendUpSlow}, 10,
         {}, true},
        {"fluidpiano60", Source::kGm, &kFluidGm, 0, 60, 261.63, {-12, -7, 7, 12}, {-12, 7},
         {Gesture::kBendUpSlow, Gesture::kWheelVibrato}, 99, {}, true},
        {"fluidstrings60", Source::kGm, &kFluidGm, 48, 60, 261.63, {-12, -5, 7, 19}, {7}, {Gesture::kBendUpAtOnce}, 7,
         {7}},
        {"fluidharp60", Source::kGm, &kFluidGm, 46, 60, 261.63, {-7, 10, 12}, {}, {}, 10, {8, 10}, true},
    };
    const auto gestureName = [](Gesture g) {
        return g == Gesture::kBendUpAtOnce ? "bendup" : g == Gesture::kBendUpSlow ? "bendupslow" : "wheelvibrato";
    };
    for (const Real& r : reals) {
        const auto real = [&](const std::string& name, int offset, Gesture gesture, int32_t start) {
            Row row{name, PlaybackMode::kPitchGrain, r.source, r.hz, r.key, offset, gesture, Stereo::kOwn};
            row.program = r.program;
            row.shipped = r.shipped;
            row.zoneStart = start;
            row.image = true;
            row.invariance = gesture == Gesture::kHeld && start == 0 && offset == r.invariance;
            row.steps = r.steps && offset < 0;
            rows.push_back(row);
        };
        for (const int offset : r.held)
            real(std::string(r.name) + "_" + OffsetName(offset) + "_held", offset, Gesture::kHeld, 0);
        for (const int offset : r.inside)
            real(std::string(r.name) + "_inside_" + OffsetName(offset) + "_held", offset, Gesture::kHeld, kInside);
        for (const Gesture g : r.gestures)
            real(std::string(r.name) + "_root_" + gestureName(g), 0, g, 0);
        for (const int offset : r.fourStarts) {
            real(std::string(r.name) + "_fourstarts_" + OffsetName(offset) + "_held", offset, Gesture::kHeld, 0);
            rows.back().starts = true;
            rows.back().invariance = false;
        }
    }
    // Synthetic pairs 20 frames to 1.2 periods apart started inside the sound, bent and under a
    // vibrato on the wheel.
    for (const Lag lag : {Lag{"rightlate20f", 20.0 * 261.63 / kRate}, Lag{"rightlatehalf", 0.5},
                          Lag{"rightlate08", 0.8}, Lag{"rightlate12", 1.2}}) {
        for (const int offset : {-12, 7}) {
            if (lag.periods < 0.5 && offset < 0)
                continue;
            Row row{std::string("saw262_") + lag.name + "_inside_" + OffsetName(offset) + "_held",
                    PlaybackMode::kPitchGrain, Source::kSaw, 261.63, 60, offset, Gesture::kHeld, Stereo::kLate, lag.periods};
            row.zoneStart = kInside;
            rows.push_back(row);
        }
        if (lag.periods <= 0.5)
            for (const Gesture g : {Gesture::kBendUpAtOnce, Gesture::kBendUpSlow, Gesture::kWheelVibrato})
                add({std::string("saw262_") + lag.name + "_root_" + gestureName(g), PlaybackMode::kPitchGrain,
                     Source::kSaw, 261.63, 60, 0, g, Stereo::kLate, lag.periods});
    }
    // Real sustained notes below the root, a finger bass (E2) and a marimba of the TimGM6mb bank:
    // the pitch of 90 ms windows; sines a fourth down: the pitch of 30 ms windows.
    for (const Gm& g : {Gm{"gmfingerbass40", 33, 40, 82.41, {-12, -7, -5}}, Gm{"gmmarimba60", 12, 60, 261.63, {-12, -11, -7, -6, -5}}})
        for (const int offset : g.offsets) {
            Row row{std::string(g.name) + "_" + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain, Source::kGm,
                    g.hz, g.key, offset};
            row.program = g.program;
            row.windowMs = 90.0;
            rows.push_back(row);
        }
    // Low sustained notes of the FluidR3 and MuseScore banks below their root (E2): finger,
    // fretless and acoustic basses, whose partials drift in phase against the fundamental through
    // the note, a tuba, a contrabass and a bassoon; the period of 90 ms windows every 30 ms.
    struct LowGm
    {
        const char* name;
        const Shipped* bank;
        int program, key;
        double hz;
    };
    for (const LowGm& g : {LowGm{"fluidfingerbass40", &kFluidGm, 33, 40, 82.41},
                           LowGm{"fluidfretlessbass40", &kFluidGm, 35, 40, 82.41},
                           LowGm{"fluidacousticbass40", &kFluidGm, 32, 40, 82.41},
                           LowGm{"fluidtuba40", &kFluidGm, 58, 40, 82.41},
                           LowGm{"fluidcontrabass40", &kFluidGm, 43, 40, 82.41},
                           LowGm{"fluidbassoon40", &kFluidGm, 70, 40, 82.41},
                           LowGm{"musefingerbass40", &kMuseGm, 33, 40, 82.41},
                           LowGm{"musefretlessbass40", &kMuseGm, 35, 40, 82.41},
                           LowGm{"museacousticbass40", &kMuseGm, 32, 40, 82.41},
                           LowGm{"musetuba40", &kMuseGm, 58, 40, 82.41},
                           LowGm{"musecontrabass40", &kMuseGm, 43, 40, 82.41},
                           LowGm{"musebassoon40", &kMuseGm, 70, 40, 82.41}})
        for (const int offset : {-12, -7, -5}) {
            Row row{std::string(g.name) + "_" + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain, Source::kGm,
                    g.hz, g.key, offset};
            row.program = g.program;
            row.shipped = g.bank;
            row.steps = true;
            rows.push_back(row);
        }
    // The marimba an octave down from inside its sound (its zone starting 0.15 s in).
    {
        Row row{"gmmarimba60_inside_m12_held", PlaybackMode::kPitchGrain, Source::kGm, 261.63, 60, -12};
        row.program = 12;
        row.windowMs = 90.0;
        row.zoneStart = int32_t(0.15 * kRate);
        rows.push_back(row);
    }
    for (const SineRoot s : {SineRoot{"sine220", 220.0, 57}, SineRoot{"sine440", 440.0, 69}, SineRoot{"sine880", 880.0, 81}}) {
        Row row{std::string(s.name) + "_m5_held", PlaybackMode::kPitchGrain, Source::kSine, s.hz, s.root, -5};
        row.windowMs = 30.0;
        rows.push_back(row);
    }
    // A clarinet and a trumpet of the TimGM6mb bank up to an octave: their harmonics from four
    // places in the sample's first period.
    for (const Gm& g : {Gm{"gmclarinet72", 71, 72, 523.25, {8, 10, 11, 12}}, Gm{"gmtrumpet72", 56, 72, 523.25, {8, 10, 11, 12}}})
        for (const int offset : g.offsets) {
            Row row{std::string(g.name) + "_fourstarts_" + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
                    Source::kGm, g.hz, g.key, offset};
            row.program = g.program;
            row.starts = true;
            rows.push_back(row);
        }
    // The same an octave up from inside the sound: four zone starts a quarter of a period apart from
    // 0.2 s in (the trumpet's attack changing into its sustain).
    for (const Gm& g : {Gm{"gmclarinet72", 71, 72, 523.25, {12}}, Gm{"gmtrumpet72", 56, 72, 523.25, {12}}}) {
        Row row{std::string(g.name) + "_inside_fourstarts_p12_held", PlaybackMode::kPitchGrain, Source::kGm, g.hz,
                g.key, 12};
        row.program = g.program;
        row.zoneStart = int32_t(0.2 * kRate);
        row.starts = true;
        rows.push_back(row);
    }
    // tempo_grain at speed 1: the sample as it is at the root, the pitch at a fifth and an octave
    // either way, the negation.
    for (const int offset : {-12, -7, 0, 7, 12})
        add({std::string("tempo_saw440_") + OffsetName(offset) + "_held", PlaybackMode::kTempoGrain, Source::kSaw,
             440.0, 69, offset, Gesture::kHeld, Stereo::kMono, 0.0, true});
    add({"tempo_decaying262_root_held", PlaybackMode::kTempoGrain, Source::kDecaying, 261.63, 60, 0});
    // A late channel not quite a copy (three times as loud, clipped: alike 0.9 to 0.99), 60 frames
    // late: as late at every key.
    for (const int offset : {-12, 0, 7, 12})
        add({std::string("saw262_rightlate60fclipped_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
             Source::kSaw, 261.63, 60, offset, Gesture::kHeld, Stereo::kLateClipped, 60.0 * 261.63 / kRate});
    // A channel the other negated, at every key from an octave down to a nineteenth up: the
    // output's right channel the left negated.
    for (const int offset : {-12, 0, 4, 5, 6, 7, 12, 19})
        add({std::string("saw262_rightnegated_") + OffsetName(offset) + "_held", PlaybackMode::kPitchGrain,
             Source::kSaw, 261.63, 60, offset, Gesture::kHeld, Stereo::kNegated, 0.0, offset == 7});
    // Recordings of two sources (channels less alike than a copy, a quarter period or more
    // apart): a choir of the FluidR3 bank (A3), LMMS's bell choir and a ride cymbal of the
    // ForzeeStereo kit, under a wide vibrato on the wheel at and below the root, bent a fifth up
    // and down, held an octave down and up: each channel's level in 10 ms windows against the
    // sampler mode's under the same gesture (one-ear dropouts, balance moves).
    struct Ears
    {
        const char* name;
        Source source;
        const Shipped* shipped;
        int program, key;
        double hz;
    };
    for (const Ears& e : {Ears{"fluidchoir57", Source::kGm, &kFluidGm, 52, 57, 220.0},
                          Ears{"lmmsbellchoir60", Source::kRecording, &kLmmsBellChoir, 0, 60, 261.63},
                          Ears{"forzeeride60", Source::kRecording, &kForzeeRide, 0, 60, 261.63}}) {
        const std::pair<int, Gesture> plays[] = {{0, Gesture::kWideVibrato},   {-12, Gesture::kWideVibrato},
                                                 {-7, Gesture::kBendUpAtOnce}, {5, Gesture::kBendDownSlow},
                                                 {-12, Gesture::kHeld},        {12, Gesture::kHeld},
                                                 {19, Gesture::kHeld}};
        for (const auto& [offset, gesture] : plays) {
            const char* what = gesture == Gesture::kWideVibrato    ? "widevibrato"
                               : gesture == Gesture::kBendUpAtOnce ? "bendup"
                               : gesture == Gesture::kBendDownSlow ? "benddownslow"
                                                                   : "held";
            Row row{std::string(e.name) + "_ears_" + OffsetName(offset) + "_" + what, PlaybackMode::kPitchGrain,
                    e.source, e.hz, e.key, offset, gesture, Stereo::kOwn};
            row.program = e.program;
            row.shipped = e.shipped;
            row.ears = true;
            rows.push_back(row);
        }
    }
    // A copy 100 frames late of a tone with a vibrato, under a wide vibrato on the wheel at the
    // root and an octave down, and held a fifth up: both ears against the sampler mode's.
    for (const auto& [offset, gesture] : {std::pair<int, Gesture>{0, Gesture::kWideVibrato},
                                          std::pair<int, Gesture>{-12, Gesture::kWideVibrato},
                                          std::pair<int, Gesture>{7, Gesture::kHeld}}) {
        Row row{std::string("vibrato440_rightlate100f_ears_") + OffsetName(offset) +
                    (gesture == Gesture::kHeld ? "_held" : "_widevibrato"),
                PlaybackMode::kPitchGrain, Source::kVibrato, 440.0, 69, offset, gesture, Stereo::kLate,
                100.0 * 440.0 / kRate};
        row.ears = true;
        rows.push_back(row);
    }
    return rows;
}

// ---- The figures file.

// How a measure gets worse: growing, moving away from 0 either way, or falling.
enum class Worse
{
    kUp,
    kAway,
    kDown
};

struct MeasureKind
{
    const char* name;
    Worse worse;
    double tolerance; // of a new line
};

const MeasureKind kMeasures[] = {
    {"burst_db", Worse::kUp, 0.5},
    {"dip_db", Worse::kDown, 0.5},
    {"pitch_cents", Worse::kAway, 2.0},
    {"level_vs_sampler_db", Worse::kAway, 0.5},
    {"h2_vs_sampler_db", Worse::kAway, 1.0},
    {"h3_vs_sampler_db", Worse::kAway, 1.0},
    {"h4_vs_sampler_db", Worse::kAway, 1.0},
    {"level_vs_held_db", Worse::kAway, 0.5},
    {"level_vs_inside_db", Worse::kAway, 0.5},
    {"h2_vs_inside_db", Worse::kAway, 1.0},
    {"h3_vs_inside_db", Worse::kAway, 1.0},
    {"h4_vs_inside_db", Worse::kAway, 1.0},
    {"h2_vs_held_db", Worse::kAway, 1.0},
    {"h3_vs_held_db", Worse::kAway, 1.0},
    {"h4_vs_held_db", Worse::kAway, 1.0},
    {"own_line_db", Worse::kUp, 3.0},
    {"slips", Worse::kUp, 1.0},
    {"time_frames", Worse::kUp, 1.0},
    {"residual_db", Worse::kUp, 2.0},
    {"lag_error_frames", Worse::kUp, 1.0},
    {"correlation", Worse::kDown, 0.03},
    {"balance_db", Worse::kAway, 0.5},
    {"correlation_vs_sampler", Worse::kAway, 0.05},
    {"balance_vs_sampler_db", Worse::kAway, 0.5},
    {"angle_vs_sampler", Worse::kAway, 0.05},
    {"channels_apart_db", Worse::kUp, 20.0},
    {"negation_db", Worse::kUp, 20.0},
    {"swap_db", Worse::kUp, 20.0},
    {"scale_db", Worse::kUp, 20.0},
    {"pitch_window_cents", Worse::kAway, 2.0},
    {"period_step_cents", Worse::kAway, 2.0},
    {"harmonics_spread_db", Worse::kUp, 1.0},
    {"harmonics_spread_late_db", Worse::kUp, 1.0},
    {"lag_vs_own_frames", Worse::kUp, 2.0},
    {"lag_spread_vs_own_frames", Worse::kUp, 2.0},
    {"correlation_vs_own", Worse::kDown, 0.04},
    {"channels_negated_db", Worse::kUp, 20.0},
    {"one_ear_dropouts_vs_sampler", Worse::kUp, 1.0},
    {"balance_flicks_vs_sampler", Worse::kUp, 1.0},
    {"balance_range_vs_sampler_db", Worse::kUp, 0.5},
};

const MeasureKind* KindOf(const std::string& name)
{
    for (const MeasureKind& kind : kMeasures)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

// A figure a row measured, with its absolute bound where one is set (NaN: none).
struct Measured
{
    std::string measure;
    double value = 0.0;
    double bound = std::nan("");
};

struct FigureLine
{
    std::string row, measure;
    double value = 0.0, tolerance = 0.0;
    bool open = false;
    std::string reason; // after "open:", the hand mark's reason (empty: an open mark without one)
};

std::string FiguresPath()
{
    return std::string(NOTARA_SOURCE_DIR) + "/tests/engine/grain_quality_table.txt";
}

// The file's comment lines and its figures, in order.
void ReadFigures(const std::string& text, std::vector<std::string>& comments, std::vector<FigureLine>& lines)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            if (lines.empty())
                comments.push_back(line);
            continue;
        }
        std::istringstream fields(line);
        FigureLine f;
        if (!(fields >> f.row >> f.measure >> f.value >> f.tolerance))
            continue;
        // "open", or "open: " and the reason, to the line's end.
        std::string rest;
        std::getline(fields, rest);
        const std::size_t mark = rest.find_first_not_of(" \t");
        if (mark != std::string::npos && rest.compare(mark, 4, "open") == 0 &&
            (mark + 4 == rest.size() || rest[mark + 4] == ':' || rest[mark + 4] == ' ' || rest[mark + 4] == '\t')) {
            f.open = true;
            const std::size_t from = rest.find_first_not_of(": \t", mark + 4);
            const std::size_t to = rest.find_last_not_of(" \t\r");
            if (from != std::string::npos && to >= from)
                f.reason = rest.substr(from, to - from + 1);
        }
        lines.push_back(f);
    }
}

std::string FormatValue(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text == std::string("-0.00") ? "0.00" : text;
}

bool WithinBound(const MeasureKind& kind, double value, double bound)
{
    return std::isnan(bound) || (kind.worse == Worse::kUp     ? value <= bound
                                 : kind.worse == Worse::kDown ? value >= bound
                                                              : std::fabs(value) <= bound);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Writes the figures file: its comments, then the lines in the order of the table's rows.
void WriteFigures(const std::string& path, const std::vector<std::string>& comments, std::vector<FigureLine> lines)
{
    std::map<std::string, std::size_t> order;
    const std::vector<Row> rows = Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        order[rows[i].name] = i;
    std::stable_sort(lines.begin(), lines.end(), [&order](const FigureLine& a, const FigureLine& b) {
        const std::size_t x = order.count(a.row) ? order[a.row] : order.size();
        const std::size_t y = order.count(b.row) ? order[b.row] : order.size();
        return x < y;
    });
    std::string out;
    for (const std::string& c : comments)
        out += c + "\n";
    for (const FigureLine& f : lines)
        out += f.row + " " + f.measure + " " + FormatValue(f.value) + " " + FormatValue(f.tolerance) +
               (f.open ? " open" : "") + (f.open && !f.reason.empty() ? ": " + f.reason : "") + "\n";
    os::ReplacementFile file;
    const int fd = file.Create(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, out.data(), out.size()), ssize_t(out.size()));
    EXPECT_TRUE(file.Commit());
}

// Checks the row's figures against the file: a figure moved beyond its tolerance fails (an open
// line's only where it got worse), and so does one beyond its absolute bound unless its line is
// open (an open line is reported with its figure).
//
// With NOTARA_GRAIN_TABLE_UPDATE=1 the row's figures are written to the file (under a lock on its
// folder: rows run side by side write one at a time), keeping the tolerances and open marks, and
// each figure that moved is printed ("moved: row measure old -> new (difference)", as are new and
// dropped lines). A figure moved beyond its tolerance, better or worse, is taken in only where its
// line is marked open by hand with the reason ("open: why"; printed as "taken in"): elsewhere the
// line keeps its recorded figure and the row fails, at every run, until someone marks it (an open
// mark without a reason is not enough). The update still fails a row where a figure breaks its
// bound on a line not marked open, a new line included: it marks nothing open itself.
void CheckFigures(const std::string& row, const std::vector<Measured>& measured,
                  const std::string& path = FiguresPath())
{
    const char* updating = std::getenv("NOTARA_GRAIN_TABLE_UPDATE");
    const bool update = updating != nullptr && *updating == '1';
    int lock = -1;
    if (update) {
        const std::string folder = path.substr(0, path.rfind('/'));
        lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
    }
    std::vector<std::string> comments;
    std::vector<FigureLine> lines;
    ReadFigures(ReadFile(path), comments, lines);
    std::vector<FigureLine> written;
    for (const FigureLine& f : lines)
        if (f.row != row)
            written.push_back(f);
    for (const Measured& mv : measured) {
        const MeasureKind* kind = KindOf(mv.measure);
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const FigureLine& f) {
            return f.row == row && f.measure == mv.measure;
        });
        const std::string what = row + " " + mv.measure + " " + FormatValue(mv.value);
        const bool within = WithinBound(*kind, mv.value, mv.bound);
        if (line == lines.end()) {
            if (!update) {
                ADD_FAILURE() << what << ": no figure recorded (run with NOTARA_GRAIN_TABLE_UPDATE=1)";
                continue;
            }
            std::printf("new: %s (tolerance %s)\n", what.c_str(), FormatValue(kind->tolerance).c_str());
            written.push_back({row, mv.measure, mv.value, kind->tolerance, false, ""});
            if (!within)
                ADD_FAILURE() << what << ": a new line beyond its bound " << FormatValue(mv.bound)
                              << " (recorded; mark it open by hand where it is a known fault)";
            continue;
        }
        const double moved = kind->worse == Worse::kUp     ? mv.value - line->value
                             : kind->worse == Worse::kDown ? line->value - mv.value
                                                           : std::fabs(mv.value) - std::fabs(line->value);
        const bool away = std::fabs(mv.value - line->value) > line->tolerance + 1e-9;
        if (update) {
            const bool marked = line->open && !line->reason.empty();
            const char* how = !away ? "" : moved > 0.0 ? ", worse beyond its tolerance" : ", better beyond its tolerance";
            if (FormatValue(mv.value) != FormatValue(line->value))
                std::printf("moved: %s %s %s -> %s (%+.2f%s%s)\n", row.c_str(), mv.measure.c_str(),
                            FormatValue(line->value).c_str(), FormatValue(mv.value).c_str(), mv.value - line->value,
                            how, away ? (marked ? "; taken in, open: " + line->reason : std::string("; not taken in")).c_str() : "");
            if (away && !marked) {
                written.push_back(*line);
                ADD_FAILURE() << what << ": moved beyond its tolerance " << FormatValue(line->tolerance)
                              << " from the recorded " << FormatValue(line->value) << how
                              << "; not taken in: mark the line open by hand with the reason (\"open: why\")";
            } else {
                written.push_back({row, mv.measure, mv.value, line->tolerance, line->open, line->reason});
            }
        } else if (away && moved > 0.0)
            ADD_FAILURE() << what << ": worse than the recorded " << FormatValue(line->value) << " (tolerance "
                          << FormatValue(line->tolerance) << ")";
        else if (away && !line->open)
            ADD_FAILURE() << what << ": better than the recorded " << FormatValue(line->value)
                          << "; record it (NOTARA_GRAIN_TABLE_UPDATE=1)";
        else if (away)
            std::printf("improved: %s (recorded %s); record it (NOTARA_GRAIN_TABLE_UPDATE=1)\n", what.c_str(),
                        FormatValue(line->value).c_str());
        if (std::isnan(mv.bound))
            continue;
        if (!within && !line->open)
            ADD_FAILURE() << what << ": beyond its bound " << FormatValue(mv.bound);
        else if (!within)
            std::printf("open fault: %s (bound %s)\n", what.c_str(), FormatValue(mv.bound).c_str());
        else if (line->open)
            std::printf("open mark can go: %s is within its bound %s\n", what.c_str(), FormatValue(mv.bound).c_str());
    }
    // A line for a measure the row no longer takes.
    for (const FigureLine& f : lines)
        if (f.row == row && std::none_of(measured.begin(), measured.end(),
                                         [&](const Measured& mv) { return mv.measure == f.measure; })) {
            if (update)
                std::printf("dropped: %s %s %s\n", row.c_str(), f.measure.c_str(), FormatValue(f.value).c_str());
            else
                ADD_FAILURE() << row << " " << f.measure << ": recorded but no longer measured";
        }
    if (update) {
        WriteFigures(path, comments, written);
        close(lock);
    }
}

// ---- Measures.

double Db(double ratio)
{
    return 20.0 * std::log10(ratio + 1e-30);
}

// The level (less its mean) of windows of `ms` every half window over x[from .. to), against the
// median of the windows within 0.15 s either side: the largest rise and fall (dB).
void BurstAndDip(const std::vector<float>& x, std::size_t from, std::size_t to, double ms, double& burst, double& dip)
{
    const std::size_t w = std::size_t(ms * 0.001 * kRate), hop = w / 2;
    std::vector<double> levels;
    for (std::size_t at = from; at + w <= std::min(to, x.size()); at += hop)
        levels.push_back(Db(AcRms(x, at, at + w)));
    const std::size_t reach = std::size_t(0.15 * kRate / double(hop));
    burst = -1e9;
    dip = 1e9;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::size_t lo = i > reach ? i - reach : 0, hi = std::min(levels.size(), i + reach + 1);
        const double around = Median(std::vector<double>(levels.begin() + std::ptrdiff_t(lo),
                                                         levels.begin() + std::ptrdiff_t(hi)));
        burst = std::max(burst, levels[i] - around);
        dip = std::min(dip, levels[i] - around);
    }
}

// The median of the pitch windows over x[from .. to) in cents from hz. `overPeriods`: over lags
// of up to four of hz's periods, a window that finds a whole number of them taking the pitch they
// hold (a recording whose periods are each a little unlike the last, a steel guitar's chorus of
// strings, repeats only over three).
double PitchCents(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, bool overPeriods = false)
{
    const std::size_t lags = std::size_t(std::clamp((overPeriods ? 4.0 : 2.5) * kRate / hz, 256.0, 2048.0));
    std::vector<double> cents;
    for (const PitchWindow& w : TrackPitch(x, kRate, from, to, 1470, lags))
        if (w.hz > 0.0)
            cents.push_back(Cents(overPeriods && w.hz < 0.75 * hz ? w.hz * std::nearbyint(hz / w.hz) : w.hz, hz));
    return cents.empty() ? 1200.0 : Median(cents);
}

// The pitch of windows of `ms` every half window over x[from .. to) (those within 30 dB of the
// loudest) against hz, or where hz is 0 against their median: the farthest, in cents.
double PitchWindowCents(const std::vector<float>& x, std::size_t from, std::size_t to, double ms, double hz)
{
    const std::size_t lags = std::size_t(ms * 0.001 * kRate / 2.0);
    const std::vector<PitchWindow> track = TrackPitch(x, kRate, from, to, lags, lags);
    double loudest = 0.0;
    for (const PitchWindow& w : track)
        loudest = std::max(loudest, w.rms);
    std::vector<double> found;
    for (const PitchWindow& w : track)
        if (w.hz > 0.0 && w.rms >= 0.0316 * loudest)
            found.push_back(w.hz);
    if (found.empty())
        return 1200.0;
    const double centre = hz > 0.0 ? hz : Median(found);
    // (A real note's window read an octave from the others is the measure's octave error, not
    // a step of the note's pitch: it counts by its distance from the nearest octave.)
    double farthest = 0.0;
    for (const double f : found) {
        double cents = Cents(f, centre);
        if (hz <= 0.0)
            cents -= 1200.0 * std::nearbyint(cents / 1200.0);
        if (std::fabs(cents) > std::fabs(farthest))
            farthest = cents;
    }
    return farthest;
}

// The farthest that the period of 90 ms windows every 30 ms over x[from .. to) lies from their
// median, in cents: each window's lag of the most normalised autocorrelation within 8 % of the
// note's period (kRate / hz; a band that holds no lag of a strong harmonic's), refined by a
// parabola. A step of the note's phase inside a window
// (a mark that jumps) moves its lag by the share of the products that cross it, where a pitch
// measure that takes the first dip reads the sample's own period an octave up and hardly moves.
double PeriodStepCents(const std::vector<float>& x, std::size_t from, std::size_t to, double hz)
{
    const std::size_t n = std::size_t(0.09 * kRate), hop = std::size_t(0.03 * kRate);
    const double period = kRate / hz;
    const std::size_t shortest = std::size_t(period / 1.08), longest = std::size_t(period * 1.08) + 1;
    to = std::min(to, x.size());
    std::vector<double> found;
    double loudest = 0.0;
    std::vector<double> levels;
    for (std::size_t at = from; at + n + longest + 1 <= to; at += hop) {
        std::vector<double> r(longest + 2, 0.0);
        double e0 = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            e0 += double(x[at + j]) * x[at + j];
        for (std::size_t lag = shortest - 1; lag <= longest + 1; ++lag) {
            double c = 0.0, e1 = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                c += double(x[at + j]) * x[at + j + lag];
                e1 += double(x[at + j + lag]) * x[at + j + lag];
            }
            r[lag] = e0 > 0.0 && e1 > 0.0 ? c / std::sqrt(e0 * e1) : 0.0;
        }
        std::size_t best = shortest;
        for (std::size_t lag = shortest; lag <= longest; ++lag)
            if (r[lag] > r[best])
                best = lag;
        const double l = r[best - 1], c = r[best], h = r[best + 1], curve = l - 2.0 * c + h;
        const double shift = curve < 0.0 ? std::clamp(0.5 * (l - h) / curve, -0.5, 0.5) : 0.0;
        found.push_back(double(best) + shift);
        levels.push_back(e0);
        loudest = std::max(loudest, e0);
    }
    std::vector<double> heard;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (levels[i] >= 0.001 * loudest) // within 30 dB of the loudest
            heard.push_back(found[i]);
    if (heard.empty())
        return 1200.0;
    const double centre = Median(heard);
    double farthest = 0.0;
    for (const double lag : heard)
        if (std::fabs(Cents(centre, lag)) > std::fabs(farthest))
            farthest = Cents(centre, lag);
    return farthest;
}

// Phase slips of a steady tone at hz over x[from .. to): its fundamental's phase over stretches
// of whole periods (at least 10 ms), each step against the median step; a step off by more than
// 0.15 cycle is a slip.
int Slips(const std::vector<float>& x, std::size_t from, std::size_t to, double hz)
{
    const double period = kRate / hz;
    const std::size_t n = std::size_t(std::lround(std::ceil(0.01 * kRate / period) * period));
    std::vector<double> phases;
    for (std::size_t at = from; at + n <= std::min(to, x.size()); at += n) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = at; i < at + n; ++i) {
            re += x[i] * std::cos(2.0 * kPi * hz * double(i) / kRate);
            im -= x[i] * std::sin(2.0 * kPi * hz * double(i) / kRate);
        }
        phases.push_back(std::atan2(im, re) / (2.0 * kPi));
    }
    const auto wrap = [](double c) { return c - std::nearbyint(c); };
    std::vector<double> steps;
    for (std::size_t i = 1; i < phases.size(); ++i)
        steps.push_back(wrap(phases[i] - phases[i - 1]));
    const double usual = Median(steps);
    int slips = 0;
    for (const double s : steps)
        slips += std::fabs(wrap(s - usual)) > 0.15 ? 1 : 0;
    return slips;
}

// Both ears of a stereo note through x[from .. to) in 10 ms windows: one-ear dropouts (a window
// where a channel falls 15 dB under both its windows 20 ms away while the other holds within 6 dB
// of its own) and balance flicks (a window whose balance, right less left, lies over 6 dB from
// both its windows' 20 ms away); windows where a channel lies 50 dB under its loudest pass.
struct EarFigures
{
    int dropouts = 0;
    int flicks = 0;
    double worstFlick = 0.0;
    double lowBalance = 1e9, highBalance = -1e9; // the balance's range over the windows heard
};

EarFigures EarsOf(const std::vector<float>& left, const std::vector<float>& right, std::size_t from, std::size_t to)
{
    const std::size_t w = std::size_t(0.01 * kRate);
    std::vector<double> l, r;
    for (std::size_t at = from; at + w <= to; at += w) {
        l.push_back(Db(AcRms(left, at, at + w) + 1e-12));
        r.push_back(Db(AcRms(right, at, at + w) + 1e-12));
    }
    EarFigures ears;
    if (l.size() < 5)
        return ears;
    const double loudL = *std::max_element(l.begin(), l.end()), loudR = *std::max_element(r.begin(), r.end());
    for (std::size_t j = 2; j + 2 < l.size(); ++j) {
        const auto heard = [&](std::size_t k) { return l[k] > loudL - 50.0 && r[k] > loudR - 50.0; };
        if (!heard(j - 2) || !heard(j + 2))
            continue;
        const auto falls = [j](const std::vector<double>& x, double by) {
            return x[j] < x[j - 2] - by && x[j] < x[j + 2] - by;
        };
        if ((falls(l, 15.0) && !falls(r, 6.0)) || (falls(r, 15.0) && !falls(l, 6.0)))
            ++ears.dropouts;
        const double b = r[j] - l[j];
        ears.lowBalance = std::min(ears.lowBalance, b);
        ears.highBalance = std::max(ears.highBalance, b);
        const double flick = std::min(std::fabs(b - (r[j - 2] - l[j - 2])), std::fabs(b - (r[j + 2] - l[j + 2])));
        ears.worstFlick = std::max(ears.worstFlick, flick);
        if (flick > 6.0)
            ++ears.flicks;
    }
    return ears;
}

// ---- The check.

class GrainQualityTable : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        instrument = bench.Build(0, {ZoneSpec{}});
        ASSERT_NE(instrument, nullptr);
        bench.engine->Init();
        zone = instrument->zones[0];
        group = instrument->groups[0];
        group->grain.speed = 1.0f;
    }

    void Mode(int32_t type)
    {
        group->grain.type = type;
        ASSERT_TRUE(group->RebuildPlaybackEngine());
    }

    // The row's sample, each channel's frames multiplied by sign (and swapped when asked),
    // analysed as a load analyses it.
    void Fill(const Row& row, double factor, bool swap)
    {
        SampleData& sample = *zone->sample;
        if (row.stereo != Stereo::kMono && sample.channels != 2) {
            ASSERT_TRUE(sample.buffersFloat[1].Allocate(kFrames));
            sample.channels = 2;
        }
        float* channels[2] = {reinterpret_cast<float*>(sample.buffersFloat[0].DataStart()),
                              row.stereo != Stereo::kMono
                                  ? reinterpret_cast<float*>(sample.buffersFloat[1].DataStart())
                                  : nullptr};
        const double period = kRate / row.hz;
        if ((row.source == Source::kGm || row.source == Source::kRecording) && real.empty()) {
            real = row.source == Source::kGm ? RenderGm(*row.shipped, row.program, row.root) : Decode(*row.shipped);
            ASSERT_FALSE(real.empty()) << row.shipped->path;
            ASSERT_GE(real[0].size(), std::size_t(kFrames)) << row.shipped->path << ": shorter than the sample";
            ASSERT_TRUE(row.stereo != Stereo::kOwn || real.size() == 2) << row.shipped->path << ": not stereo";
        }
        const auto value = [&](double frame, std::size_t channel = 0) {
            frame -= row.silence;
            if (frame < 0.0)
                return 0.0;
            double level = 1.0;
            if ((row.gap > 0 || row.jump != 0.0 || row.gain != 1.0) && frame >= kEditAt * kRate) {
                if (frame < kEditAt * kRate + row.gap)
                    return 0.0;
                frame += row.jump * period;
                level = row.gain;
            }
            const int32_t i = int32_t(std::floor(frame));
            const double f = frame - i;
            if (row.source != Source::kGm && row.source != Source::kRecording)
                return level * ((1.0 - f) * SourceValue(row.source, i, row.hz) + f * SourceValue(row.source, i + 1, row.hz));
            const std::vector<float>& x = real[channel];
            const auto at = [&x](int32_t j) { return j >= 0 && std::size_t(j) < x.size() ? double(x[std::size_t(j)]) : 0.0; };
            return level * ((1.0 - f) * at(i) + f * at(i + 1));
        };
        for (int32_t i = 0; i < kFrames; ++i) {
            double left = 0.0, right = 0.0;
            switch (row.stereo) {
            case Stereo::kMono:
            case Stereo::kCopied:
                left = right = value(i);
                break;
            case Stereo::kNegated:
                left = value(i);
                right = -left;
                break;
            case Stereo::kLateClipped:
                left = value(i);
                right = std::clamp(3.0 * value(i - row.lag * period), -0.9, 0.9);
                break;
            case Stereo::kOwn:
                left = value(i, 0);
                right = value(i, 1);
                break;
            case Stereo::kLate:
                left = value(i + std::min(0.0, row.lag) * period);
                right = value(i - std::max(0.0, row.lag) * period);
                break;
            case Stereo::kPanned: {
                const double a = SourceValue(Source::kSaw, i, row.hz);
                const double b = SourceValue(Source::kSquareLaw, i + 37, row.hz);
                left = 0.8 * a + 0.3 * b;
                right = 0.3 * a + 0.8 * b;
                break;
            }
            }
            if (swap)
                std::swap(left, right);
            channels[0][i] = float(factor * left);
            if (channels[1] != nullptr)
                channels[1][i] = float(factor * right);
        }
        // The pitch, and the channels' relation over the part the zone plays.
        ApplySamplePitch(sample, MeasureSamplePitch(sample));
        if (sample.channels == 2)
            sample.channelRelation = MeasureChannelRelation(sample, ZoneRelationSpan(*zone));
    }

    // Sets up the row's routing and glide (none for a held note).
    void Gestures(const Row& row)
    {
        group->routings[0] = RoutingEntry{};
        group->modulators[0] = ModSlot{};
        if (row.gesture != Gesture::kHeld && row.gesture != Gesture::kGlideUp && row.gesture != Gesture::kGlideDown)
            RouteBendToPitch(*group, 0, 20.0f);
        if (row.gesture == Gesture::kGlideUp || row.gesture == Gesture::kGlideDown) {
            ModSlot& glide = group->modulators[0];
            glide.kind = ModKind::kGlide;
            glide.retrigger = 1;
            glide.targetCount = 1;
            glide.targets[0].target = ModTarget::kPitch;
            glide.targets[0].intensity = 1.0f;
            glide.Glide.type = 1;
            glide.Glide.coef = 400.0f;
        }
        group->BuildAllModulators();
        group->BuildAllRoutingSources();
    }

    void Wheel(double semitones)
    {
        const double share = std::clamp(semitones / 12.0, -1.0, 1.0);
        const int value = 8192 + int(std::lround(share * (share > 0.0 ? 8191.0 : 8192.0)));
        bench.engine->HandleMidiEvent(0xE0, uint8_t(value & 0x7F), uint8_t(value >> 7), 0, 1);
        bench.engine->HandleMidiEvent(0, 0, 0, 0, 1);
    }

    // Plays key for `seconds` (or until the voice ends), the gesture's wheel moved block by
    // block (gesture kHeld: none); from `lastKey` when the group glides.
    void Play(int key, Gesture gesture, int lastKey, std::vector<float>& left, std::vector<float>& right,
              double seconds = 1.8)
    {
        left.clear();
        right.clear();
        group->lastKey = int16_t(lastKey);
        Wheel(0.0);
        EXPECT_GE(bench.Play(uint8_t(key)), 0);
        constexpr int kBendBlock = 26; // 0.3 s in
        for (int b = 0; left.size() < std::size_t(seconds * kRate) && bench.Active() > 0; ++b) {
            const double up = gesture == Gesture::kBendUpAtOnce || gesture == Gesture::kBendUpSlow ? 7.0 : -7.0;
            const int blocks = gesture == Gesture::kBendUpSlow || gesture == Gesture::kBendDownSlow ? 26 : 1;
            switch (gesture) {
            case Gesture::kBendUpAtOnce:
            case Gesture::kBendUpSlow:
            case Gesture::kBendDownAtOnce:
            case Gesture::kBendDownSlow:
                if (b >= kBendBlock && b < kBendBlock + blocks)
                    Wheel(up * double(b - kBendBlock + 1) / double(blocks));
                break;
            case Gesture::kWheelVibrato:
                if (b >= kBendBlock)
                    Wheel(std::sin(2.0 * kPi * 5.5 * (b - kBendBlock) * 512.0 / kRate) / 3.0);
                break;
            case Gesture::kWideVibrato:
                if (b >= kBendBlock)
                    Wheel(2.0 * std::sin(2.0 * kPi * 5.0 * (b - kBendBlock) * 512.0 / kRate));
                break;
            default:
                break;
            }
            bench.Render(512);
            left.insert(left.end(), bench.channels[0].begin(), bench.channels[0].begin() + 512);
            right.insert(right.end(), bench.channels[1].begin(), bench.channels[1].begin() + 512);
        }
        bench.engine->FreeAllVoices();
        Wheel(0.0);
    }

    EngineTestBench bench;
    Instrument* instrument = nullptr;
    Zone* zone = nullptr;
    Group* group = nullptr;
    std::vector<std::vector<float>> real; // FluidSynth's note or the recording, for the rows that play one
};

TEST_P(GrainQualityTable, Row)
{
    const Row& row = GetParam();
    std::vector<Measured> measured;
    const auto add = [&measured](const char* name, double value, double bound = std::nan("")) {
        measured.push_back({name, value, bound});
    };
    zone->rootKey = uint8_t(row.root);
    zone->sampleStart = row.zoneStart;
    // A loop's note starts 0.1 s before it.
    constexpr int32_t kLead = 4410;
    if (row.loop > 0) {
        zone->loops[0].start = kFrames - row.loop;
        zone->loops[0].length = row.loop;
        zone->loops[0].mode = 3;
        zone->sampleStart = kFrames - row.loop - kLead;
    }
    ASSERT_NO_FATAL_FAILURE(Fill(row, 1.0, false));
    ASSERT_NO_FATAL_FAILURE(Gestures(row));
    ASSERT_NO_FATAL_FAILURE(Mode(row.mode));
    const int key = row.root + row.offset;
    const bool bent =
        row.gesture != Gesture::kHeld && row.gesture != Gesture::kWheelVibrato && row.gesture != Gesture::kWideVibrato;
    const int reached = row.gesture == Gesture::kBendUpAtOnce || row.gesture == Gesture::kBendUpSlow     ? key + 7
                        : row.gesture == Gesture::kBendDownAtOnce || row.gesture == Gesture::kBendDownSlow ? key - 7
                                                                                                           : key;
    const int lastKey = row.gesture == Gesture::kGlideUp     ? key - 7
                        : row.gesture == Gesture::kGlideDown ? key + 7
                                                             : -1;
    std::vector<float> left, right;
    Play(key, row.gesture, lastKey, left, right);
    // Both ears through the note against the sampler mode's under the same gesture: one-ear
    // dropouts and balance flicks in 10 ms windows.
    if (row.ears) {
        std::vector<float> samplerLeft, samplerRight;
        Mode(PlaybackMode::kSampler);
        Gestures(row);
        Play(key, row.gesture, lastKey, samplerLeft, samplerRight);
        Mode(row.mode);
        const std::size_t to = std::min({left.size(), samplerLeft.size(), std::size_t(1.75 * kRate)});
        const EarFigures grain = EarsOf(left, right, std::size_t(0.1 * kRate), to);
        const EarFigures sampler = EarsOf(samplerLeft, samplerRight, std::size_t(0.1 * kRate), to);
        std::printf("%s: dropouts %d (sampler %d), balance flicks %d (sampler %d), worst flick %.1f dB (sampler %.1f)\n",
                    row.name.c_str(), grain.dropouts, sampler.dropouts, grain.flicks, sampler.flicks, grain.worstFlick,
                    sampler.worstFlick);
        add("one_ear_dropouts_vs_sampler", double(grain.dropouts - sampler.dropouts), 0.0);
        add("balance_flicks_vs_sampler", double(grain.flicks - sampler.flicks), 0.0);
        // A copy: the balance's range through the note against the sampler mode's.
        if (row.stereo == Stereo::kLate)
            add("balance_range_vs_sampler_db",
                (grain.highBalance - grain.lowBalance) - (sampler.highBalance - sampler.lowBalance), 1.0);
        CheckFigures(row.name, measured);
        return;
    }
    ASSERT_GE(left.size(), std::size_t(1.8 * kRate)) << row.name << ": the note ended early";
    const std::vector<float>& mono = left;
    const double ratio = std::exp2(row.offset / 12.0);
    const bool overPeriods = row.source == Source::kRecording;
    // A real note's own pitch (the bank's tuning), else the pitch it was made at.
    const double sourceHz =
        row.source == Source::kGm || row.source == Source::kRecording
            ? row.hz * std::exp2(PitchCents(real[0], std::size_t(0.1 * kRate), std::size_t(1.7 * kRate), row.hz,
                                            overPeriods) / 1200.0)
            : row.hz;
    const double hz = sourceHz * std::exp2((reached - row.root) / 12.0);
    const std::size_t end = std::size_t(1.75 * kRate);

    // Level throughout the note from 0.2 s (past an attack): 20 ms windows, 10 ms where the pitch
    // moves.
    double burst = 0.0, dip = 0.0;
    BurstAndDip(mono, std::size_t(0.2 * kRate), end, row.gesture == Gesture::kHeld ? 20.0 : 10.0, burst, dip);
    // (A gap in the sound is silence in its windows: there the figures alone.)
    // A real note's own level moves (a bow, an ensemble, a struck bar): its bounds are 1 dB past
    // the sample's own over the part the note plays, where that is more.
    double ownBurst = -1e9, ownDip = 1e9;
    if (row.source == Source::kGm || row.source == Source::kRecording) {
        const float* l = reinterpret_cast<const float*>(zone->sample->buffersFloat[0].DataStart());
        const std::vector<float> sampleLeft(l, l + kFrames);
        BurstAndDip(sampleLeft, std::size_t(row.zoneStart) + std::size_t(0.2 * kRate),
                    std::min(std::size_t(kFrames), std::size_t(row.zoneStart) + end),
                    row.gesture == Gesture::kHeld ? 20.0 : 10.0, ownBurst, ownDip);
    }
    add("burst_db", burst, row.gap > 0 ? NAN : std::max(3.0, ownBurst + 1.0));
    add("dip_db", dip, row.gap > 0 ? NAN : std::min(row.offset <= -12 ? -4.0 : -3.0, ownDip - 1.0));

    // Pitch: held, the whole note; bent or glided, from 0.8 s (the bend done) on.
    const std::size_t pitchFrom = std::size_t((bent ? 0.8 : 0.1) * kRate);
    add("pitch_cents", PitchCents(mono, pitchFrom, end, hz, overPeriods),
        row.source == Source::kSine && row.offset < -5 ? NAN : 10.0);
    // Short windows: a sine's each within 3 cents of the key's pitch; a real note's within 12
    // cents of its median (its own tuning aside).
    if (row.windowMs > 0.0) {
        const bool sine = row.source == Source::kSine;
        add("pitch_window_cents", PitchWindowCents(mono, pitchFrom, end, row.windowMs, sine ? hz : 0.0),
            sine ? 3.0 : 12.0);
    }
    // The period of 90 ms windows: each within 12 cents of the note's median, or of a real note,
    // within a cent of the farthest that the recording's own windows over the same stretch lie
    // from theirs (a tuba's attack starts sharp, as the sampler mode plays it too).
    if (row.steps) {
        double stepBound = 12.0;
        if (row.source == Source::kGm || row.source == Source::kRecording) {
            const std::size_t start = std::size_t(row.zoneStart);
            stepBound = std::max(
                stepBound, std::fabs(PeriodStepCents(real[0], start + pitchFrom, std::size_t(kFrames), sourceHz)) + 1.0);
        }
        add("period_step_cents", PeriodStepCents(mono, pitchFrom, std::size_t(kFrames), hz), stepBound);
    }

    constexpr std::size_t kFft = 8192;
    const bool harmonic = row.source != Source::kSine;
    if (row.loop > 0) {
        // 0.1 s past the wrap, the level and harmonics of the same loop inside the sample.
        std::vector<float> insideLeft, insideRight;
        zone->loops[0].start = kLead;
        zone->sampleStart = 0;
        Play(key, Gesture::kHeld, -1, insideLeft, insideRight, 0.5);
        ASSERT_GE(insideLeft.size(), std::size_t(2 * kLead) + kFft);
        const Timbre t = TimbreAt(mono, 2 * kLead, kFft, hz), in = TimbreAt(insideLeft, 2 * kLead, kFft, hz);
        add("level_vs_inside_db", t.level - in.level, row.offset > 12 ? 3.0 : 1.0);
        for (int k = 0; k < 3; ++k)
            add(k == 0 ? "h2_vs_inside_db" : k == 1 ? "h3_vs_inside_db" : "h4_vs_inside_db",
                t.harmonics[k] - in.harmonics[k], 3.0);
        CheckFigures(row.name, measured);
        return;
    }
    const bool powerLaw = row.source != Source::kDecaying && row.source != Source::kGm &&
                          row.source != Source::kRecording && row.stereo != Stereo::kPanned;
    if (bent) {
        // After the bend or the glide the held note's level and timbre at the key reached.
        std::vector<float> heldLeft, heldRight;
        Gestures(Row{});
        Play(reached, Gesture::kHeld, -1, heldLeft, heldRight);
        const std::size_t at = std::size_t(1.2 * kRate);
        const Timbre t = TimbreAt(mono, at, kFft, hz), h = TimbreAt(heldLeft, at, kFft, hz);
        add("level_vs_held_db", t.level - h.level, 1.5);
        if (harmonic)
            for (int k = 0; k < 3; ++k)
                add(k == 0 ? "h2_vs_held_db" : k == 1 ? "h3_vs_held_db" : "h4_vs_held_db",
                    t.harmonics[k] - h.harmonics[k], 3.0);
    } else if (row.gesture == Gesture::kHeld) {
        // Against the sampler mode at the same key, over the same part of the sample (0.5 s in).
        std::vector<float> samplerLeft, samplerRight;
        Mode(PlaybackMode::kSampler);
        Play(key, Gesture::kHeld, -1, samplerLeft, samplerRight, 1.8);
        Mode(row.mode);
        const std::size_t at = std::size_t(0.5 * kRate), samplerAt = std::size_t(0.5 * kRate / ratio);
        if (samplerLeft.size() >= samplerAt + kFft) {
            const Timbre t = TimbreAt(mono, at, kFft, hz), s = TimbreAt(samplerLeft, samplerAt, kFft, hz);
            // The level within about 1 dB up to the octave, 3 dB above it; the harmonics within 3 dB
            // above the root up to the octave where the source has partials and its spectral
            // envelope is a power of the frequency (the grains keep the source's envelope, which the
            // sampler mode moves: elsewhere, and below the root, the harmonics are figures alone).
            add("level_vs_sampler_db", t.level - s.level, row.offset > 12 ? 3.0 : 1.5);
            if (harmonic)
                for (int k = 0; k < 3; ++k)
                    add(k == 0 ? "h2_vs_sampler_db" : k == 1 ? "h3_vs_sampler_db" : "h4_vs_sampler_db",
                        t.harmonics[k] - s.harmonics[k],
                        powerLaw && row.offset > 0 && row.offset <= 12 &&
                                (k + 2) * hz <= 0.9 * TopHz(row.source, sourceHz)
                            ? 3.0
                            : NAN);
        }
        // The harmonics of notes from four places in the sample's first period: the widest spread
        // of any of the 2nd to 4th, 0.5 s in and 1.2 s in (under a vibrato or a decay the marks
        // may lie elsewhere later in the note).
        if (row.starts) {
            const std::size_t late = std::size_t(1.2 * kRate);
            double low[2][3], high[2][3];
            for (int w = 0; w < 2; ++w) {
                const Timbre first = TimbreAt(mono, w == 0 ? at : late, kFft, hz);
                for (int k = 0; k < 3; ++k)
                    low[w][k] = high[w][k] = first.harmonics[k];
            }
            for (const double quarter : {0.25, 0.5, 0.75}) {
                std::vector<float> startLeft, startRight;
                zone->sampleStart = row.zoneStart + int32_t(std::lround(quarter * kRate / sourceHz));
                Play(key, Gesture::kHeld, -1, startLeft, startRight);
                ASSERT_GE(startLeft.size(), late + kFft);
                for (int w = 0; w < 2; ++w) {
                    const Timbre t = TimbreAt(startLeft, w == 0 ? at : late, kFft, hz);
                    for (int k = 0; k < 3; ++k) {
                        low[w][k] = std::min(low[w][k], t.harmonics[k]);
                        high[w][k] = std::max(high[w][k], t.harmonics[k]);
                    }
                }
            }
            zone->sampleStart = row.zoneStart;
            const auto spread = [&](int w) {
                return std::max({high[w][0] - low[w][0], high[w][1] - low[w][1], high[w][2] - low[w][2]});
            };
            add("harmonics_spread_db", spread(0), 3.0);
            add("harmonics_spread_late_db", spread(1), 3.0);
        }
        // The sample as it is at the root: the time against the sampler mode's (within half a
        // period, the worst of four places) and the residual.
        if (row.offset == 0) {
            double worst = 0.0;
            for (const double s : {0.2, 0.6, 1.0, 1.4}) {
                const std::size_t from = std::size_t(s * kRate), n = 4096;
                const ChannelLag lag = LagBetween(samplerLeft, mono, from, n, row.hz);
                worst = std::max(worst, std::fabs(lag.frames));
            }
            add("time_frames", worst, 2.0);
            double difference = 0.0, level = 0.0;
            for (std::size_t i = std::size_t(0.05 * kRate); i < end; ++i) {
                const double d = double(mono[i]) - double(samplerLeft[i]);
                difference += d * d;
                level += double(samplerLeft[i]) * double(samplerLeft[i]);
            }
            add("residual_db", std::max(-160.0, 10.0 * std::log10((difference + 1e-30) / (level + 1e-30))), -30.0);
        }
        // A pure tone's own line off the root (at least 60 dB under the new one above it), and
        // phase slips where a steady tone follows the key (down to a fourth).
        if (row.source == Source::kSine && row.offset != 0 && row.stereo == Stereo::kMono) {
            double worst = -300.0;
            for (const double s : {0.3, 1.0}) {
                const std::vector<double> power = PowerSpectrum(mono, std::size_t(s * kRate), 16384);
                worst = std::max(worst, BandAt(power, 16384, row.hz).db - BandAt(power, 16384, hz).db);
            }
            add("own_line_db", std::max(-160.0, worst), row.offset > 0 ? -60.0 : NAN);
        }
        if ((row.source == Source::kSine || row.source == Source::kSaw || row.source == Source::kRisingSaw ||
             row.source == Source::kSquareLaw) &&
            row.stereo == Stereo::kMono && row.offset >= -5 && row.gap == 0 && row.jump == 0.0 && row.gain == 1.0)
            add("slips", Slips(mono, std::size_t(0.1 * kRate), end, hz), 0.0);

        // Two sources panned apart: the channels' correlation (at no lag), the angle between their
        // fundamentals and their balance, each against the sampler mode's.
        if (row.stereo == Stereo::kPanned) {
            const std::size_t at = std::size_t(0.5 * kRate), samplerAt = std::size_t(0.5 * kRate / ratio);
            const ChannelLag g = LagBetween(left, right, at, 8192, 1e9);
            const ChannelLag s = LagBetween(samplerLeft, samplerRight, samplerAt, 8192, 1e9);
            add("correlation_vs_sampler", g.correlation - s.correlation, 0.1);
            double angle =
                AngleBetween(left, right, at, 8192, hz) - AngleBetween(samplerLeft, samplerRight, samplerAt, 8192, hz);
            angle -= 2.0 * kPi * std::nearbyint(angle / (2.0 * kPi));
            add("angle_vs_sampler", angle, 0.2);
            add("balance_vs_sampler_db",
                Db(AcRms(right, at, at + 8192) / AcRms(left, at, at + 8192)) -
                    Db(AcRms(samplerRight, samplerAt, samplerAt + 8192) / AcRms(samplerLeft, samplerAt, samplerAt + 8192)),
                1.0);
        }
        if (row.stereo == Stereo::kCopied)
            add("channels_apart_db", ApartDb(right, left), -100.0);
        if (row.stereo == Stereo::kNegated) {
            std::vector<float> negated(left.size());
            std::transform(left.begin(), left.end(), negated.begin(), [](float v) { return -v; });
            add("channels_negated_db", ApartDb(right, negated), -100.0);
        }
    }

    // Stereo: the right channel's lag behind the left against the sample's (as the sample has it,
    // whole periods included, negative where the left is late; both less whole periods of the
    // output, within half of one), its correlation there and its level against the left's; after
    // a bend, at the key reached.
    if (row.stereo == Stereo::kLate || row.stereo == Stereo::kLateClipped) {
        const double outPeriod = kRate / hz;
        const double own = row.lag * kRate / row.hz;
        double worstOff = 0.0, worstCorrelation = 1.0;
        for (const double s : {0.3, 0.7, 1.1, 1.5}) {
            if (bent && s < 1.0)
                continue;
            const ChannelLag got = LagBetween(left, right, std::size_t(s * kRate), 4096, hz);
            const double off = got.frames - own - outPeriod * std::nearbyint((got.frames - own) / outPeriod);
            worstOff = std::max(worstOff, std::fabs(off));
            worstCorrelation = std::min(worstCorrelation, got.correlation);
        }
        add("lag_error_frames", worstOff, 1.5);
        add("correlation", worstCorrelation, 0.9);
        // (A clipped channel against the sample's own balance.)
        double ownBalance = 0.0;
        if (row.stereo == Stereo::kLateClipped) {
            const float* l = reinterpret_cast<const float*>(zone->sample->buffersFloat[0].DataStart());
            const float* r = reinterpret_cast<const float*>(zone->sample->buffersFloat[1].DataStart());
            const std::vector<float> sampleLeft(l, l + kFrames), sampleRight(r, r + kFrames);
            ownBalance = Db(AcRms(sampleRight, std::size_t(0.1 * kRate), end) / AcRms(sampleLeft, std::size_t(0.1 * kRate), end));
        }
        add("balance_db",
            Db(AcRms(right, std::size_t(0.1 * kRate), end) / AcRms(left, std::size_t(0.1 * kRate), end)) - ownBalance,
            row.offset > 12 ? 3.0 : 1.0);
    }
    // A real stereo note's image through the note: the broadband lag of each 0.25 s window (the
    // peak of the channels' normalised cross-correlation, searched within half the shortest
    // period of the sample and the output, where no peak a period away can stand) against the
    // sample's own over the same window (the grains keep its time; a window where the sample's
    // channels correlate under 0.5 tells no lag), the spread of those lags beyond the sample's,
    // and the held note's correlation (after a bend, from the key reached on) against the
    // sample's. The lags are bounded where the sample's lies 4 frames or more within the reach.
    if (row.image) {
        const int top = std::max(key, reached) + (row.gesture == Gesture::kWheelVibrato ? 1 : 0);
        const double shortest = kRate / (sourceHz * std::exp2((std::max(top, row.root) - row.root) / 12.0));
        const int reach = std::min(256, int(0.5 * shortest));
        const double reachHz = kRate / (2.0 * reach);
        const std::size_t w = std::size_t(0.25 * kRate), heldFrom = std::size_t((bent ? 0.8 : 0.3) * kRate);
        const SampleData& sample = *zone->sample;
        const float* l = reinterpret_cast<const float*>(sample.buffersFloat[0].DataStart());
        const float* r = reinterpret_cast<const float*>(sample.buffersFloat[1].DataStart());
        const std::vector<float> sampleLeft(l, l + kFrames), sampleRight(r, r + kFrames);
        const std::size_t start = std::size_t(row.zoneStart);
        ASSERT_LE(start + end + std::size_t(reach), std::size_t(kFrames));
        double worst = 0.0, lowest = 1e9, highest = -1e9, ownLowest = 1e9, ownHighest = -1e9, ownWorst = 0.0;
        for (std::size_t at = std::size_t(0.05 * kRate); at + w + std::size_t(reach) <= left.size() &&
                                                           start + at + w + std::size_t(reach) <= std::size_t(kFrames);
             at += w) {
            const ChannelLag own = LagBetween(sampleLeft, sampleRight, start + at, w, reachHz);
            if (own.correlation < 0.5)
                continue;
            const ChannelLag got = LagBetween(left, right, at, w, reachHz);
            worst = std::max(worst, std::fabs(got.frames - own.frames));
            lowest = std::min(lowest, got.frames);
            highest = std::max(highest, got.frames);
            ownLowest = std::min(ownLowest, own.frames);
            ownHighest = std::max(ownHighest, own.frames);
            ownWorst = std::max(ownWorst, std::fabs(own.frames));
        }
        ASSERT_LT(ownLowest, 1e9) << row.name << ": no window where the sample's channels correlate";
        const ChannelLag held = LagBetween(left, right, heldFrom, end - heldFrom, reachHz);
        const ChannelLag own = LagBetween(sampleLeft, sampleRight, start + heldFrom, end - heldFrom, reachHz);
        const bool within = ownWorst + 4.0 <= double(reach);
        std::printf("%s: the sample's own lag %.1f .. %.1f frames (reach %d), correlation %.3f\n", row.name.c_str(),
                    ownLowest, ownHighest, reach, own.correlation);
        add("lag_vs_own_frames", worst, within ? 4.0 : NAN);
        add("lag_spread_vs_own_frames", (highest - lowest) - (ownHighest - ownLowest), within ? 4.0 : NAN);
        add("correlation_vs_own", held.correlation - own.correlation, -0.12);
    }

    // The invariances: the negated sample gives the negated output, the swapped channels the
    // swapped output, the sample at half its level half the output.
    if (row.invariance) {
        std::vector<float> l2, r2;
        Gestures(row);
        ASSERT_NO_FATAL_FAILURE(Fill(row, -1.0, false));
        Play(key, row.gesture, lastKey, l2, r2);
        std::vector<float> expected(left.size());
        std::transform(left.begin(), left.end(), expected.begin(), [](float v) { return -v; });
        double negation = ApartDb(l2, expected);
        if (row.stereo != Stereo::kMono) {
            std::transform(right.begin(), right.end(), expected.begin(), [](float v) { return -v; });
            negation = std::max(negation, ApartDb(r2, expected));
        }
        add("negation_db", negation, -100.0);
        if (row.stereo != Stereo::kMono) {
            ASSERT_NO_FATAL_FAILURE(Fill(row, 1.0, true));
            Play(key, row.gesture, lastKey, l2, r2);
            add("swap_db", std::max(ApartDb(l2, right), ApartDb(r2, left)), -100.0);
        }
        ASSERT_NO_FATAL_FAILURE(Fill(row, 0.5, false));
        Play(key, row.gesture, lastKey, l2, r2);
        std::transform(left.begin(), left.end(), expected.begin(), [](float v) { return 0.5f * v; });
        add("scale_db", ApartDb(l2, expected), -100.0);
    }
    CheckFigures(row.name, measured);
}

// The update takes in a figure moved beyond its tolerance only on a line marked open with the
// reason: elsewhere it keeps the recorded figure and fails, at every run until the line is marked;
// a figure within its tolerance is taken in; the marks and their reasons stay as written.
TEST(GrainQualityTableFile, UpdateTakesInMovesOnlyWhereMarkedWithTheReason)
{
    TempDir dir;
    const std::string path = dir.File("table.txt");
    dir.Put("table.txt", "# head\n"
                         "r burst_db 1.00 0.50\n"
                         "r dip_db -1.00 0.50\n"
                         "r pitch_cents 3.00 2.00 open\n"
                         "r level_vs_sampler_db 0.20 0.50 open: a bend's first window, measured on the sampler's\n"
                         "r h2_vs_sampler_db -2.00 1.00\n");
    // Within; worse beyond; beyond on a bare open mark; beyond on a reasoned one; better beyond.
    const std::vector<Measured> measured = {
        {"burst_db", 1.30}, {"dip_db", -2.00}, {"pitch_cents", 9.00}, {"level_vs_sampler_db", 1.50}, {"h2_vs_sampler_db", 0.10}};
    const auto failures = [&](bool update) {
        const char* was = std::getenv("NOTARA_GRAIN_TABLE_UPDATE");
        const std::string saved = was != nullptr ? was : "";
        setenv("NOTARA_GRAIN_TABLE_UPDATE", update ? "1" : "0", 1);
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            CheckFigures("r", measured, path);
        }
        if (was != nullptr)
            setenv("NOTARA_GRAIN_TABLE_UPDATE", saved.c_str(), 1);
        else
            unsetenv("NOTARA_GRAIN_TABLE_UPDATE");
        std::string all;
        for (int i = 0; i < results.size(); ++i)
            all += std::string(results.GetTestPartResult(i).message()) + "\n";
        return all;
    };
    const std::string expected = "# head\n"
                                 "r burst_db 1.30 0.50\n"
                                 "r dip_db -1.00 0.50\n"
                                 "r pitch_cents 3.00 2.00 open\n"
                                 "r level_vs_sampler_db 1.50 0.50 open: a bend's first window, measured on the sampler's\n"
                                 "r h2_vs_sampler_db -2.00 1.00\n";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(::testing::Message() << "update run " << run);
        const std::string update = failures(true);
        EXPECT_NE(update.find("r dip_db -2.00: moved beyond"), std::string::npos) << update;
        EXPECT_NE(update.find("r pitch_cents 9.00: moved beyond"), std::string::npos) << update;
        EXPECT_NE(update.find("r h2_vs_sampler_db 0.10: moved beyond"), std::string::npos) << update;
        EXPECT_EQ(update.find("burst_db"), std::string::npos) << update;
        EXPECT_EQ(update.find("level_vs_sampler_db"), std::string::npos) << update;
        EXPECT_EQ(dir.Get("table.txt"), expected);
    }
    // A plain run after the updates still fails on the lines not taken in.
    const std::string plain = failures(false);
    EXPECT_NE(plain.find("r dip_db -2.00: worse"), std::string::npos) << plain;
    EXPECT_NE(plain.find("r h2_vs_sampler_db 0.10"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("level_vs_sampler_db"), std::string::npos) << plain;
}

// A row shows as its name in the test's listing and its failures.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, GrainQualityTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace notara::test
