#include "samples/SamplePool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model/Instrument.h"
#include "model/Multi.h"
#include "model/Zone.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "samples/StreamingClient.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::InMemorySamples;

ContentPath At(const std::string& name)
{
    return InMemorySamples::Location(name.c_str());
}

// Loads any location whose name does not start with "bad" as an empty sample; counts the reads.
struct CountingLoader
{
    int reads = 0;

    static int32_t Load(void* context, SampleData& sample, const ContentPath& location, bool,
                        int32_t)
    {
        HeapString text;
        location.ToWindowsText(text);
        if (std::string(text.GetText()).rfind("bad", 0) == 0)
            return 2;
        ++static_cast<CountingLoader*>(context)->reads;
        sample.location = location;
        return 0;
    }
};

class SamplePoolTest : public testing::Test
{
protected:
    SamplePoolTest() { pool.SetLoader(&CountingLoader::Load, &loader); }

    SampleData* Get(const std::string& name, int32_t preloadBytes = 0, int32_t preloadStart = 0,
                    bool* fresh = nullptr)
    {
        return pool.Acquire(At(name), false, preloadBytes, preloadStart, fresh, true);
    }

    CountingLoader loader;
    SamplePool pool;
};

TEST_F(SamplePoolTest, SharingFollowsLocationAndPreload)
{
    EXPECT_EQ(pool.Count(), 256);
    SampleData* a = Get("a.wav");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Get("a.wav"), a);
    EXPECT_EQ(pool.Entry(a->poolIndex).refCount, 2);

    EXPECT_NE(Get("A.wav"), a) << "letter case makes another sample";
    SampleData* streamed = Get("a.wav", 49152, 0);
    EXPECT_NE(streamed, a);
    EXPECT_NE(Get("a.wav", 49152, 100), streamed) << "another preload start";
    EXPECT_EQ(Get("a.wav", 0, 100), a) << "preload start counts only with a preload";
    EXPECT_EQ(loader.reads, 4);

    pool.Release(a, false);
    EXPECT_EQ(pool.Entry(a->poolIndex).refCount, 2);
}

TEST_F(SamplePoolTest, APlayingReleasedSampleStaysUntilItsLastVoiceEnds)
{
    SampleData* a = Get("a.wav");
    const int32_t index = a->poolIndex;
    pool.BeginPlayback(a);
    pool.Release(a, false);
    EXPECT_EQ(pool.Entry(index).voiceFlags.load(), SamplePoolEntry::kReleased | 1);

    Get("b.wav");
    ASSERT_EQ(pool.Entry(index).object, a) << "a voice still plays it";

    // Revived without a read; the voice count is kept.
    bool fresh = true;
    EXPECT_EQ(Get("a.wav", 0, 0, &fresh), a);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(pool.Entry(index).refCount, 1);
    EXPECT_EQ(pool.Entry(index).voiceFlags.load(), 1);

    pool.Release(a, false);
    pool.EndPlayback(a);
    pool.EndPlayback(a); // stays at 0
    EXPECT_EQ(pool.Entry(index).voiceFlags.load(), SamplePoolEntry::kReleased);
    const int readsBefore = loader.reads;
    SampleData* again = Get("a.wav", 0, 0, &fresh);
    EXPECT_TRUE(fresh) << "an idle released sample is purged first and read again";
    EXPECT_EQ(loader.reads, readsBefore + 1);
    EXPECT_EQ(again->poolIndex, index);
}

TEST_F(SamplePoolTest, FullPoolGrowsAndFailedLoadsLeaveTheEntryFree)
{
    for (int i = 0; i < 256; ++i)
        ASSERT_NE(Get("s" + std::to_string(i)), nullptr);
    SampleData* next = Get("s256");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(pool.Count(), 512);
    EXPECT_EQ(next->poolIndex, 256);
    EXPECT_EQ(pool.IndexOf(Get("s3")), 3) << "samples keep their entries";

    EXPECT_EQ(Get("bad.wav"), nullptr);
    EXPECT_EQ(pool.LastLoadResult(), 2);
    EXPECT_EQ(pool.Entry(257).object, nullptr);

    SampleData foreign;
    foreign.poolIndex = 3;
    EXPECT_EQ(pool.IndexOf(&foreign), -1);
    pool.Release(&foreign, true); // nothing happens
    pool.BeginPlayback(&foreign);

    next->poolIndex = 0; // stale: found by search
    EXPECT_EQ(pool.IndexOf(next), 256);
}

