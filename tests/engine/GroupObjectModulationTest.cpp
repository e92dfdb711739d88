// Note-time modulation of a group's filter, playback-mode object and insert templates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/SliceCursor.h"
#include "filters/Filters.h"
#include "filters/effects/Effects.h"
#include "model/Group.h"
#include "modulation/core/ModulationScratch.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/PrivateHeapScope.h"

namespace notara::test {
namespace {

class GroupObjectModulationTest : public testing::Test
{
protected:
    PrivateHeapScope heap;
    Group group;
    std::unique_ptr<ModulationScratch> scratch = std::make_unique<ModulationScratch>();

    void Entry(int j, int32_t destination, float intensity, float value,
               uint8_t source = RoutingSource::kVelocity)
    {
        RoutingTable& r = group.routingTable[j];
        r.source = source;
        r.destination = destination;
        r.intensity = intensity;
        r.value = value;
    }

    FilterProcessor& Filter(int32_t type)
    {
        group.filter.type = type;
        bool changed = false;
        EXPECT_TRUE(SetFilterType(group.filter, group.filterSlot, 44100.0f, &changed));
        return *group.filterSlot.Get<FilterProcessor>();
    }

    PlaybackObject& Engine(int32_t mode)
    {
        group.grain.type = mode;
        EXPECT_TRUE(group.RebuildPlaybackEngine());
        return *static_cast<PlaybackObject*>(group.playbackEngineSlot.GetObject());
    }

    template <class Effect>
    Effect& Insert(int slot)
    {
        EXPECT_TRUE(group.BuildInsertEffects());
        return *group.insertSlots[slot].Get<Effect>();
    }

