#include "engine/core/VoicePool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "settings/Preferences.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

struct VoiceSpec
{
    int16_t slot = 0;
    int16_t voiceGroup = -1;
    int16_t exclusionGroup = -1;
    uint8_t key = 60;
    int32_t age = 0;
    uint8_t keyHeld = 1;
    int32_t outRight = 1;
    uint8_t directOutput = 0;
    Instrument* instrument = nullptr;
};

class VoicePoolTest : public ::testing::Test
{
protected:
    // Prepares the next free record as a start does and activates it; answers its position.
    int32_t Start(const VoiceSpec& spec)
    {
        const int32_t n = pool->ActiveCount();
        Voice* voice = pool->NextFreeVoice();
        voice->slot = spec.slot;
        voice->voiceGroup = spec.voiceGroup;
        voice->exclusionGroup = spec.exclusionGroup;
        voice->key = spec.key;
        voice->outRight = spec.outRight;
        voice->directOutput = spec.directOutput;
        voice->instrument = spec.instrument;
        voice->noInstrument = 0;
        voice->sample = nullptr;
        EXPECT_TRUE(pool->ActivateVoice(n, false));
        voice->age = spec.age;
        voice->keyHeld = spec.keyHeld;
        return n;
    }

    std::vector<int> Released() const
    {
        std::vector<int> out;
        for (int i = 0; i < pool->ActiveCount(); ++i)
            if (pool->activeVoices[i]->releaseState == 1)
                out.push_back(i);
        return out;
    }

    std::unique_ptr<VoicePool> pool = std::make_unique<VoicePool>();
};

TEST_F(VoicePoolTest, FreshPoolHasEveryRecordFreeInIndexOrder)
{
    ASSERT_TRUE(pool->IsValid());
    EXPECT_EQ(pool->ActiveCount(), 0);
    EXPECT_TRUE(pool->allVoicesFree.WaitFor(0));
    for (int n = 0; n < kVoiceCount; ++n) {
        EXPECT_EQ(pool->activeVoices[n], pool->voicesByIndex[n]);
        EXPECT_EQ(pool->voicesByIndex[n]->index, n);
        EXPECT_EQ(pool->voicesByIndex[n]->loopSlot, 8);
        EXPECT_EQ(pool->voicesByIndex[n]->slot.load(), -1);
    }
}

TEST_F(VoicePoolTest, BusUseCountsRiseAndFallByTheRule)
{
    // Stereo voices in slot 3 use buses 6 and 7; a mono voice only the left one.
    EXPECT_EQ(pool->busUseCounts[6], 0);
    Start({.slot = 3});
    EXPECT_EQ(pool->busUseCounts[6], 2);
    EXPECT_EQ(pool->busUseCounts[7], 2);
    Start({.slot = 3, .outRight = -1});
    EXPECT_EQ(pool->busUseCounts[6], 3);
    EXPECT_EQ(pool->busUseCounts[7], 2);
    Start({.slot = 3, .directOutput = 1});
    EXPECT_EQ(pool->busUseCounts[6], 3);
    EXPECT_EQ(pool->slotVoiceCounts[3], 3);

    pool->FreeVoice(1); // the mono voice
    EXPECT_EQ(pool->busUseCounts[6], 2);
    EXPECT_EQ(pool->busUseCounts[7], 2);
    pool->FreeVoice(0);
    // After the last voice the bus rests at 1 (its tail) until the render drops it.
    EXPECT_EQ(pool->busUseCounts[6], 1);
    EXPECT_EQ(pool->busUseCounts[7], 1);
    // A tail bus counts as no voice: the next voice lifts it to 2 again.
    Start({.slot = 3});
    EXPECT_EQ(pool->busUseCounts[6], 2);
    EXPECT_EQ(pool->slotVoiceCounts[3], 2);
}

TEST_F(VoicePoolTest, FreeingKeepsTheOrderOfTheOthersAndSignalsWhenEmpty)
{
    for (int i = 0; i < 3; ++i)
        Start({.key = uint8_t(60 + i)});
    EXPECT_FALSE(pool->allVoicesFree.WaitFor(0));
    Voice* freed = pool->activeVoices[0];
    EXPECT_TRUE(pool->FreeVoice(0));
    EXPECT_EQ(pool->ActiveCount(), 2);
    EXPECT_EQ(pool->activeVoices[0]->key, 61);
    EXPECT_EQ(pool->activeVoices[1]->key, 62);
    EXPECT_EQ(pool->activeVoices[2], freed);
    EXPECT_EQ(freed->active.load(), 0);
    EXPECT_FALSE(pool->FreeVoice(2)); // not an active position
    pool->FreeVoice(1);
    pool->FreeVoice(0);
    EXPECT_TRUE(pool->allVoicesFree.WaitFor(0));
}

