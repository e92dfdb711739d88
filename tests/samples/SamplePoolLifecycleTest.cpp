#include "samples/SamplePool.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/ContainerReaders.h"
#include "samples/SampleData.h"
#include "samples/SoundFontHeaderReader.h"
#include "tests/common/FakeAkaiAccess.h"

namespace {

ContentPath At(const std::string& name)
{
    return ContentPath::ContentPathFromName(HeapString(name.c_str()), false);
}

// Loads every location as an empty sample, except names starting with "bad" (result 2);
// counts the reads and stamps each sample with its read number (in rootKey), so that a sample
// read again at a freed sample's address is told apart.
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
        const int read = ++static_cast<CountingLoader*>(context)->reads;
        sample.rootKey = uint16_t(read);
        sample.location = location;
        return 0;
    }
};

enum class Op
{
    Acquire,     // handle = acquire(location, preloadBytes, preloadStart)
    Release,     // release(handle, purge)
    ReleaseAll,  // releaseAll(purge)
    Begin,       // BeginPlayback(handle)
    End,         // EndPlayback(handle)
};

// Acquire expectations: `same` names the handle whose sample must come back (not newly loaded);
// empty: a newly loaded sample unlike every earlier handle; "null": the load fails.
struct Step
{
    Op op;
    std::string handle;
    std::string location;
    int32_t preloadBytes = 0;
    int32_t preloadStart = 0;
    bool purge = false;
    std::string same;
};

// The state of a handle's entry after the last step; loaded false: the entry no longer holds it.
struct Expect
{
    std::string handle;
    bool loaded;
    int32_t refCount;
    uint32_t voices;
    bool released;
};

struct LifecycleCase
{
    const char* name;
    std::vector<Step> steps;
    std::vector<Expect> expects;
    int reads;
};

Step Acquire(const std::string& handle, const std::string& location, const std::string& same = "",
             int32_t preloadBytes = 0, int32_t preloadStart = 0)
{
    return {Op::Acquire, handle, location, preloadBytes, preloadStart, false, same};
}
Step Release(const std::string& handle, bool purge = false)
{
    return {Op::Release, handle, "", 0, 0, purge, ""};
}
Step ReleaseAll(bool purge)
{
    return {Op::ReleaseAll, "", "", 0, 0, purge, ""};
}
Step Begin(const std::string& handle)
{
    return {Op::Begin, handle, "", 0, 0, false, ""};
}
Step End(const std::string& handle)
{
    return {Op::End, handle, "", 0, 0, false, ""};
}

