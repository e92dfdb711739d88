// Giga files written by libgig, imported into a slot and checked against libgig's own tools:
// gigdump's values of every dimension region against the imported groups, gigextract's frames
// against the zones' loaded samples, and rendered notes against the zone they should play. Damage
// libgig cannot write is patched into a written file by a small python3 RIFF editor.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/RoutingEntry.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/GigTestWriter.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/Sf2TestWriter.h"
#include "tests/importers/CommandOutput.h"
#include "tests/importers/ContainerPlayer.h"

using namespace notara::test;

namespace {

// Rewrites a RIFF file: "remove ID" drops every chunk or list of that id or list type (sizes
// above it follow), "poke ID N OFFSET FORMAT VALUE" packs a value into the body of the N-th chunk
// of that id in file order.
const char* const kRiffEditor = R"PY(
import struct, sys
src, dst, ops = sys.argv[1], sys.argv[2], sys.argv[3:]
def parse(buf):
    nodes, i = [], 0
    while i + 8 <= len(buf):
        cid = buf[i:i + 4]
        size = struct.unpack_from('<I', buf, i + 4)[0]
        body = buf[i + 8:i + 8 + size]
        if cid in (b'RIFF', b'LIST'):
            nodes.append([cid, body[:4], parse(body[4:])])
        else:
            nodes.append([cid, None, bytearray(body)])
        i += 8 + size + (size & 1)
    return nodes
def build(nodes):
    out = b''
    for cid, kind, content in nodes:
        body = kind + build(content) if kind is not None else bytes(content)
        out += cid + struct.pack('<I', len(body)) + body + (b'\0' if len(body) & 1 else b'')
    return out
def remove(nodes, name):
    kept = [n for n in nodes if n[0] != name and n[1] != name]
    for n in kept:
        if n[1] is not None:
            n[2] = remove(n[2], name)
    return kept
def chunks(nodes, name):
    for n in nodes:
        if n[1] is not None:
            yield from chunks(n[2], name)
        elif n[0] == name:
            yield n[2]
tree = parse(open(src, 'rb').read())
while ops:
    if ops[0] == 'remove':
        tree = remove(tree, ops[1].encode().ljust(4))
        ops = ops[2:]
    else:
        name, index, offset, fmt, value = ops[1:6]
        body = list(chunks(tree, name.encode().ljust(4)))[int(index)]
        struct.pack_into('<' + fmt, body, int(offset), int(value, 0))
        ops = ops[6:]
open(dst, 'wb').write(build(tree))
)PY";

std::vector<int32_t> Sine(double frequency, int channels = 1)
{
    std::vector<int32_t> samples;
    for (int16_t v : SineFrames(44100, frequency, kPlayerRate))
        for (int c = 0; c < channels; ++c)
            samples.push_back(v);
    return samples;
}

// Keys 0..59: a key switch of one bit on keys 24..25 (220 and 440 Hz). Keys 60..127: a velocity
// split at 64 (880 and 1760 Hz). Each dimension region has settings of its own.
GigTestContent SwitchAndSplit()
{
    GigTestContent content;
    content.waves = {{"A", 1, 16, 44100, Sine(220.0), 69},
                     {"B", 1, 16, 44100, Sine(440.0), 69},
                     {"C", 1, 16, 44100, Sine(880.0), 69, 1000, 20000},
                     {"D", 1, 16, 44100, Sine(1760.0), 69}};
    GigTestDimensionRegion a;
    a.wave = 0;
    a.attack = 0.25;
    a.decay1 = 0.5;
    a.release = 1.5;
    a.sustain = 700;
    a.filterEnabled = true;
    a.filterType = 2;
    a.cutoff = 90;
    a.resonance = 30;
    a.velocityDepth = 3;
    a.pan = -20;
    GigTestDimensionRegion b = a;
    b.wave = 1;
    b.attack = 0.01;
    b.release = 0.1;
    b.sustain = 250;
    b.filterType = 1;
    b.cutoff = 40;
    b.velocityDepth = 0;
    b.pan = 40;
    GigTestDimensionRegion c = b;
    c.wave = 2;
    c.filterEnabled = false;
    c.sustain = 1000;
    c.pan = 63;
    c.velocityUpperLimit = 64;
    GigTestDimensionRegion d = c;
    d.wave = 3;
    d.attack = 0.05;
    d.pan = -64;
    d.velocityUpperLimit = 127;
    GigTestInstrument keys{"Keys", {}, 24, 25};
    keys.regions.push_back({0, 59, {{0x85, 1}}, {a, b}});
    keys.regions.push_back({60, 127, {{0x82, 1}}, {c, d}});
    content.instruments = {keys};
    return content;
}

