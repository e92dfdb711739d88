// Importing a SoundFont preset into a slot: generator conversions at both levels, global zones,
// group sharing, the driver's results and what a damaged bank yields.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/importers/Sf2Fixture.h"

using namespace notara::test;

namespace {

using Gens = std::vector<std::pair<uint16_t, int16_t>>;

Sf2TestSample Sample(const std::string& name, int32_t frames = 40000)
{
    Sf2TestSample sample;
    sample.name = name;
    sample.frames = SineFrames(frames, 441.0, 44100.0);
    sample.loopStart = 100;
    sample.loopEnd = frames - 100;
    return sample;
}

// One preset → one instrument → one zone of sample "S"; each level's generators optional, a
// global zone at either level only when its list is not empty.
Sf2TestBank OneZoneBank(const Gens& zone, const Gens& presetZone = {}, const Gens& instrumentGlobal = {},
                        const Gens& presetGlobal = {})
{
    Sf2TestBank bank = SimpleBank({Sample("S")});
    bank.instruments[0].zones[0].generators = zone;
    if (!instrumentGlobal.empty())
        bank.instruments[0].zones.insert(bank.instruments[0].zones.begin(), Sf2TestZone{instrumentGlobal, -1, -1});
    bank.presets[0].zones[0].generators = presetZone;
    if (!presetGlobal.empty())
        bank.presets[0].zones.insert(bank.presets[0].zones.begin(), Sf2TestZone{presetGlobal, -1, -1});
    return bank;
}

// A zone per sample, keys split in thirds: "A" 0..39, "B" 40..79, "C" 80..120.
Sf2TestBank ThreeZoneBank()
{
    Sf2TestBank bank = SimpleBank({Sample("A", 2000), Sample("B", 2000), Sample("C", 2000)});
    const int16_t ranges[] = {int16_t(0 | (39 << 8)), int16_t(40 | (79 << 8)), int16_t(80 | (120 << 8))};
    for (int i = 0; i < 3; ++i)
        bank.instruments[0].zones[size_t(i)].generators.push_back({43, ranges[i]});
    return bank;
}

// Zones as "sample:lowKey-highKey/lowVel-highVel", in zone order.
std::string Summary(const Instrument* instrument)
{
    if (instrument == nullptr)
        return "<none>";
    std::ostringstream out;
    for (int32_t z = 0; z < instrument->zoneCount; ++z) {
        const Zone& zone = *instrument->zones[z];
        HeapString name;
        if (zone.sample != nullptr)
            zone.sample->location.GetFileName().ToWindowsText(name);
        out << (name.GetText() != nullptr ? name.GetText() : "?") << ':' << int(zone.lowKey) << '-'
            << int(zone.highKey) << '/' << int(zone.lowVelocity) << '-' << int(zone.highVelocity) << ' ';
    }
    return out.str();
}

class Sf2Import : public ::testing::Test, public Sf2Files, public ImportingEngine
{
protected:
    void TearDown() override { autoCombineImportedSamples = true; }

    static ContentPath PresetLocation(const ContentPath& bank, const std::string& preset)
    {
        ContentPath location;
        location.MakeSoundFontLocation(bank, HeapString(), HeapString(), HeapString(preset.c_str()));
        return location;
    }

    int32_t Import(const ContentPath& bank, const std::string& preset = "Preset", int32_t slot = 0)
    {
        return engine->LoadPatch(slot, PresetLocation(bank, preset), false, false, false, true);
    }

    const Instrument* Slot(int32_t slot = 0) const { return engine->multi.GetInstrument(slot); }

