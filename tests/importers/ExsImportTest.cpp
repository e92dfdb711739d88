// EXS files in either byte order: the reader, damaged files, the parameter mapping and the
// import of zones, groups, loops and levels into a slot.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/exs/ExsFile.h"
#include "importers/exs/ExsImporter.h"
#include "importers/exs/ExsParameterMapping.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/memory/MemoryBlock.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/importers/ImageBytes.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/WavBytes.h"
#include "tests/importers/ContainerPlayer.h"
#include "tests/importers/ExsFixture.h"
#include "tests/importers/ImporterFixture.h"
#include "tests/importers/Sf2Fixture.h"
#include "tests/model/FakeSampleProvider.h"

using namespace notara::test;

namespace {

int32_t ReadBytes(const std::string& bytes, ExsFile& file)
{
    return ReadImageBytes(bytes, file, [](const MemoryBlock& image, ExsFile& read) { return ReadExsImage(image, read); });
}

ExsDesc TwoZones()
{
    ExsDesc d;
    ExsZoneDesc z;
    z.flags = 0x01;
    z.rootKey = 48;
    z.fineTune = -7;
    z.sampleStart = 10;
    z.sampleEnd = 900;
    z.loopStart = 100;
    z.loopEnd = 5000;
    z.groupIndex = 0;
    d.zones = {z, z};
    d.zones[1].sampleIndex = 1;
    d.groups = {{-3, 20, 4, 20, 60}};
    d.samples = {{"a.wav", "C:\\Samples", 44100}, {"b.wav", "", 22050}};
    d.withParameters = true;
    d.parameters = {{3, 2}, {0, 5}, {200, 9}, {45, 7}, {3, -24}};
    return d;
}

TEST(ExsRead, BothByteOrdersGiveEqualFiles)
{
    ExsFile little, big;
    ASSERT_EQ(ReadBytes(WriteExs(TwoZones(), false), little), 0);
    ASSERT_EQ(ReadBytes(WriteExs(TwoZones(), true), big), 0);
    EXPECT_FALSE(little.bigEndian);
    EXPECT_TRUE(big.bigEndian);
    EXPECT_TRUE(little.instrument == big.instrument);
    EXPECT_TRUE(little.zones == big.zones);
    EXPECT_TRUE(little.groups == big.groups);
    EXPECT_TRUE(little.samples == big.samples);
    EXPECT_EQ(std::memcmp(little.chunkHeader + 4, big.chunkHeader + 4, 12), 0);
    for (const ExsFile* f : {&little, &big}) {
        ASSERT_EQ(f->zones.size(), 2u);
        EXPECT_EQ(f->zones[0].sampleEnd(), 900);
        EXPECT_EQ(f->zones[0].loopEnd(), 5000);
        EXPECT_EQ(f->zones[0].fineTune(), -7);
        EXPECT_EQ(f->zones[1].sampleIndex(), 1);
        EXPECT_EQ(f->groups[0].pan(), 20);
        EXPECT_EQ(f->samples[0].folder(), "C:\\Samples");
        EXPECT_EQ(f->samples[1].sampleRate(), 22050);
        // The later pair of an id wins; ids the import does not use are dropped.
        EXPECT_TRUE(f->hasParameters);
        EXPECT_EQ(f->parameters(3), -24);
        EXPECT_EQ(f->parameters(45), 7);
        EXPECT_EQ(f->parameters(0), 0);
    }
}

TEST(ExsRead, DamagedFilesFailCleanly)
{
    ExsDesc empty;
    const std::string good = WriteExs(TwoZones(), false);
    std::string swappedMagic = good;
    swappedMagic[0] = 0; // big-endian by its first byte, but the magics are little-endian
    ExsDesc oneZone;
    oneZone.zones.resize(2);
    oneZone.zones[1].sampleIndex = 0;
    const std::string twoZonesNoMagicAfter = WriteExs(oneZone, false);
    ExsDesc groupLast;
    groupLast.groups.resize(1);
    ExsDesc huge;
    huge.zoneCount = 0x7FFFFFFF;
    std::string magics = WriteExs(huge, false);
    for (int i = 0; i < 64; ++i)
        magics += "TBOS";
    const struct
    {
        const char* name;
        std::string bytes;
        int32_t result;
    } cases[] = {
        {"empty", "", 10},
        {"one byte", "T", 8},
        {"eight bytes", "TBOSTBOS", 8},
        {"first byte 0 with little-endian magics", swappedMagic, 8},
        {"counts 0 and no further magic", WriteExs(empty, false), 8},
        {"counts 0 and one further magic", WriteExs(empty, false) + "xxTBOSxxxx", 0},
        {"no magic after the last zone", twoZonesNoMagicAfter, 8},
        {"no magic after the last group", WriteExs(groupLast, false), 8},
        {"a count far beyond the records", magics, 8},
        {"cut inside the instrument record", good.substr(0, 40), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExsFile file;
        EXPECT_EQ(ReadBytes(c.bytes, file), c.result);
        if (c.result != 0) {
            EXPECT_TRUE(file.zones.empty() && file.groups.empty() && file.samples.empty());
        }
    }
}

// Records cut by the end of the data read as zeros behind it; texts end at their field's end;
// a parameter count beyond the data is cut to what lies in it, and no magic means no parameters.
TEST(ExsRead, ShortRecordsAndParameterBounds)
{
    ExsDesc d;
    d.zones.resize(1);
    d.samples = {{std::string(80, 'n'), std::string(300, 'f'), 44100}};
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        const std::string whole = WriteExs(d, big);
        ExsFile file;
        ASSERT_EQ(ReadBytes(whole, file), 0);
        ASSERT_EQ(file.samples.size(), 1u);
        EXPECT_EQ(file.samples[0].fileName(), std::string(64, 'n'));
        EXPECT_EQ(file.samples[0].folder(), std::string(260, 'f'));
        EXPECT_FALSE(file.hasParameters);

        // 100 bytes after the last sample record's magic.
        const std::string cut = whole.substr(0, whole.size() - 420 + 100);
        ASSERT_EQ(ReadBytes(cut, file), 0);
        EXPECT_EQ(file.samples[0].folder(), "");
        EXPECT_EQ(file.samples[0].sampleRate(), 44100);
        EXPECT_EQ(file.samples[0].fileName(), std::string(64, 'n'));

        // A parameter record is announced but no magic follows the last sample record.
        ExsDesc announced = d;
        announced.withParameters = true;
        std::string noMagic = WriteExs(announced, big);
        noMagic.resize(whole.size());
        ASSERT_EQ(ReadBytes(noMagic, file), 0);
        EXPECT_FALSE(file.hasParameters);

        // count 1000 with ten bytes of ids and values: three pairs fit, read from those bytes.
        announced.parameters = {{3, 5}, {5, 6}, {7, -8}, {15, 9}};
        std::string shortParameters = WriteExs(announced, big);
        const size_t countAt = whole.size() + 68;
        ExsBytes count(big);
        count.Word(1000);
        shortParameters.replace(countAt, 4, count.Out());
        shortParameters.resize(countAt + 4 + 10);
        ASSERT_EQ(ReadBytes(shortParameters, file), 0);
        EXPECT_TRUE(file.hasParameters);
        // Three ids (3, 5, 7); the first value starts right after them, at the fourth id's byte.
        EXPECT_EQ(file.parameters(15), 0);
        EXPECT_EQ(file.parameters(3), big ? 0x0F00 : 0x050F);
        // With a negative count there is nothing to decode.
        count.Out().clear();
        count.Word(uint32_t(-5));
        shortParameters.replace(countAt, 4, count.Out());
        ASSERT_EQ(ReadBytes(shortParameters, file), 0);
        EXPECT_EQ(file.parameters(3), 0);
    }
}

TEST(ExsMapping, RatesAndCurvesMatchTheirTables)
{
    const struct
    {
        int32_t code;
        float rate, noteValue;
    } rates[] = {{-1, 0, 0},  {0, 1, 4.0f / 96}, {5, 3, 4.0f / 64}, {20, 3, 2.0f}, {33, 32, 4.0f},
                 {34, 0, 0},  {35, 0.125f, 0},   {75, 1.3f, 0},     {80, 1.72f, 0},     {126, 35.0f, 0}, {127, 0, 0}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.code);
        const ExsLfoRateValue value = ExsLfoRate(r.code);
        EXPECT_FLOAT_EQ(value.rate, r.rate);
        EXPECT_FLOAT_EQ(value.noteValue, r.noteValue);
    }
    const double e54 = std::exp(5.4);
    EXPECT_NEAR(ExsEnvelopeTimeCurve(0, 0.125), 0.125 / (e54 - 0.875) * 10000.0, 1e-9);
    EXPECT_NEAR(ExsEnvelopeTimeCurve(0, 0.125), 5.67, 0.01);
    EXPECT_NEAR(ExsEnvelopeTimeCurve(0, 0.25), 11.3, 0.05);
    EXPECT_NEAR(ExsEnvelopeTimeCurve(127, 0.25), 10000.0, 1e-6);
    EXPECT_NEAR(ExsSustainCurve(127), 1.0, 1e-12);
    EXPECT_NEAR(ExsPitchTimeCurve(127), 5000.0, 1e-9);
    EXPECT_NEAR(ExsOffsetCurve(127), 0.25, 1e-12);
    EXPECT_NEAR(ExsLfoDepthCurve(128), 0.5, 1e-12);
    EXPECT_LT(ExsLfoDepthCurve(127), 0.5);
    for (auto curve : {&ExsSustainCurve, &ExsPitchTimeCurve, &ExsOffsetCurve, &ExsLfoDepthCurve})
        EXPECT_EQ(curve(0), 0.0);
}