// gigdump's numbers after every "KEY=" in file order.
std::vector<double> Dumped(const std::string& dump, const std::string& key)
{
    std::vector<double> values;
    const std::string marker = key + "=";
    for (size_t at = dump.find(marker); at != std::string::npos; at = dump.find(marker, at + 1))
        if (at == 0 || !std::isalnum(static_cast<unsigned char>(dump[at - 1])))
            values.push_back(std::strtod(dump.c_str() + at + marker.size(), nullptr));
    return values;
}

// The file (data chunk only) of a folder whose name contains the text.
std::string ExtractedData(const std::string& folder, const std::string& text)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(text) == std::string::npos)
            continue;
        const std::string wav = CommandOutput("cat '" + entry.path().string() + "'");
        const size_t at = wav.find("data");
        return at == std::string::npos || at + 8 > wav.size() ? std::string() : wav.substr(at + 8);
    }
    return {};
}

class GigaLibgig : public ::testing::Test
{
protected:
    GigaLibgig() : savedPatchMode(activateQBSOnLoad_Giga), savedBypass(bypassFilterGiga)
    {
        activateQBSOnLoad_Giga = false;
        bypassFilterGiga = false;
    }
    ~GigaLibgig() override
    {
        activateQBSOnLoad_Giga = savedPatchMode;
        bypassFilterGiga = savedBypass;
        player.engine->multi.Clear();
    }

    void SetUp() override
    {
        for (const char* tool : {"gigdump", "gigextract"})
            if (!HaveTool(tool))
                GTEST_SKIP() << tool << " (gigtools) is not installed";
    }

    std::string Write(const std::string& name, const GigTestContent& content)
    {
        const std::string file = dir.File(name);
        EXPECT_TRUE(WriteGigTestFile(file, content)) << name;
        return file;
    }

    // The written file `from` edited into `to` (see kRiffEditor).
    void Edit(const std::string& from, const std::string& to, const std::string& ops)
    {
        const std::string script = dir.File("edit.py");
        FILE* out = std::fopen(script.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(kRiffEditor, out);
        std::fclose(out);
        int status = -1;
        const std::string output =
            RunShell(Python3() + " '" + script + "' '" + dir.File(from) + "' '" + dir.File(to) + "' " + ops, &status);
        ASSERT_EQ(status, 0) << output;
    }

    int32_t Import(const std::string& file, int32_t index = 0, int32_t slot = 2)
    {
        ContentPath location;
        EXPECT_TRUE(location.MakeGigaLocation(dir.ContentPathOf(file), HeapString(""), HeapString("Keys"), 0, index));
        return player.engine->LoadPatch(slot, location, false, false, true, true);
    }

    const Instrument* Slot(int32_t slot = 2) const { return player.engine->multi.GetInstrument(slot); }

    // The frequency slot 2 plays for a key and velocity after the key switch `switchKey`.
    double Played(uint8_t key, uint8_t velocity, int switchKey = -1)
    {
        const Instrument* instrument = Slot();
        const uint8_t channel = uint8_t(instrument->midiChannel > 0 ? instrument->midiChannel : 1);
        std::vector<float> left, right;
        if (switchKey >= 0) {
            player.engine->NoteOn(channel, uint8_t(switchKey), 100, 0, 0, -1, 0);
            player.Render(2, left, right);
            player.engine->NoteOff(channel, uint8_t(switchKey), 0, 0, -1, -1, -1);
            player.Render(20, left, right);
            left.clear();
        }
        if (player.engine->NoteOn(channel, key, velocity, 0, 0, -1, 0) < 0) {
            ADD_FAILURE() << "no note";
            return 0.0;
        }
        right.clear();
        player.Render(40, left, right);
        // Both channels: the zones are panned.
        for (size_t i = 0; i < left.size(); ++i)
            left[i] += right[i];
        player.engine->NoteOff(channel, key, 0, 0, -1, -1, -1);
        std::vector<float> tail;
        player.Render(200, tail, right);
        if (Peak(left) < 0.01) {
            ADD_FAILURE() << "silent: peak " << Peak(left);
            return 0.0;
        }
        return EstimateFrequency(left, 4096, 16000, kPlayerRate);
    }

    bool savedPatchMode;
    bool savedBypass;
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
    BankPlayer player;
};

TEST_F(GigaLibgig, GroupsAgreeWithGigdump)
{
    const std::string file = Write("keys.gig", SwitchAndSplit());
    ASSERT_EQ(Import("keys.gig"), 0);
    const std::string dump = CommandOutput("gigdump '" + file + "'");
    const Instrument* instrument = Slot();
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->zoneCount, 4) << dump;