    ScriptedPresenter boxes;
};

// ---- generator conversions ----

enum Level
{
    kZone,
    kPreset,
    kInstrumentGlobal,
    kPresetGlobal
};

struct GeneratorRow
{
    const char* what;
    Level level;
    Gens generators;
    std::function<double(const Group&, const Zone&)> read;
    double expected;
    double tolerance = 1e-5;
    Gens zoneExtra = {}; // generators the instrument zone needs besides a row at another level
};

double Attack(const Group& g, const Zone&) { return g.modulators[0].Envelope.attack; }
double Sustain(const Group& g, const Zone&) { return g.modulators[0].Envelope.sustain; }
double HasCutoffRouting(const Group& g, const Zone&) { return g.routings[1].active; }
double FilterType(const Group& g, const Zone&) { return g.filter.type; }
double Cutoff(const Group& g, const Zone&) { return g.filter.cutoff; }
double Resonance(const Group& g, const Zone&) { return g.filter.resonance; }
double Pan(const Group&, const Zone& z) { return z.zonePan; }
double Tune(const Group&, const Zone& z) { return z.zoneTune; }
double KeyTracking(const Group& g, const Zone&) { return g.keyTracking; }
double VoiceGroup(const Group& g, const Zone&) { return g.voiceGroup; }
double RootKey(const Group&, const Zone& z) { return z.rootKey; }
double SampleEnd(const Group&, const Zone& z) { return z.sampleEnd; }
std::function<double(const Group&, const Zone&)> SlotKind(int slot)
{
    return [slot](const Group& g, const Zone&) { return double(g.modulators[slot].kind); };
}

const double kTwelfth = std::pow(2.0, 1.0 / 12.0);

std::vector<GeneratorRow> GeneratorRows()
{
    return {
        {"sustain 0 dB", kZone, {{37, 0}}, Sustain, 1.0},
        {"sustain 6 dB", kZone, {{37, 60}}, Sustain, 0.5},
        {"sustain 20 dB", kZone, {{37, 200}}, Sustain, std::pow(2.0, -20.0 / 6.0)},
        {"sustain 100 dB", kZone, {{37, 1000}}, Sustain, std::pow(2.0, -100.0 / 6.0), 1e-12},
        {"sustain 144 dB limited", kZone, {{37, 1440}}, Sustain, std::pow(2.0, -100.0 / 6.0), 1e-12},
        {"default sustain", kZone, {}, Sustain, 0.94387, 1e-5},
        {"attack under 8 ms", kZone, {{34, -8359}}, HasCutoffRouting, 0.0},
        {"attack at 8 ms", kZone, {{34, -8358}}, HasCutoffRouting, 1.0},
        {"attack -1200", kZone, {{34, -1200}}, Attack, 500.0, 1e-3},
        {"mod attack under 7.5 ms", kZone, {{26, -8471}, {11, 1200}},
         [](const Group& g, const Zone&) { return double(g.modulators[1].Envelope.attack); }, 0.0},
        {"mod attack at 7.5 ms", kZone, {{26, -8470}, {11, 1200}},
         [](const Group& g, const Zone&) { return double(g.modulators[1].Envelope.attack); }, 7.5029, 1e-3},
        {"mod env to filter 600", kZone, {{11, 600}}, SlotKind(1), 0.0},
        {"mod env to filter 601", kZone, {{11, 601}}, SlotKind(1), 2.0},
        {"mod env to filter -601", kZone, {{11, -601}}, SlotKind(1), 2.0},
        {"mod env to pitch 60", kZone, {{7, 60}}, SlotKind(2), 0.0},
        {"mod env to pitch -61", kZone, {{7, -61}}, SlotKind(2), 2.0},
        {"mod lfo to filter 61", kZone, {{10, 61}}, SlotKind(3), 1.0},
        {"mod lfo to volume 60", kZone, {{13, 60}}, SlotKind(5), 0.0},
        {"vibrato 2400 limited", kZone, {{6, 2400}},
         [](const Group& g, const Zone&) { return double(g.modulators[6].targets[0].intensity); }, 1.0},
        {"cutoff 13500 no filter", kZone, {{8, 13500}}, FilterType, 0.0},
        {"cutoff 13000", kZone, {{8, 13000}}, Cutoff, 0.942564, 1e-5},
        {"cutoff 9000", kZone, {{8, 9000}}, Cutoff, 0.569803, 1e-5},
        {"cutoff 6000", kZone, {{8, 6000}}, Cutoff, 0.290231, 1e-5},
        {"10 ms attack filter", kZone, {{34, -7973}}, Cutoff, 0.65991, 1e-5},
        {"10 ms attack routing", kZone, {{34, -7973}},
         [](const Group& g, const Zone&) { return double(g.routings[1].targets[0].intensity); }, 0.99655, 1e-5},
        {"routing at c = 0", kZone, {{34, -7973}, {8, -32768}},
         [](const Group& g, const Zone&) { return double(g.routings[1].targets[0].intensity); }, 0.0},
        {"routing at c = 1", kZone, {{34, -7973}, {8, 32767}}, Cutoff, 0.6666667, 1e-7},
        {"preset Q 48 replaces", kPreset, {{9, 48}}, Resonance, 0.05, 1e-7, {{8, 9000}}},
        {"preset Q 47 keeps", kPreset, {{9, 47}}, Resonance, 0.0, 1e-7, {{8, 9000}}},
        {"pan -500", kZone, {{17, -500}}, Pan, 0.0},
        {"pan 500", kZone, {{17, 500}}, Pan, 1.0},
        {"pan 700", kZone, {{17, 700}}, Pan, 1.2},
        {"preset pan replaces", kPreset, {{17, -250}}, Pan, 0.25, 1e-5, {{17, 300}}},
        {"coarse end -1 and fine -100", kZone, {{12, -1}, {1, -100}}, SampleEnd, -32868.0},
        {"coarse tune 12", kZone, {{51, 12}}, Tune, 2.0},
        {"two fine tunes", kZone, {{52, 50}, {52, 50}}, Tune, kTwelfth},
        {"preset coarse on zone fine", kPreset, {{51, 2}}, Tune, std::pow(2.0, 250.0 / 1200.0), 1e-5, {{52, 50}}},
        {"scale tuning 0", kZone, {{56, 0}}, KeyTracking, 0.0},
        {"scale tuning 49 in preset", kPreset, {{56, 49}}, KeyTracking, 0.0},
        {"scale tuning 50", kZone, {{56, 50}}, KeyTracking, 1.0},
        {"scale tuning 100", kZone, {{56, 100}}, KeyTracking, 1.0},
        {"exclusive class 0", kZone, {{57, 0}}, VoiceGroup, -1.0},
        {"exclusive class 5", kZone, {{57, 5}}, VoiceGroup, 5.0},
        {"exclusive class 200", kZone, {{57, 200}}, VoiceGroup, 63.0},
        {"root override 255", kZone, {{58, 255}}, RootKey, 60.0},
        {"root override 72", kZone, {{58, 72}}, RootKey, 72.0},
        {"root override -5 absent", kZone, {{58, -5}}, RootKey, 60.0},
        {"root override 300 absent", kZone, {{58, 300}}, RootKey, 60.0},
        {"mod lfo delay", kZone, {{21, -1200}, {5, 100}},
         [](const Group& g, const Zone&) { return double(g.modulators[4].LFO.delay); }, 500.0, 1e-3},
        {"preset mod lfo delay scale", kPreset, {{21, 1200}},
         [](const Group& g, const Zone&) { return double(g.modulators[3].LFO.delay); }, 1000.0, 1e-3,
         {{21, -1200}, {10, 100}}},
        {"vibrato delay", kZone, {{23, 0}, {6, 100}},
         [](const Group& g, const Zone&) { return double(g.modulators[6].LFO.delay); }, 1000.0, 1e-3},
        {"delay of the mod envelope ignored", kZone, {{25, 5000}}, SlotKind(1), 0.0},
        // The format's maxima.
        {"attack 32767", kZone, {{34, 32767}}, Attack, 101593.67, 0.01},
        {"preset attack scale", kPreset, {{34, 12000}}, Attack, 101593.67, 0.01, {{34, 7000}}},
        {"hold 32767", kZone, {{35, 32767}},
         [](const Group& g, const Zone&) { return double(g.modulators[0].Envelope.hold); }, 17959.39, 0.01},
        {"lfo rate 32767", kZone, {{22, 32767}, {5, 100}},
         [](const Group& g, const Zone&) { return double(g.modulators[4].frequency); }, 110.0, 1e-4},
        {"lfo rate 0", kZone, {{22, 0}, {5, 100}},
         [](const Group& g, const Zone&) { return double(g.modulators[4].frequency); }, 8.176, 1e-4},
        {"coarse tune 32767", kZone, {{51, 32767}}, Tune, std::ldexp(1.0, 21), 1.0},
        {"coarse tune -32768", kZone, {{51, -32768}}, Tune, std::ldexp(1.0, -21), 1e-12},
        // Global zones.
        {"global start 100 and own 50", kInstrumentGlobal, {{0, 100}},
         [](const Group&, const Zone& z) { return double(z.sampleStart); }, 150.0, 0.0, {{0, 50}}},
        {"global coarse 2 and own 1", kInstrumentGlobal, {{51, 2}}, Tune, std::pow(2.0, 3.0 / 12.0), 1e-5, {{51, 1}}},
        {"own attack wins", kInstrumentGlobal, {{34, 0}}, Attack, 500.0, 1e-3, {{34, -1200}}},
        {"preset global coarse and zone fine", kPresetGlobal, {{51, 2}}, Tune, std::pow(2.0, 250.0 / 1200.0), 1e-5,
         {}},
    };
}

TEST_F(Sf2Import, GeneratorsBecomeGroupAndZoneSettings)
{
    for (const GeneratorRow& row : GeneratorRows()) {
        SCOPED_TRACE(row.what);
        Gens zone = row.zoneExtra;
        Gens preset, instrumentGlobal, presetGlobal;
        switch (row.level) {
        case kZone: zone.insert(zone.end(), row.generators.begin(), row.generators.end()); break;
        case kPreset: preset = row.generators; break;
        case kInstrumentGlobal: instrumentGlobal = row.generators; break;
        case kPresetGlobal:
            presetGlobal = row.generators;
            preset = {{52, 50}};
            break;
        }
        const ContentPath bank = Write(OneZoneBank(zone, preset, instrumentGlobal, presetGlobal));
        ASSERT_EQ(Import(bank), 0);
        const Instrument* instrument = Slot();
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->zoneCount, 1);
        const Zone& made = *instrument->zones[0];
        EXPECT_NEAR(row.read(*made.group, made), row.expected, row.tolerance);
    }
}

