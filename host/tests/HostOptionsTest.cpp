#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/HostOptions.h"

namespace notara::host {
namespace {

int Parse(std::vector<const char*> args, HostOptions& options, std::string& error)
{
    args.insert(args.begin(), "notara-host");
    return ParseHostOptions(int(args.size()), args.data(), options, error);
}

TEST(HostOptions, ReadsTheRenderCommand)
{
    HostOptions options;
    std::string error;
    ASSERT_EQ(Parse({"render", "--midi", "a.mid", "--out", "b.wav", "--collection", "Demo", "--slot", "0=1",
                     "--slot", "31=4", "--lib", "x.so", "--preroll", "0.5", "--tail", "1", "--max-length", "60", "--aiff",
                     "--freewheel"},
                    options, error),
              kExitOk)
        << error;
    EXPECT_EQ(options.midi, "a.mid");
    EXPECT_EQ(options.out, "b.wav");
    EXPECT_TRUE(options.collectionGiven);
    EXPECT_EQ(options.collection, "Demo");
    ASSERT_EQ(options.slots.size(), 2u);
    EXPECT_EQ(options.slots[1].slot, 31);
    EXPECT_EQ(options.slots[1].instrument, 4);
    EXPECT_EQ(options.lib, "x.so");
    EXPECT_EQ(options.preroll, 0.5);
    EXPECT_EQ(options.tail, 1.0);
    EXPECT_EQ(options.maxLength, 60.0);
    EXPECT_TRUE(options.aiff);
    EXPECT_TRUE(options.freewheel);

    EXPECT_FALSE(options.gm);
    ASSERT_EQ(Parse({"render", "--midi", "a.mid", "--out", "b.wav", "--gm", "--freewheel"}, options, error), kExitOk)
        << error;
    EXPECT_TRUE(options.gm);
    EXPECT_TRUE(options.freewheel);
    EXPECT_FALSE(options.gainGiven);
    // --gm plays the collection notara-collection makes by default unless --collection names one;
    // without --gm the library's own is kept.
    EXPECT_TRUE(options.collectionGiven);
    EXPECT_EQ(options.collection, "GM");
    ASSERT_EQ(Parse({"render", "--collection", "Mine", "--gm", "--midi", "a.mid", "--out", "b.wav"}, options, error),
              kExitOk)
        << error;
    EXPECT_EQ(options.collection, "Mine");
    ASSERT_EQ(Parse({"render", "--midi", "a.mid", "--out", "b.wav"}, options, error), kExitOk) << error;
    EXPECT_FALSE(options.collectionGiven);
    ASSERT_EQ(Parse({"render", "--midi", "a.mid", "--out", "b.wav", "--gm"}, options, error), kExitOk) << error;
    ASSERT_EQ(Parse({"render", "--midi", "a.mid", "--out", "b.wav", "--gm", "--gain", "-6.5"}, options, error), kExitOk)
        << error;
    EXPECT_TRUE(options.gainGiven);
    EXPECT_EQ(options.gainDb, -6.5);

    ASSERT_EQ(Parse({"window", "--collection", "Demo", "--slot", "0=1", "--slot", "3=2", "--seconds", "5"}, options,
                    error),
              kExitOk)
        << error;
    EXPECT_EQ(options.command, "window");
    EXPECT_EQ(options.collection, "Demo");
    ASSERT_EQ(options.slots.size(), 2u);
    EXPECT_EQ(options.slots[1].slot, 3);
    EXPECT_EQ(options.slots[1].instrument, 2);
    EXPECT_EQ(options.seconds, 5.0);
    ASSERT_EQ(Parse({"window"}, options, error), kExitOk) << error;
    EXPECT_EQ(options.seconds, 10.0);

    // "--" ends the options; nothing follows it.
    ASSERT_EQ(Parse({"render", "--midi", "a.mid", "--out", "b.wav", "--"}, options, error), kExitOk) << error;
    EXPECT_EQ(options.out, "b.wav");

    ASSERT_EQ(Parse({"info"}, options, error), kExitOk);
    EXPECT_EQ(options.command, "info");
    EXPECT_FALSE(options.freewheel);
    // The documented defaults: two seconds of tail, songs of up to two hours.
    EXPECT_EQ(options.tail, 2.0);
    EXPECT_EQ(options.maxLength, 7200.0);
}

TEST(HostOptions, ArgumentErrorsAreUsageErrors)
{
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"play"},
        {"info", "--freewheel"},
        {"info", "--", "--lib"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--", "c.mid"},
        {"render", "--midi", "a.mid", "--", "--out", "b.wav"},
        {"info", "--gm"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--gm", "--slot", "0=1"},
        {"render", "--out", "b.wav"},
        {"render", "--midi", "a.mid"},
        {"render", "--midi", "a.mid", "--out"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--slot", "1"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--slot", "32=1"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--slot", "-1=1"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--slot", "0=x"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--slot", "0=1x"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--preroll", "-1"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--tail", "nan"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--tail", "1,5"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--max-length", "-1"},
        {"info", "--max-length", "1"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--volume", "3"},
        {"info", "--midi", "a.mid"},
        {"info", "--seconds", "1"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--seconds", "1"},
        {"window", "--midi", "a.mid"},
        {"window", "--gm"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--gain", "3"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--gm", "--gain", "25"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--gm", "--gain", "nan"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--gm", "--gain", "-3dB"},
        {"render", "--midi", "a.mid", "--out", "b.wav", "--gm", "--gain"},
        {"window", "--gain", "1"},
        {"window", "--seconds", "-1"},
        {"window", "--seconds"},
        {"window", "--slot", "32=1"},
    };
    for (const auto& args : cases) {
        HostOptions options;
        std::string error;
        std::string line;
        for (const char* a : args)
            line += std::string(a) + " ";
        EXPECT_EQ(Parse(args, options, error), kExitUsage) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

// The program itself: usage and MIDI file errors end with code 2 before the library is touched.
TEST(HostOptions, ProgramExitsWithTwoOnUsageAndMidiErrors)
{
    const std::string program = NOTARA_HOST_PROGRAM;
    auto run = [&](const std::string& args) {
        const int status = std::system((program + " " + args + " > /dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run(""), kExitUsage);
    EXPECT_EQ(run("render --midi"), kExitUsage);
    EXPECT_EQ(run("render --midi /nonexistent/a.mid --out /tmp/x.wav --lib /nonexistent.so"), kExitUsage);
    EXPECT_EQ(run("render --midi /dev/null --out /tmp/x.wav --lib /nonexistent.so"), kExitUsage);
    EXPECT_EQ(run("info --lib /nonexistent/NotaraLib.so"), kExitLibrary);
}

} // namespace
} // namespace notara::host
