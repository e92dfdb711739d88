// SampleCell instruments imported into a slot: layers into groups and zones, general settings,
// filter and controller layers, loops and positions, questions, damaged files, a full
// instrument, a cancelled import, and an import that plays.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/ImporterTable.h"
#include "importers/samplecell/SampleCellImporter.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/importers/ContainerPlayer.h"
#include "tests/importers/ImporterFixture.h"
#include "tests/importers/SampleCellFixture.h"

namespace notara::test {
namespace {

const std::string kGenP =
    R"({"id": "GenP", "g": {"10": 2, "12": 10, "14": 100, "16": -1, "18": 0, "20": 99, "24": 1, "46": 99,
                             "54": 99, "62": 0, "66": 255}})";
const std::string kFiles = R"({"id": "FILP", "files": [{"name": "a.wav"}, {"name": "b.wav"}]})";
// Slot 0 and 2 name file 0, slot 1 file 1.
const std::string kSlots = R"({"id": "KeyS", "slots": [{"file": 0, "end": 1000}, {"file": 1, "start": 5, "end": 500},
                                                       {"file": 0, "end": 1000}]})";

std::string Instrument(const std::string& chunks, const char* form = "SCin")
{
    return std::string(R"({"form": ")") + form + R"(", "chunks": [)" + chunks + "]}";
}

class SampleCellImport : public ImporterTest<ImporterKind::SampleCell, &SampleCellImporter>
{
protected:
    int32_t Import(const std::string& json, int variant = 2, int32_t slot = 4)
    {
        return SampleCellImporter(engine, slot, HostPath(WriteSampleCell(dir, "Strings.ins", json, variant)),
                                  ImportArgs());
    }
    const ::Instrument* Slot(int32_t slot = 4) const { return engine.multi.GetInstrument(slot); }
    const Zone& ZoneAt(int32_t i) const { return *Slot()->zones[i]; }
    std::string SampleName(int32_t i) const
    {
        HeapString text;
        ZoneAt(i).sample->location.GetFileName().ToWindowsText(text);
        return text.GetText() != nullptr ? text.GetText() : "";
    }
};

TEST_F(SampleCellImport, KeyMapLayersBecomeZonesInEveryVariant)
{
    const std::string keys = R"({"id": "KeyP", "entries": [
        {"high": 47, "layers": [{"s0": 0, "s1": 2, "root": 40}]},
        {"high": 59, "layers": [{"s0": 0, "s1": 1, "root": 50, "volume": 0}]},
        {"high": 127, "layers": [{"s0": -1, "s1": 1, "lo": 0, "root": 70}, {"s0": 0, "lo": 8, "reverse": 1}]}]})";
    for (int variant = 1; variant <= 4; ++variant) {
        SCOPED_TRACE(variant);
        ASSERT_EQ(Import(Instrument(kGenP + "," + kFiles + "," + kSlots + "," + keys), variant), 0);
        const ::Instrument* instrument = Slot();
        ASSERT_NE(instrument, nullptr);
        EXPECT_STREQ(instrument->name.GetText(), "Strings");
        EXPECT_EQ(instrument->midiChannel, 2);
        EXPECT_EQ(instrument->lowKey, 10);
        EXPECT_EQ(instrument->highKey, 100);
        EXPECT_EQ(instrument->transpose, -12);
        EXPECT_NEAR(instrument->masterTune, std::pow(2.0, 50.0 / 1200.0), 1e-6);
        EXPECT_FLOAT_EQ(instrument->masterPan, 1.0f);
        EXPECT_FLOAT_EQ(instrument->masterVolume, 1.0f);

        // Equal file indices: one zone; different ones: two with the same ranges; a first slot
        // of -1: the second slot's zone; lower bounds 0 and 8: velocities 1-63 and 64-127.
        ASSERT_EQ(instrument->zoneCount, 5);
        struct Expected
        {
            const char* sample;
            int lowKey, highKey, lowVelocity, highVelocity, root, start, end;
            float volume;
        };
        const float quiet = float(std::pow(2.0, -99.0 / 99.0 * 50.0 / 6.0));
        const Expected expected[] = {
            {"a.wav", 0, 47, 1, 127, 40, 0, 0, 1.0f},       {"a.wav", 48, 59, 1, 127, 50, 0, 0, quiet},
            {"b.wav", 48, 59, 1, 127, 50, 5, -500, quiet},  {"b.wav", 60, 127, 1, 63, 70, 5, -500, 1.0f},
            {"a.wav", 60, 127, 64, 127, 60, 0, 0, 1.0f},
        };
        for (int32_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const Zone& z = ZoneAt(i);
            EXPECT_EQ(SampleName(i), expected[i].sample);
            EXPECT_EQ(z.lowKey, expected[i].lowKey);
            EXPECT_EQ(z.highKey, expected[i].highKey);
            EXPECT_EQ(z.lowVelocity, expected[i].lowVelocity);
            EXPECT_EQ(z.highVelocity, expected[i].highVelocity);
            EXPECT_EQ(z.rootKey, expected[i].root);
            EXPECT_EQ(z.sampleStart, expected[i].start);
            EXPECT_EQ(z.sampleEnd, expected[i].end);
            EXPECT_NEAR(z.zoneVolume, expected[i].volume, 1e-6);
        }
        // Equal layers share group #1; the reversed one has a group of its own.
        ASSERT_EQ(instrument->groupCount, 2);
        EXPECT_STREQ(instrument->groups[0]->name.GetText(), "SampleCell imported #1");
        EXPECT_STREQ(instrument->groups[1]->name.GetText(), "SampleCell imported #2");
        EXPECT_EQ(ZoneAt(4).group, instrument->groups[1]);
        EXPECT_EQ(instrument->groups[1]->reverse, 1);
        EXPECT_EQ(instrument->groups[0]->keyTracking, 1);
        // The default filter stays at cutoff 255; velocity drives the volume.
        EXPECT_EQ(instrument->groups[0]->filter.type, 0);
        EXPECT_EQ(instrument->groups[0]->routings[0].source, RoutingSource::kVelocity);
        EXPECT_EQ(instrument->groups[0]->routings[0].targets[0].target, ModTarget::kVolume);
    }
}