TEST_F(Sf2Import, GroupCarriesEnvelopeRoutingsAndName)
{
    const ContentPath bank = Write(OneZoneBank({{34, -1200}, {36, 0}, {38, 1200}, {37, 60}, {7, 1200}}));
    ASSERT_EQ(Import(bank), 0);
    const Instrument* instrument = Slot();
    ASSERT_NE(instrument, nullptr);
    EXPECT_STREQ(instrument->name.GetText(), "Preset");
    ASSERT_EQ(instrument->groupCount, 1);
    const Group& group = *instrument->groups[0];
    EXPECT_STREQ(group.name.GetText(), "SF2 imported (Instrument)");
    const ModSlot& volume = group.modulators[0];
    EXPECT_EQ(volume.kind, ModKind::kEnvelope);
    EXPECT_EQ(volume.targets[0].target, ModTarget::kVolume);
    EXPECT_NEAR(volume.Envelope.attack, 500.0, 1e-3);
    EXPECT_NEAR(volume.Envelope.decay, 1000.0, 1e-3);
    EXPECT_NEAR(volume.Envelope.release, 2000.0, 1e-3);
    EXPECT_NEAR(volume.Envelope.sustain, 0.5, 1e-6);
    const ModSlot& pitch = group.modulators[2];
    EXPECT_EQ(pitch.kind, ModKind::kEnvelope);
    EXPECT_EQ(pitch.targets[0].target, ModTarget::kPitch);
    EXPECT_FLOAT_EQ(pitch.targets[0].intensity, 1.0f);
    EXPECT_EQ(group.routings[0].source, RoutingSource::kVelocity);
    EXPECT_EQ(group.routings[0].targets[0].target, ModTarget::kVolume);
    EXPECT_EQ(group.routings[2].source, RoutingSource::kPitchBend);
    EXPECT_EQ(group.routings[2].targets[0].intensity, 1.0f);
    // A 500 ms attack asks for the velocity-to-cutoff routing and the two-pole filter.
    EXPECT_EQ(group.routings[1].active, 1);
    EXPECT_EQ(group.filter.type, 3);
    // Without sampleModes the sample's loop is cleared.
    EXPECT_EQ(instrument->zones[0]->loops[0].mode, 0);
    EXPECT_EQ(instrument->zones[0]->lowKey, 0);
    EXPECT_EQ(instrument->zones[0]->highKey, 120);
}

