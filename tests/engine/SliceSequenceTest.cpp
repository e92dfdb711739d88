// Slice sequences: a running sequence plays its slices as voices at their exact frames.
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/core/Voice.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

class SliceSequenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bench.engine->Init();
        bench.engine->noteRandom.Seed(7);
        instrument = bench.Build(0, {ZoneSpec{.looping = true}});
        ASSERT_NE(instrument, nullptr);
        zone = instrument->zones[0];
        ASSERT_NE(zone, nullptr);
        // One group per slice of zone 0, each started by its slice's trigger.
        for (int32_t s = 0; s < 10; ++s) {
            Group* group = instrument->AddGroup(-1, 44100.0f, 120.0f);
            ASSERT_NE(group, nullptr);
            group->startCriteria[0].mode = StartCriteria::kSliceTrigger;
            group->startCriteria[0].sliceZoneIdx = 0;
            group->startCriteria[0].sliceZoneSliceIdx = s;
            Zone* slice = instrument->AddZone(instrument->groupCount - 1);
            ASSERT_NE(slice, nullptr);
            slice->sample = bench.engine->voicePool.Acquire(
                InMemorySamples::Location(InMemorySamples::kDc), true, 0, 0, nullptr, true);
            ASSERT_NE(slice->sample, nullptr);
            slice->rootKey = uint8_t(slice->sample->rootKey);
            slice->lowKey = 0;
            slice->highKey = 127;
            slice->lowVelocity = 1;
            slice->highVelocity = 127;
            slice->loops[0] = LoopRecord{.start = 0, .length = slice->sample->frames, .mode = 3};
            slice->playable = 1;
        }
    }

    void SetSliceKeyTracking(uint8_t on)
    {
        for (int32_t g = 1; g < instrument->groupCount; ++g)
            instrument->groups[g]->keyTracking = on;
    }

    // Enters zone 0's sequence as a note-on does, over the given positions.
    void Enter(const int32_t* table, int32_t count, int32_t first, int32_t end, int32_t offset,
               float rate = 1.0f, uint8_t key = 60)
    {
        LoopCursor& cursor = zone->sequence;
        cursor.positions = table;
        cursor.count = count;
        cursor.firstIndex = first;
        cursor.endIndex = end;
        cursor.source = &zone->slices;
        // No slice loops unless a test gives some.
        ASSERT_TRUE(cursor.Start(key, 100, 1, offset, rate) || first >= count);
        SequenceList& list = bench.engine->sequenceList;
        list.entries[list.count++] = {0, 0};
    }

    // Active voices of slice `index`, with their start offset and release offset (-1 none).
    struct SliceVoice
    {
        int32_t found = 0;
        int32_t start = -1;
        int32_t release = -1;
        float pitchRatio = 0.0f;
    };
    SliceVoice Slice(int32_t index)
    {
        SliceVoice result;
        for (int32_t i = 0; i < bench.Active(); ++i) {
            Voice& voice = bench.ActiveVoice(i);
            if (voice.sequenceZone != 0 || voice.sliceIndex != index)
                continue;
            ++result.found;
            result.start = voice.startOffset;
            result.release = voice.releaseState != 0 ? voice.startOffset + voice.releaseOffset[0] : -1;
            result.pitchRatio = voice.pitchRatio;
        }
        return result;
    }

    EngineTestBench bench;
    Instrument* instrument = nullptr;
    Zone* zone = nullptr;
};

// Four slices over the positions; the last position only ends slice 3.
constexpr int32_t kTable[] = {1000, 1100, 1700, 2300, 2400};

TEST_F(SliceSequenceTest, SlicesStartAndEndAtTheirFramesAcrossSubBlocks)
{
    // Started 600 frames into the sub-block stream: slice 0 falls into the second sub-block.
    Enter(kTable, 5, 0, 5, 600);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(Slice(0).found, 0);

    bench.engine->ProcessPendingNotes(512);
    // p = 1000 - 1512 + 600 = 88; slice 1 at 188 in the same call releases slice 0 there.
    EXPECT_EQ(Slice(0).found, 1);
    EXPECT_EQ(Slice(0).start, 88);
    EXPECT_EQ(Slice(0).release, 188);
    EXPECT_EQ(Slice(1).start, 188);
    EXPECT_EQ(Slice(1).release, -1);
    EXPECT_EQ(Slice(2).found, 0); // 788: beyond this sub-block
    EXPECT_EQ(bench.engine->sequenceList.count, 1);
}

