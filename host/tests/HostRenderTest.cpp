// notara-host render against a fake library (host/tests/fake) that logs the calls it receives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "tests/common/TempDir.h"

namespace notara::host {
namespace {

struct HostRun
{
    int exitCode = -1;
    std::string output; // stdout and stderr
};

// runner, when given, runs the host (a `timeout` that ends a run which would wait for ever).
HostRun RunHost(const std::string& args, const std::string& log = "", const std::string& runner = "")
{
    const std::string command = (log.empty() ? "" : "FAKE_NOTARA_LOG='" + log + "' ") +
                                (runner.empty() ? "" : runner + " ") + std::string(NOTARA_HOST_PROGRAM) + " " +
                                args + " 2>&1";
    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A format 0 file at 480 ticks per quarter note and 120 bpm (960 ticks a second) with the
// channel messages given as {tick, status, data1, data2}, in order.
std::string Song(const std::vector<std::vector<int>>& events)
{
    auto number = [](uint32_t v) {
        std::string out(1, char(v & 0x7F));
        while ((v >>= 7) != 0)
            out.insert(out.begin(), char((v & 0x7F) | 0x80));
        return out;
    };
    std::string body;
    int now = 0;
    for (const auto& e : events) {
        body += number(uint32_t(e[0] - now)) + char(e[1]) + char(e[2]) + char(e[3]);
        now = e[0];
    }
    body += std::string("\x00\xFF\x2F\x00", 4);
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return std::string("MThd") + be32(6) + std::string("\x00\x00\x00\x01\x01\xE0", 6) + "MTrk" +
           be32(uint32_t(body.size())) + body;
}

struct LogLine
{
    double seconds = 0.0;
    std::string call;
    std::string args;
};

std::vector<LogLine> ReadLog(const std::string& path)
{
    std::vector<LogLine> lines;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        std::istringstream fields(text);
        LogLine line;
        fields >> line.seconds >> line.call;
        std::getline(fields, line.args);
        lines.push_back(line);
    }
    return lines;
}

// The song's end: pedal up on the channels that played, nothing on the others (channel 5 has
// events but no instrument; channel 1 has an instrument but no events), the tail, then all notes
// off on the same channels, the mute and the stop. The song starts only once the recording has
// frames.
TEST(HostRender, EndsWithPedalUpAndNotesOffOnTheChannelsPlayedThenTheTail)
{
    test::TempDir dir;
    dir.Put("song.mid", Song({{0, 0x90, 60, 100},
                              {48, 0x92, 64, 100},
                              {50, 0xB2, 64, 127},
                              {60, 0x95, 67, 100},
                              {96, 0x80, 60, 0},
                              {144, 0x82, 64, 0}}));
    const std::string log = dir.File("calls.log");
    const HostRun run = RunHost("render --lib '" + std::string(NOTARA_FAKE_LIBRARY) + "' --midi '" + dir.File("song.mid") +
                                "' --out '" + dir.File("out.wav") +
                                "' --slot 0=1 --slot 1=1 --slot 2=1 --preroll 0 --tail 0.3",
                            log);
    ASSERT_EQ(run.exitCode, kExitOk) << run.output;

    const std::vector<LogLine> lines = ReadLog(log);
    std::vector<std::string> calls;
    size_t firstFrames = lines.size(), firstMidi = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        calls.push_back(lines[i].call + lines[i].args);
        if (lines[i].call == "frames" && firstFrames == lines.size())
            firstFrames = i;
        if (lines[i].call == "midi" && firstMidi == lines.size())
            firstMidi = i;
    }
    EXPECT_LT(firstFrames, firstMidi) << "the first event went out before the audio ran";

    const std::vector<std::string> expected = {
        "midi 0 90 60 100", "midi 2 92 64 100", "midi 2 B2 64 127", "midi 0 80 60 0", "midi 2 82 64 0",
        "midi 0 B0 64 0",   "midi 2 B2 64 0",   "midi 0 B0 123 0",  "midi 2 B2 123 0", "mute 1",
        "stop"};
    std::vector<std::string> tail;
    for (const std::string& call : calls)
        if (call.rfind("midi", 0) == 0 || call.rfind("mute", 0) == 0 || call == "stop")
            tail.push_back(call);
    EXPECT_EQ(tail, expected);