struct Applied
{
    PrivateHeapScope heap;
    Instrument instrument;
    Group* group = nullptr;
    Applied(std::initializer_list<std::pair<int, int16_t>> pairs)
    {
        ExsParameters p;
        for (const auto& [id, value] : pairs)
            p.value[id] = value;
        group = instrument.AddGroup(-1, 44100.0f, 120.0f);
        ApplyExsParameters(p, *group, instrument);
    }
    int Slots() const
    {
        int n = 0;
        for (const ModSlot& s : group->modulators)
            n += s.kind != ModKind::kNone;
        return n;
    }
    int Entries() const
    {
        int n = 0;
        for (const RoutingEntry& e : group->routings)
            n += e.active;
        return n;
    }
};

TEST(ExsMapping, ParametersBecomeGroupSettings)
{
    {
        Applied a({});
        EXPECT_FLOAT_EQ(a.group->volume, 1.0f);
        EXPECT_FLOAT_EQ(a.instrument.masterTune, 1.0f);
        EXPECT_FLOAT_EQ(a.instrument.masterVolume, 1.0f);
        const ModSlot& env = a.group->modulators[0];
        EXPECT_EQ(env.kind, ModKind::kEnvelope);
        EXPECT_EQ(env.targets[0].target, ModTarget::kVolume);
        EXPECT_FLOAT_EQ(env.targets[0].intensity, 1.0f);
        EXPECT_NEAR(env.Envelope.attack, 5.67, 0.01);
        EXPECT_NEAR(env.Envelope.decay, 11.3, 0.05);
        EXPECT_NEAR(env.Envelope.release, 11.3, 0.05);
        EXPECT_FLOAT_EQ(env.Envelope.sustain, 0.0f);
        EXPECT_EQ(a.Slots(), 1);
        EXPECT_EQ(a.Entries(), 0);
    }
    const struct
    {
        int16_t coarse;
        float master, tune;
    } tunes[] = {{24, 2.0f, 2.0f}, {-36, 0.25f, 0.5f}, {7, float(std::pow(2.0, 7 / 12.0)), 1.0f}};
    for (const auto& t : tunes) {
        Applied a({{45, t.coarse}});
        EXPECT_FLOAT_EQ(a.instrument.masterTune, t.master);
        EXPECT_FLOAT_EQ(a.group->tune, t.tune);
    }
    for (const auto& [range, intensity] : {std::pair{24, 1.0f}, std::pair{2, 0.1666667f}}) {
        Applied a({{3, int16_t(range)}});
        EXPECT_EQ(a.group->routings[0].source, RoutingSource::kPitchBend);
        EXPECT_FLOAT_EQ(a.group->routings[0].targets[0].intensity, intensity);
    }
    {
        // Filter on, LFO 1 switched off by rate code 34: the wheel goes straight to the cutoff.
        Applied a({{44, 1}, {61, 34}, {48, 0}, {53, 10}, {52, 64}});
        EXPECT_EQ(a.Slots(), 1);
        ASSERT_EQ(a.Entries(), 1);
        EXPECT_EQ(a.group->routings[0].source, RoutingSource::kMidiCC);
        EXPECT_EQ(a.group->routings[0].ccNumber, 1);
        EXPECT_EQ(a.group->routings[0].targets[0].target, ModTarget::kFilterCutoff);
        EXPECT_FLOAT_EQ(a.group->routings[0].targets[0].intensity, 0.5f);
        EXPECT_EQ(a.group->filter.type, 3);
    }
    {
        // A synced LFO 1 on pitch with a negated sawtooth.
        Applied a({{70, 64}, {71, 64}, {61, 20}, {62, 1}});
        const ModSlot& lfo = a.group->modulators[1];
        EXPECT_EQ(lfo.kind, ModKind::kLfo);
        EXPECT_FLOAT_EQ(lfo.frequency, 3.0f);
        EXPECT_EQ(lfo.noteValue_frequency.enabled, 1);
        EXPECT_FLOAT_EQ(lfo.noteValue_frequency.noteValue, 2.0f);
        EXPECT_EQ(lfo.LFO.type, 3);
        EXPECT_LT(lfo.targets[0].intensity, 0.0f);
    }
    {
        // The volume and pan pair of one LFO choice.
        Applied a({{58, 50}, {59, -20}, {61, 60}});
        EXPECT_EQ(a.group->modulators[1].targets[0].target, ModTarget::kVolume);
        EXPECT_FLOAT_EQ(a.group->modulators[1].targets[0].intensity, -0.2f);
        EXPECT_FLOAT_EQ(a.group->routings[0].targets[0].intensity, 0.5f);
        EXPECT_EQ(a.group->routings[0].targets[0].targetModIdx, 1);
        EXPECT_EQ(a.group->modulators[2].targets[0].target, 2);
        EXPECT_FLOAT_EQ(a.group->modulators[2].targets[0].intensity, -0.5f);
        EXPECT_FLOAT_EQ(a.group->routings[1].targets[0].intensity, 0.7f);
        EXPECT_EQ(a.group->routings[1].targets[0].targetModIdx, 2);
    }
    {
        // Velocity to attack from i0 = -1: the intensity comes from the attack time.
        Applied a({{83, 64}, {82, 0}});
        const float attack = a.group->modulators[0].Envelope.attack;
        EXPECT_EQ(a.group->routings[0].targets[0].target, 42);
        EXPECT_NEAR(a.group->routings[0].targets[0].intensity, std::cbrt(6.0 / attack) - 1.0, 1e-6);
    }
    {
        // Everything at once stays within the group's slots and entries; huge values leave
        // non-finite results out.
        std::initializer_list<std::pair<int, int16_t>> all = {
            {3, 24},  {5, 8},   {7, 32767}, {15, 50}, {20, 90},  {28, 3},  {29, 500}, {30, 700}, {44, 1},
            {45, 2},  {46, 40}, {47, 1},    {48, 1},  {49, 0},   {52, 30}, {53, 90},  {54, 60},  {55, -20},
            {58, 40}, {59, -5}, {60, 100},  {61, 50}, {62, 3},   {63, 70}, {64, 4},   {70, 30},  {71, 90},
            {72, 0},  {73, 0},  {76, 10},   {77, 60}, {78, 50},  {79, 64}, {80, 40},  {81, 100}, {82, 10},
            {83, 90}, {84, 80}, {85, 70},   {89, 32767}, {90, -300}, {91, 50}, {93, 100}, {94, 20}};
        Applied a(all);
        EXPECT_LE(a.Slots(), 7);
        EXPECT_LE(a.Entries(), 12);
        EXPECT_TRUE(std::isfinite(a.group->volume));
        EXPECT_TRUE(std::isfinite(a.instrument.masterVolume));
        EXPECT_EQ(a.instrument.voiceGroups[0].maxNumVoices, 8);
    }
}