TEST_F(SliceSequenceTest, SliceExactlyAtTheSubBlockEndStartsAtFrameZeroOfTheNext)
{
    constexpr int32_t table[] = {0, 512, 600};
    Enter(table, 3, 0, 3, 0);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(Slice(0).start, 0);
    EXPECT_EQ(Slice(1).found, 0);

    bench.Render(512); // the new sub-block: voices count their offsets from its start
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(Slice(1).found, 1);
    EXPECT_EQ(Slice(1).start, 0);
    // The last position starts nothing and releases slice 1 at 88.
    EXPECT_EQ(Slice(2).found, 0);
    EXPECT_EQ(Slice(1).release, 88);
    // index reached count = end index: removed at the next step, no further voice.
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(bench.engine->sequenceList.count, 0);
    EXPECT_EQ(zone->sequence.running, 0);
}

TEST_F(SliceSequenceTest, EndIndexLimitsAndDegenerateSequences)
{
    // End index not above the first index: ends at its first processing, before any voice.
    Enter(kTable, 5, 2, 2, 0);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(bench.engine->sequenceList.count, 0);
    EXPECT_EQ(bench.Active(), 0);

    // End index beyond count: the entry stays, only base advances, until removed.
    constexpr int32_t table[] = {0, 10};
    Enter(table, 2, 0, 9, 0);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(Slice(0).found, 1);
    EXPECT_EQ(Slice(0).release, 10);
    const int32_t base = zone->sequence.base;
    bench.engine->ProcessPendingNotes(512);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(bench.engine->sequenceList.count, 1);
    EXPECT_EQ(zone->sequence.base, base + 1024);
    EXPECT_EQ(zone->sequence.index, 2);

    bench.engine->ClearPendingNotes();
    EXPECT_EQ(bench.engine->sequenceList.count, 0);
    EXPECT_EQ(zone->sequence.running, 0);
}

TEST_F(SliceSequenceTest, KeyTrackingGivesTheSliceVoicesTheSequenceRate)
{
    for (const uint8_t tracking : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(tracking));
        bench.engine->FreeAllVoices();
        SetSliceKeyTracking(tracking);
        Enter(kTable, 5, 0, 5, 0, 1.5f);
        bench.engine->ProcessPendingNotes(512);
        // The slice voice plays at the zone's root key: its own ratio is 1.
        EXPECT_FLOAT_EQ(Slice(0).pitchRatio, tracking ? 1.5f : 1.0f);
        bench.engine->ClearPendingNotes();
    }
}

TEST_F(SliceSequenceTest, SliceLoopsRepeatWithTheirCounts)
{
    // Ten equal slices of 10 frames; loop over slices 1..2.
    static int32_t table[11];
    for (int32_t i = 0; i < 11; ++i)
        table[i] = 10 * i;
    struct Case
    {
        int32_t count;     // repetitions, 0 endless
        int32_t expected;  // slice 1 starts seen in 512 frames
    };
    for (const Case& c : {Case{0, 26}, Case{2, 3}}) {
        SCOPED_TRACE(c.count);
        bench.engine->FreeAllVoices();
        zone->slices.loops[0] = LoopRecord{.start = 1, .length = 2, .count = c.count, .mode = 4};
        Enter(table, 11, 0, 11, 0);
        bench.engine->ProcessPendingNotes(512);
        int32_t starts = 0;
        for (int32_t i = 0; i < bench.Active(); ++i) {
            if (bench.ActiveVoice(i).sliceIndex == 1)
                ++starts;
        }
        // Endless: slice 1 at 10, 30, ..., 510. Two repetitions: three passes.
        EXPECT_EQ(starts, c.expected);
        bench.engine->ClearPendingNotes();
    }
}

TEST_F(SliceSequenceTest, NoteOffAndAllNotesOffStopTheSequence)
{
    Enter(kTable, 5, 0, 5, 0);
    bench.engine->ProcessPendingNotes(512); // slice 0 at 0, slice 1 at 100
    ASSERT_EQ(Slice(1).found, 1);
    bench.engine->NoteOff(1, 60, 64, 50, -1, -1, -1);
    EXPECT_EQ(bench.engine->sequenceList.count, 0);
    EXPECT_EQ(zone->sequence.running, 0);
    // The current slice's voice ends at the note-off's frame (or its own start).
    EXPECT_EQ(Slice(1).release, 100);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(Slice(2).found, 0);

    bench.engine->FreeAllVoices();
    Enter(kTable, 5, 0, 5, 0);
    bench.engine->HandleMidiEvent(0xB0, 123, 0, 0, 1);
    EXPECT_EQ(bench.engine->sequenceList.count, 0);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(bench.Active(), 0);
}

