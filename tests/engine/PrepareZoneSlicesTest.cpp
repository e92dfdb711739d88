// Fitting a zone's slices and loops to its sample on request, and the voice start of slice
// voices whose zone has slices or none.
#include <gtest/gtest.h>

#include "engine/core/SliceCursor.h"
#include "model/Group.h"
#include "model/SliceList.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

TEST(PrepareZoneSlices, FitsAZoneWithoutSlicesOnly)
{
    EngineTestBench bench;
    bench.engine->Init();
    Instrument* instrument = bench.Build(0, {ZoneSpec{.looping = true}});
    ASSERT_NE(instrument, nullptr);
    Zone& zone = *instrument->zones[0];
    const int32_t frames = zone.sample->frames;
    zone.loops[0].start = frames + 1000; // past the sample: fitting pulls it in

    EXPECT_EQ(bench.engine->PrepareZoneSlices(0, 5, 0.0f), 0);  // no such zone
    EXPECT_EQ(bench.engine->PrepareZoneSlices(3, 0, 0.0f), 0);  // empty slot
    EXPECT_EQ(bench.engine->PrepareZoneSlices(-1, 0, 0.0f), 0);
    SampleData* sample = zone.sample;
    zone.sample = nullptr;
    EXPECT_EQ(bench.engine->PrepareZoneSlices(0, 0, 0.0f), 0); // no sample
    zone.sample = sample;
    ASSERT_TRUE(zone.slices.Resize(2, 0));
    zone.slices.SetPosition(1, 100);
    EXPECT_EQ(bench.engine->PrepareZoneSlices(0, 0, 0.0f), 0); // slices already there
    EXPECT_EQ(zone.loops[0].start, frames + 1000);
    zone.slices.Release();

    EXPECT_EQ(bench.engine->PrepareZoneSlices(0, 0, 0.0f), 1);
    EXPECT_LE(zone.loops[0].start, frames - 4);
    EXPECT_GE(zone.loops[0].start, 0);
    // The edit lock was paired: the instrument plays again.
    EXPECT_NE(instrument->playable.load(), 0);
    EXPECT_GE(bench.Play(60), 0);
}

// A slice voice on a zone with slices is set up at the zone's start inside its slice and plays
// from the cursor; without slices it is a sampler voice that keeps its start position.
TEST(PrepareZoneSlices, SliceVoicesStartFromTheirCursorOnlyWithSlices)
{
    EngineTestBench bench;
    bench.engine->Init();
    Instrument* instrument = bench.Build(0, {ZoneSpec{.looping = true}});
    ASSERT_NE(instrument, nullptr);
    Zone& zone = *instrument->zones[0];
    Group& group = *instrument->groups[0];
    group.grain.type = PlaybackMode::kSliceGrain;
    ASSERT_TRUE(group.RebuildPlaybackEngine());
    zone.sampleStart = 500;

    ASSERT_GE(bench.Play(60), 0);
    ASSERT_EQ(bench.Active(), 1);
    EXPECT_EQ(bench.ActiveVoice(0).position, 500);
    EXPECT_FALSE(bench.ActiveVoice(0).playbackObject->IsSourceReady());
    bench.engine->FreeAllVoices();

    ASSERT_TRUE(zone.slices.Resize(4, 0));
    zone.slices.SetPosition(1, 100);
    zone.slices.SetPosition(2, 1000);
    zone.slices.SetPosition(3, 2000);
    ASSERT_GE(bench.Play(60), 0);
    ASSERT_EQ(bench.Active(), 1);
    const Voice& voice = bench.ActiveVoice(0);
    EXPECT_EQ(voice.position, 0);
    ASSERT_NE(voice.playbackObject, nullptr);
    ASSERT_EQ(voice.playbackObject->typeCode, PlaybackObject::kSliceCursor);
    const auto& cursor = static_cast<const SliceCursor&>(*voice.playbackObject);
    EXPECT_EQ(cursor.sliceIndex, 1);
    EXPECT_EQ(cursor.readFrame, 500);
}

} // namespace
} // namespace notara::test