TEST(ExsMapping, DamagedLevelsStayWithinTheirRanges)
{
    // Group and instrument gains end at +12 dB, the amplitude sustain at full scale and the
    // volume LFO's depths at the intensity range; values inside stay as they were.
    {
        Applied a({{89, 32767}, {7, 100}, {81, 300}, {58, 500}, {59, -300}, {61, 60}});
        EXPECT_FLOAT_EQ(a.group->volume, 4.0f);
        EXPECT_FLOAT_EQ(a.instrument.masterVolume, 4.0f);
        EXPECT_FLOAT_EQ(a.group->modulators[0].Envelope.sustain, 1.0f);
        EXPECT_EQ(a.group->modulators[1].targets[0].target, ModTarget::kVolume);
        EXPECT_FLOAT_EQ(a.group->modulators[1].targets[0].intensity, -1.0f);
        EXPECT_FLOAT_EQ(a.group->routings[1].targets[0].intensity, 1.0f);
    }
    {
        Applied a({{89, 24}, {7, -12}, {81, 127}, {58, 100}, {59, -100}, {61, 60}});
        EXPECT_FLOAT_EQ(a.group->volume, 4.0f);
        EXPECT_FLOAT_EQ(a.instrument.masterVolume, 0.25f);
        EXPECT_FLOAT_EQ(a.group->modulators[0].Envelope.sustain, 1.0f);
        EXPECT_FLOAT_EQ(a.group->modulators[1].targets[0].intensity, -1.0f);
        EXPECT_FLOAT_EQ(a.group->routings[1].targets[0].intensity, 1.0f);
    }
}

