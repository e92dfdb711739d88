// Import of HALion programs into a slot: groups and their modulation, merging, outputs, loops,
// positions, ranges, tuning, crossfades, cancel, a full instrument, damaged values, and a
// program whose sox-made samples play at their own pitches.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/halion/HalionImporter.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/importers/ContainerPlayer.h"
#include "tests/importers/HalionFixture.h"
#include "tests/importers/ImporterFixture.h"

using namespace notara::test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class HalionImport : public ImporterTest<ImporterKind::Halion, &HalionImporter>
{
protected:
    int32_t Import(const std::string& bytes, int32_t slot = 4)
    {
        dir.Put("Prog.fxp", bytes);
        return engine.LoadPatch(slot, HostPath(dir.File("Prog.fxp")), false, false, true, true);
    }
    int32_t Import(const std::vector<HalionBlockDesc>& blocks) { return Import(WriteHalionProgram(blocks)); }
    const Instrument* Slot(int32_t slot = 4) const { return engine.multi.GetInstrument(slot); }
    const Group& GroupOf(int zone) const { return *Slot()->zones[zone]->group; }
};

TEST_F(HalionImport, EqualBlocksShareAGroupAndTheProgramSetsTheInstrument)
{
    HalionChunkDesc program = HalionProgramChunk(3, "Grand");
    program.voices[0] = 8;
    program.voices[15] = 70000;
    HalionBlockDesc other;
    other.Int(0x2fc, 1).Int(0x2c0, 2); // fixed pitch, band-pass
    const std::string bytes = WriteHalion({program, HalionSampleChunk("C:\\S\\a.wav"), HalionSampleChunk("b.wav"),
                                           HalionSampleChunk("c.wav", other)});
    ASSERT_EQ(Import(bytes), 0);
    const Instrument* instrument = Slot();
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(std::string(instrument->name.GetText()), "Grand");
    EXPECT_FLOAT_EQ(instrument->masterVolume, 0.5f);
    EXPECT_EQ(instrument->voiceGroups[1].maxNumVoices, 8);
    EXPECT_EQ(instrument->voiceGroups[16].maxNumVoices, 4464); // 70000, low 16 bits
    EXPECT_EQ(std::string(instrument->voiceGroups[16].name.GetText()), "Halion group #16");
    EXPECT_EQ(instrument->voiceGroups[16].msFadeTime, 10);
    ASSERT_EQ(instrument->groupCount, 2);
    ASSERT_EQ(instrument->zoneCount, 3);
    EXPECT_EQ(std::string(instrument->groups[0]->name.GetText()), "Halion imported #1");
    EXPECT_EQ(std::string(instrument->groups[1]->name.GetText()), "Halion imported #2");
    EXPECT_EQ(instrument->groups[0]->zoneCount, 2);
    EXPECT_EQ(instrument->groups[0]->keyTracking, 1);
    EXPECT_EQ(instrument->groups[1]->keyTracking, 0);
    EXPECT_FLOAT_EQ(instrument->groups[0]->volume, 1.0f);
    EXPECT_EQ(instrument->groups[0]->filter.type, 0); // open low-pass, unmodulated
    EXPECT_EQ(instrument->groups[1]->filter.type, 8);
    EXPECT_EQ(instrument->output, instrument->groups[0]->output);
    ASSERT_FALSE(pool.calls.empty());
    EXPECT_EQ(pool.calls[0].location, "C:\\S\\a.wav");
}