TEST_F(Sf2Import, PresetRangesNarrowOrDropZones)
{
    const struct
    {
        const char* what;
        Gens preset;
        Gens zone;
        const char* summary;
    } cases[] = {
        {"no ranges", {}, {}, "S:0-120/0-127 "},
        {"zone beyond the default high key", {}, {{43, int16_t(100 | (127 << 8))}}, "S:100-120/0-127 "},
        {"zone above it", {}, {{43, int16_t(121 | (127 << 8))}}, ""},
        {"bytes in the wrong order", {{43, int16_t(80 | (40 << 8))}}, {}, "S:40-80/0-127 "},
        {"preset velocities", {{44, int16_t(64 | (127 << 8))}}, {{44, int16_t(0 | (80 << 8))}}, "S:0-120/64-80 "},
        {"disjoint velocities drop", {{44, int16_t(100 | (127 << 8))}}, {{44, int16_t(0 | (80 << 8))}}, ""},
        {"preset keys 200 and 210", {{43, int16_t(200 | (210 << 8))}}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ContentPath bank = Write(OneZoneBank(c.zone, c.preset));
        ASSERT_EQ(Import(bank), 0);
        EXPECT_EQ(Summary(Slot()), c.summary);
    }
}

// ---- group sharing ----

TEST_F(Sf2Import, EqualGroupsAreShared)
{
    const struct
    {
        const char* what;
        Gens first, second;
        int groups;
    } cases[] = {
        {"sample, ranges, pan and root differ", {{43, int16_t(0 | (59 << 8))}, {17, -200}, {58, 50}},
         {{43, int16_t(60 | (120 << 8))}, {17, 300}, {58, 70}}, 1},
        {"attacks of 1000 and 1040 ms", {{34, 0}}, {{34, 68}}, 1},
        {"attacks of 7.9 and 8.0 ms", {{34, -8381}}, {{34, -8358}}, 2},
        {"a mod LFO rate alone", {{22, 0}}, {{22, 1200}}, 1},
        {"different exclusive classes", {{57, 1}}, {{57, 2}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sf2TestBank bank = SimpleBank({Sample("A", 2000), Sample("B", 2000)});
        bank.instruments[0].zones[0].generators = c.first;
        bank.instruments[0].zones[1].generators = c.second;
        ASSERT_EQ(Import(Write(bank)), 0);
        ASSERT_NE(Slot(), nullptr);
        EXPECT_EQ(Slot()->zoneCount, 2);
        EXPECT_EQ(Slot()->groupCount, c.groups);
    }
}

// ---- the driver ----

TEST_F(Sf2Import, FailuresBeforeTheBuildLeaveTheSlotAlone)
{
    Sf2TestBank good = ThreeZoneBank();
    good.presets.push_back(good.presets[0]);
    good.presets[1].name = "Empty";
    good.presets[1].zones.clear();
    good.presets.push_back(good.presets[0]);
    good.presets[2].name = "A name of twenty-one!";
    const ContentPath bank = Write(good);
    ASSERT_EQ(Import(bank), 0);
    const std::string before = Summary(Slot());
    ASSERT_EQ(before, "A:0-39/0-127 B:40-79/0-127 C:80-120/0-127 ");

    ContentPath sampleLocation = SampleLocation(bank, "A");
    ContentPath plain = HostPath(dir.File("bank.sf2"));
    const struct
    {
        const char* what;
        ContentPath location;
        int32_t slot;
        int32_t result;
    } cases[] = {
        {"a sample location", sampleLocation, 0, 9},
        {"an empty preset name", PresetLocation(bank, ""), 0, 9},
        {"a path that is no location", plain, 0, 9},
        {"a misspelt preset", PresetLocation(bank, "preset"), 0, 10},
        {"the terminal record", PresetLocation(bank, "EOP"), 0, 10},
        {"a name over 20 characters", PresetLocation(bank, "A name of twenty-one!"), 0, 10},
        {"a preset without zones", PresetLocation(bank, "Empty"), 0, 10},
        {"a slot outside the table", PresetLocation(bank, "Preset"), 32, 10},
        {"a missing bank", PresetLocation(HostPath(dir.File("none.sf2")), "Preset"), 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SoundFontPathImport(*engine, c.slot, c.location), c.result);
        EXPECT_EQ(Summary(Slot()), before);
        EXPECT_EQ(Slot()->playable.load(), 1);
    }
}

// With conversion on, the save dialog comes before the slot is touched: a cancel keeps the
// slot's instrument as it was.
TEST_F(Sf2Import, CancelledConversionKeepsTheSlot)
{
    const ContentPath bank = Write(ThreeZoneBank());
    ASSERT_EQ(Import(bank), 0);
    const std::string before = Summary(Slot());
    const bool streaming = enableQBS.load();
    enableQBS = true;
    activateQBSOnLoad_SF2 = true;
    EXPECT_EQ(SoundFontPathImport(*engine, 0, PresetLocation(bank, "Preset")), 10);
    enableQBS = streaming;
    activateQBSOnLoad_SF2 = false;
    EXPECT_EQ(Summary(Slot()), before);
    EXPECT_EQ(Slot()->playable.load(), 1);
}

TEST_F(Sf2Import, FirstOfTwoNamesakesAndNoSecondIndexing)
{
    Sf2TestBank bank = ThreeZoneBank();
    bank.presets.push_back(bank.presets[0]);
    bank.presets[1].zones[0].generators = {{43, int16_t(0 | (10 << 8))}};
    bank.presets.push_back(bank.presets[1]);
    bank.presets[2].name = "Other";
    const ContentPath path = Write(bank);
    ASSERT_EQ(Import(path), 0);
    EXPECT_EQ(Slot()->zoneCount, 3);
    auto* importer = dynamic_cast<TSf2Importer*>(engine->voicePool.soundFontState);
    ASSERT_NE(importer, nullptr);
    const int32_t indexed = importer->IndexCount();
    ASSERT_EQ(Import(path, "Other", 1), 0);
    EXPECT_EQ(Summary(Slot(1)), "A:0-10/0-127 ");
    EXPECT_EQ(importer->IndexCount(), indexed);
    EXPECT_EQ(importer->LastReport().zonesMade, 1);
    EXPECT_EQ(importer->LastReport().skippedOutOfRange, 2);
}

TEST_F(Sf2Import, PresetMakingNothingGetsOneEmptyGroup)
{
    Sf2TestBank bank = ThreeZoneBank();
    bank.presets[0].zones[0].generators = {{43, int16_t(121 | (127 << 8))}};
    ASSERT_EQ(Import(Write(bank)), 0);
    ASSERT_NE(Slot(), nullptr);
    EXPECT_EQ(Slot()->zoneCount, 0);
    ASSERT_EQ(Slot()->groupCount, 1);
    EXPECT_STREQ(Slot()->groups[0]->name.GetText(), "SF2 imported <empty>");
}

struct CancelAt
{
    int updates = 0;
    int cancelOn = -1;
    std::vector<ProgressDialog::Record> seen;
};

void CountAndCancel(ProgressDialog& dialog, void* context)
{
    auto& state = *static_cast<CancelAt*>(context);
    if (state.updates++ == state.cancelOn)
        dialog.cancelled = true;
}

TEST_F(Sf2Import, ProgressAndCancel)
{
    // Four bags; bags 0 and 2 make zones.
    Sf2TestBank bank = SimpleBank({Sample("A", 2000), Sample("B", 2000), Sample("C", 2000), Sample("D", 2000)});
    bank.instruments[0].zones[1].sample = -1;
    bank.instruments[0].zones[1].generators = {{17, 0}, {53, -2}};
    bank.instruments[0].zones[3].generators = {{43, int16_t(121 | (127 << 8))}};
    const ContentPath path = Write(bank);

    // The bar and the line of every created zone: fractions 0.0 and 0.5 inside the preset zone.
    struct Recorder
    {
        std::vector<ProgressDialog::Record> records;
    } recorder;
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog& dialog, void* context) {
            ProgressDialog::Record record = dialog.history.back();
            record.text = std::string(dialog.textPrefix.GetText() != nullptr ? dialog.textPrefix.GetText() : "") +
                          record.text;
            static_cast<Recorder*>(context)->records.push_back(record);
        },
        &recorder);
    ASSERT_EQ(Import(path, "Preset", 1), 0);
    ProgressDialog::SetUpdateHook(nullptr, nullptr);
    EXPECT_EQ(Summary(Slot(1)), "A:0-120/0-127 C:0-120/0-127 ");
    std::vector<std::pair<std::string, float>> lines;
    for (const auto& record : recorder.records)
        if (record.text.find("reading sample <") == 0 && record.text.back() == '>')
            lines.push_back({record.text, record.fraction});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, "reading sample <A>");
    EXPECT_FLOAT_EQ(recorder.records.front().base, 0.0f);
    EXPECT_FLOAT_EQ(lines[0].second, 0.0f);
    EXPECT_EQ(lines[1].first, "reading sample <C>");
    EXPECT_FLOAT_EQ(lines[1].second, 0.5f);

    // A cancel at the first pumped update (the bag's) or at a zone's line empties the slot.
    for (int cancelOn : {0, 1, 2}) {
        SCOPED_TRACE(cancelOn);
        CancelAt state;
        state.cancelOn = cancelOn;
        ProgressDialog::SetUpdateHook(&CountAndCancel, &state);
        EXPECT_EQ(Import(path, "Preset", 2), 1);
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        EXPECT_EQ(Slot(2), nullptr);
    }
}