class ExsImport : public ImporterTest<ImporterKind::Exs, &ExsImporter>
{
protected:
    int32_t Import(const ExsDesc& d, bool big = false, int32_t slot = 4)
    {
        dir.Put("Inst.exs", WriteExs(d, big));
        return engine.LoadPatch(slot, HostPath(dir.File("Inst.exs")), false, false, true, true);
    }

    const Instrument* Slot(int32_t slot = 4) const { return engine.multi.GetInstrument(slot); }
};

TEST_F(ExsImport, ZonesGroupsAndLevelsInEitherByteOrder)
{
    ExsDesc d;
    d.samples = {{"a.wav", "C:\\Samples", 44100}};
    ExsZoneDesc plain;
    plain.lowKey = 30;
    plain.highKey = 20; // swapped by the clamp
    d.zones = {plain, plain, plain};
    ExsZoneDesc fixedPitch = plain;
    fixedPitch.flags = 0x02;
    fixedPitch.volume = -100;
    fixedPitch.coarseTune = 12;
    fixedPitch.fineTune = -50;
    d.zones.push_back(fixedPitch);
    ExsZoneDesc panned = plain;
    panned.pan = 80;
    panned.groupIndex = 0;
    d.zones.push_back(panned);
    ExsZoneDesc ownVelocity = panned;
    ownVelocity.flags = 0x08;
    d.zones.push_back(ownVelocity);
    ExsZoneDesc noSample = plain;
    noSample.sampleIndex = 99;
    d.zones.push_back(noSample);
    noSample.sampleIndex = -1;
    d.zones.push_back(noSample);
    ExsZoneDesc noGroup = plain;
    noGroup.groupIndex = 99;
    d.zones.push_back(noGroup);
    d.groups = {{0, 50, 0, 20, 60}};
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        ASSERT_EQ(Import(d, big), 0);
        const Instrument* instrument = Slot();
        ASSERT_NE(instrument, nullptr);
        EXPECT_EQ(std::string(instrument->name.GetText()), "Inst");
        ASSERT_EQ(instrument->zoneCount, 7);
        ASSERT_EQ(instrument->groupCount, 2);
        EXPECT_EQ(std::string(instrument->groups[0]->name.GetText()), "EXS imported #1");
        EXPECT_EQ(instrument->groups[0]->zoneCount, 6);
        EXPECT_EQ(instrument->groups[0]->keyTracking, 1);
        EXPECT_EQ(instrument->groups[1]->keyTracking, 0);
        const Zone* first = instrument->zones[0];
        EXPECT_EQ(first->lowKey, 20);
        EXPECT_EQ(first->highKey, 30);
        const Zone* fixed = instrument->zones[3];
        EXPECT_EQ(fixed->group, instrument->groups[1]);
        EXPECT_FLOAT_EQ(fixed->zoneVolume, float(std::pow(2.0, -16.0)));
        EXPECT_FLOAT_EQ(fixed->zoneTune, float(std::pow(2.0, 1.0 - 50.0 / 1200.0)));
        const Zone* pannedZone = instrument->zones[4];
        EXPECT_FLOAT_EQ(pannedZone->zonePan, 1.0f);
        EXPECT_EQ(pannedZone->lowVelocity, 20);
        EXPECT_EQ(pannedZone->highVelocity, 60);
        EXPECT_EQ(instrument->zones[5]->lowVelocity, 1);
        EXPECT_EQ(instrument->zones[5]->highVelocity, 127);
        EXPECT_FLOAT_EQ(instrument->zones[6]->zonePan, 0.5f);
        if (!big) {
            ASSERT_FALSE(pool.calls.empty());
            EXPECT_EQ(pool.calls[0].location, "C:\\Samples\\a.wav");
        }
        pool.calls.clear();
    }
}