TEST_F(HalionImport, FilterTypesAndThresholds)
{
    const struct
    {
        int32_t mode;
        float cutoff, slope;
        int32_t type;
    } cases[] = {
        {0, 1.0f, 0.0f, 0}, {0, 0.5f, 0.0f, 3}, {0, 0.5f, 1.0f, 6}, {0, 0.99f, 0.0f, 0}, {0, 0.98f, 0.0f, 3},
        {1, 0.0f, 0.0f, 0}, {1, 0.02f, 0.0f, 4}, {1, 0.01f, 0.0f, 0}, {2, 1.0f, 0.0f, 8}, {3, 0.0f, 0.0f, 9},
        {7, 0.5f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.cutoff);
        HalionBlockDesc b;
        b.Int(0x2c0, c.mode).Float(0x270, c.cutoff).Float(0x300, c.slope).Float(0x274, 0.3f);
        ASSERT_EQ(Import({b}), 0);
        const Group& g = GroupOf(0);
        EXPECT_EQ(g.filter.type, c.type);
        EXPECT_NEAR(g.filter.cutoff, (std::exp(1.25 * c.cutoff) - 1.0) / (std::exp(1.375) - 1.0), 1e-6);
        EXPECT_FLOAT_EQ(g.filter.resonance, 0.3f);
    }
    // A modulated filter is used whatever the cutoff: envelope and velocity both drive it.
    HalionBlockDesc b;
    b.Float(0x270, 1.0f).Float(0x278, 0.75f).Float(0x408, 2.0f);
    b.EnvelopeCounts(1, 3, 1).EnvelopePoint(1, 1, 0.1, 1.0);
    ASSERT_EQ(Import({b}), 0);
    const Group& g = GroupOf(0);
    EXPECT_EQ(g.filter.type, 3);
    EXPECT_EQ(g.modulators[0].kind, ModKind::kEnvelope);
    EXPECT_EQ(g.modulators[0].targets[0].target, ModTarget::kFilterCutoff);
    EXPECT_FLOAT_EQ(g.modulators[0].targets[0].intensity, 0.5f);
    EXPECT_EQ(g.routings[0].source, RoutingSource::kVelocity);
    EXPECT_EQ(g.routings[0].targets[0].target, ModTarget::kFilterCutoff);
    EXPECT_FLOAT_EQ(g.routings[0].targets[0].intensity, -1.0f); // -(2 x 0.8427) raised to -1
}

TEST_F(HalionImport, AmplitudeEnvelopeVelocityAndGlide)
{
    HalionBlockDesc b;
    b.Float(0x27c, 0.8f).Float(0x26c, 0.6f).Float(0x29c, 0.1f);
    b.EnvelopeCounts(2, 4, 2).EnvelopePoint(2, 1, 0.5, 1.0);
    HalionBlockDesc off = b;
    off.Int(0x320, 1); // envelope off: no slot
    ASSERT_EQ(Import({b, off}), 0);
    const Group& g = GroupOf(0);
    EXPECT_EQ(g.modulators[0].kind, ModKind::kEnvelope);
    EXPECT_EQ(g.modulators[0].targets[0].target, ModTarget::kVolume);
    EXPECT_FLOAT_EQ(g.modulators[0].targets[0].intensity, 0.8f);
    EXPECT_FLOAT_EQ(g.modulators[0].Envelope.time[1], 5000.0f);
    EXPECT_EQ(g.modulators[1].kind, ModKind::kGlide);
    EXPECT_EQ(g.modulators[1].Glide.type, 1);
    EXPECT_FLOAT_EQ(g.modulators[1].Glide.coef, 300.0f);
    EXPECT_EQ(g.modulators[1].targets[0].target, ModTarget::kPitch);
    EXPECT_EQ(g.routings[0].active, 1);
    EXPECT_EQ(g.routings[0].source, RoutingSource::kVelocity);
    EXPECT_FLOAT_EQ(g.routings[0].targets[0].intensity, 0.6f);
    const Group& g2 = GroupOf(1);
    EXPECT_EQ(g2.modulators[0].kind, ModKind::kGlide);
}

