// Note-time modulation of a group's filter, playback-mode object and insert templates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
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

// Stage types (25) and amounts (26) move all three stages by the pull rule; the amounts also
// recompute the gain compensation.
TEST_F(GroupObjectModulationTest, VersatileStageTypesAndAmounts)
{
    group.filter.typeA = 0.0f;
    group.filter.typeB = 0.5f;
    group.filter.typeC = 1.0f;
    group.filter.bypA = 0.2f;
    group.filter.bypB = 0.4f;
    group.filter.bypC = 0.0f;
    auto& versatile = static_cast<VersatileFilter&>(Filter(FilterType::kVersatile));
    Entry(0, 25, 1.0f, 0.5f);  // types x + 0.5 (1 - x): 0.5, 0.75, 1
    Entry(1, 26, -1.0f, 0.5f); // amounts x - 0.5 x: 0.1, 0.2, 0
    NoteOn();
    ModuleSlot reference;
    ASSERT_TRUE(SetFilterType(group.filter, reference, 44100.0f, nullptr));
    auto& expected = *reference.Get<VersatileFilter>();
    const float types[3] = {0.5f, 0.75f, 1.0f};
    const float amounts[3] = {0.1f, 0.2f, 0.0f};
    for (int stage = 0; stage < 3; ++stage) {
        expected.SetStageType(stage, types[stage], true);
        expected.SetStageAmount(stage, amounts[stage], true);
    }
    expected.UpdateGainCompensation();
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        EXPECT_FLOAT_EQ(versatile.typeBase[stage], types[stage]);
        EXPECT_FLOAT_EQ(versatile.amountBase[stage], amounts[stage]);
        for (int band = 0; band < 3; ++band)
            EXPECT_FLOAT_EQ(versatile.mix[stage][band], expected.mix[stage][band]);
        EXPECT_FLOAT_EQ(versatile.amount[stage], expected.amount[stage]);
    }
    EXPECT_FLOAT_EQ(versatile.gainCompensation, expected.gainCompensation);
    EXPECT_EQ(group.filter.typeB, 0.5f);
    EXPECT_EQ(group.filter.bypA, 0.2f);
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

// Grain lengths that are NaN or too long for a frame count, and the tempo_grain2 speed.
TEST_F(GroupObjectModulationTest, GrainLengthLimitsAndTableSpeed)
{
    const struct
    {
        float length;
        float intensity;
        int32_t frames;
    } cases[] = {
        {6.0f, std::nanf(""), 0},          // the cubic rule gives NaN
        {1e30f, 0.0f, INT32_MAX},          // far past 2^31 frames
        {-5.0f, 0.0f, 0},                  // no negative length
        {48708.0f, 0.0f, 2148022},         // in range: trunc(ms × rate / 1000)
    };
    for (const auto& c : cases) {
        group.grain.grainLength = c.length;
        auto& grain = static_cast<PlaybackModeEngine&>(Engine(PlaybackMode::kPitchGrain));
        Entry(0, 7, c.intensity, 1.0f);
        NoteOn();
        EXPECT_EQ(grain.grainFrames, c.frames) << c.length << ' ' << c.intensity;
    }

    // tempo_grain2 has no grain length; its speed follows the product rule, floored at 0.01.
    group.routingTable[0].source = RoutingSource::kNone;
    group.grain.speed = 2.0f;
    auto& table = static_cast<TSliceTable&>(Engine(PlaybackMode::kTempoGrain2));
    Entry(1, 8, 1.0f, 0.25f); // 2 × 0.25 = 0.5
    NoteOn();
    EXPECT_EQ(table.speed, 0.5f);
    Entry(1, 8, 0.0f, 0.25f); // 0: the floor
    NoteOn();
    EXPECT_EQ(table.speed, 0.01f);
    EXPECT_EQ(group.grain.speed, 2.0f);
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

// Intensities that are NaN or huge (a damaged file) and stored values out of range reach the
// templates limited: every template still gives finite output, and the records keep their values.
TEST_F(GroupObjectModulationTest, OutOfRangeInputsLeaveTemplatesFinite)
{
    const float intensities[] = {std::nanf(""), 1e30f, -1e30f, 100.0f, -100.0f};
    for (int32_t code = 32; code <= 37; ++code) {
        for (float intensity : intensities) {
            SCOPED_TRACE(testing::Message() << code << ' ' << intensity);
            group.lofi = {};
            group.lofi.executionOrder = 1;
            group.lofi.bits = 8.0f;
            group.lofi.downSample = 8000.0f;
            group.lofi.noiseLevel = 5.0f;
            group.distortion.executionOrder = 2;
            group.distortion.drive = 3.0f;
            group.distortion.damping = 7.0f;
            group.stereo.executionOrder = 3;
            group.stereo.spread = -4.0f;
            group.shaper.executionOrder = 4;
            group.shaper.shape = -2.0f;
            ASSERT_TRUE(group.BuildInsertEffects());
            Entry(0, code, intensity, 1.0f);
            NoteOn();
            for (int slot : {GroupInsertSlot::kLoFi, GroupInsertSlot::kDistortion, GroupInsertSlot::kStereo,
                             GroupInsertSlot::kShaper}) {
                auto& effect = *group.insertSlots[slot].Get<InsertEffect>();
                float left[512];
                float right[512];
                for (int i = 0; i < 512; ++i) {
                    left[i] = std::sin(0.05f * float(i));
                    right[i] = i == 0 ? 1.0f : -0.5f * left[i];
                }
                effect.left = left;
                effect.right = right;
                effect.SetBlockSize(512);
                effect.Process();
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << slot << ' ' << i;
            }
            EXPECT_EQ(group.distortion.drive, 3.0f);
            EXPECT_EQ(group.stereo.spread, -4.0f);
            EXPECT_EQ(group.shaper.shape, -2.0f);
            EXPECT_EQ(group.lofi.bits, 8.0f);
        }
    }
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
