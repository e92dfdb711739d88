// Streamed samples in a freewheel render, end to end: an LM4 kit of 2 s pads (16-bit, 24-bit and
// float samples at 32, 44.1 and 48 kHz, mono and stereo, written by sox) becomes a collection
// through notara-collection, and a song of many short notes on channel 1 renders through
// notara-host render --freewheel and NotaraLib.so with the streaming extension. With a preload
// smaller than every sample the voices stream from disk; three renders give the same bytes, and
// at each output rate the pads of that rate give the bytes of the same kit whose preload holds
// the whole samples. Each render also reports that none of its hand-offs missed a wake-up (no
// look of the recorder's writer or of the render clock found the render held without having
// been woken for it): its long silent tail renders fast enough to fill the recorder's blocks
// between two looks of its writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "host/SmfWriter.h"
#include "host/tests/HostTestShell.h"
#include "platform/pxl/RegistryStore.h"
#include "tests/common/TempDir.h"

namespace notara::host {
namespace {

constexpr uint32_t kTicksPerSecond = 960; // 480 ticks a quarter at 120 bpm

struct Pad
{
    const char* encoding; // sox's -e and -b
    int rate;
    int channels;
};

// Every sample width at every rate, mono and stereo in turn.
const Pad kPads[] = {
    {"-e signed-integer -b 16", 32000, 1}, {"-e signed-integer -b 16", 44100, 2},
    {"-e signed-integer -b 16", 48000, 1}, {"-e signed-integer -b 24", 32000, 1},
    {"-e signed-integer -b 24", 44100, 1}, {"-e signed-integer -b 24", 48000, 2},
    {"-e floating-point -b 32", 32000, 2}, {"-e floating-point -b 32", 44100, 1},
    {"-e floating-point -b 32", 48000, 1},
};
constexpr int kPadCount = int(sizeof kPads / sizeof kPads[0]);
constexpr int kFirstKey = 36;

// The kit with its samples, made into a collection "Kit" of its own folder and preferences,
// streaming with the given preload.
class KitRoad
{
public:
    KitRoad(int32_t preloadBytes, int32_t voiceBufferBytes) : preload(preloadBytes), voiceBuffer(voiceBufferBytes) {}

    ::testing::AssertionResult Make()
    {
        std::string output;
        std::string script = "vst samples,Kit,samples,,\n";
        const std::string samples = dir.File("kit/samples");
        if (Shell("mkdir -p " + Quoted(samples), output) != 0)
            return ::testing::AssertionFailure() << output;
        for (int i = 0; i < kPadCount; ++i) {
            const Pad& pad = kPads[i];
            const std::string name = "pad" + std::to_string(i) + ".wav";
            // A sweep per channel: every frame differs from its neighbours. wavpcm: the plain
            // header, not the extensible one the library refuses. -D: no dither, whose noise
            // sox draws afresh on every run, so that every kit holds the same samples.
            std::string synth = " synth 2 sine " + std::to_string(150 + 40 * i) + "-" + std::to_string(3000 - 100 * i);
            if (pad.channels == 2)
                synth += " sine " + std::to_string(700 + 25 * i) + "-" + std::to_string(200 + 10 * i);
            if (Shell("sox -D -n -r " + std::to_string(pad.rate) + " " + pad.encoding + " -c " + std::to_string(pad.channels) +
                          " -t wavpcm " + Quoted(samples + "/" + name) + synth + " gain -1",
                      output) != 0)
                return ::testing::AssertionFailure() << "sox: " << output;
            script += "1,0,0," + std::to_string(kFirstKey + i) + ",pad" + std::to_string(i) + "," + name +
                      ",1,127,0,0,1.0,1.0,0,1,\n";
        }
        script += "-1,";
        std::ofstream(dir.File("kit/Kit.txt"), std::ios::binary) << script;
        if (!StorePreferences({{"enableQBS", 1},
                               {"activateQBSOnLoad_LM4", 1},
                               {"numVoicesQBS", 32},
                               {"bufferSizeQBS", preload},
                               {"bufferSizeVoiceQBS", voiceBuffer}}))
            return ::testing::AssertionFailure() << "the preferences cannot be written";
        const int code = Shell(Environment() + NOTARA_COLLECTION_PROGRAM + " make " + Quoted(dir.File("kit/Kit.txt")) +
                                   " --folder " + Quoted(dir.File("content")) +
                                   " --collection Kit --first 1 --register --audio-device 'MME Null Output'",
                               output);
        if (code != 0)
            return ::testing::AssertionFailure() << "make exited with " << code << ":\n" << output;
        return ::testing::AssertionSuccess();
    }