TEST_F(HalionImport, ModulationMatrix)
{
    // Wheel to pitch, then LFO 1 to pitch: both divided by 12, the flag is not reset.
    HalionBlockDesc wheel;
    wheel.Row(0, 5, 22, 5).Row(1, 1, 23, 5).Depth(22, 1.0f).Depth(23, 0.75f);
    wheel.Float(0x2cc, 0.5f).Int(0x2d4, 2);
    // Depth 0.5, parameter 34, source 11 and destination 6 add nothing; 0.75 adds 0.5.
    HalionBlockDesc depths;
    depths.Row(0, 3, 24, 3).Row(1, 3, 34, 3).Row(2, 3, 25, 3).Row(3, 11, 25, 3).Row(4, 3, 25, 6);
    depths.Depth(24, 0.5f).Depth(25, 0.75f);
    // Three LFO 1 rows: one slot, three targets; source 13 builds the amplitude envelope; rows
    // 6..11 and the controller numbers of sources 7..10.
    HalionBlockDesc three;
    three.Row(0, 1, 26, 1).Row(1, 1, 27, 2).Row(2, 1, 28, 4).Row(3, 13, 29, 3).Row(6, 8, 30, 4)
        .Row(7, 14, 31, 3).Row(8, 2, 33, 3);
    three.Depth(26, 1.0f).Depth(27, 0.0f).Depth(28, 0.25f).Depth(29, 0.9f).Depth(30, 0.6f).Depth(31, 0.7f)
        .Depth(33, 0.8f);
    three.Int(0x30c, 0x147).Float(0x2f8, 1.0f).Float(0x2d0, 0.3f).Float(0x270, 1.0f);
    ASSERT_EQ(Import({wheel, depths, three}), 0);

    const Group& w = GroupOf(0);
    EXPECT_EQ(w.routings[0].source, RoutingSource::kMidiCC);
    EXPECT_EQ(w.routings[0].ccNumber, 1);
    EXPECT_EQ(w.routings[0].targets[0].target, ModTarget::kPitch);
    EXPECT_FLOAT_EQ(w.routings[0].targets[0].intensity, 1.0f / 12.0f);
    EXPECT_EQ(w.modulators[0].kind, ModKind::kLfo);
    EXPECT_EQ(w.modulators[0].LFO.type, 1);
    EXPECT_FLOAT_EQ(w.modulators[0].frequency, 15.0f); // 0.5 x 30 Hz
    EXPECT_FLOAT_EQ(w.modulators[0].targets[0].intensity, 0.5f / 12.0f);

    const Group& d = GroupOf(1);
    EXPECT_EQ(d.routings[0].active, 1);
    EXPECT_FLOAT_EQ(d.routings[0].targets[0].intensity, 0.5f);
    EXPECT_EQ(d.routings[0].targets[0].target, ModTarget::kVolume);
    EXPECT_EQ(d.routings[1].active, 0);

    const Group& t = GroupOf(2);
    EXPECT_EQ(t.modulators[0].kind, ModKind::kLfo);
    ASSERT_EQ(t.modulators[0].targetCount, 3);
    EXPECT_EQ(t.modulators[0].targets[0].target, ModTarget::kFilterCutoff);
    EXPECT_FLOAT_EQ(t.modulators[0].targets[0].intensity, 1.0f);
    EXPECT_EQ(t.modulators[0].targets[1].target, ModTarget::kFilterQ);
    EXPECT_FLOAT_EQ(t.modulators[0].targets[1].intensity, -1.0f);
    EXPECT_EQ(t.modulators[0].targets[2].target, 2);
    EXPECT_FLOAT_EQ(t.modulators[0].targets[2].intensity, -0.5f);
    EXPECT_EQ(t.modulators[1].kind, ModKind::kEnvelope);
    EXPECT_EQ(t.modulators[1].targetCount, 1);
    EXPECT_EQ(t.modulators[1].targets[0].target, ModTarget::kVolume);
    EXPECT_NEAR(t.modulators[1].targets[0].intensity, 0.8f, 1e-6);
    EXPECT_EQ(t.routings[0].source, RoutingSource::kMidiCC);
    EXPECT_EQ(t.routings[0].ccNumber, 0x47);
    EXPECT_EQ(t.routings[1].source, RoutingSource::kKeyPos);
    EXPECT_EQ(t.modulators[2].kind, ModKind::kLfo); // LFO 2, synced: 0.3 gives entry 4
    EXPECT_EQ(t.modulators[2].noteValue_frequency.enabled, 1);
    EXPECT_FLOAT_EQ(t.modulators[2].frequency, 3.0f);
    EXPECT_FLOAT_EQ(t.modulators[2].noteValue_frequency.noteValue, 0.125f);
    EXPECT_EQ(t.filter.type, 3); // a matrix row on the cutoff uses the open filter
}