const LifecycleCase kLifecycle[] = {
    {"SameLocationShared",
     {Acquire("A", "a.wav"), Acquire("B", "a.wav", "A"), Release("B")},
     {{"A", true, 1, 0, false}},
     1},
    {"PreloadValuesDecideSharing",
     {Acquire("A", "a.wav"), Acquire("S", "a.wav", "", 49152, 0),
      Acquire("T", "a.wav", "", 49152, 100), Acquire("B", "a.wav", "A", 0, 100),
      Acquire("U", "a.wav", "S", 49152, 0)},
     {{"A", true, 2, 0, false}, {"S", true, 2, 0, false}, {"T", true, 1, 0, false}},
     3},
    {"LetterCaseMakesAnotherSample",
     {Acquire("A", "a.wav"), Acquire("B", "A.wav")},
     {{"A", true, 1, 0, false}, {"B", true, 1, 0, false}},
     2},
    {"ReleasedPlayingSampleSurvivesUntilItsVoiceEnds",
     {Acquire("A", "a.wav"), Begin("A"), Release("A"), Acquire("B", "b.wav"), End("A"),
      Acquire("C", "c.wav")},
     {{"A", false, 0, 0, false}},
     3},
    {"PlayingSampleKeptByAnAcquireOfAnother",
     {Acquire("A", "a.wav"), Begin("A"), Release("A"), Acquire("B", "b.wav")},
     {{"A", true, 0, 1, true}},
     2},
    {"ReleasedPlayingSampleRevivedWithoutARead",
     {Acquire("A", "a.wav"), Begin("A"), Release("A"), Acquire("B", "a.wav", "A")},
     {{"A", true, 1, 1, false}},
     1},
    {"ReleasedIdleSampleReadAgain",
     {Acquire("A", "a.wav"), Release("A"), Acquire("B", "a.wav")},
     {{"A", false, 0, 0, false}, {"B", true, 1, 0, false}},
     2},
    {"ReleaseWithPurgeUnloadsAtOnce",
     {Acquire("A", "a.wav"), Acquire("B", "b.wav"), Release("A", true)},
     {{"A", false, 0, 0, false}, {"B", true, 1, 0, false}},
     2},
    {"ReleaseWithPurgeKeepsAPlayingSample",
     {Acquire("A", "a.wav"), Begin("A"), Begin("A"), Release("A", true), End("A")},
     {{"A", true, 0, 1, true}},
     1},
    {"ExtraReleasesStayAtZero",
     {Acquire("A", "a.wav"), Begin("A"), Release("A"), Release("A"), Release("A"),
      Acquire("B", "a.wav", "A")},
     {{"A", true, 1, 1, false}},
     1},
    {"EndPlaybackStopsAtZero",
     {Acquire("A", "a.wav"), Begin("A"), End("A"), End("A"), Begin("A")},
     {{"A", true, 1, 1, false}},
     1},
    {"FailedLoadLeavesNothing",
     {Acquire("A", "bad.wav", "null"), Acquire("B", "b.wav")},
     {{"B", true, 1, 0, false}},
     1},
    {"ReleaseAllWithPurgeKeepsOnlyPlayedSamples",
     {Acquire("A", "a.wav"), Acquire("B", "b.wav"), Acquire("C", "b.wav", "B"), Begin("B"),
      ReleaseAll(true)},
     {{"A", false, 0, 0, false}, {"B", true, 1, 1, false}},
     2},
    {"ReleaseAllWithoutPurgeMarksOnly",
     {Acquire("A", "a.wav"), ReleaseAll(false)},
     {{"A", true, 0, 0, true}},
     1},
};

void PrintTo(const LifecycleCase& c, std::ostream* os)
{
    *os << c.name;
}

class SamplePoolLifecycle : public testing::TestWithParam<LifecycleCase>
{
};

TEST_P(SamplePoolLifecycle, FollowsTheSteps)
{
    const LifecycleCase& c = GetParam();
    CountingLoader loader;
    SamplePool pool;
    pool.SetLoader(&CountingLoader::Load, &loader);
    std::map<std::string, SampleData*> samples;
    std::map<std::string, int32_t> indices;
    std::map<std::string, uint16_t> stamps;

    for (size_t s = 0; s < c.steps.size(); ++s) {
        const Step& step = c.steps[s];
        SCOPED_TRACE("step " + std::to_string(s) + " " + step.handle);
        switch (step.op) {
        case Op::Acquire: {
            bool fresh = false;
            SampleData* got = pool.Acquire(At(step.location), false, step.preloadBytes,
                                           step.preloadStart, &fresh, true);
            if (step.same == "null") {
                EXPECT_EQ(got, nullptr);
                EXPECT_EQ(pool.LastLoadResult(), 2);
                EXPECT_FALSE(fresh);
                break;
            }
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(pool.LastLoadResult(), 0);
            EXPECT_EQ(got->poolIndex, pool.IndexOf(got));
            if (!step.same.empty()) {
                EXPECT_EQ(got, samples[step.same]);
                EXPECT_FALSE(fresh);
            } else {
                EXPECT_TRUE(fresh);
                EXPECT_EQ(got->rootKey, loader.reads);
            }
            samples[step.handle] = got;
            indices[step.handle] = got->poolIndex;
            stamps[step.handle] = got->rootKey;
            break;
        }
        case Op::Release: pool.Release(samples.at(step.handle), step.purge); break;
        case Op::ReleaseAll: pool.ReleaseAll(step.purge); break;
        case Op::Begin: pool.BeginPlayback(samples.at(step.handle)); break;
        case Op::End: pool.EndPlayback(samples.at(step.handle)); break;
        }
    }

    for (const Expect& e : c.expects) {
        SCOPED_TRACE(e.handle);
        const SamplePoolEntry& entry = pool.Entry(indices.at(e.handle));
        const SampleData* held = entry.object.load();
        const bool loaded = held == samples.at(e.handle) && held->rootKey == stamps.at(e.handle);
        EXPECT_EQ(loaded, e.loaded);
        if (!e.loaded) {
            // A purged entry is reset (it may hold a later sample).
            if (entry.object.load() == nullptr) {
                EXPECT_EQ(entry.refCount.load(), 0);
                EXPECT_EQ(entry.voiceFlags.load(), 0u);
            }
            continue;
        }
        EXPECT_EQ(entry.refCount.load(), e.refCount);
        const uint32_t flags = entry.voiceFlags.load();
        EXPECT_EQ(flags & SamplePoolEntry::kVoiceMask, e.voices);
        EXPECT_EQ((flags & SamplePoolEntry::kReleased) != 0, e.released);
    }
    EXPECT_EQ(loader.reads, c.reads);
}