    // The tail lies between the pedals going up and the notes being let go and muted.
    ASSERT_GE(lines.size(), 6u);
    const LogLine& pedalUp = lines[lines.size() - 5];
    const LogLine& notesOff = lines[lines.size() - 4];
    ASSERT_EQ(pedalUp.args, " 2 B2 64 0");
    ASSERT_EQ(notesOff.args, " 0 B0 123 0");
    EXPECT_GE(notesOff.seconds - pedalUp.seconds, 0.29) << "the notes were cut before the tail had played";
}

// A song longer than --max-length is refused before anything plays, with its length in the
// message: a valid 44-byte file (division 1, a tempo of 0xFFFFFF us per quarter note, a note-off
// 0x0FFFFFFF ticks after its note-on) lasts 4503599342 s, some 142 years.
TEST(HostRender, SongsLongerThanTheMaximumAreRefused)
{
    test::TempDir dir;
    const std::string hostile = std::string("MThd\0\0\0\x06\0\0\0\x01\0\x01", 14) + std::string("MTrk\0\0\0\x16", 8) +
                                std::string("\x00\xFF\x51\x03\xFF\xFF\xFF"
                                            "\x00\x90\x3C\x40"
                                            "\xFF\xFF\xFF\x7F\x80\x3C\x40"
                                            "\x00\xFF\x2F\x00",
                                            22);
    ASSERT_EQ(hostile.size(), 44u);
    dir.Put("hostile.mid", hostile);
    dir.Put("short.mid", Song({{0, 0x90, 60, 100}, {960, 0x80, 60, 0}}));

    struct Case
    {
        std::string file;
        std::string options;
        std::string length;
    };
    for (const Case& c : {Case{"hostile.mid", "", "lasts 4503599342."}, Case{"short.mid", "--max-length 0.5", "lasts 1.0 s"}}) {
        const HostRun run = RunHost("render --lib '" + std::string(NOTARA_FAKE_LIBRARY) + "' --midi '" + dir.File(c.file) +
                                "' --out '" + dir.File("out.wav") + "' --slot 0=1 " + c.options);
        EXPECT_EQ(run.exitCode, kExitUsage) << c.file << ": " << run.output;
        EXPECT_NE(run.output.find(c.length), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("--max-length"), std::string::npos) << run.output;
    }
    EXPECT_FALSE(std::ifstream(dir.File("out.wav")).good()) << "nothing was recorded";
}

// An instrument that lacks samples stops the render before it plays, naming every file it lacks
// however long the library's report of them is: one far past the first room asked for is read
// whole, one past the longest is named as far as it goes, with what is left unnamed counted.
TEST(HostRender, EveryFileAnInstrumentLacksIsNamedOrCounted)
{
    test::TempDir dir;
    dir.Put("song.mid", Song({{0, 0x90, 60, 100}, {96, 0x80, 60, 0}}));
    struct Case
    {
        int files;
        bool cut;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{80, false}, Case{200, false}, Case{60000, true}}) {
        SCOPED_TRACE(std::to_string(c.files) + " files");
        const HostRun run = RunHost("render --lib '" + std::string(NOTARA_FAKE_LIBRARY) + "' --midi '" +
                                    dir.File("song.mid") + "' --out '" + dir.File("out.wav") + "' --slot 0=1",
                                    "", "FAKE_NOTARA_MISSING_FILES=" + std::to_string(c.files));
        if (c.files == 0) {
            EXPECT_EQ(run.exitCode, kExitOk) << run.output.substr(0, 2000);
            std::remove(dir.File("out.wav").c_str());
            continue;
        }
        EXPECT_EQ(run.exitCode, kExitLoad);
        std::istringstream lines(run.output);
        int named = 0;
        std::string cutLine;
        for (std::string line; std::getline(lines, line);) {
            const std::string file = "/fake/samples/a-sample-whose-name-is-long-enough-to-fill-the-report-" +
                                     std::to_string(named) + ".wav (1 sample): no such file";
            if (line == "notara-host: slot 0, instrument 1: " + file)
                ++named;
            else if (line.find("the list of files is cut here") != std::string::npos)
                cutLine = line;
        }
        if (!c.cut) {
            EXPECT_EQ(named, c.files) << run.output.substr(0, 2000);
            EXPECT_EQ(cutLine, "");
        } else {
            EXPECT_GT(named, 20000);
            EXPECT_LT(named, c.files);
            EXPECT_EQ(cutLine, "notara-host: slot 0, instrument 1: the list of files is cut here (" + std::to_string(named) +
                                   " named); the files of " + std::to_string(c.files - named) +
                                   " more samples are not named");
        }
        EXPECT_FALSE(std::ifstream(dir.File("out.wav")).good()) << "something was recorded";
    }
}

// A folder, a device, a pipe or a file too large to be a song named as the song, or a device
// that can hold no recording named as the output, is refused with a message naming it before
// anything plays; nothing aborts, and nothing waits: a FIFO with no writer and /dev/zero, which
// never ends, are refused at once (the timeout turns a wait into a failure).
TEST(HostRender, FoldersAndDevicesInPlaceOfTheFilesAreRefused)
{
    test::TempDir dir;
    dir.Put("song.mid", Song({{0, 0x90, 60, 100}, {96, 0x80, 60, 0}}));
    dir.Put("folder/keep", "");
    ASSERT_EQ(mkfifo(dir.File("fifo.mid").c_str(), 0600), 0);
    // Sparse: 64 MB and one byte of zeros take no room on the disk.
    dir.Put("large.mid", Song({{0, 0x90, 60, 100}}));
    ASSERT_EQ(truncate(dir.File("large.mid").c_str(), (off_t(64) << 20) + 1), 0);
    struct Case
    {
        std::string midi;
        std::string out;
        std::string message;
    };
    const Case cases[] = {
        {dir.File("folder"), dir.File("out.wav"), dir.File("folder") + ": is a folder, not a MIDI file"},
        {dir.File("missing.mid"), dir.File("out.wav"), dir.File("missing.mid") + ": cannot be opened"},
        {"/dev/zero", dir.File("out.wav"), "/dev/zero: is not a regular file"},
        {"/dev/null", dir.File("out.wav"), "/dev/null: is not a regular file"},
        {dir.File("fifo.mid"), dir.File("out.wav"), dir.File("fifo.mid") + ": is not a regular file"},
        {dir.File("large.mid"), dir.File("out.wav"), dir.File("large.mid") + ": is larger than 64 MB"},
        {dir.File("song.mid"), "/dev/full", "/dev/full: not a regular file"},
        {dir.File("song.mid"), dir.File("folder"), dir.File("folder") + ": not a regular file"},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost("render --lib '" + std::string(NOTARA_FAKE_LIBRARY) + "' --midi '" + c.midi +
                                    "' --out '" + c.out + "' --slot 0=1",
                                    "", "timeout -s KILL 10");
        EXPECT_EQ(run.exitCode, kExitUsage) << c.midi << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace notara::host