TEST_F(HalionImport, DamagedLevelsStayWithinTheirRanges)
{
    // Damaged blocks once played at up to 10^20 of full scale: the zone gain is held to +12 dB,
    // volume depths and normalized matrix depths to the intensity range, and the first level of
    // the amplitude envelope to full scale. A sound block keeps its values.
    struct Case
    {
        double zoneVolume;
        float envelopeDepth, velocityDepth, matrixDepth;
        double firstLevel;
        float zoneGain, envelopeIntensity, velocityIntensity, matrixIntensity, firstStage;
    };
    const Case cases[] = {
        {1e6, 1e37f, 50.0f, 9.0f, 1e30, 4.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {-3.0, 2.0f, 1.5f, -4.0f, 7.0, 0.0f, 1.0f, 1.0f, -1.0f, 1.0f},
        {0.7, 0.8f, 0.6f, 0.9f, 0.5, 0.7f, 0.8f, 0.6f, 0.8f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoneVolume);
        HalionBlockDesc b;
        b.Double(0x248, c.zoneVolume).Float(0x27c, c.envelopeDepth).Float(0x26c, c.velocityDepth);
        b.Row(0, 3, 24, 3).Depth(24, c.matrixDepth); // velocity to volume
        b.EnvelopeCounts(2, 4, 2).EnvelopePoint(2, 0, 0.0, c.firstLevel);
        ASSERT_EQ(Import({b}), 0);
        const Group& g = GroupOf(0);
        EXPECT_FLOAT_EQ(Slot()->zones[0]->zoneVolume, c.zoneGain);
        EXPECT_EQ(g.modulators[0].targets[0].target, ModTarget::kVolume);
        EXPECT_FLOAT_EQ(g.modulators[0].targets[0].intensity, c.envelopeIntensity);
        EXPECT_FLOAT_EQ(g.modulators[0].Envelope.level[0], c.firstStage);
        EXPECT_FLOAT_EQ(g.routings[0].targets[0].intensity, c.velocityIntensity);
        EXPECT_EQ(g.routings[1].targets[0].target, ModTarget::kVolume);
        EXPECT_NEAR(g.routings[1].targets[0].intensity, c.matrixIntensity, 1e-6);
    }
}

TEST_F(HalionImport, OutputsAndVoiceGroups)
{
    const struct
    {
        int32_t output, stereo, mono;
        int8_t expected;
    } cases[] = {
        {5, 8, 0, 2}, {9, 8, 4, 65}, {12, 8, 2, 65}, {7, 2, 0, 1}, {0, 8, 0, 0},
        {-3, 0, 0, 0}, {3, 0, 4, 0}, {9, 8, 0, 0}, {200, 8, 200, 127}, {std::numeric_limits<int32_t>::max(), 1, 1, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HalionGroupOutput(c.output, c.stereo, c.mono), c.expected) << c.output << " " << c.stereo;

    const int32_t stereo = numOutStereo.load(), mono = numOutMono.load();
    numOutStereo = 8;
    numOutMono = 4;
    HalionBlockDesc a, b, c;
    a.Int(0x2a4, 9).Int(0x298, 3);
    b.Int(0x2a4, 9).Int(0x298, 40);
    c.Int(0x2a4, -3).Int(0x298, -1).Float(0x270, 0.5f);
    ASSERT_EQ(Import({a, b}), 0);
    EXPECT_EQ(GroupOf(0).output, 65);
    EXPECT_EQ(GroupOf(0).voiceGroup, 4);
    EXPECT_EQ(GroupOf(1).voiceGroup, -1);
    EXPECT_EQ(Slot()->output, 65);
    ASSERT_EQ(Import({a, c}), 0);
    EXPECT_EQ(GroupOf(1).output, 0);
    EXPECT_EQ(GroupOf(1).voiceGroup, -1);
    EXPECT_EQ(Slot()->output, -1); // the groups differ
    numOutStereo = stereo;
    numOutMono = mono;
}

TEST_F(HalionImport, LoopsPositionsAndTuning)
{
    pool.frames = 1000;
    const struct
    {
        const char* name;
        double start1, end1;
        int32_t mode1, xfade1;
        double start2, end2;
        int32_t mode2;
        int32_t envelopeOff;
        int8_t loop0, loop1;
        int32_t count0, xfadeExpected, start0;
    } cases[] = {
        {"mode 3 one-shot", 100, 200, 3, 0, 300, 400, 1, 0, 1, 0, 0, 0, 100},
        {"mode 1, envelope off", 100, 200, 1, 0, 300, 400, 0, 1, 4, 1, 0, 0, 100},
        {"mode 2 counts once", 100, 200, 2, 0, 300, 400, 1, 0, 4, 3, 1, 0, 100},
        {"length 0", 100, 100, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100},
        {"crossfade above the start", 100, 200, 1, 500, 0, 0, 0, 0, 4, 0, 0, 100, 100},
        {"negative crossfade", 100, 200, 1, -5, 0, 0, 0, 0, 4, 0, 0, 0, 100},
        {"start 1e30", 1e30, 2e30, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"start NaN", kNaN, 200, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HalionBlockDesc b;
        b.Loop(0, c.start1, c.end1, c.mode1, c.xfade1).Loop(1, c.start2, c.end2, c.mode2).Int(0x320, c.envelopeOff);
        b.Float(0x10, 1.0f);
        ASSERT_EQ(Import({b}), 0);
        const Zone& z = *Slot()->zones[0];
        EXPECT_EQ(z.loops[0].mode, c.loop0);
        EXPECT_EQ(z.loops[1].mode, c.loop1);
        EXPECT_EQ(z.loops[0].count, c.count0);
        EXPECT_EQ(z.loops[0].crossfade, c.xfadeExpected);
        // Positions stay within the sample whatever the file held.
        for (int k = 0; k < 2; ++k) {
            if (!z.loops[k].IsActive())
                continue;
            EXPECT_GE(z.loops[k].start, 0);
            EXPECT_LE(int64_t(z.loops[k].start) + z.loops[k].length, 1000);
        }
        if (c.loop0 == 4) {
            EXPECT_EQ(z.loops[0].start, c.start0);
        }
        if (c.loop0 == 4 && c.name[0] != 's') {
            EXPECT_FLOAT_EQ(z.loops[0].tuning, float(std::pow(2.0, 10.0 / 1200.0)));
        }
    }

    const struct
    {
        double start, end;
        int32_t sampleStart, sampleEnd;
    } positions[] = {
        {10, 1000, 10, 0}, {10, 0, 10, 0}, {10, 900, 10, -99}, {0, 1e12, 0, 0}, {1e30, 500, 999, -499},
        {kNaN, kNaN, 0, 0}, {-50, -1e30, 0, 0},
    };
    for (const auto& c : positions) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.end);
        HalionBlockDesc b;
        b.Double(0x288, c.start).Double(0x290, c.end);
        ASSERT_EQ(Import({b}), 0);
        const Zone& z = *Slot()->zones[0];
        EXPECT_EQ(z.sampleStart, c.sampleStart);
        EXPECT_EQ(z.sampleEnd, c.sampleEnd);
    }

    // A sample converted on loading (position scale 2) takes the positions divided.
    pool.prepare = [](SampleData& sample) { sample.rateRatio = 2.0; };
    HalionBlockDesc scaled;
    scaled.Double(0x288, 100).Double(0x290, 1800);
    ASSERT_EQ(Import({scaled}), 0);
    EXPECT_EQ(Slot()->zones[0]->sampleStart, 50);
    EXPECT_EQ(Slot()->zones[0]->sampleEnd, -99); // trunc(1800 / 2 + 0.5 - 1000)
    pool.prepare = nullptr;

    const struct
    {
        int32_t coarse;
        float fine;
        double tune;
    } tunes[] = {{12, 0.5f, 2.0}, {0, 1.0f, std::pow(2.0, 1.0 / 12.0)}, {-12, 0.5f, 0.5}};
    for (const auto& c : tunes) {
        HalionBlockDesc b;
        b.Int(0x304, c.coarse).Float(0x268, c.fine).Double(0x248, 0.7).Double(0x250, 0.2);
        b.Int(0x2ac, 70).Int(0x2b0, 60).Int(0x2b4, 0x105).Int(0x2b8, 90).Int(0x2c8, 64);
        ASSERT_EQ(Import({b}), 0);
        const Zone& z = *Slot()->zones[0];
        EXPECT_NEAR(z.zoneTune, c.tune, 1e-6);
        EXPECT_FLOAT_EQ(z.zoneVolume, 0.7f);
        EXPECT_FLOAT_EQ(z.zonePan, 0.2f);
        EXPECT_EQ(z.lowKey, 60); // swapped by the clamp
        EXPECT_EQ(z.highKey, 70);
        EXPECT_EQ(z.lowVelocity, 5);
        EXPECT_EQ(z.highVelocity, 90);
        EXPECT_EQ(z.rootKey, 64);
    }
}

TEST_F(HalionImport, CrossfadesOncePerMarkedZone)
{
    HalionBlockDesc low, high, plain;
    low.Int(0x2ac, 0).Int(0x2b0, 64).Int(0x330, 1);
    high.Int(0x2ac, 60).Int(0x2b0, 127).Int(0x2c0, 2); // its own group, no mark
    plain.Int(0x2ac, 100).Int(0x2b0, 110).Int(0x2c0, 3);
    ASSERT_EQ(Import({high, plain, low}), 0);
    const Instrument* instrument = Slot();
    ASSERT_EQ(instrument->zoneCount, 3);
    const Zone& h = *instrument->zones[0];
    const Zone& p = *instrument->zones[1];
    const Zone& l = *instrument->zones[2];
    EXPECT_EQ(l.fadeHighKey, 5);
    EXPECT_EQ(h.fadeLowKey, 5); // the neighbour adjusted
    EXPECT_EQ(p.fadeLowKey, 0);
    EXPECT_EQ(p.fadeHighKey, 0);
    EXPECT_EQ(l.fadeLowVelo, 0);
}

TEST_F(HalionImport, EmptyDamagedCancelledDroppedAndFull)
{
    ASSERT_EQ(Import(WriteHalion({HalionProgramChunk(0, "Empty")})), 0);
    ASSERT_EQ(Slot()->groupCount, 1);
    EXPECT_EQ(std::string(Slot()->groups[0]->name.GetText()), "Halion imported <empty>");
    EXPECT_EQ(Slot()->output, -1);

    // A damaged file leaves the slot as it was.
    const Instrument* before = Slot();
    EXPECT_EQ(Import(WriteHalion({HalionProgramChunk(0)}, "XXXX")), 8);
    EXPECT_EQ(Import(HalionHeader().substr(0, 30)), 8);
    EXPECT_EQ(Slot(), before);
    EXPECT_EQ(engine.LoadPatch(4, HostPath(dir.File("missing.fxp")), false, false, true, true), 10);
    EXPECT_EQ(Slot(), before);

    // A sample that does not load drops its zone, not its group.
    pool.failures["gone.wav"] = 1;
    HalionBlockDesc other;
    other.Int(0x2c0, 2);
    ASSERT_EQ(Import(WriteHalionProgram({HalionBlockDesc(), other}, "P", {"a.wav", "gone.wav"})), 0);
    EXPECT_EQ(Slot()->zoneCount, 1);
    EXPECT_EQ(Slot()->groupCount, 2);

    // Cancel after the second sample empties the slot.
    CancelAtSecondUpdate();
    EXPECT_EQ(Import({HalionBlockDesc(), HalionBlockDesc(), HalionBlockDesc()}), 1);
    EXPECT_EQ(Slot(), nullptr);
    ProgressDialog::SetUpdateHook(nullptr, nullptr);

    // More zones than the instrument holds: what fits, and one notice.
    pool.frames = 16;
    boxes.shown.clear();
    ASSERT_EQ(Import(std::vector<HalionBlockDesc>(Instrument::kMaxZones + 3)), 0);
    EXPECT_EQ(Slot()->zoneCount, Instrument::kMaxZones);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, os::MessageIcon::Warning);
}