TEST_F(SliceSequenceTest, EditLockStopsProcessingAndNothingAllocates)
{
    Enter(kTable, 5, 0, 5, 0);
    bench.engine->editLocked.store(1);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(zone->sequence.base, kTable[0]); // untouched while locked
    EXPECT_EQ(bench.Active(), 0);
    bench.engine->editLocked.store(0);

    int64_t count = 0;
    {
        AllocationAuditScope audit;
        bench.engine->ProcessPendingNotes(512);
        bench.engine->ProcessPendingNotes(512);
        count = audit.Stop();
    }
    EXPECT_EQ(count, 0);
    EXPECT_GE(Slice(1).found, 1);
}

// The zone's slices as a patch leaves them (the model's list, fitted by the group refresh that
// ends a load), started by a note-on: no table is set by hand.
TEST_F(SliceSequenceTest, ModelSlicesPlayFromANoteOnWithFirstSliceLimitAndLoop)
{
    Group& group = *instrument->groups[0];
    group.grain.type = PlaybackMode::kSliceGrain;
    group.grain.sliceAutoPlay = 0;
    ASSERT_TRUE(group.RebuildPlaybackEngine(nullptr));
    SliceList& slices = zone->slices;
    constexpr int32_t kBoundaries[] = {0, 100, 250, 400, 520, 700};
    ASSERT_TRUE(slices.Resize(6, zone->sample->frames));
    for (int32_t i = 0; i < 6; ++i)
        slices.SetPosition(i, kBoundaries[i]);
    slices.SetValue(1, 0.75f); // values sit between the positions: the table must skip them
    slices.index1 = 1;         // start at slice 1
    slices.index2 = 4;         // slices 4 and later never play
    // Slice 2 twice more after its first pass.
    slices.loops[0] = LoopRecord{.start = 2, .length = 1, .count = 2, .mode = 3};
    instrument->RefreshSlicesOfGroup(0);
    ASSERT_EQ(slices.Count(), 6);
    for (int32_t g = 1; g < instrument->groupCount; ++g)
        instrument->groups[g]->startCriteria[0].sequencerOnly = 1; // slices only from the sequence

    bench.engine->HandleMidiEvent(0x90, 60, 100, 40, 1);
    ASSERT_EQ(bench.engine->sequenceList.count, 1);
    ASSERT_EQ(zone->sequence.running, 1);
    EXPECT_EQ(bench.Active(), 0); // the sequence zone starts no voice of its own

    // base = 100, offset 40: slice 1 at 40, slice 2 at 190, 340 and 490 (150 frames each, the
    // loop moves base back), slice 3 after the passes at 640 (next sub-block, frame 128), and the
    // limit's position 520 ends it at 760 (frame 248).
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(Slice(1).start, 40);
    EXPECT_EQ(Slice(1).release, 190);
    EXPECT_EQ(Slice(2).found, 3);
    EXPECT_EQ(Slice(3).found, 0);
    bench.Render(512);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(Slice(3).found, 1);
    EXPECT_EQ(Slice(3).start, 128);
    EXPECT_EQ(Slice(3).release, 248);
    EXPECT_EQ(Slice(4).found, 0);
    bench.engine->ProcessPendingNotes(512);
    EXPECT_EQ(bench.engine->sequenceList.count, 0);
    EXPECT_EQ(zone->sequence.running, 0);

    // A list the fit released (out of order) gives no table: the note starts a plain voice path
    // only, no sequence.
    slices.SetPosition(2, 50);
    instrument->RefreshSlicesOfGroup(0);
    EXPECT_FALSE(slices.IsAllocated());
    bench.engine->FreeAllVoices();
    bench.engine->HandleMidiEvent(0x90, 61, 100, 0, 1);
    EXPECT_EQ(bench.engine->sequenceList.count, 0);
    EXPECT_EQ(zone->sequence.running, 0);
}

} // namespace
} // namespace notara::test