INSTANTIATE_TEST_SUITE_P(Cases, SamplePoolLifecycle, testing::ValuesIn(kLifecycle),
                         [](const testing::TestParamInfo<LifecycleCase>& info) {
                             return std::string(info.param.name);
                         });

class SamplePoolEntries : public testing::Test
{
protected:
    SamplePoolEntries() { pool.SetLoader(&CountingLoader::Load, &loader); }

    SampleData* Get(const std::string& name)
    {
        return pool.Acquire(At(name), false, 0, 0, nullptr, true);
    }

    CountingLoader loader;
    SamplePool pool;
};

// Growth keeps every entry where it was: the audio thread may be inside one meanwhile.
TEST_F(SamplePoolEntries, GrowthAddsEntriesWithoutMovingAny)
{
    ASSERT_EQ(pool.Count(), 256);
    std::vector<SampleData*> held;
    for (int i = 0; i < 256; ++i)
        held.push_back(Get("s" + std::to_string(i)));
    const SamplePoolEntry* first = &pool.Entry(0);
    const SamplePoolEntry* last = &pool.Entry(255);

    SampleData* next = Get("s256");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(pool.Count(), 512);
    EXPECT_EQ(next->poolIndex, 256);
    EXPECT_EQ(&pool.Entry(0), first);
    EXPECT_EQ(&pool.Entry(255), last);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(pool.Entry(i).object.load(), held[size_t(i)]) << i;

    for (int i = 257; i < 513; ++i)
        ASSERT_NE(Get("s" + std::to_string(i)), nullptr) << i;
    EXPECT_EQ(pool.Count(), 1024) << "doubles again";
    EXPECT_EQ(&pool.Entry(0), first);
}

TEST_F(SamplePoolEntries, StaleOrForeignSamplesAreFoundBySearchOrNotAtAll)
{
    Get("a");
    SampleData* b = Get("b");
    ASSERT_EQ(b->poolIndex, 1);
    b->poolIndex = 0; // stale: entry 0 holds another sample
    EXPECT_EQ(pool.IndexOf(b), 1);
    b->poolIndex = 100000; // beyond the entries
    EXPECT_EQ(pool.IndexOf(b), 1);
    pool.BeginPlayback(b);
    EXPECT_EQ(pool.Entry(1).voiceFlags.load(), 1u);
    pool.EndPlayback(b);

    SampleData foreign;
    foreign.poolIndex = 1;
    EXPECT_EQ(pool.IndexOf(&foreign), -1);
    EXPECT_EQ(pool.IndexOf(nullptr), -1);
    pool.BeginPlayback(&foreign);
    pool.Release(&foreign, true);
    pool.EndPlayback(nullptr);
    EXPECT_EQ(pool.Entry(1).object.load(), b);
    EXPECT_EQ(pool.Entry(1).voiceFlags.load(), 0u);
    EXPECT_EQ(pool.Entry(1).refCount.load(), 1);
}