TEST_F(VoicePoolTest, VoiceGroupCountersAreSeparatePerSlot)
{
    // Voice group 40 of slot 0 and voice group 8 of slot 1 once shared one counter.
    Start({.slot = 0, .voiceGroup = 40});
    Start({.slot = 1, .voiceGroup = 8});
    EXPECT_EQ(*pool->VoiceGroupCounter(0, 40), 1);
    EXPECT_EQ(*pool->VoiceGroupCounter(1, 8), 1);
    // Out of range (patch data): counts as no voice group, and touches nothing.
    EXPECT_EQ(pool->VoiceGroupCounter(0, 64), nullptr);
    EXPECT_EQ(pool->VoiceGroupCounter(32, 0), nullptr);
    Start({.slot = 0, .voiceGroup = 200});
    EXPECT_EQ(pool->slotVoiceCounts[0], 2);
    pool->FreeVoice(2);
    pool->FreeVoice(0);
    EXPECT_EQ(*pool->VoiceGroupCounter(0, 40), 0);
    EXPECT_EQ(*pool->VoiceGroupCounter(1, 8), 1);
}

struct StealCase
{
    const char* name;
    uint16_t mode;
    uint8_t preferReleased;
    // Five candidate voices before the reference voice (last): age, key, keyHeld.
    int32_t ages[5];
    uint8_t keys[5];
    uint8_t held[5];
    int expectedVictim; // position, -1 none
};

class StealTest : public VoicePoolTest, public ::testing::WithParamInterface<StealCase>
{
};

TEST_P(StealTest, ChoosesTheVictimOfTheMode)
{
    const StealCase& c = GetParam();
    for (int i = 0; i < 5; ++i)
        Start({.key = c.keys[i], .age = c.ages[i], .keyHeld = c.held[i]});
    const int32_t reference = Start({.key = 0, .age = 1000});
    VoiceGroupSettings record;
    record.mode = c.mode;
    record.preferReleased = c.preferReleased;
    record.msFadeTime = 7;
    pool->StealVoice(reference, &record, false, false);
    const std::vector<int> released = Released();
    if (c.expectedVictim < 0) {
        EXPECT_TRUE(released.empty());
        return;
    }
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], c.expectedVictim);
    EXPECT_FLOAT_EQ(pool->activeVoices[released[0]]->releaseFadeMs, 7.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StealTest,
    ::testing::Values(
        StealCase{"AnyFirst", 0, 0, {1, 2, 3, 4, 5}, {60, 61, 62, 63, 64}, {1, 0, 1, 0, 1}, 0},
        StealCase{"AnyFirstReleased", 0, 1, {1, 2, 3, 4, 5}, {60, 61, 62, 63, 64}, {1, 0, 1, 0, 1}, 1},
        StealCase{"AnyAllHeldTakesLast", 0, 1, {1, 2, 3, 4, 5}, {60, 61, 62, 63, 64}, {1, 1, 1, 1, 1}, 4},
        StealCase{"OldestTieFirst", 1, 0, {9, 3, 9, 1, 2}, {60, 61, 62, 63, 64}, {1, 1, 1, 1, 1}, 0},
        StealCase{"OldestReleasedFirst", 1, 1, {9, 3, 9, 1, 2}, {60, 61, 62, 63, 64}, {1, 0, 1, 0, 1}, 1},
        StealCase{"OldestNoReleasedFallsBack", 1, 1, {2, 3, 9, 1, 2}, {60, 61, 62, 63, 64}, {1, 1, 1, 1, 1}, 2},
        StealCase{"NewestTieFirst", 2, 0, {5, 1, 3, 1, 2}, {60, 61, 62, 63, 64}, {1, 1, 1, 1, 1}, 1},
        StealCase{"HighestTieFirst", 3, 0, {1, 1, 1, 1, 1}, {60, 70, 65, 70, 10}, {1, 1, 1, 1, 1}, 1},
        StealCase{"HighestReleased", 3, 1, {1, 1, 1, 1, 1}, {60, 70, 65, 70, 10}, {1, 1, 0, 1, 0}, 2},
        StealCase{"LowestTieFirst", 4, 0, {1, 1, 1, 1, 1}, {60, 10, 65, 10, 70}, {1, 1, 1, 1, 1}, 1},
        StealCase{"InvalidMode", 5, 1, {1, 2, 3, 4, 5}, {60, 61, 62, 63, 64}, {1, 0, 1, 0, 1}, -1}),
    [](const ::testing::TestParamInfo<StealCase>& info) { return std::string(info.param.name); });