TEST_F(SampleCellImport, ModulatorsFilterAndControllerLayers)
{
    const std::string chunks = R"({"id": "GenP", "g": {"36": 80, "38": 4, "62": 99, "66": 127}},
        {"id": "EnvP", "records": [[10, 20, 30, 0, 40, 0, 0, 99], [0, 0, 0, 0, 0, 0, 0, 50],
                                   [0, 50, 99, 0, 60, 0, 0, 99], [1], [2]]},
        {"id": "LFOP", "records": [[50, 99, 0, 2], [10, 99, 0, 0], [1, 1, 1, 1]]},
        {"id": "ModP", "records": [[0, 6, 5, 1], [0, 7, 26, 99], [0, 1, 1, 50], [0, 8, 0, 40]]},
        {"id": "FILP", "files": [{"name": "a.wav"}]}, {"id": "KeyS", "slots": [{"end": 1000}]},
        {"id": "KeyP", "entries": [{"high": 127, "layers": [{"lo": 0}, {"lo": 8}]}]})";
    ASSERT_EQ(Import(Instrument(chunks)), 0);
    const ::Instrument* instrument = Slot();
    ASSERT_EQ(instrument->groupCount, 2);
    ASSERT_EQ(instrument->zoneCount, 2);
    const Group& g = *instrument->groups[0];
    // Four-pole low-pass at 127/255; the cutoff record also sets it.
    EXPECT_EQ(g.filter.type, 6);
    EXPECT_NEAR(g.filter.cutoff, 127.0 / 255.0, 1e-6);
    EXPECT_NEAR(g.filter.resonance, 0.5, 1e-6);
    // The sustain pedal selects the layers: controller 64 over each layer's range.
    EXPECT_EQ(g.startCriteria[0].mode, StartCriteria::kOnController);
    EXPECT_EQ(g.startCriteria[0].controller, 64);
    EXPECT_EQ(g.startCriteria[0].cc_min, 0);
    EXPECT_EQ(g.startCriteria[0].cc_max, 63);
    EXPECT_EQ(instrument->groups[1]->startCriteria[0].cc_min, 64);
    EXPECT_EQ(instrument->groups[1]->startCriteria[0].cc_max, 127);
    EXPECT_EQ(ZoneAt(0).lowVelocity, 1);
    EXPECT_EQ(ZoneAt(0).highVelocity, 127);
    // Envelope 0 drives the cutoff (slot 0 stays), the amplitude envelope the volume; the LFO
    // records beyond two and envelope records beyond three are ignored.
    EXPECT_EQ(g.modulators[0].kind, ModKind::kEnvelope);
    EXPECT_EQ(g.modulators[0].targets[0].target, ModTarget::kFilterCutoff);
    EXPECT_NEAR(g.modulators[0].targets[0].intensity, 1.0, 1e-6);
    EXPECT_EQ(g.modulators[2].targets[0].target, ModTarget::kVolume);
    EXPECT_EQ(g.modulators[1].kind, ModKind::kEnvelope);
    EXPECT_EQ(g.modulators[1].targets[0].target, ModTarget::kPitch);
    // LFO 1 drives nothing: reset.
    EXPECT_EQ(g.modulators[4].kind, ModKind::kNone);
    EXPECT_EQ(g.modulators[3].kind, ModKind::kNone);
    // Velocity to pan, then velocity to volume after it.
    EXPECT_EQ(g.routings[0].targets[0].target, 2);
    EXPECT_EQ(g.routings[1].source, RoutingSource::kVelocity);
    EXPECT_NEAR(g.routings[1].targets[0].intensity, 0.975197, 1e-5);
}