// Two sox-made WAV files split the keyboard; each key plays its own file at its own pitch.
TEST(HalionPlayback, ImportedZonesPlayTheirSamples)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox missing";
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
    for (const char* tone : {"low 220", "high 660"}) {
        const std::string name = std::string(tone).substr(0, std::string(tone).find(' '));
        const std::string freq = std::string(tone).substr(name.size() + 1);
        int status = -1;
        RunShell("sox -n -r 44100 -b 16 -c 1 '" + dir.File(name + ".wav") + "' synth 1 sine " + freq, &status);
        ASSERT_EQ(status, 0);
    }
    HalionBlockDesc low, high;
    low.Int(0x2ac, 0).Int(0x2b0, 59).Int(0x2c8, 57).Double(0x290, 44100);
    high.Int(0x2ac, 60).Int(0x2b0, 127).Int(0x2c8, 76).Double(0x290, 44100);
    dir.Put("tones.fxp", WriteHalionProgram({low, high}, "Tones", {dir.Text("low.wav"), dir.Text("high.wav")}));
    const struct
    {
        uint8_t key;
        double frequency;
    } notes[] = {{57, 220.0}, {76, 660.0}, {69, 660.0 * std::pow(2.0, -7.0 / 12.0)}};
    for (const auto& n : notes) {
        SCOPED_TRACE(int(n.key));
        BankPlayer player;
        ASSERT_EQ(player.engine->LoadPatch(1, dir.ContentPathOf("tones.fxp"), false, false, true, true), 0);
        const Instrument* instrument = player.engine->multi.GetInstrument(1);
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->zoneCount, 2);
        const uint8_t channel = uint8_t(instrument->midiChannel > 0 ? instrument->midiChannel : 1);
        ASSERT_GE(player.engine->NoteOn(channel, n.key, 100, 0, 0, -1, 0), 0);
        std::vector<float> left, right;
        player.Render(40, left, right);
        ASSERT_GT(Peak(left), 0.01);
        EXPECT_NEAR(EstimateFrequency(left, 2048, 12000, kPlayerRate), n.frequency, n.frequency * 0.01);
    }
}

} // namespace