// ---- stereo ----

Sf2TestBank PairBank(uint16_t leftLink, uint16_t rightLink, uint32_t rightRate = 44100)
{
    Sf2TestBank bank = SimpleBank({Sample("L", 2000), Sample("R", 2000)});
    bank.samples[0].type = 4;
    bank.samples[0].link = leftLink;
    bank.samples[1].type = 2;
    bank.samples[1].link = rightLink;
    bank.samples[1].rate = rightRate;
    bank.instruments[0].zones[0].generators = {{17, -500}};
    bank.instruments[0].zones[1].generators = {{17, 500}};
    return bank;
}

TEST_F(Sf2Import, StereoPairsOnlyWhenTheLinksAgree)
{
    const struct
    {
        const char* what;
        Sf2TestBank bank;
        bool combine;
        int zones;
        int channels;
        int32_t refused;
    } cases[] = {
        {"a well-formed pair", PairBank(1, 0), true, 1, 2, 0},
        {"combining off", PairBank(1, 0), false, 2, 1, 0},
        {"every link 0", PairBank(0, 0), true, 2, 1, 2},
        {"right linked out of range", PairBank(1, 7), true, 2, 1, 2},
        {"two rates", PairBank(1, 0, 22050), true, 2, 1, 2},
        {"a link to itself", PairBank(0, 1), true, 2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        autoCombineImportedSamples = c.combine;
        ASSERT_EQ(Import(Write(c.bank)), 0);
        const Instrument* instrument = Slot();
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->zoneCount, c.zones);
        auto* importer = dynamic_cast<TSf2Importer*>(engine->voicePool.soundFontState);
        EXPECT_EQ(importer->LastReport().pairsRefused, c.refused);
        for (int32_t z = 0; z < instrument->zoneCount; ++z) {
            const Zone& zone = *instrument->zones[z];
            ASSERT_NE(zone.sample, nullptr);
            EXPECT_EQ(zone.sample->channels, c.channels);
            if (c.channels == 2) {
                EXPECT_TRUE(zone.sample->location.Equals(SampleLocation(HostPath(dir.File("bank.sf2")), "L", "R"), true));
                EXPECT_FLOAT_EQ(zone.zonePan, 0.5f);
            } else {
                // Each plays its own header, with its own pan.
                HeapString name;
                zone.sample->location.GetFileName().ToWindowsText(name);
                EXPECT_STREQ(name.GetText(), z == 0 ? "L" : "R");
                EXPECT_FLOAT_EQ(zone.zonePan, z == 0 ? 0.0f : 1.0f);
            }
        }
    }
}