TEST_F(SampleCellImport, LoopSwitchesAndPositions)
{
    pool.prepare = [](SampleData& s) {
        s.loops[0].mode = 3;
        s.loops[0].start = 100;
        s.loops[0].length = 200;
        s.loops[1].mode = 1;
        s.loops[1].start = 300;
        s.loops[1].length = 100;
    };
    const std::string chunks = kGenP + "," + kFiles + R"(,
        {"id": "KeyS", "slots": [{"file": 0, "end": 1000, "loop1": 0, "loop2": 0},
                                 {"file": 1, "start": 2000, "end": 1000000000, "loop1": 1}]},
        {"id": "KeyP", "entries": [{"high": 59, "layers": [{"s0": 0}]}, {"high": 127, "layers": [{"s0": 1}]}]})";
    ASSERT_EQ(Import(Instrument(chunks)), 0);
    ASSERT_EQ(Slot()->zoneCount, 2);
    // Switch 0 turns an until-end loop off; a one-shot loop stays.
    EXPECT_EQ(ZoneAt(0).loops[0].mode, 0);
    EXPECT_EQ(ZoneAt(0).loops[0].length, 0);
    EXPECT_EQ(ZoneAt(0).loops[1].mode, 1);
    EXPECT_EQ(ZoneAt(1).loops[0].mode, 3);
    EXPECT_EQ(ZoneAt(1).loops[0].start, 100);
    // Positions beyond the sample are fitted to it.
    EXPECT_GE(ZoneAt(1).sampleStart, 0);
    EXPECT_LE(ZoneAt(1).sampleStart, 999);
    EXPECT_LE(ZoneAt(1).sampleEnd, 0);
    EXPECT_GE(ZoneAt(1).sampleEnd, -1000);
}