TEST_F(SamplePoolTest, ReleaseAllWithPurgeUnloadsWhatNobodyPlays)
{
    SampleData* a = Get("a.wav");
    SampleData* b = Get("b.wav");
    const int32_t ia = a->poolIndex;
    const int32_t ib = b->poolIndex;
    pool.BeginPlayback(b);
    pool.ReleaseAll(true);
    EXPECT_EQ(pool.Entry(ia).object, nullptr);
    EXPECT_EQ(pool.Entry(ib).object, b);
}

TEST(SamplePoolFixtureTest, InMemorySamplesAndTheUnavailableStreamingClient)
{
    notara::test::PrivateHeapScope heap;
    SamplePool pool;
    InMemorySamples samples;
    samples.InstallInto(pool);
    SampleData* dc = pool.Acquire(InMemorySamples::Location(InMemorySamples::kDc), true, 0, 0,
                                  nullptr, true);
    SampleData* sine = pool.Acquire(InMemorySamples::Location(InMemorySamples::kSine), true, 0,
                                    0, nullptr, true);
    ASSERT_NE(dc, nullptr);
    ASSERT_NE(sine, nullptr);
    EXPECT_TRUE(dc->BuffersReady());
    EXPECT_EQ(dc->formatCode, kSampleFormatFloat);
    EXPECT_EQ(dc->buffersFloat[0].SampleAt(1000), 0.5f);
    EXPECT_EQ(sine->rootKey, 69);
    EXPECT_NEAR(sine->buffersFloat[0].SampleAt(25), 1.0f, 1e-3f) << "a quarter period of 440 Hz";
    EXPECT_EQ(pool.Acquire(InMemorySamples::Location("missing.wav"), true, 0, 0, nullptr, true),
              nullptr);
    EXPECT_EQ(pool.LastLoadResult(), 1);

    EXPECT_FALSE(StreamingClient::Initialize(pool));
    EXPECT_EQ(pool.streamClient, -1);
    StreamingClientHooks hooks;
    hooks.initialize = [](void*) { return 5; };
    StreamingClient::SetHooks(&hooks);
    EXPECT_TRUE(StreamingClient::Initialize(pool));
    EXPECT_EQ(pool.streamClient, 5);
    StreamingClient::Terminate(pool);
    EXPECT_EQ(pool.streamClient, -1);
    StreamingClient::SetHooks(nullptr);
    qbsStreamThread.Signal();
    EXPECT_FALSE(qbsStreamThread.IsStarted());
}

TEST(SamplePoolFixtureTest, BuildsAnInstrumentThroughTheModel)
{
    notara::test::PrivateHeapScope heap;
    SamplePool pool;
    InMemorySamples samples;
    samples.InstallInto(pool);
    Multi multi;
    Instrument* instrument = notara::test::BuildInstrument(
        multi, 3, pool,
        {{InMemorySamples::kDc, 0, 59}, {InMemorySamples::kSine, 60, 127, 1, 127, true},
         {InMemorySamples::kDc, 60, 60}});
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(multi.GetInstrument(3), instrument);
    EXPECT_EQ(instrument->playable.load(), 1);
    ASSERT_EQ(instrument->zoneCount, 3);
    const Zone* sine = instrument->zones[1];
    EXPECT_EQ(sine->rootKey, 69);
    EXPECT_EQ(sine->loops[0].mode, 3);
    EXPECT_EQ(sine->loops[0].length, samples.frames);
    EXPECT_EQ(instrument->zones[0]->sample, instrument->zones[2]->sample);
    EXPECT_EQ(pool.Entry(instrument->zones[0]->sample->poolIndex).refCount, 2);
    EXPECT_EQ(samples.loads, 2);
}

} // namespace
