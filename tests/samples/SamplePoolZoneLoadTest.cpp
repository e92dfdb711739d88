// A zone loads a real WAV file through the pool: sox makes the audio, the test adds the smpl
// chunk (sox writes none) with a root key and two loops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "model/MissingSampleSearch.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"

namespace {

using notara::test::MappedTempDir;

void PutLE32(std::string& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

void AppendLE32(std::string& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char((v >> (8 * i)) & 0xFF));
}

struct SmplLoop
{
    uint32_t start;
    uint32_t end; // inclusive
    uint32_t playCount;
};

// Appends an smpl chunk (unity note, loops) to a RIFF file and fixes the RIFF size.
void AddSmpl(std::string& wav, uint32_t unityNote, std::initializer_list<SmplLoop> loops)
{
    std::string body;
    for (uint32_t v : {0u, 0u, 22675u, unityNote, 0u, 0u, 0u, uint32_t(loops.size()), 0u})
        AppendLE32(body, v);
    uint32_t id = 0;
    for (const SmplLoop& loop : loops)
        for (uint32_t v : {id++, 0u, loop.start, loop.end, 0u, loop.playCount})
            AppendLE32(body, v);
    wav += "smpl";
    AppendLE32(wav, uint32_t(body.size()));
    wav += body;
    PutLE32(wav, 4, uint32_t(wav.size() - 8));
}

class SamplePoolZoneLoad : public testing::Test
{
protected:
    void SetUp() override { MissingSampleSearch::Reset(); }
    void TearDown() override { MissingSampleSearch::Reset(); }

    notara::test::PrivateHeapScope heap;
    MappedTempDir dir;
    SamplePool pool;
};

TEST_F(SamplePoolZoneLoad, WavZoneGetsTheFileLoopsAndKeepsItsRootKey)
{
    ASSERT_TRUE(notara::test::HaveTool("sox"));
    int status = -1;
    notara::test::RunShell("sox -D -r 44100 -n -c 2 -b 16 -e signed-integer -t wavpcm '" +
                               dir.File("loop.wav") + "' synth 2000s sine 440 vol 0.5",
                           &status);
    ASSERT_EQ(status, 0);
    std::string wav = dir.Get("loop.wav");
    ASSERT_GT(wav.size(), 44u);
    AddSmpl(wav, 67, {{100, 1099, 0}, {1200, 1599, 3}});
    dir.Put("loop.wav", wav);

    Zone zone;
    zone.rootKey = 48;
    const int result = LoadZoneSample(zone, dir.ContentPathOf("loop.wav"), dir.ContentPathOf(""),
                                      &pool, false, 0, nullptr, false, true, 0, true);
    ASSERT_EQ(result, 0);
    ASSERT_NE(zone.sample, nullptr);
    const SampleData& sample = *zone.sample;
    EXPECT_EQ(pool.IndexOf(&sample), 0);
    EXPECT_EQ(pool.Entry(0).refCount.load(), 1);
    EXPECT_EQ(sample.fileKind, 1);
    EXPECT_EQ(sample.frames, 2000);
    EXPECT_EQ(sample.channels, 2);
    EXPECT_EQ(sample.fileRate, 44100);
    EXPECT_TRUE(sample.BuffersReady());
    EXPECT_EQ(sample.rootKey, 67);
    EXPECT_EQ(zone.rootKey, 48) << "the file's root key stays with the sample";
    EXPECT_EQ(zone.playable, 1);

    struct Expected { int32_t start, length, count; uint8_t mode; };
    const Expected loops[] = {{100, 1000, 0, 3}, {1200, 400, 3, 3}};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(zone.loops[k].start, loops[k].start);
        EXPECT_EQ(zone.loops[k].length, loops[k].length);
        EXPECT_EQ(zone.loops[k].count, loops[k].count);
        EXPECT_EQ(zone.loops[k].mode, loops[k].mode);
    }
    EXPECT_EQ(zone.loops[2].mode, 0);

    // A second zone shares the loaded sample; releasing the first leaves it to the second.
    Zone other;
    ASSERT_EQ(LoadZoneSample(other, dir.ContentPathOf("loop.wav"), dir.ContentPathOf(""), &pool,
                             false, 0, nullptr, false, false, 0, true),
              0);
    EXPECT_EQ(other.sample, zone.sample);
    EXPECT_EQ(pool.Entry(0).refCount.load(), 2);

    // A missing file fails with result 1 and holds no entry.
    EXPECT_EQ(pool.Acquire(dir.ContentPathOf("missing.wav"), false, 0, 0, nullptr, true),
              nullptr);
    EXPECT_EQ(pool.LastLoadResult(), 1);
    EXPECT_EQ(pool.Entry(1).object.load(), nullptr);
}

// A zone that loads the location it already holds, with the same preload, gets the loaded sample
// back: the file is not read again (it changed on disk meanwhile, and the zone still sees the
// first read). Loading something else, or failing to, still frees what nothing holds any more.
TEST_F(SamplePoolZoneLoad, ReloadOfTheHeldLocationReadsNothingAndOtherLoadsFreeTheOldSample)
{
    ASSERT_TRUE(notara::test::HaveTool("sox"));
    const auto makeWav = [this](const char* name, int frames) {
        int status = -1;
        notara::test::RunShell("sox -D -r 44100 -n -c 1 -b 16 -e signed-integer -t wavpcm '" +
                                   dir.File(name) + "' synth " + std::to_string(frames) +
                                   "s sine 440 vol 0.5",
                               &status);
        return status == 0;
    };
    const auto load = [this](Zone& zone, const char* name) {
        return LoadZoneSample(zone, dir.ContentPathOf(name), dir.ContentPathOf(""), &pool, false, 0,
                              nullptr, false, false, 0, true);
    };
    ASSERT_TRUE(makeWav("a.wav", 2000));
    ASSERT_TRUE(makeWav("b.wav", 500));

    Zone zone;
    ASSERT_EQ(load(zone, "a.wav"), 0);
    const SampleData* const first = zone.sample;
    ASSERT_TRUE(makeWav("a.wav", 3000));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(load(zone, "a.wav"), 0);
        EXPECT_EQ(zone.sample, first);
        EXPECT_EQ(zone.sample->frames, 2000);
        EXPECT_EQ(zone.playable, 1);
        EXPECT_EQ(pool.Entry(0).refCount.load(), 1);
        EXPECT_EQ(pool.Entry(0).voiceFlags.load(), 0) << "held, not marked released";
        EXPECT_EQ(pool.Entry(1).object.load(), nullptr);
    }

    // Another location: the old sample is freed, so going back reads the changed file.
    ASSERT_EQ(load(zone, "b.wav"), 0);
    EXPECT_EQ(zone.sample->frames, 500);
    EXPECT_EQ(pool.Entry(0).object.load(), nullptr);
    ASSERT_EQ(load(zone, "a.wav"), 0);
    EXPECT_EQ(zone.sample->frames, 3000);

    // A failed load leaves the zone without a sample and frees the one it held.
    dir.Put("bad.wav", "x");
    notara::test::ScriptedPresenter presenter;
    presenter.Answer(os::MessageAnswer::Yes);
    const int32_t held = pool.IndexOf(zone.sample);
    const int result = load(zone, "bad.wav");
    EXPECT_NE(result, 0);
    EXPECT_NE(result, 4);
    EXPECT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(zone.sample, nullptr);
    EXPECT_EQ(zone.playable, 0);
    ASSERT_GE(held, 0);
    EXPECT_EQ(pool.Entry(held).object.load(), nullptr);
}

} // namespace