TEST_F(SampleCellImport, PositionsScaleWithAConvertedRate)
{
    // A sample loaded at half its file rate: file frames are halved before the end is taken.
    pool.frames = 500;
    pool.prepare = [](SampleData& s) { s.rateRatio = 2.0; };
    ASSERT_EQ(Import(Instrument(kGenP + "," + kFiles + R"(, {"id": "KeyS", "slots": [{"start": 100, "end": 800}]},
        {"id": "KeyP", "entries": [{"layers": [{"s0": 0}]}]})")),
              0);
    ASSERT_EQ(Slot()->zoneCount, 1);
    EXPECT_EQ(ZoneAt(0).sampleStart, 50);
    EXPECT_EQ(ZoneAt(0).sampleEnd, -100);
}

TEST_F(SampleCellImport, QuestionsAndRefusals)
{
    const std::string keys = R"({"id": "KeyS", "slots": [{"end": 1000}]},
                                {"id": "KeyP", "entries": [{"layers": [{"s0": 0}]}]})";
    // An instrument in the slot to see what each case leaves.
    ASSERT_EQ(Import(Instrument(kGenP + "," + kFiles + "," + keys)), 0);
    const ::Instrument* before = Slot();
    struct Case
    {
        const char* name;
        std::string json;
        os::MessageAnswer answer;
        int32_t result;
        const char* message;
        bool slotKept;
    };
    const Case cases[] = {
        {"aliases", Instrument(kGenP + R"(, {"id": "FILA", "body": "00"})"), os::MessageAnswer::Ok, 8,
         "This file cannot be read on the PC", true},
        {"other sample types declined",
         Instrument(kGenP + R"(, {"id": "FILP", "files": [{"name": "a.wav"}, {"name": "b", "type": "Sd2f"}]},)" + keys),
         os::MessageAnswer::No, 8, "This instrument's samples can propably not be read on a PC!\nTry anyway?", true},
        {"no general settings declined", Instrument(kFiles + "," + keys), os::MessageAnswer::No, 10,
         "This instrument seems to be corrupt\nor is in an incompatible format.\nLoad anyway?", true},
        {"not an instrument", Instrument(kGenP, "MixD"), os::MessageAnswer::Ok, 8, nullptr, true},
        {"other sample types accepted",
         Instrument(kGenP + R"(, {"id": "FILP", "files": [{"name": "b", "type": "Sd2f"}, {"name": "c", "type": "TEXT"}]},)" +
                    keys),
         os::MessageAnswer::Yes, 0, "This instrument's samples can propably not be read on a PC!\nTry anyway?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        if (c.message != nullptr)
            boxes.Answer(c.answer);
        EXPECT_EQ(Import(c.json), c.result);
        if (c.message == nullptr) {
            EXPECT_TRUE(boxes.shown.empty());
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, c.message);
        }
        if (c.slotKept) {
            EXPECT_EQ(Slot(), before);
        }
    }

    // Loaded anyway without general settings: the default group's filter and velocity entry.
    boxes.shown.clear();
    boxes.Answer(os::MessageAnswer::Yes);
    ASSERT_EQ(Import(Instrument(kFiles + "," + keys)), 0);
    ASSERT_EQ(Slot()->zoneCount, 1);
    EXPECT_EQ(Slot()->transpose, 0);
    EXPECT_EQ(Slot()->groups[0]->filter.type, 0);
    EXPECT_EQ(Slot()->groups[0]->routings[0].active, 0);
}