// ---- damaged banks ----

constexpr uint32_t kPhdr = 38, kPhdrBag = 24, kInst = 22, kInstBag = 20, kBag = 4, kGen = 4;

TEST_F(Sf2Import, DamagedIndexesSkipOnlyWhatTheyName)
{
    // ThreeZoneBank: pgen 0 names instrument 0; ibag 0, 1, 2 start at igen 0, 3, 6 (sampleModes,
    // keyRange, sampleID each), the closing bag at 9; inst 0 starts at bag 0, the closing one at 3.
    const struct
    {
        const char* what;
        std::function<void(Sf2TestBank&)> damage;
        int32_t result;
        const char* summary;
    } cases[] = {
        {"undamaged", [](Sf2TestBank&) {}, 0, "A:0-39/0-127 B:40-79/0-127 C:80-120/0-127 "},
        {"a descending preset bag range", [](Sf2TestBank& b) { b.SetField("phdr", kPhdr, 1, kPhdrBag, 0, 2); },
         10, "<none>"},
        {"preset bags past pbag", [](Sf2TestBank& b) { b.SetField("phdr", kPhdr, 1, kPhdrBag, 5, 2); }, 10,
         "<none>"},
        {"preset generators past pgen", [](Sf2TestBank& b) { b.SetField("pbag", kBag, 1, 0, 500, 2); }, 0, ""},
        {"a preset zone without generators", [](Sf2TestBank& b) { b.SetField("pbag", kBag, 1, 0, 0, 2); }, 0, ""},
        {"instrument generators past igen", [](Sf2TestBank& b) { b.SetField("ibag", kBag, 3, 0, 600, 2); }, 0,
         "A:0-39/0-127 B:40-79/0-127 "},
        {"instrument index of the closing record", [](Sf2TestBank& b) { b.SetField("pgen", kGen, 0, 2, 1, 2); },
         0, ""},
        {"instrument index -2", [](Sf2TestBank& b) { b.SetField("pgen", kGen, 0, 2, 65534, 2); }, 0, ""},
        {"the next instrument's bags below", [](Sf2TestBank& b) {
             b.SetField("inst", kInst, 0, kInstBag, 1, 2);
             b.SetField("inst", kInst, 1, kInstBag, 0, 2);
         }, 0, ""},
        {"instrument bags past ibag", [](Sf2TestBank& b) { b.SetField("inst", kInst, 1, kInstBag, 200, 2); }, 0,
         ""},
        {"an instrument without bags", [](Sf2TestBank& b) { b.SetField("inst", kInst, 1, kInstBag, 0, 2); }, 0,
         ""},
        {"sampleID -2", [](Sf2TestBank& b) { b.SetField("igen", kGen, 5, 2, 65534, 2); }, 0,
         "A:0-39/0-127 C:80-120/0-127 "},
        {"sampleID equal to the header count", [](Sf2TestBank& b) { b.SetField("igen", kGen, 5, 2, 3, 2); }, 0,
         "A:0-39/0-127 C:80-120/0-127 "},
        // An empty sample ends no list: its own zone is left out, the others play.
        {"a first sample of start 0 and end 0", [](Sf2TestBank& b) { b.SetField("shdr", 46, 0, 20, 0, 8); }, 0,
         "B:40-79/0-127 C:80-120/0-127 "},
        {"a middle sample of start 0 and end 0", [](Sf2TestBank& b) { b.SetField("shdr", 46, 1, 20, 0, 8); }, 0,
         "A:0-39/0-127 C:80-120/0-127 "},
        {"a ROM sample", [](Sf2TestBank& b) { b.samples[1].type = 0x8001; }, 0, "A:0-39/0-127 C:80-120/0-127 "},
        {"a compressed sample", [](Sf2TestBank& b) { b.samples[1].type = 0x11; }, 0,
         "A:0-39/0-127 C:80-120/0-127 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sf2TestBank bank = ThreeZoneBank();
        c.damage(bank);
        // Each case in an empty slot of a fresh bank file.
        engine->EraseSlot(0);
        static int serial = 0;
        const ContentPath path = Write(bank, "damaged" + std::to_string(++serial) + ".sf2");
        EXPECT_EQ(Import(path), c.result);
        EXPECT_EQ(Summary(Slot()), c.summary);
        if (c.result == 0 && std::string(c.summary).empty()) {
            ASSERT_EQ(Slot()->groupCount, 1);
            EXPECT_STREQ(Slot()->groups[0]->name.GetText(), "SF2 imported <empty>");
        }
    }
}

bool Finite(float v)
{
    return std::isfinite(v);
}

TEST_F(Sf2Import, ExtremeAmountsStayFiniteAndInsideTheSample)
{
    for (int16_t amount : {int16_t(-32768), int16_t(32767)}) {
        SCOPED_TRACE(amount);
        Gens zone;
        for (uint16_t id = 0; id <= 58; ++id)
            if (id != 53)
                zone.push_back({id, amount});
        // Twenty coarse offsets of each kind besides: their sums leave 32 bits.
        for (int i = 0; i < 20; ++i)
            for (uint16_t id : {4, 12, 45, 50})
                zone.push_back({id, amount});
        const ContentPath bank = Write(OneZoneBank(zone, {{43, int16_t(0 | (127 << 8))}}), "extreme.sf2");
        ASSERT_EQ(Import(bank), 0);
        const Instrument* instrument = Slot();
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->zoneCount, 1);
        const Zone& z = *instrument->zones[0];
        const Group& g = *z.group;
        ASSERT_NE(z.sample, nullptr);
        EXPECT_GE(z.sampleStart, 0);
        EXPECT_LT(z.sampleStart, z.sample->frames);
        EXPECT_LE(z.sampleEnd, 0);
        EXPECT_GE(z.sampleEnd, -z.sample->frames);
        EXPECT_LE(z.lowKey, z.highKey);
        EXPECT_LE(z.lowVelocity, z.highVelocity);
        EXPECT_TRUE(Finite(z.zoneTune) && z.zoneTune > 0.0f);
        EXPECT_LE(z.zoneTune, std::ldexp(1.0f, 21));
        EXPECT_TRUE(Finite(z.zonePan));
        for (int s = 0; s < 7; ++s) {
            SCOPED_TRACE(s);
            const ModSlot& m = g.modulators[s];
            const EnvelopeSettings& e = m.Envelope;
            EXPECT_TRUE(Finite(m.targets[0].intensity) && Finite(m.frequency) && Finite(m.LFO.delay));
            EXPECT_TRUE(Finite(e.attack) && Finite(e.hold) && Finite(e.decay) && Finite(e.release) && Finite(e.sustain));
            if (m.kind == ModKind::kEnvelope) {
                EXPECT_LE(e.attack, 101593.67f);
                EXPECT_LE(e.decay, 101593.67f);
                EXPECT_LE(e.release, 101593.67f);
                EXPECT_LE(e.hold, 17959.39f);
            }
            if (m.kind == ModKind::kLfo) {
                EXPECT_LE(m.frequency, 110.0f);
                EXPECT_LE(m.LFO.delay, 17959.39f);
            }
        }
        EXPECT_TRUE(Finite(g.filter.cutoff) && Finite(g.filter.resonance));
        EXPECT_TRUE(Finite(g.routings[1].targets[0].intensity));
        auto* importer = dynamic_cast<TSf2Importer*>(engine->voicePool.soundFontState);
        EXPECT_GT(importer->LastReport().clamped, 0);
    }
}