TEST_F(VoicePoolTest, StealSkipsReleasingVoicesOtherSlotsAndOtherVoiceGroups)
{
    VoiceGroupSettings record; // kill_oldest, prefer released
    Start({.slot = 1, .voiceGroup = 2, .age = 50});  // other slot
    Start({.slot = 0, .voiceGroup = 3, .age = 40});  // other voice group
    Start({.slot = 0, .voiceGroup = 2, .age = 30});
    Start({.slot = 0, .voiceGroup = 2, .age = 20});
    const int32_t reference = Start({.slot = 0, .voiceGroup = 2});
    pool->StealVoice(reference, &record, true, false);
    EXPECT_EQ(Released(), std::vector<int>({2}));
    pool->StealVoice(reference, &record, true, false);
    EXPECT_EQ(Released(), std::vector<int>({2, 3}));
    // No candidate left: nothing happens.
    pool->StealVoice(reference, &record, true, false);
    EXPECT_EQ(Released(), std::vector<int>({2, 3}));
    // Without a reference voice only an engine-wide, any-group steal is allowed.
    pool->StealVoice(-1, &record, true, true);
    pool->StealVoice(-1, &record, false, false);
    EXPECT_EQ(Released(), std::vector<int>({2, 3}));
    pool->StealVoice(-1, &record, false, true);
    EXPECT_EQ(Released(), std::vector<int>({0, 2, 3}));
}

TEST_F(VoicePoolTest, ShedVoicesReleasesATenthPlusOne)
{
    struct Case { int active; size_t shed; };
    for (const Case c : {Case{9, 1}, Case{10, 2}, Case{25, 3}}) {
        pool = std::make_unique<VoicePool>();
        for (int i = 0; i < c.active; ++i)
            Start({.slot = int16_t(i % 3), .age = c.active - i});
        pool->ShedVoices();
        const std::vector<int> released = Released();
        ASSERT_EQ(released.size(), c.shed) << c.active;
        for (size_t k = 0; k < c.shed; ++k) {
            EXPECT_EQ(released[k], int(k)); // the oldest
            EXPECT_FLOAT_EQ(pool->activeVoices[released[k]]->releaseFadeMs, 1.0f);
        }
    }
}

TEST_F(VoicePoolTest, FastReleaseOnlyForMutedOrBusySlots)
{
    Instrument instrument;
    struct Case { int16_t muteMode; uint8_t busy; bool released; };
    for (const Case c : {Case{0, 0, false}, Case{2, 0, false}, Case{3, 0, false}, Case{1, 0, true},
                         Case{4, 0, true}, Case{2, 1, true}}) {
        pool = std::make_unique<VoicePool>();
        Start({.slot = 5});
        Start({.slot = 6});
        instrument.muteMode = c.muteMode;
        instrument.busy = c.busy;
        pool->FastReleaseSlotVoices(5, &instrument);
        EXPECT_EQ(Released(), c.released ? std::vector<int>({0}) : std::vector<int>())
            << c.muteMode << " " << int(c.busy);
        if (c.released) {
            EXPECT_FLOAT_EQ(pool->activeVoices[0]->releaseFadeMs, 10.0f);
        }
    }
    pool->FastReleaseSlotVoices(6, nullptr); // an empty slot
    EXPECT_EQ(pool->activeVoices[1]->releaseState, 0);
}

class VoiceLimitTest : public VoicePoolTest
{
protected:
    void SetUp() override
    {
        instrument = std::make_unique<Instrument>();
        instrument->voiceGroups[0].maxNumVoices = 100;
        engineLimit.maxNumVoices = 256;
    }
    int32_t StartLimited(VoiceSpec spec)
    {
        spec.instrument = instrument.get();
        const int32_t n = Start(spec);
        pool->ApplyVoiceLimits(n, engineLimit);
        return n;
    }
    std::unique_ptr<Instrument> instrument;
    VoiceGroupSettings engineLimit;
};