TEST_F(SampleCellImport, DamagedContentIsDroppedOrLimited)
{
    struct Case
    {
        const char* name;
        std::string chunks;
        int32_t zones;
    };
    const std::string slots3 = R"({"id": "KeyS", "slots": [{"file": 0}, {"file": 5}, {"file": 1}]})";
    const Case cases[] = {
        // Slot index 9 of 3 and file index 5 of 2: those layers go, the others stay.
        {"indices beyond their lists", kGenP + "," + kFiles + "," + slots3 + R"(,
           {"id": "KeyP", "entries": [{"high": 127, "layers": [{"s0": 9}, {"s0": 1, "lo": 2}, {"s0": 0, "lo": 4},
                                                               {"s0": 2, "lo": 6}, {"s0": -1, "s1": -1, "lo": 8}]}]})",
         2},
        {"a file list without entries", kGenP + R"(, {"id": "FILP", "files": []},)" + slots3 + R"(,
           {"id": "KeyP", "entries": [{"layers": [{"s0": 0}]}]})",
         0},
        {"five envelopes, three LFOs and forty note-source records", kGenP + "," + kFiles + "," + slots3 + R"(,
           {"id": "EnvP", "records": [[1], [2], [3], [4], [5]]}, {"id": "LFOP", "records": [[1], [2], [3]]},
           {"id": "ModP", "records": [)" + [] {
             std::string r;
             for (int i = 0; i < 40; ++i)
                 r += std::string(i ? "," : "") + "[0, 5, 0, 40]";
             return r;
         }() + R"(]}, {"id": "KeyP", "entries": [{"layers": [{"s0": 0}]}]})",
         1},
        {"extreme values", R"({"id": "GenP", "g": {"16": 32767, "18": 32767, "20": -32768, "46": 32767, "54": -32768,
                                                   "62": 32767, "66": -5, "36": 32767}},)" +
                               kFiles + R"(, {"id": "EnvP", "records": [[-5, 32767, 150, 0, -20, 0, 0, 32767]]},
           {"id": "LFOP", "records": [[-20, 32767, 0, 65535]]}, {"id": "ModP", "records": [[0, 7, 1, 32767]]},
           {"id": "KeyS", "slots": [{"file": 0, "start": -7, "end": 1000000000}]},
           {"id": "KeyP", "entries": [{"high": 65535, "layers": [{"s0": 0, "lo": 4000, "volume": -32768, "root": 300},
                                                                 {"s0": 0, "lo": 2}]}]})",
         2},
        // Levels, amounts and depths far beyond their scales once played at 10^19 of full scale.
        {"loud values", R"({"id": "GenP", "g": {"54": 32767, "62": 32767, "66": 255}},)" + kFiles + R"(,
           {"id": "EnvP", "records": [[0], [0], [0, 0, 99, 0, 0, 0, 0, 32767]]},
           {"id": "LFOP", "records": [[50, 32767, 0, 0]]}, {"id": "ModP", "records": [[0, 7, 2, 32767], [0, 4, 1, 32767]]},
           {"id": "KeyS", "slots": [{"file": 0, "end": 1000}]},
           {"id": "KeyP", "entries": [{"layers": [{"s0": 0, "volume": 32767}]}]})",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Import(Instrument(c.chunks)), 0);
        const ::Instrument* instrument = Slot();
        ASSERT_EQ(instrument->zoneCount, c.zones);
        for (int32_t i = 0; i < instrument->zoneCount; ++i) {
            const Zone& z = ZoneAt(i);
            EXPECT_LE(z.highKey, 127);
            EXPECT_LE(z.lowKey, z.highKey);
            EXPECT_GE(z.lowVelocity, 1);
            EXPECT_LE(z.lowVelocity, z.highVelocity);
            EXPECT_LE(z.highVelocity, 127);
            EXPECT_LE(z.rootKey, 127);
            EXPECT_GE(z.sampleStart, 0);
            EXPECT_LE(z.sampleStart, 999);
            EXPECT_LE(z.sampleEnd, 0);
            EXPECT_GE(z.sampleEnd, -1000);
            EXPECT_GE(z.zoneVolume, 0.0f);
            EXPECT_LE(z.zoneVolume, 1.0f);
        }
        for (int32_t i = 0; i < instrument->groupCount; ++i) {
            const Group& g = *instrument->groups[i];
            for (int k = 0; k < 5; ++k) {
                EXPECT_TRUE(std::isfinite(g.modulators[k].frequency));
                EXPECT_TRUE(std::isfinite(g.modulators[k].Envelope.sustain));
                for (const ModAssignment& t : g.modulators[k].targets) {
                    EXPECT_GE(t.intensity, -1.0f);
                    EXPECT_LE(t.intensity, 1.0f);
                }
            }
            for (const RoutingEntry& r : g.routings) {
                EXPECT_GE(r.targets[0].intensity, -1.0f);
                EXPECT_LE(r.targets[0].intensity, 1.0f);
            }
        }
        EXPECT_TRUE(std::isfinite(instrument->masterTune));
        EXPECT_GE(instrument->masterVolume, 0.0f);
        EXPECT_LE(instrument->masterVolume, 1.0f);
    }
    // The file list without entries leaves the one empty group.
}