    const std::vector<double> attack = Dumped(dump, "EG1Attack"), decay = Dumped(dump, "EG1Decay1"),
                              release = Dumped(dump, "EG1Release"), sustain = Dumped(dump, "EG1Sustain"),
                              filterOn = Dumped(dump, "VCFEnabled"), filterType = Dumped(dump, "VCFType"),
                              resonance = Dumped(dump, "VCFResonance"), pan = Dumped(dump, "Pan"),
                              depth = Dumped(dump, "VelocityResponseDepth");
    ASSERT_EQ(attack.size(), 4u) << dump;
    for (const auto* values : {&decay, &release, &sustain, &filterOn, &filterType, &resonance, &pan, &depth})
        ASSERT_EQ(values->size(), 4u) << dump;
    // Filter types by gigdump's number: low pass, band pass, high pass, band reject.
    const int32_t filterTypes[4] = {3, 5, 4, 9};
    for (int z = 0; z < 4; ++z) {
        SCOPED_TRACE(z);
        const Zone& zone = *instrument->zones[z];
        const Group& group = *instrument->groups[zone.groupIndex];
        const EnvelopeSettings& amplitude = group.modulators[0].Envelope;
        EXPECT_NEAR(amplitude.attack / 1000.0, attack[size_t(z)], attack[size_t(z)] * 0.01 + 1e-4);
        EXPECT_NEAR(amplitude.decay / 1000.0, decay[size_t(z)], decay[size_t(z)] * 0.01 + 1e-4);
        EXPECT_NEAR(amplitude.release / 1000.0, release[size_t(z)], release[size_t(z)] * 0.01 + 1e-4);
        EXPECT_NEAR(amplitude.sustain, sustain[size_t(z)] / 1000.0, 0.001);
        EXPECT_NEAR(zone.zonePan, (pan[size_t(z)] + 64.0) / 128.0, 1e-6);
        // Velocity to volume is the first routing entry after the dimension entries.
        bool velocityRouting = false;
        for (const RoutingEntry& entry : group.routings)
            if (entry.active != 0 && entry.source == RoutingSource::kVelocity &&
                entry.targets[0].target == ModTarget::kVolume) {
                EXPECT_NEAR(entry.targets[0].intensity, (6.0 - depth[size_t(z)]) / 6.0, 1e-6);
                velocityRouting = true;
            }
        EXPECT_TRUE(velocityRouting);
        if (filterOn[size_t(z)] != 0) {
            EXPECT_EQ(group.filter.type, filterTypes[int(filterType[size_t(z)]) & 3]);
            EXPECT_NEAR(group.filter.resonance, resonance[size_t(z)] / 220.0, 1e-6);
            EXPECT_EQ(group.filter.bypass, 0);
        } else {
            EXPECT_EQ(group.filter.type, FilterType::kNone);
        }
    }
    // Dimensions: the key switch's two zones on keys 24 and 25; the velocity split at 64.
    const Group& low = *instrument->groups[instrument->zones[0]->groupIndex];
    const Group& high = *instrument->groups[instrument->zones[1]->groupIndex];
    EXPECT_EQ(low.startCriteria[0].mode, StartCriteria::kOnKey);
    EXPECT_EQ(low.startCriteria[0].key_min, 24);
    EXPECT_EQ(low.startCriteria[0].key_max, 24);
    EXPECT_EQ(high.startCriteria[0].mode, StartCriteria::kOnKey);
    EXPECT_EQ(high.startCriteria[0].key_min, 25);
    EXPECT_EQ(high.startCriteria[0].key_max, 25);
    EXPECT_NE(dump.find("KEYBOARD"), std::string::npos) << dump;
    EXPECT_NE(dump.find("VELOCITY"), std::string::npos) << dump;
    EXPECT_EQ(instrument->zones[2]->lowVelocity, 1);
    EXPECT_EQ(instrument->zones[2]->highVelocity, 64);
    EXPECT_EQ(instrument->zones[3]->lowVelocity, 65);
    EXPECT_EQ(instrument->zones[3]->highVelocity, 127);
}