TEST_F(ExsImport, LoopsAndPositions)
{
    pool.frames = 1000;
    const struct
    {
        const char* name;
        uint8_t flags;
        int8_t loopOn;
        int32_t loopStart, loopEnd, crossfade, rate;
        int8_t mode;
        int32_t start, length, xfade;
    } cases[] = {
        {"one-shot ignores the loop", 0x01, 1, 100, 900, 0, 44100, 1, 0, 0, 0},
        {"length 4 is no loop", 0, 1, 100, 104, 0, 44100, 0, 0, 0, 0},
        {"crossfade limited by the start", 0, 1, 100, 900, 10, 44100, 3, 100, 800, 100},
        {"crossfade at half the rate", 0, 1, 500, 900, 1, 88200, 3, 500, 400, 22},
        {"sample rate 0", 0, 1, 100, 900, 10, 0, 3, 100, 800, 0},
        {"sample rate -1", 0, 1, 100, 900, 10, -1, 3, 100, 800, 0},
        {"huge crossfade", 0, 1, 100, 900, 0x7FFFFFFF, 44100, 3, 100, 800, 100},
        {"loop off", 0, 0, 100, 900, 0, 44100, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExsDesc d;
        d.samples = {{"a.wav", "", c.rate}};
        ExsZoneDesc z;
        z.flags = c.flags;
        z.loopOn = c.loopOn;
        z.loopStart = c.loopStart;
        z.loopEnd = c.loopEnd;
        z.loopCrossfade = c.crossfade;
        z.sampleStart = 10;
        z.sampleEnd = 900;
        d.zones = {z};
        ASSERT_EQ(Import(d), 0);
        const Zone* zone = Slot()->zones[0];
        EXPECT_EQ(zone->loops[0].mode, c.mode);
        EXPECT_EQ(zone->loops[0].start, c.start);
        // A one-shot record's length is the fitting's.
        if (c.mode != 1) {
            EXPECT_EQ(zone->loops[0].length, c.length);
        }
        EXPECT_EQ(zone->loops[0].crossfade, c.xfade);
        EXPECT_EQ(zone->sampleStart, 10);
        EXPECT_EQ(zone->sampleEnd, -100);
    }
}

// A sample converted on loading (rate factor 2) takes the positions divided once, then fitted.
TEST_F(ExsImport, ConvertedSamplePositionsAreDividedOnce)
{
    pool.frames = 500;
    pool.prepare = [](SampleData& sample) { sample.rateRatio = 2.0; };
    ExsDesc d;
    d.samples = {{"a.wav", "", 88200}};
    ExsZoneDesc z;
    z.sampleStart = 100;
    z.sampleEnd = 800;
    d.zones = {z};
    ASSERT_EQ(Import(d), 0);
    EXPECT_EQ(Slot()->zones[0]->sampleStart, 50);
    EXPECT_EQ(Slot()->zones[0]->sampleEnd, -100);
}

TEST_F(ExsImport, ZoneGainEndsAtTwelveDecibels)
{
    // Zone and group volumes in dB add up; the sum is held to -96..+12 dB.
    const struct
    {
        int8_t zone, group;
        float gain;
    } cases[] = {{127, 127, 4.0f}, {12, 0, 4.0f}, {6, 12, 4.0f}, {6, -12, 0.5f}, {-100, -100, float(std::pow(2.0, -16.0))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.zone));
        ExsDesc d;
        d.samples = {{"a.wav", "", 44100}};
        ExsZoneDesc z;
        z.volume = c.zone;
        z.groupIndex = 0;
        d.zones = {z};
        d.groups = {{c.group, 0, 0, 1, 127}};
        ASSERT_EQ(Import(d), 0);
        EXPECT_FLOAT_EQ(Slot()->zones[0]->zoneVolume, c.gain);
    }
}