TEST_F(SampleCellImport, FullInstrumentAndCancel)
{
    std::string layers;
    for (int i = 0; i < 4100; ++i)
        layers += std::string(i ? "," : "") + R"({"s0": 0})";
    boxes.shown.clear();
    ASSERT_EQ(Import(Instrument(kGenP + "," + kFiles + "," + kSlots + R"(, {"id": "KeyP", "entries": [{"layers": [)" +
                                layers + "]}]}")),
              0);
    EXPECT_EQ(Slot()->zoneCount, ::Instrument::kMaxZones);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, os::MessageIcon::Warning);

    // Cancel at the third sample: the slot is emptied.
    updates = 0;
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog& dialog, void* context) {
            if (++*static_cast<int*>(context) == 3)
                dialog.cancelled = true;
        },
        &updates);
    EXPECT_EQ(Import(Instrument(kGenP + "," + kFiles + "," + kSlots + R"(,
        {"id": "KeyP", "entries": [{"high": 40, "layers": [{"s0": 0}]}, {"high": 50, "layers": [{"s0": 1}]},
                                   {"high": 60, "layers": [{"s0": 0}]}, {"high": 70, "layers": [{"s0": 1}]}]})")),
              1);
    EXPECT_EQ(Slot(), nullptr);
}

// Two sox-made WAV files of distinct frequencies on two key ranges play at their root keys.
TEST(SampleCellPlayback, ImportedZonesPlayTheirSamples)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox missing";
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
    ASSERT_EQ(RunCommand("sox -n -r 44100 -b 16 -c 1 '" + dir.File("low.wav") + "' synth 1 sine 220").exitCode, 0);
    ASSERT_EQ(RunCommand("sox -n -r 44100 -b 16 -c 1 '" + dir.File("high.wav") + "' synth 1 sine 880").exitCode, 0);
    WriteSampleCell(dir, "Two.ins", Instrument(R"({"id": "GenP", "g": {"14": 127, "54": 99, "66": 255}},
        {"id": "FILP", "files": [{"name": "low.wav"}, {"name": "high.wav"}]},
        {"id": "KeyS", "slots": [{"file": 0, "end": 44100}, {"file": 1, "end": 44100}]},
        {"id": "KeyP", "entries": [{"high": 59, "layers": [{"s0": 0, "root": 57}]},
                                   {"high": 127, "layers": [{"s0": 1, "root": 81}]}]})"),
                    1);
    BankPlayer player;
    ASSERT_EQ(player.engine->LoadPatch(1, dir.ContentPathOf("Two.ins"), false, false, true, true), 0);
    const ::Instrument* instrument = player.engine->multi.GetInstrument(1);
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->zoneCount, 2);
    const uint8_t channel = uint8_t(instrument->midiChannel > 0 ? instrument->midiChannel : 1);
    for (const auto& [key, frequency] : {std::pair{57, 220.0}, std::pair{81, 880.0}}) {
        SCOPED_TRACE(key);
        ASSERT_GE(player.engine->NoteOn(channel, uint8_t(key), 100, 0, 0, -1, 0), 0);
        std::vector<float> left, right;
        player.Render(40, left, right);
        ASSERT_GT(Peak(left), 0.001);
        EXPECT_NEAR(EstimateFrequency(left, 2048, 12000, kPlayerRate), frequency, frequency * 0.02);
        player.engine->NoteOff(channel, uint8_t(key), 0, 0, -1, -1, 0);
        std::vector<float> tail;
        player.Render(200, tail, right);
    }
}

} // namespace
} // namespace notara::test