// 65536 holders once wrapped a 16-bit count to 0, and a purge freed the held sample.
TEST_F(SamplePoolEntries, SeventyThousandHoldersKeepTheSample)
{
    constexpr int kHolders = 70000;
    SampleData* a = Get("a");
    for (int i = 1; i < kHolders; ++i)
        ASSERT_EQ(Get("a"), a);
    const SamplePoolEntry& entry = pool.Entry(a->poolIndex);
    EXPECT_EQ(entry.refCount.load(), kHolders);
    for (int i = 0; i < kHolders - 1; ++i)
        pool.Release(a, i % 1000 == 0);
    Get("b"); // purges what meets the rule
    EXPECT_EQ(entry.object.load(), a);
    EXPECT_EQ(entry.refCount.load(), 1);
    EXPECT_EQ(entry.voiceFlags.load() & SamplePoolEntry::kReleased, 0u);
    pool.Release(a, true);
    EXPECT_EQ(entry.object.load(), nullptr);
    EXPECT_EQ(loader.reads, 2);
}

// Memory usage sums past 2 GiB (the sizes are the samples' header values; no data is loaded).
TEST_F(SamplePoolEntries, MemoryUsageCountsHeldSamplesIn64Bits)
{
    auto big = [](SampleData* s) {
        s->formatCode = kSampleFormatFloat;
        s->bitsPerSample = 32;
        s->channels = 2;
        s->frames = 0x10000000; // 2 GiB as stored
    };
    SampleData* a = Get("a");
    SampleData* b = Get("b");
    SampleData* c = Get("c");
    big(a);
    big(b);
    big(c);
    pool.Release(c, false); // not held: not counted
    EXPECT_EQ(pool.GetMemoryUsage(), int64_t(2) * 0x80000000LL);
}

// A pool whose samples cannot be allocated.
class StarvedPool : public SamplePool
{
public:
    bool starve = true;

protected:
    SampleData* NewSample() override { return starve ? nullptr : SamplePool::NewSample(); }
};

TEST(SamplePoolMemory, ShortMemoryAnswersFourAndLeavesTheEntryFree)
{
    CountingLoader loader;
    StarvedPool pool;
    pool.SetLoader(&CountingLoader::Load, &loader);
    bool fresh = true;
    EXPECT_EQ(pool.Acquire(At("a"), false, 0, 0, &fresh, true), nullptr);
    EXPECT_EQ(pool.LastLoadResult(), 4);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(pool.Entry(0).object.load(), nullptr);
    EXPECT_EQ(loader.reads, 0);

    pool.starve = false;
    SampleData* a = pool.Acquire(At("a"), false, 0, 0, &fresh, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->poolIndex, 0);
    EXPECT_EQ(pool.LastLoadResult(), 0);
}

// New samples take the pool's shared values and the acquire's arguments before they load.
TEST(SamplePoolMemory, NewSampleIsSetUpBeforeItsLoad)
{
    struct Seen
    {
        int32_t outputRate = -1;
        uint8_t toFloat = 0;
        int32_t poolIndex = -2;
        int32_t preloadBytes = -1;
        int32_t preloadStart = -1;
        bool loadData = true;
        SoundFontHeaderReader* soundFontState = nullptr;
    } seen;
    SamplePool pool;
    SoundFontHeaderReader* const marker = reinterpret_cast<SoundFontHeaderReader*>(&seen);
    SoundFontHeaderReader* const own = pool.soundFontState;
    pool.soundFontState = marker;
    pool.outputRate = 48000;
    pool.SetLoader(
        [](void* context, SampleData& sample, const ContentPath& location, bool loadData,
           int32_t preloadStart) -> int32_t {
            auto* s = static_cast<Seen*>(context);
            *s = {sample.outputRate, sample.toFloat, sample.poolIndex, sample.preloadBytes,
                  preloadStart, loadData, sample.soundFontState};
            sample.location = location;
            return 0;
        },
        &seen);
    SampleData* a = pool.Acquire(At("a"), true, 49152, 77, nullptr, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(seen.outputRate, 48000);
    EXPECT_EQ(seen.toFloat, 1);
    EXPECT_EQ(seen.poolIndex, 0);
    EXPECT_EQ(seen.preloadBytes, 49152);
    EXPECT_EQ(seen.preloadStart, 77);
    EXPECT_FALSE(seen.loadData);
    EXPECT_EQ(seen.soundFontState, marker);
    EXPECT_EQ(a->pitchRatio, 1.0);
    pool.soundFontState = own; // the pool deletes its reader
}

} // namespace