    void NoteOn() { group.UpdateModulation(false, *scratch); }
};

TEST_F(GroupObjectModulationTest, FilterCutoffTakesNoteConstantSourcesOnly)
{
    const struct
    {
        uint8_t source;
        float intensity;
        float value;
        float cutoff;
    } cases[] = {
        {RoutingSource::kVelocity, 1.0f, 1.0f, 1.0f},
        {RoutingSource::kVelocity, 1.0f, 0.0f, 0.4f},
        {RoutingSource::kVelocity, -1.0f, 0.0f, 0.0f},
        {RoutingSource::kKeyPos, 0.5f, 1.0f, 0.7f},
        {RoutingSource::kPitchBend, 1.0f, 1.0f, 0.4f},
        {RoutingSource::kMidiCC, 1.0f, 1.0f, 0.4f},
    };
    for (const auto& c : cases) {
        FilterProcessor& filter = Filter(3); // lp2pole
        Entry(0, 4, c.intensity, c.value, c.source);
        NoteOn();
        EXPECT_FLOAT_EQ(filter.currentCutoff, c.cutoff) << int(c.source) << ' ' << c.intensity << ' ' << c.value;
        EXPECT_EQ(group.filter.cutoff, 0.4f);
    }
    // Two entries act one after the other on the pass's copy; the next pass starts again.
    FilterProcessor& filter = Filter(3);
    Entry(0, 4, 0.5f, 1.0f);
    Entry(1, 4, 0.5f, 1.0f);
    NoteOn();
    EXPECT_FLOAT_EQ(filter.currentCutoff, 0.85f);
    NoteOn();
    EXPECT_FLOAT_EQ(filter.currentCutoff, 0.85f);
    // Release velocity acts in the note-off pass only.
    group.routingTable[1].source = RoutingSource::kNone;
    Entry(0, 5, 1.0f, 1.0f, RoutingSource::kReleaseVelocity);
    NoteOn();
    EXPECT_EQ(filter.resonance, 0.0f);
    group.UpdateModulation(true, *scratch);
    EXPECT_FLOAT_EQ(filter.resonance, 1.0f);
}

TEST_F(GroupObjectModulationTest, EqBandsOnlyOnEqFilters)
{
    // Cutoff on an EQ, a band on a low-pass, the third band on a two-band EQ: nothing changes.
    auto& eq = static_cast<EqFilter&>(Filter(17)); // eq2band
    EqBand before[3];
    for (int band = 0; band < 3; ++band)
        before[band] = eq.bands[band];
    Entry(0, 4, 1.0f, 1.0f);
    Entry(1, 21, 1.0f, 0.5f);
    NoteOn();
    for (int band = 0; band < 3; ++band) {
        EXPECT_EQ(eq.bands[band].gain, before[band].gain);
        EXPECT_EQ(eq.bands[band].position, before[band].position);
    }
    FilterProcessor& lowPass = Filter(3);
    const float cutoff = lowPass.currentCutoff;
    Entry(0, 15, 1.0f, 0.5f);
    group.routingTable[1].source = RoutingSource::kNone;
    NoteOn();
    EXPECT_EQ(lowPass.currentCutoff, cutoff);

    // A band gain modulated to 0 is limited by SetBand: the output stays finite.
    auto& modulated = static_cast<EqFilter&>(Filter(17));
    Entry(0, 17, 1.0f, 0.0f);
    NoteOn();
    EXPECT_EQ(modulated.bands[0].gain, 0.25f);
    float buffer[256];
    for (int i = 0; i < 256; ++i)
        buffer[i] = i == 0 ? 1.0f : 0.0f;
    modulated.Reset();
    modulated.Process(buffer, 256);
    for (float x : buffer)
        EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(group.filter.gain_1, 1.0f);
}

TEST_F(GroupObjectModulationTest, VersatileStagesFollowTheirCodes)
{
    auto& versatile = static_cast<VersatileFilter&>(Filter(FilterType::kVersatile));
    Entry(0, 5, 1.0f, 0.5f); // resonance 0 → 0.5 on all three stages
    Entry(1, 24, 1.0f, 1.0f); // both shifts → 1
    NoteOn();
    ModuleSlot reference;
    FilterSettings settings = group.filter;
    ASSERT_TRUE(SetFilterType(settings, reference, 44100.0f, nullptr));
    auto& expected = *reference.Get<VersatileFilter>();
    expected.SetParameters(settings.cutoff, 0.5f);
    expected.SetStageResonance(1, 0.5f, true);
    expected.SetStageResonance(2, 0.5f, true);
    expected.SetShifts(1.0f, 1.0f);
    expected.UpdateGainCompensation();
    for (int stage = 0; stage < 3; ++stage)
        EXPECT_FLOAT_EQ(versatile.stageResonance[stage], 0.5f) << stage;
    EXPECT_EQ(versatile.shiftB, expected.shiftB);
    EXPECT_EQ(versatile.shiftC, expected.shiftC);
    EXPECT_EQ(versatile.gainCompensation, expected.gainCompensation);

    // The versatile codes leave other filters alone.
    FilterProcessor& lowPass = Filter(3);
    const float cutoff = lowPass.currentCutoff;
    group.routingTable[0].source = RoutingSource::kNone;
    NoteOn();
    EXPECT_EQ(lowPass.currentCutoff, cutoff);
}

TEST_F(GroupObjectModulationTest, GrainLengthAndSpeed)
{
    group.grain.speed = 2.0f;
    auto& grain = static_cast<PlaybackModeEngine&>(Engine(PlaybackMode::kPitchGrain));
    Entry(0, 7, 1.0f, 0.0f); // cubic rule with f = 0: a length of 0
    Entry(1, 8, 1.0f, 1.0f); // product rule: 2 limited to 1
    NoteOn();
    EXPECT_EQ(grain.grainFrames, 0);
    EXPECT_EQ(grain.grainSpeedMod, 1.0);
    EXPECT_EQ(grain.modulatedGrainSpeed, 8.0);
    // Intensity 0 keeps the stored 6 ms: 264 frames at 44100 Hz.
    Entry(0, 7, 0.0f, 0.0f);
    NoteOn();
    EXPECT_EQ(grain.grainFrames, 264);

    // slice_grain: no grain length; speed factor 1/speed', kept when speed' is 0.
    group.grain.speed = 1.0f;
    auto& cursor = static_cast<SliceCursor&>(Engine(PlaybackMode::kSliceGrain));
    Entry(0, 7, 1.0f, 0.0f);
    Entry(1, 8, 1.0f, 0.5f);
    NoteOn();
    EXPECT_EQ(cursor.pendingRate, 2.0);
    Entry(1, 8, 0.0f, 0.5f);
    NoteOn();
    EXPECT_EQ(cursor.pendingRate, 2.0);
    EXPECT_EQ(group.grain.speed, 1.0f);
}

TEST_F(GroupObjectModulationTest, InsertTemplates)
{
    group.lofi.executionOrder = 1;
    group.lofi.bits = 16.0f;
    group.lofi.downSample = 8000.0f;
    group.distortion.executionOrder = 2;
    group.stereo.executionOrder = 3;
    group.shaper.executionOrder = 4;
    ASSERT_TRUE(group.BuildInsertEffects());
    auto& lofi = *group.insertSlots[2].Get<LoFiEffect>();
    auto& shaper = *group.insertSlots[3].Get<ShaperEffect>();
    auto& stereo = *group.insertSlots[4].Get<StereoEffect>();
    auto& distortion = *group.insertSlots[6].Get<DistortionEffect>();
    Entry(0, 35, -1.0f, 0.0f); // bits 16 → 1
    Entry(1, 36, 1.0f, 1.0f);  // 16000 Hz: a hold of 2 frames at 44100 Hz
    Entry(2, 37, 1.0f, 0.5f);  // noise 0 → 0.5
    Entry(3, 32, 1.0f, 1.0f);  // drive 0.25 → 1
    Entry(4, 33, 1.0f, 1.0f);  // spread 0 → 1
    Entry(5, 34, 1.0f, 1.0f);  // shape 0 → 1, limited to 0.5
    NoteOn();
    EXPECT_EQ(lofi.bits, 1.0f);
    EXPECT_EQ(lofi.baseBits, 1.0f);
    EXPECT_EQ(lofi.scale, 2.0f);
    EXPECT_FLOAT_EQ(lofi.downSample, 16000.0f);
    EXPECT_FLOAT_EQ(lofi.baseDownSample, 16000.0f);
    EXPECT_EQ(lofi.holdLength, 2);
    EXPECT_EQ(lofi.noiseLevel, 0.5f);
    EXPECT_EQ(lofi.baseNoiseLevel, 0.5f);
    EXPECT_EQ(distortion.drive, 1.0f);
    EXPECT_EQ(distortion.baseDrive, 1.0f);
    EXPECT_EQ(stereo.spread, 1.0f);
    EXPECT_EQ(stereo.baseSpread, 1.0f);
    EXPECT_EQ(shaper.shape, 0.5f);
    EXPECT_EQ(shaper.baseShape, 0.5f);
    // The records keep their stored values.
    EXPECT_EQ(group.lofi.bits, 16.0f);
    EXPECT_EQ(group.distortion.drive, 0.25f);

    // A non-note-constant source, or a holder without its object, changes nothing.
    group.routingTable[0].source = RoutingSource::kMonoAfterTouch;
    group.lofi.bits = 8.0f;
    ASSERT_TRUE(group.BuildInsertEffects());
    NoteOn();
    EXPECT_EQ(lofi.bits, 8.0f);
    group.shaper.executionOrder = 0;
    ASSERT_TRUE(group.BuildInsertEffects());
    NoteOn();
    EXPECT_EQ(group.insertSlots[3].GetObject(), nullptr);
}

TEST_F(GroupObjectModulationTest, PassOverEveryCodeAllocatesNothing)
{
    group.lofi.executionOrder = group.distortion.executionOrder = 1;
    group.stereo.executionOrder = group.shaper.executionOrder = 1;
    ASSERT_TRUE(group.BuildInsertEffects());
    Filter(FilterType::kVersatile);
    Engine(PlaybackMode::kPitchGrain);
    const int32_t codes[] = {4, 5, 7, 8, 15, 16, 17, 24, 25, 26, 32, 33, 34, 35, 36, 37};
    int j = 0;
    for (int32_t code : codes)
        Entry(j++, code, 0.5f, 0.5f);
    AllocationAuditScope audit;
    NoteOn();
    EXPECT_EQ(audit.Stop(), 0);
}

} // namespace
} // namespace notara::test