TEST_F(GigaLibgig, ZoneSamplesEqualGigextractsFrames)
{
    GigTestContent content = SwitchAndSplit();
    content.waves.push_back({"Wide", 2, 24, 48000, Sine(330.0, 2), 60, 100, 2000});
    for (int32_t& v : content.waves.back().samples)
        v *= 200;
    GigTestDimensionRegion wide;
    wide.wave = 4;
    content.instruments[0].regions.push_back({0, 127, {}, {wide}});
    content.instruments[0].regions[0].keyHigh = 40;
    content.instruments[0].regions[1].keyLow = 41;
    content.instruments[0].regions[1].keyHigh = 80;
    content.instruments[0].regions[2].keyLow = 81;
    const std::string file = Write("keys.gig", content);
    const std::string out = dir.File("extracted");
    std::filesystem::create_directory(out);
    const std::string extracted = CommandOutput("gigextract '" + file + "' '" + out + "'");
    ASSERT_EQ(Import("keys.gig"), 0);
    const Instrument* instrument = Slot();
    ASSERT_EQ(instrument->zoneCount, 5);
    for (int z = 0; z < 5; ++z) {
        const GigTestWave& wave = content.waves[size_t(z)];
        SCOPED_TRACE(wave.name);
        const SampleData& s = *instrument->zones[z]->sample;
        const int32_t frames = int32_t(wave.samples.size() / wave.channels);
        ASSERT_EQ(s.frames, frames);
        ASSERT_EQ(s.channels, wave.channels);
        const std::string theirs = ExtractedData(out, "_" + wave.name);
        const size_t width = wave.bits / 8u;
        ASSERT_GE(theirs.size(), size_t(frames) * wave.channels * width) << extracted;
        std::string ours;
        for (int32_t f = 0; f < frames; ++f)
            for (int c = 0; c < wave.channels; ++c) {
                if (s.formatCode == kSampleFormat24)
                    ours.append(reinterpret_cast<const char*>(s.buffers24[c].DataStart() + 3 * f), 3);
                else
                    ours.append(reinterpret_cast<const char*>(s.buffers16[c].DataStart() + 2 * f), 2);
            }
        EXPECT_TRUE(ours == theirs.substr(0, ours.size()));
    }
}

TEST_F(GigaLibgig, KeysAndVelocitiesPlayTheirZones)
{
    // Unfiltered, centred, at most a third quieter by velocity and quickly released, so that each
    // zone sounds on its own.
    GigTestContent content = SwitchAndSplit();
    for (GigTestRegion& region : content.instruments[0].regions)
        for (GigTestDimensionRegion& cell : region.cells) {
            cell.filterEnabled = false;
            cell.pan = 0;
            cell.attack = 0.001;
            cell.release = 0.01;
            cell.velocityDepth = 4;
        }
    Write("keys.gig", content);
    ASSERT_EQ(Import("keys.gig"), 0);
    struct Row {
        uint8_t key, velocity;
        int switchKey;
        double frequency;
    };
    const Row rows[] = {{69, 40, -1, 880.0}, {69, 100, -1, 1760.0}, {57, 100, 24, 110.0},
                        {57, 100, 25, 220.0}, {57, 30, 24, 110.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << int(row.key) << "/" << int(row.velocity) << " after " << row.switchKey);
        EXPECT_NEAR(Played(row.key, row.velocity, row.switchKey), row.frequency, row.frequency * 0.02);
    }
}

TEST_F(GigaLibgig, FilterBypassFollowsThePreference)
{
    Write("keys.gig", SwitchAndSplit());
    for (bool bypass : {false, true}) {
        bypassFilterGiga = bypass;
        ASSERT_EQ(Import("keys.gig"), 0);
        const Instrument* instrument = Slot();
        for (int z = 0; z < 2; ++z) {
            const Group& group = *instrument->groups[instrument->zones[z]->groupIndex];
            EXPECT_NE(group.filter.type, FilterType::kNone);
            EXPECT_EQ(group.filter.bypass, bypass ? 1 : 0) << z;
        }
        // Dimension regions with the filter off keep the group's own filter.
        const Group& plain = *instrument->groups[instrument->zones[2]->groupIndex];
        EXPECT_EQ(plain.filter.type, FilterType::kNone);
        EXPECT_EQ(plain.filter.bypass, 0);
    }
}