TEST_F(ExsImport, PolyphonyTakesVoiceGroups)
{
    ExsDesc d;
    d.samples = {{"a.wav", "", 44100}};
    d.groups = {{0, 0, 4, 1, 127}, {0, 0, 4, 1, 127}, {0, 0, 2, 1, 127}};
    for (int g = 0; g < 3; ++g) {
        ExsZoneDesc z;
        z.groupIndex = g;
        z.flags = uint8_t(g == 1 ? 0x04 : 0); // keeps the second group apart from the first
        d.zones.push_back(z);
    }
    ASSERT_EQ(Import(d), 0);
    const Instrument* instrument = Slot();
    ASSERT_EQ(instrument->groupCount, 3);
    EXPECT_EQ(instrument->groups[0]->voiceGroup, 1);
    EXPECT_EQ(instrument->groups[1]->voiceGroup, 1);
    EXPECT_EQ(instrument->groups[2]->voiceGroup, 2);
    EXPECT_EQ(instrument->voiceGroups[1].maxNumVoices, 4);
    EXPECT_EQ(std::string(instrument->voiceGroups[1].name.GetText()), "EXS imported #1");
    EXPECT_EQ(instrument->voiceGroups[2].maxNumVoices, 2);
}

TEST_F(ExsImport, EmptyDamagedCancelledAndFull)
{
    // Zones without sample records: the one empty group.
    ExsDesc noSamples;
    noSamples.zones.resize(2);
    noSamples.zones[0].sampleIndex = 0;
    std::string bytes = WriteExs(noSamples, false) + "TBOS....";
    dir.Put("Inst.exs", bytes);
    ASSERT_EQ(engine.LoadPatch(4, HostPath(dir.File("Inst.exs")), false, false, true, true), 0);
    ASSERT_EQ(Slot()->groupCount, 1);
    EXPECT_EQ(std::string(Slot()->groups[0]->name.GetText()), "EXS imported <empty>");
    EXPECT_EQ(Slot()->zoneCount, 0);

    // A damaged file leaves the slot as it was.
    const Instrument* before = Slot();
    dir.Put("Inst.exs", "TBOS");
    EXPECT_EQ(engine.LoadPatch(4, HostPath(dir.File("Inst.exs")), false, false, true, true), 8);
    EXPECT_EQ(Slot(), before);

    // Cancel after the second sample empties the slot.
    ExsDesc three;
    three.samples = {{"a.wav", "", 44100}};
    three.zones.resize(3);
    CancelAtSecondUpdate();
    EXPECT_EQ(Import(three), 1);
    EXPECT_EQ(Slot(), nullptr);
    ProgressDialog::SetUpdateHook(nullptr, nullptr);

    // More zones than the instrument holds.
    ExsDesc many;
    many.samples = {{"a.wav", "", 44100}};
    many.zones.resize(5000);
    pool.frames = 16;
    boxes.shown.clear();
    ASSERT_EQ(Import(many), 0);
    EXPECT_EQ(Slot()->zoneCount, Instrument::kMaxZones);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, os::MessageIcon::Warning);
}