TEST_F(Sf2Import, FullInstrumentKeepsWhatFitsAndSaysSo)
{
    Sf2TestBank bank = SimpleBank({Sample("A", 64)});
    const Sf2TestZone zone = bank.instruments[0].zones[0];
    bank.instruments[0].zones.assign(Instrument::kMaxZones + 1, zone);
    // The zone that does not fit would need a group of its own: none stays behind empty.
    bank.instruments[0].zones.back().generators.push_back({57, 9});
    ASSERT_EQ(Import(Write(bank)), 0);
    const Instrument* instrument = Slot();
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument->zoneCount, Instrument::kMaxZones);
    EXPECT_EQ(instrument->groupCount, 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("full"), std::string::npos);
    auto* importer = dynamic_cast<TSf2Importer*>(engine->voicePool.soundFontState);
    EXPECT_TRUE(importer->LastReport().instrumentFull);
    EXPECT_EQ(importer->LastReport().zonesMade, Instrument::kMaxZones);
}

// ---- against fluidsynth ----

class Sf2ImportRender : public Sf2Import
{
protected:
    // Channel 0 of the slot-0 note's first second.
    std::vector<float> RenderNote(int key, int velocity, double seconds)
    {
        constexpr int kBlock = 512;
        std::vector<float> channels[16];
        float* outputs[16] = {};
        for (int c = 0; c < 16; ++c) {
            channels[c].assign(kBlock, 0.0f);
            outputs[c] = channels[c].data();
        }
        std::vector<float> left;
        if (engine->NoteOn(1, key, velocity, 0, 0, -1, 0) < 0)
            return left;
        const int blocks = int(seconds * 44100.0) / kBlock;
        for (int b = 0; b < blocks; ++b) {
            for (auto& channel : channels)
                std::fill(channel.begin(), channel.end(), 0.0f);
            engine->Render(outputs, nullptr, kBlock, true);
            left.insert(left.end(), channels[0].begin(), channels[0].end());
        }
        return left;
    }
};

