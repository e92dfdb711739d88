// notara-gm-song: writes the default General MIDI song, a Standard MIDI File of format 1 at
// 120 bpm that repeats a four-bar progression for the given length: piano (program 0), nylon
// guitar (24), violin (40) and flute (73) on channels 1 to 4, each after a bank select 0, with
// volume, pan, expression and modulation controllers and a pitch bend on the flute, and drums on
// channel 10. The dense song (--dense) plays all 16 channels: the same five parts with the piano
// held by its sustain pedal through every bar and sixteenth hi-hats with a crash every four bars,
// and eleven more parts (strings, brass, choir, organ and others) in chords and runs.
//
//   notara-gm-song --out FILE [--seconds 60] [--dense]
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "host/DemoSong.h"
#include "host/ProgramHelp.h"
#include "host/SmfWriter.h"
#include "os/ReplacementFile.h"

namespace {

using notara::host::ChannelTrack;
using notara::host::PutTrack;
using notara::host::SmfMessage;
using notara::host::SmfNote;

constexpr uint32_t kPpq = 480;
constexpr uint32_t kBar = 4 * kPpq; // 2 s at 120 bpm

// Bank select 0 and the program, then volume, pan and expression.
std::vector<SmfMessage> ChannelStart(uint8_t program, uint8_t pan)
{
    return {{0, 0xB0, 0, 0}, {0, 0xC0, program, 0}, {0, 0xB0, 7, 100}, {0, 0xB0, 10, pan}, {0, 0xB0, 11, 120}};
}

std::vector<uint8_t> BuildGmSong(double seconds, bool dense)
{
    const uint32_t bars = uint32_t(std::ceil(seconds / 2.0));
    const auto& chords = notara::host::kDemoProgression.chords;
    const auto& bass = notara::host::kDemoProgression.bass;
    const auto& melody = notara::host::kDemoProgression.melody;
    std::vector<SmfNote> piano, guitar, violin, flute, drums;
    std::vector<SmfMessage> pianoCc = ChannelStart(0, 40), guitarCc = ChannelStart(24, 88),
                            violinCc = ChannelStart(40, 64), fluteCc = ChannelStart(73, 72);
    std::vector<SmfMessage> drumCc = {{0, 0xB0, 7, 100}};
    for (uint32_t bar = 0; bar < bars; ++bar) {
        const uint32_t at = bar * kBar;
        const uint32_t k = bar % 4;
        for (uint8_t key : chords[k])
            piano.push_back({at, kBar - kPpq / 4, key, 70});
        violin.push_back({at, 2 * kPpq - 30, uint8_t(bass[k] + 12), 90});
        violin.push_back({at + 2 * kPpq, 2 * kPpq - 30, uint8_t(bass[k] + 19), 80});
        for (uint32_t step = 0; step < 8; ++step) {
            const uint32_t t = at + step * kPpq / 2;
            guitar.push_back({t, kPpq / 2 - 20, uint8_t(chords[k][step % 3] - 12), uint8_t(step % 2 == 0 ? 95 : 75)});
            drums.push_back({t, kPpq / 4, 42, uint8_t(step % 2 == 0 ? 90 : 60)});
            if (step % 4 == 0)
                drums.push_back({t, kPpq / 2, 36, 110});
            if (step % 4 == 2)
                drums.push_back({t, kPpq / 2, 38, 100});
        }
        // The flute plays every other bar: a melody, with a bend up a tone and back on its last
        // note and some modulation.
        if (bar % 2 == 1) {
            for (uint32_t step = 0; step < 8; ++step)
                flute.push_back({at + step * kPpq / 2, kPpq / 2 - 20, melody[k][step], 90});
            fluteCc.push_back({at, 0xB0, 1, 40});
            fluteCc.push_back({at + 7 * kPpq / 2 + 60, 0xE0, 0x00, 0x50});
            fluteCc.push_back({at + 4 * kPpq - 40, 0xE0, 0x00, 0x40});
            fluteCc.push_back({at + 4 * kPpq - 40, 0xB0, 1, 0});
        }
        violinCc.push_back({at, 0xB0, 11, uint8_t(bar % 2 == 0 ? 120 : 100)});
        if (dense) {
            // The pedal goes down on the bar and up just before the next one.
            pianoCc.push_back({at + 10, 0xB0, 64, 127});
            pianoCc.push_back({at + kBar - 10, 0xB0, 64, 0});
            for (uint32_t step = 0; step < 8; ++step)
                piano.push_back({at + step * kPpq / 2, kPpq / 4, uint8_t(chords[k][step % 3] + 12 * (step / 3 % 2)), 64});
            for (uint32_t step = 0; step < 16; ++step)
                if (step % 2 == 1)
                    drums.push_back({at + step * kPpq / 4, kPpq / 8, 42, 50});
            if (bar % 4 == 0)
                drums.push_back({at, kPpq, 49, 100});
        }
    }
    std::vector<std::vector<uint8_t>> extra;
    if (dense) {
        // Channel, program and pan of the eleven further parts; even ones hold the chord for the
        // bar, odd ones run eighths through it an octave apart.
        struct Part
        {
            uint8_t channel, program, pan;
        };
        constexpr Part kParts[] = {{4, 48, 30}, {5, 61, 98}, {6, 52, 64}, {7, 19, 50}, {8, 4, 80}, {10, 33, 64},
                                   {11, 88, 20}, {12, 71, 108}, {13, 56, 70}, {14, 42, 44}, {15, 46, 84}};
        for (size_t p = 0; p < std::size(kParts); ++p) {
            std::vector<SmfNote> notes;
            const uint8_t octave = uint8_t(p % 3 == 0 ? 0 : p % 3 == 1 ? 12 : 24);
            for (uint32_t bar = 0; bar < bars; ++bar) {
                const uint32_t at = bar * kBar;
                const uint32_t k = bar % 4;
                if (kParts[p].program == 33) {
                    for (uint32_t step = 0; step < 4; ++step)
                        notes.push_back({at + step * kPpq, kPpq - 40, uint8_t(bass[k] - 12 + (step % 2) * 7), 100});
                } else if (p % 2 == 0) {
                    for (uint8_t key : chords[k])
                        notes.push_back({at, kBar - 60, uint8_t(key - 12 + octave), 70});
                } else {
                    for (uint32_t step = 0; step < 8; ++step)
                        notes.push_back({at + step * kPpq / 2, kPpq / 2 - 30,
                                         uint8_t(chords[k][(step + p) % 3] + octave - 12), uint8_t(60 + 5 * (step % 4))});
                }
            }
            extra.push_back(ChannelTrack(kParts[p].channel, notes, ChannelStart(kParts[p].program, kParts[p].pan)));
        }
    }

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, uint8_t(6 + extra.size()), uint8_t(kPpq >> 8),
                                 uint8_t(kPpq & 0xFF)};
    // Tempo 500000 µs per quarter (120 bpm), 4/4.
    PutTrack(file, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02,
                    0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00});
    PutTrack(file, ChannelTrack(0, piano, pianoCc));
    PutTrack(file, ChannelTrack(1, guitar, guitarCc));
    PutTrack(file, ChannelTrack(2, violin, violinCc));
    PutTrack(file, ChannelTrack(3, flute, fluteCc));
    PutTrack(file, ChannelTrack(9, drums, drumCc));
    for (const std::vector<uint8_t>& track : extra)
        PutTrack(file, track);
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: notara-gm-song --out FILE [--seconds 60] [--dense]\n"
                                 "  writes a General MIDI song of 1 to 3600 s to FILE (--dense: 16 channels,\n"
                                 "  a pedalled piano, busier drums)\n";
    if (notara::host::AnswerHelp(argc, argv, kUsage, {"--out", "--seconds"}))
        return 0;
    std::string out;
    double seconds = 60.0;
    bool dense = false;
    // A wrong use names the argument it cannot take.
    const auto wrongUse = [&](const std::string& why) {
        std::fprintf(stderr, "notara-gm-song: %s\n", why.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // "--" ends the options; this tool takes no other arguments.
        if (name == "--") {
            if (i + 1 < argc)
                return wrongUse("bad argument \"" + std::string(argv[i + 1]) + "\"");
            break;
        }
        if (name == "--dense") {
            dense = true;
            continue;
        }
        if (name != "--out" && name != "--seconds")
            return wrongUse("bad argument \"" + name + "\"");
        if (i + 1 >= argc)
            return wrongUse(name + " needs a value");
        const char* value = argv[++i];
        if (name == "--out") {
            if (value[0] == '\0')
                return wrongUse("--out needs a file name");
            out = value;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        seconds = std::strtod(value, &end);
        if (errno != 0 || end == value || *end != '\0' || !(seconds >= 1.0 && seconds <= 3600.0))
            return wrongUse(std::string("--seconds takes 1 to 3600, not \"") + value + "\"");
    }
    if (out.empty())
        return wrongUse("--out FILE is needed");
    const std::vector<uint8_t> song = BuildGmSong(seconds, dense);
    // A write past the file-size limit fails with EFBIG and is reported, instead of the signal
    // ending the program without a word.
    signal(SIGXFSZ, SIG_IGN);
    if (!os::ReplaceFileContents(out, song.data(), song.size())) {
        const int error = errno;
        rlimit limit{};
        if (error == EFBIG && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            std::fprintf(stderr, "notara-gm-song: %s cannot be written: it ran out of room (it reached the file-size "
                                 "limit of %llu bytes)\n",
                         out.c_str(), (unsigned long long)limit.rlim_cur);
        else
            std::fprintf(stderr, "notara-gm-song: %s cannot be written (%s)\n", out.c_str(),
                         os::DescribeReplaceError(error, out).c_str());
        return 1;
    }
    return 0;
}