// A written WAV file plays through an imported EXS zone at its root key.
TEST(ExsPlayback, ImportedZonePlays)
{
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
    std::string data;
    for (int16_t v : SineFrames(44100, 440.0, kPlayerRate))
        PutLe(data, uint16_t(v), 2);
    dir.Put("sine.wav", WavFileBytes(1, 1, 16, 44100, data));
    ExsDesc d;
    d.samples = {{"sine.wav", dir.Text(""), 44100}};
    ExsZoneDesc z;
    z.rootKey = 69;
    z.sampleEnd = 44100;
    d.zones = {z};
    dir.Put("sine.exs", WriteExs(d, false));
    BankPlayer player;
    ASSERT_EQ(player.engine->LoadPatch(1, dir.ContentPathOf("sine.exs"), false, false, true, true), 0);
    const Instrument* instrument = player.engine->multi.GetInstrument(1);
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->zoneCount, 1);
    const uint8_t channel = uint8_t(instrument->midiChannel > 0 ? instrument->midiChannel : 1);
    ASSERT_GE(player.engine->NoteOn(channel, 69, 100, 0, 0, -1, 0), 0);
    std::vector<float> left, right;
    player.Render(40, left, right);
    ASSERT_GT(Peak(left), 0.01);
    EXPECT_NEAR(EstimateFrequency(left, 2048, 12000, kPlayerRate), 440.0, 4.4);
}

} // namespace