TEST_F(Sf2ImportRender, PitchAgreesWithFluidsynth)
{
    if (!HaveTool("fluidsynth") || !HaveTool("sox"))
        GTEST_SKIP() << "fluidsynth or sox missing";
    const struct
    {
        const char* what;
        Gens generators;
        int key;
        int8_t correction;
    } cases[] = {
        {"key 48", {}, 48, 0},
        {"key 60", {}, 60, 0},
        {"key 72", {}, 72, 0},
        {"coarse 2 and fine -30", {{51, 2}, {52, -30}}, 60, 0},
        {"pitch correction -21", {}, 60, -21},
        {"root key override 57", {{58, 57}}, 60, 0},
        {"scale tuning 0", {{56, 0}}, 72, 0},
        {"scale tuning 100", {{56, 100}}, 48, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Gens zone = c.generators;
        zone.push_back({54, 1});
        Sf2TestBank bank = OneZoneBank(zone);
        bank.samples[0].rootKey = 69; // 441 Hz, 100 frames a cycle, the loop whole cycles
        bank.samples[0].correction = c.correction;
        Write(bank, "pitch.sf2");
        ASSERT_TRUE(WriteNoteSmf(dir.File("note.mid"), c.key, 100, 1.0));
        const std::vector<float> theirs = FluidsynthRender(dir.Path().string(), "pitch.sf2", "note.mid");
        ASSERT_GT(theirs.size(), size_t(4410 + 22050));
        const double reference = EstimateFrequency(theirs, 4410, 4410 + 22050, 44100.0);

        engine->EraseSlot(0);
        ASSERT_EQ(Import(HostPath(dir.File("pitch.sf2"))), 0);
        const std::vector<float> ours = RenderNote(c.key, 100, 0.8);
        const double frequency = EstimateFrequency(ours, 4410, 4410 + 22050, 44100.0);
        ASSERT_GT(reference, 0.0);
        ASSERT_GT(frequency, 0.0);
        EXPECT_LT(std::fabs(1200.0 * std::log2(frequency / reference)), 2.0) << frequency << " against " << reference;
    }
}

// ---- a real General MIDI bank against an independent reading ----

// One preset, or every one with NOTARA_SF2_ALL_PRESETS=1: each zone's sample, ranges, root key
// and loop exact, tune and pan to 1e-6, as tests/tools/sf2_expect.py reads the bank with struct.
TEST_F(Sf2Import, TimGm6mbZonesMatchAnIndependentReading)
{
    const std::string bankFile = InstalledTimGm6mb();
    if (bankFile.empty() || !HaveTool("python3"))
        GTEST_SKIP() << "TimGM6mb or python3 missing";
    const char* all = std::getenv("NOTARA_SF2_ALL_PRESETS");
    const bool every = all != nullptr && std::string(all) == "1";
    int status = -1;
    const std::string expected = RunShell(std::string("python3 " NOTARA_SOURCE_DIR "/tests/tools/sf2_expect.py '") +
                                              bankFile + "'" + (every ? "" : " 0"),
                                          &status);
    ASSERT_EQ(status, 0);
    std::map<int, std::vector<std::string>> zonesOf;
    std::istringstream lines(expected);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int preset = -1;
        fields >> preset;
        zonesOf[preset].push_back(line.substr(line.find(' ') + 1));
    }
    ASSERT_FALSE(zonesOf.empty());

    TSf2Importer names;
    const ContentPath bank = HostPath(bankFile);
    ASSERT_TRUE(names.OpenFile(bank));
    for (int32_t p = 0; p < (every ? names.PresetCount() : 1); ++p) {
        const std::string name = names.Preset(p).name;
        SCOPED_TRACE(name);
        // A name taken by an earlier preset imports that one.
        if (names.FindPreset(name.c_str()) != p)
            continue;
        ASSERT_EQ(Import(bank, name), 0);
        const Instrument* instrument = Slot();
        ASSERT_NE(instrument, nullptr);
        const std::vector<std::string>& want = zonesOf[p];
        ASSERT_EQ(size_t(instrument->zoneCount), want.size());
        for (int32_t z = 0; z < instrument->zoneCount; ++z) {
            SCOPED_TRACE(want[size_t(z)]);
            std::istringstream fields(want[size_t(z)]);
            std::string sample;
            int lowKey, highKey, lowVel, highVel, root, loop, loopStart, loopLength;
            double tune, pan;
            fields >> sample >> lowKey >> highKey >> lowVel >> highVel >> root >> tune >> pan >> loop >> loopStart >>
                loopLength;
            const Zone& made = *instrument->zones[z];
            ASSERT_NE(made.sample, nullptr);
            HeapString madeName;
            made.sample->location.GetFileName().ToWindowsText(madeName);
            std::string ours = madeName.GetText() != nullptr ? madeName.GetText() : "";
            std::replace(ours.begin(), ours.end(), ' ', '_');
            EXPECT_EQ(ours, sample);
            EXPECT_EQ(made.lowKey, lowKey);
            EXPECT_EQ(made.highKey, highKey);
            EXPECT_EQ(made.lowVelocity, lowVel);
            EXPECT_EQ(made.highVelocity, highVel);
            EXPECT_EQ(made.rootKey, root);
            EXPECT_NEAR(made.zoneTune, tune, 1e-6 * tune);
            EXPECT_NEAR(made.zonePan, pan, 1e-6);
            EXPECT_EQ(made.loops[0].mode != 0, loop != 0);
            if (loop != 0) {
                EXPECT_EQ(made.loops[0].start, loopStart);
                EXPECT_EQ(made.loops[0].length, loopLength);
            }
        }
        engine->EraseSlot(0);
        engine->voicePool.ReleaseAll(true);
    }
}

} // namespace