TEST_F(GigaLibgig, StereoSampleChannelDimension)
{
    GigTestContent content;
    content.waves = {{"L", 2, 16, 44100, Sine(440.0, 2), 69}, {"R", 2, 16, 44100, Sine(880.0, 2), 69}};
    GigTestDimensionRegion left, right;
    left.wave = 0;
    right.wave = 1;
    content.instruments = {{"Keys", {{0, 127, {{0x80, 1}}, {left, right}}}}};
    const std::string file = Write("stereo.gig", content);
    ASSERT_NE(CommandOutput("gigdump '" + file + "'").find("SAMPLECHANNEL"), std::string::npos);
    ASSERT_EQ(Import("stereo.gig"), 0);
    const Instrument* instrument = Slot();
    ASSERT_EQ(instrument->zoneCount, 2);
    ASSERT_EQ(instrument->groupCount, 2);
    EXPECT_EQ(instrument->groups[0]->dimensionMark, -1);
    EXPECT_STREQ(instrument->groups[0]->name.GetText(), "Giga #1 ");
    // The odd dimension region is marked with its even partner.
    EXPECT_EQ(instrument->groups[1]->dimensionMark, 0);
    EXPECT_STREQ(instrument->groups[1]->name.GetText(), "Giga #2 unsupported dimension");
    EXPECT_EQ(instrument->zones[0]->sample->channels, 2);
}