    // Renders the song at the output rate into `name`.wav; its bytes in `wav`, the host's
    // output in `log`.
    ::testing::AssertionResult Render(const std::vector<uint8_t>& song, const std::string& name, std::string& wav,
                                      std::string& log, int32_t outputRate = 44100)
    {
        if (!StorePreferences({{"QK SampleRate", outputRate}}))
            return ::testing::AssertionFailure() << "the output rate cannot be stored";
        const std::string midi = dir.File("song.mid");
        {
            std::ofstream out(midi, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
        }
        log.clear();
        const int code = Shell(Environment() + "NOTARA_DEBUG_OUTPUT=1 " + NOTARA_HOST_PROGRAM + " render --freewheel --lib " +
                                   Quoted(NOTARA_LIBRARY) + " --collection Kit --slot 0=1 --midi " + Quoted(midi) +
                                   " --out " + Quoted(dir.File(name + ".wav")) + " --preroll 0.1 --tail 12",
                               log);
        if (code != 0)
            return ::testing::AssertionFailure() << "render exited with " << code << ":\n" << log;
        wav = test::ReadFileBytes(dir.File(name + ".wav"));
        return ::testing::AssertionSuccess();
    }

private:
    std::string Environment() const
    {
        return "NOTARA_REGISTRY_USER=" + Quoted(dir.File("store/user.reg")) +
               " NOTARA_REGISTRY_MACHINE=" + Quoted(dir.File("store/machine.reg")) + " ";
    }

    // Writes the values into the kit's user preferences.
    bool StorePreferences(const std::vector<std::pair<const char*, int32_t>>& values) const
    {
        const char* names[] = {"NOTARA_REGISTRY_USER", "NOTARA_REGISTRY_MACHINE"};
        const std::string files[] = {dir.File("store/user.reg"), dir.File("store/machine.reg")};
        std::string saved[2];
        bool had[2] = {};
        for (int i = 0; i < 2; ++i) {
            if (const char* value = std::getenv(names[i])) {
                saved[i] = value;
                had[i] = true;
            }
            setenv(names[i], files[i].c_str(), 1);
        }
        std::string output;
        Shell("mkdir -p " + Quoted(dir.File("store")), output);
        VT::PXL::CreateRegistryStore("NotaraLib", "????");
        VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore();
        bool ok = store != nullptr;
        for (const auto& [name, value] : values)
            ok = ok && store->WriteInt(name, value, VT::PXL::kScopeUser);
        VT::PXL::DestroyRegistryStore();
        for (int i = 0; i < 2; ++i) {
            if (had[i])
                setenv(names[i], saved[i].c_str(), 1);
            else
                unsetenv(names[i]);
        }
        return ok;
    }

    int32_t preload;
    int32_t voiceBuffer;
    test::TempDir dir;
};

// 64 notes of 50 ms, one every 100 ms, over the pads in an order that keeps changing, at
// velocities that differ: about 20 voices play at once.
std::vector<uint8_t> Song(const std::vector<int>& pads)
{
    std::vector<SmfNote> notes;
    for (uint32_t n = 0; n < 64; ++n)
        notes.push_back({n * kTicksPerSecond / 10, kTicksPerSecond / 20,
                         uint8_t(kFirstKey + pads[(n * 5 + n / 9) % pads.size()]), uint8_t(60 + (n * 13) % 67)});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
    PutTrack(file, ChannelTrack(0, notes));
    return file;
}

// The first byte at which two files differ, or -1.
long FirstDifference(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

// The sample rate of a WAV file's header.
int32_t WavRate(const std::string& wav)
{
    if (wav.size() < 28)
        return 0;
    return int32_t(uint8_t(wav[24]) | uint8_t(wav[25]) << 8 | uint8_t(wav[26]) << 16 | uint32_t(uint8_t(wav[27])) << 24);
}

void ExpectNoMissedWakeUp(const std::string& log)
{
    const std::regex line("Looks that found the render held untold: writer (\\d+), render clock (\\d+)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, line)) << log;
    EXPECT_EQ(match[1].str(), "0") << "the writer was not woken for a render held for room";
    EXPECT_EQ(match[2].str(), "0") << "the render clock was not told that the recorder had room";
}

// 24576 bytes: 0.09 s of the 24-bit stereo pad at 48 kHz, 0.38 s of the 16-bit mono pad at
// 32 kHz; the rings hold 16 times that. 48 x 24576 bytes: 4.6 s of the float stereo pad at
// 32 kHz, the largest.
constexpr int32_t kStreamingPreload = 24576;
constexpr int32_t kStreamingVoiceBuffer = 16 * 24576;
constexpr int32_t kWholePreload = 48 * 24576;

// Every pad: three renders, the same bytes.
TEST(StreamedFreewheel, RendersTheSameBytesEveryTime)
{
    const std::vector<uint8_t> everyPad = Song({0, 1, 2, 3, 4, 5, 6, 7, 8});
    KitRoad streamed(kStreamingPreload, kStreamingVoiceBuffer);
    ASSERT_TRUE(streamed.Make());
    std::string first, log;
    ASSERT_TRUE(streamed.Render(everyPad, "first", first, log));
    ExpectNoMissedWakeUp(log);
    ASSERT_GT(first.size(), 44u + 4u * 44100u * 6u); // the song and its tail
    for (const char* name : {"second", "third"}) {
        SCOPED_TRACE(name);
        std::string again;
        ASSERT_TRUE(streamed.Render(everyPad, name, again, log));
        ExpectNoMissedWakeUp(log);
        EXPECT_EQ(FirstDifference(first, again), -1);
    }
}

// A sample at the output rate streams the frames that the whole sample holds: at each rate the
// 16-bit, 24-bit and float pads of that rate, streamed from disk, render the bytes of the same
// kit with the whole samples in memory. (A sample at another rate is converted to the output
// rate when it loads whole and is read at its own rate, pitched, when it streams: the two roads
// hear the same sound, not the same bytes.)
TEST(StreamedFreewheel, RendersAsFromMemoryAtEachOutputRate)
{
    KitRoad streamed(kStreamingPreload, kStreamingVoiceBuffer);
    ASSERT_TRUE(streamed.Make());
    KitRoad whole(kWholePreload, kWholePreload);
    ASSERT_TRUE(whole.Make());
    for (const int32_t rate : {32000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        std::vector<int> pads;
        for (int i = 0; i < kPadCount; ++i) {
            if (kPads[i].rate == rate)
                pads.push_back(i);
        }
        ASSERT_EQ(pads.size(), 3u); // 16-bit, 24-bit and float
        const std::vector<uint8_t> song = Song(pads);
        const std::string name = std::to_string(rate);
        std::string fromDisk, fromMemory, log;
        ASSERT_TRUE(streamed.Render(song, "disk" + name, fromDisk, log, rate));
        ExpectNoMissedWakeUp(log);
        ASSERT_TRUE(whole.Render(song, "memory" + name, fromMemory, log, rate));
        ExpectNoMissedWakeUp(log);
        ASSERT_GT(fromDisk.size(), 44u + 4u * size_t(rate) * 6u);
        EXPECT_EQ(WavRate(fromDisk), rate);
        EXPECT_EQ(FirstDifference(fromDisk, fromMemory), -1) << "the streamed render differs from the one from memory";
    }
}

} // namespace
} // namespace notara::host