TEST_F(VoiceLimitTest, VoiceGroupOfOneFadesTheOlderNote)
{
    instrument->voiceGroups[1].maxNumVoices = 1;
    instrument->voiceGroups[1].msFadeTime = 25;
    StartLimited({.voiceGroup = 1, .age = 5});
    StartLimited({.voiceGroup = 1});
    EXPECT_EQ(Released(), std::vector<int>({0}));
    EXPECT_FLOAT_EQ(pool->activeVoices[0]->releaseFadeMs, 25.0f);
}

TEST_F(VoiceLimitTest, ExclusionGroupChokesEveryVoiceOfTheOtherVoiceGroups)
{
    instrument->voiceGroups[1].maxNumVoices = 8; // open hi-hat
    instrument->voiceGroups[2].maxNumVoices = 8; // closed hi-hat
    instrument->voiceGroups[2].msFadeTime = 3;
    StartLimited({.slot = 0, .voiceGroup = 1, .exclusionGroup = 7});
    StartLimited({.slot = 0, .voiceGroup = 1, .exclusionGroup = 7});
    StartLimited({.slot = 0, .voiceGroup = 2, .exclusionGroup = 7});
    StartLimited({.slot = 1, .voiceGroup = 1, .exclusionGroup = 7}); // another slot: not choked
    EXPECT_EQ(Released(), std::vector<int>({0, 1}));
    EXPECT_FLOAT_EQ(pool->activeVoices[0]->releaseFadeMs, 3.0f);
    // Same voice group: no choke.
    StartLimited({.slot = 0, .voiceGroup = 2, .exclusionGroup = 7});
    EXPECT_EQ(Released(), std::vector<int>({0, 1}));
}

TEST_F(VoiceLimitTest, LimitsRunInOrderEachWithOneSteal)
{
    // Voice group (kill_highest), instrument (kill_lowest) and engine (kill_oldest) all overflow
    // with the same start: each picks its own victim.
    instrument->voiceGroups[1].maxNumVoices = 2;
    instrument->voiceGroups[1].mode = 3;
    instrument->voiceGroups[1].preferReleased = 0;
    instrument->voiceGroups[0].maxNumVoices = 3;
    instrument->voiceGroups[0].mode = 4;
    instrument->voiceGroups[0].preferReleased = 0;
    engineLimit.maxNumVoices = 3;
    engineLimit.preferReleased = 0;
    StartLimited({.voiceGroup = 1, .key = 70, .age = 1});
    StartLimited({.voiceGroup = 1, .key = 80, .age = 2});
    StartLimited({.voiceGroup = 5, .key = 30, .age = 3});
    engineLimit.maxNumVoices = 3;
    StartLimited({.voiceGroup = 1, .key = 50});
    // Voice group: highest key of group 1 → position 1; instrument: lowest key of those not
    // releasing → position 2; engine: oldest of the rest → position 0.
    EXPECT_EQ(Released(), std::vector<int>({0, 1, 2}));
}