// Damage libgig cannot write, patched into a written file, and the plain DLS files.
TEST_F(GigaLibgig, PatchedAndPlainFiles)
{
    GigTestContent content = SwitchAndSplit();
    Write("keys.gig", content);
    GigTestContent layered = content;
    layered.instruments[0].regions = {{0, 127, {{0x81, 1}}, {content.instruments[0].regions[1].cells}}};
    Write("layer.gig", layered);
    GigTestContent release = content;
    release.instruments[0].regions = {{0, 127, {{0x84, 1}}, {content.instruments[0].regions[1].cells}}};
    Write("release.gig", release);
    ASSERT_TRUE(WriteDlsTestFile(dir.File("plain.dls"), content));
    // The later layout, which the importer refuses by its version.
    for (const int version : {3, 4}) {
        GigTestContent later = content;
        later.version = version;
        Write("later" + std::to_string(version) + ".gig", later);
    }
    // 3lnk: the dimension-region count at body offset 0, dimension 0's bits at 5. 3ewa: decay 1
    // at 32, the crossfade controller byte at 113, the release-trigger decay at 128. wsmp: the
    // crossfade points at 12..15.
    Edit("keys.gig", "bits7.gig", "poke 3lnk 0 5 B 7");
    Edit("keys.gig", "count33.gig", "poke 3lnk 0 0 I 33");
    Edit("keys.gig", "decay.gig", "poke 3ewa 0 32 i 0x7FFFFFFF poke 3ewa 1 32 i 0x7FFFFFFF");
    Edit("keys.gig", "nolart.gig", "remove lart");
    Edit("keys.gig", "stripped.gig", "remove 3lnk remove 3prg remove 3ewg remove 3gri remove lart");
    Edit("layer.gig", "crossfade.gig",
         "poke 3ewa 0 113 B 0x81 poke 3ewa 1 113 B 0x81 "
         "poke wsmp 1 12 b -5 poke wsmp 1 13 b 40 poke wsmp 1 14 b 90 poke wsmp 1 15 B 200 "
         "poke wsmp 2 12 b 10 poke wsmp 2 13 b 40 poke wsmp 2 14 b 80 poke wsmp 2 15 b 127");
    Edit("release.gig", "rlsdecay.gig", "poke 3ewa 1 128 B 31");
    if (HasFatalFailure())
        return;
    // The stripped file is a plain DLS collection to libgig's own reader.
    EXPECT_NE(CommandOutput("dlsdump '" + dir.File("stripped.gig") + "'").find("Region 2)"), std::string::npos);

    // Each row imports over a good instrument in slot 2; a refused file leaves it.
    struct Row {
        const char* file;
        int32_t result;
        int32_t zones;
        const char* says = nullptr;  // the one message of the import
    };
    const Row rows[] = {
        {"bits7.gig", 0, 4},     {"count33.gig", 0, 2}, {"decay.gig", 0, 4},   {"nolart.gig", 0, 4},
        {"crossfade.gig", 0, 2}, {"rlsdecay.gig", 0, 2}, {"stripped.gig", 8, 4}, {"plain.dls", 10, 4},
        {"later3.gig", 10, 4, "This is a Giga file of version 3, which this system does not read."},
        {"later4.gig", 10, 4, "This is a Giga file of version 4, which this system does not read."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_EQ(Import("keys.gig"), 0);
        const Instrument* before = Slot();
        boxes.shown.clear();
        EXPECT_EQ(Import(row.file), row.result);
        if (row.says != nullptr) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, row.says);
        }
        ASSERT_NE(Slot(), nullptr);
        if (row.result != 0) {
            EXPECT_EQ(Slot(), before);
        }
        EXPECT_EQ(Slot()->zoneCount, row.zones);
        for (int z = 0; z < Slot()->zoneCount; ++z) {
            const Group& group = *Slot()->groups[Slot()->zones[z]->groupIndex];
            const EnvelopeSettings& amplitude = group.modulators[0].Envelope;
            EXPECT_TRUE(std::isfinite(amplitude.decay) && std::isfinite(amplitude.attack)) << z;
        }
    }

    // Seven bits address more dimension regions than a region holds: unsupported.
    ASSERT_EQ(Import("bits7.gig"), 0);
    EXPECT_EQ(Slot()->groups[Slot()->zones[0]->groupIndex]->startCriteria[0].mode, StartCriteria::kNone);
    EXPECT_STREQ(Slot()->groups[Slot()->zones[1]->groupIndex]->name.GetText(), "Giga #2 unsupported dimension");
    // A key switch needs the instrument's articulation.
    ASSERT_EQ(Import("nolart.gig"), 0);
    EXPECT_EQ(Slot()->groups[Slot()->zones[0]->groupIndex]->startCriteria[0].mode, StartCriteria::kNone);
    EXPECT_STREQ(Slot()->groups[Slot()->zones[1]->groupIndex]->name.GetText(), "Giga #2 unsupported dimension");
    // The longest decay is what gigdump reads too.
    ASSERT_EQ(Import("decay.gig"), 0);
    const std::vector<double> decays = Dumped(CommandOutput("gigdump '" + dir.File("decay.gig") + "'"), "EG1Decay1");
    ASSERT_EQ(decays.size(), 4u);
    EXPECT_NEAR(Slot()->groups[Slot()->zones[0]->groupIndex]->modulators[0].Envelope.decay / 1000.0, decays[0],
                decays[0] * 0.01);
    // The release counter of decay 31 stops at the largest count.
    ASSERT_EQ(Import("rlsdecay.gig"), 0);
    EXPECT_EQ(Slot()->groups[Slot()->zones[1]->groupIndex]->rlsTrigCounter, 2147483647);

    // Crossfade points outside 0..127 are clamped before the table is filled and marked: -5 is 0
    // and 200, a signed byte of -56, is 0 too (the table falls nowhere).
    ASSERT_EQ(Import("crossfade.gig"), 0);
    const auto crossfade = [&](int z) -> const RoutingEntry* {
        for (const RoutingEntry& entry : Slot()->groups[Slot()->zones[z]->groupIndex]->routings)
            if (entry.active != 0 && entry.source == RoutingSource::kVelocity && entry.hasTable != 0)
                return &entry;
        return nullptr;
    };
    const RoutingEntry* clamped = crossfade(0);
    const RoutingEntry* full = crossfade(1);
    ASSERT_NE(clamped, nullptr);
    EXPECT_FLOAT_EQ(clamped->table[0], 0.0f);
    EXPECT_FLOAT_EQ(clamped->table[20], 0.5f);
    EXPECT_FLOAT_EQ(clamped->table[60], 1.0f);
    EXPECT_FLOAT_EQ(clamped->table[90], 1.0f);
    EXPECT_FLOAT_EQ(clamped->table[100], 0.0f);
    ASSERT_NE(full, nullptr);
    EXPECT_FLOAT_EQ(full->table[10], 0.0f);
    EXPECT_FLOAT_EQ(full->table[25], 0.5f);
    EXPECT_FLOAT_EQ(full->table[60], 1.0f);
    EXPECT_FLOAT_EQ(full->table[127], 0.0f);
    for (int point : {10, 40, 80, 127})
        EXPECT_EQ((full->tableMask[point / 32] >> (point % 32)) & 1u, 1u) << point;
}

}  // namespace