// ---- the container readers each pool owns ----

namespace {

std::vector<std::string> g_readerLog;

class LoggedGigaReader : public GigaWaveReader
{
public:
    ~LoggedGigaReader() override { g_readerLog.push_back("giga"); }
    std::unique_ptr<Stream> MakeWaveFile() override { return nullptr; }
    int32_t OpenedWave(const Stream&) const override { return -1; }
    bool GetWaveFormat(int32_t, GigaWaveFormat&) override { return false; }
    uint32_t GetWaveFrameCount(int32_t) override { return 0; }
};

class LoggedBankReader : public SoundFontHeaderReader
{
public:
    ~LoggedBankReader() override { g_readerLog.push_back("bank"); }
    bool ReadSf2SampleHeaders(const ContentPath&) override { return false; }
    std::span<const Sf2SampleHeader> SampleHeaders() const override { return {}; }
    int64_t SampleDataOffset() const override { return 0; }
    int64_t SmplFrames() const override { return 0; }
};

TEST(SharedReaders, EachPoolMakesItsReadersAndDestroysTheGigaReaderFirst)
{
    g_readerLog.clear();
    ContainerReaderFactory factory;
    factory.makeGiga = [] () -> GigaWaveReader* { return new LoggedGigaReader(); };
    factory.makeSoundFont = [] () -> SoundFontHeaderReader* { return new LoggedBankReader(); };
    RegisterContainerReaders(factory);
    {
        SamplePool first;
        SamplePool second;
        ASSERT_NE(first.gigaState, nullptr);
        EXPECT_NE(first.gigaState, second.gigaState);
        ContentPath giga;
        ASSERT_TRUE(giga.MakeGigaLocation(At("/x/set.gig"), HeapString("wave"), HeapString(), 0, 0));
        // The logged reader opens nothing: the Giga reader's "cannot open".
        EXPECT_EQ(first.Acquire(giga, false, 0, 0, nullptr, true), nullptr);
        EXPECT_EQ(first.LastLoadResult(), 1);
    }
    RegisterContainerReaders(ContainerReaderFactory());
    EXPECT_EQ(g_readerLog, (std::vector<std::string>{"giga", "bank", "giga", "bank"}));

    // Without a factory or an AKAI layer, containers of both kinds do not open.
    SamplePool bare;
    EXPECT_EQ(bare.gigaState, nullptr);
    ContentPath giga;
    ASSERT_TRUE(giga.MakeGigaLocation(At("/x/set.gig"), HeapString("wave"), HeapString(), 0, 0));
    EXPECT_EQ(bare.Acquire(giga, false, 0, 0, nullptr, true), nullptr);
    EXPECT_EQ(bare.LastLoadResult(), 1);
    ContentPath akai;
    {
        notara::test::FakeAkaiAccess layer({"dE"});
        ASSERT_TRUE(akai.MakeAkaiLocation(0, 0, 0, "KICK", nullptr, nullptr));
    }
    EXPECT_EQ(bare.Acquire(akai, false, 0, 0, nullptr, true), nullptr);
    EXPECT_EQ(bare.LastLoadResult(), 1);
}

} // namespace