TEST_F(VoicePoolTest, OutputChannelsOfTheLayoutInUse)
{
    const int32_t savedStereo = numOutStereo;
    const int32_t savedMono = numOutMono;
    numOutStereo = 4;
    numOutMono = 2;
    Instrument instrument;
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    Zone* zone = instrument.AddZone(0);
    ASSERT_NE(zone, nullptr);
    struct Case { int8_t instrumentOutput; int8_t groupOutput; int32_t zone; bool ok; int32_t first, second; };
    const Case cases[] = {
        {65, 0, 0, true, 9, -1},  {64, 0, 0, true, 8, -1},  {66, 0, 0, false, 0, 1},
        {3, 0, 0, true, 6, 7},    {4, 0, 0, false, 0, 1},   {-1, 2, 0, true, 4, 5},
        {-1, 65, 0, true, 9, -1}, {-1, 2, 1, false, 0, 1},  {-1, 2, 4096, false, 0, 1},
        {-1, -1, 0, false, 0, 1},
    };
    for (const Case& c : cases) {
        instrument.output = c.instrumentOutput;
        instrument.groups[0]->output = c.groupOutput;
        int32_t first = -7, second = -7;
        EXPECT_EQ(GetOutputChannels(&instrument, c.zone, &first, &second), c.ok)
            << int(c.instrumentOutput) << " " << int(c.groupOutput);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    int32_t first = -7, second = -7;
    EXPECT_FALSE(GetOutputChannels(nullptr, 0, &first, &second));
    numOutStereo = savedStereo;
    numOutMono = savedMono;
}

class StreamSearchTest : public VoicePoolTest
{
protected:
    void SetUp() override
    {
        savedEnable = enableQBS;
        savedCount = numVoicesQBS;
        enableQBS = true;
        numVoicesQBS = 8;
        heap = std::make_unique<notara::test::PrivateHeapScope>();
        ASSERT_EQ(pool->streamBuffers.Create(8), 0);
    }
    void TearDown() override
    {
        pool.reset(); // its stream records live on the private heap
        heap.reset();
        enableQBS = savedEnable;
        numVoicesQBS = savedCount;
    }
    bool StartStreamed()
    {
        Voice* voice = pool->NextFreeVoice();
        voice->slot = 0;
        voice->sample = nullptr;
        return pool->ActivateVoice(pool->ActiveCount(), true);
    }
    int RecordOf(const Voice* voice) const
    {
        for (uint32_t j = 0; j < pool->streamBuffers.GetCount(); ++j)
            if (pool->streamBuffers.At(j) == voice->streamVoice)
                return int(j);
        return -1;
    }
    std::unique_ptr<notara::test::PrivateHeapScope> heap;
    bool savedEnable = false;
    int32_t savedCount = 0;
};

TEST_F(StreamSearchTest, SearchStartsAtTheNextRecordAndWraps)
{
    pool->nextStreamBuffer = 6;
    pool->streamBuffers.At(0)->requestPending = 1; // waits for a segment: skipped
    std::vector<int> order;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(StartStreamed());
        order.push_back(RecordOf(pool->activeVoices[i]));
    }
    EXPECT_EQ(order, std::vector<int>({6, 7, 1, 2, 3, 4, 5}));
    const int32_t before = pool->ActiveCount();
    EXPECT_FALSE(StartStreamed());
    EXPECT_EQ(pool->ActiveCount(), before);
    // Freeing hands the record back.
    pool->FreeVoice(0);
    EXPECT_EQ(pool->streamBuffers.At(6)->idle.load(), 1);
    EXPECT_TRUE(StartStreamed());
}

TEST_F(StreamSearchTest, CountBeyondTheBuiltRecordsOrNoneFailsSafely)
{
    numVoicesQBS = 200; // raised before the records were rebuilt
    pool->nextStreamBuffer = 150;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(StartStreamed());
    EXPECT_FALSE(StartStreamed());
    enableQBS = false;
    pool->FreeVoice(0);
    EXPECT_FALSE(StartStreamed());
    enableQBS = true;
    numVoicesQBS = 0;
    EXPECT_FALSE(StartStreamed());
}

TEST_F(VoicePoolTest, NothingStartsWhileEditLocked)
{
    std::atomic<uint8_t> locked{1};
    pool->editLockFlag = &locked;
    EXPECT_FALSE(pool->ActivateVoice(0, false));
    EXPECT_FALSE(pool->ActivatePreviewVoice(0, false));
    EXPECT_EQ(pool->ActiveCount(), 0);
    locked = 0;
    EXPECT_TRUE(pool->ActivatePreviewVoice(0, false));
    EXPECT_EQ(pool->slotVoiceCounts[0], 0); // a preview voice counts nowhere
}

TEST_F(VoicePoolTest, AudioThreadOperationsAllocateNothing)
{
    Instrument instrument;
    VoiceGroupSettings engineLimit;
    engineLimit.maxNumVoices = 4;
    notara::test::AllocationAuditScope audit;
    for (int i = 0; i < 12; ++i) {
        const int32_t n = Start({.slot = 0, .instrument = &instrument});
        pool->ApplyVoiceLimits(n, engineLimit);
    }
    pool->ShedVoices();
    while (pool->ActiveCount() > 0)
        pool->FreeVoice(uint16_t(pool->ActiveCount() - 1));
    EXPECT_EQ(audit.Stop(), 0);
}

} // namespace
