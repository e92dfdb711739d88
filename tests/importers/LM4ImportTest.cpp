// Drum kit scripts import as one-shot pads: the field readers, the script's checks before the slot
// is touched, the clamps of keys, velocities and voice groups, and a kit of generated WAV files
// that plays.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/lm4/LM4Importer.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/MissingSampleUi.h"
#include "model/Zone.h"
#include "player_ui/ProgressDialog.h"
#include "settings/Preferences.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/WavBytes.h"
#include "tests/importers/ContainerPlayer.h"
#include "tests/importers/ImporterFixture.h"
#include "tests/importers/Sf2Fixture.h"
#include "tests/model/FakeSampleProvider.h"

using namespace notara::test;

namespace {

std::string Text(const HeapString& s)
{
    return s.GetText() != nullptr ? s.GetText() : "";
}

std::string HostWindowsText(const std::string& hostPath)
{
    HeapString text;
    HostPath(hostPath).ToWindowsText(text);
    return Text(text);
}

TEST(LM4Fields, TextAndNumberFieldsFromTheCursor)
{
    const std::string longField(1500, 'x');
    const struct
    {
        std::string text;
        bool number;
        std::vector<std::string> fields; // read one after another
        std::string rest;                // what the cursor is left on
    } cases[] = {
        {"  vst samples,kit,", false, {"vst samples", "kit"}, ""},
        {"a b \n c ,d", false, {"a b \n c ", "d"}, ""},
        {"no comma", false, {"no comma", ""}, ""},
        {"", false, {"", ""}, ""},
        {"\r\n\t\v\f 12,-3,", true, {"12", "-3"}, ""},
        {"12 ,5", true, {"12", "", "5"}, ""},
        {"1,,2", true, {"1", "", "2"}, ""},
        {"7\n8", true, {"7", "8", ""}, ""},
        {"\x80\xff,x", true, {"\x80\xff"}, "x"},
        {longField + ",next,", false, {std::string(1023, 'x'), "next"}, ""},
        {longField + " 3", true, {std::string(1023, 'x'), "3"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const char* cursor = c.text.c_str();
        for (const std::string& expected : c.fields)
            EXPECT_EQ(Text(c.number ? ReadNumberField(&cursor) : ReadTextField(&cursor)), expected);
        EXPECT_EQ(std::string(cursor), c.rest);
    }
}

// One entry: marker, two unused numbers, root, unused text, sample, velocities, keys, level,
// balance, voice group and count.
std::string Pad(const std::string& root, const std::string& sample, const std::string& velocities,
                const std::string& keys, const std::string& voices = "0,1")
{
    return "1,0,0," + root + ",pad," + sample + "," + velocities + "," + keys + ",1.0,1.0," + voices + ",\n";
}

const char* kHeader = "vst samples,My Kit,,unused,\n";

TEST(LM4Fields, PadEntriesAreClamped)
{
    const struct
    {
        std::string entry;
        int root, low, high, lowVelocity, highVelocity, voiceGroup, voiceCount;
    } cases[] = {
        {Pad("36", "a.wav", "10,100", "30,40"), 36, 30, 40, 10, 100, 0, 1},
        {Pad("36", "a.wav", "0,0", "0,40"), 36, 36, 36, 1, 127, 0, 1},
        {Pad("200", "a.wav", "1,200", "30,0"), 127, 127, 127, 1, 127, 0, 1},
        {Pad("36", "a.wav", "-5,300", "-4,500"), 36, 0, 127, 1, 127, 0, 1},
        {Pad("36", "a.wav", "300,-5", "30,40"), 36, 30, 40, 127, 1, 0, 1},
        {Pad("36", "a.wav", "1,127", "30,40", "2,100"), 36, 30, 40, 1, 127, 2, 64},
        {Pad("36", "a.wav", "1,127", "30,40", "-3,0"), 36, 30, 40, 1, 127, 0, 1},
        {Pad("36", "a.wav", "1,127", "30,40", "63,4"), 36, 30, 40, 1, 127, 63, 4},
        {Pad("36", "a.wav", "1,127", "30,40", "64,4"), 36, 30, 40, 1, 127, 0, 4},
        {Pad("36", "a.wav", "1,127", "30,40", "99,4"), 36, 30, 40, 1, 127, 0, 4},
        {Pad("0x24", "a.wav", "nan,inf", "30,40"), 0, 30, 40, 1, 127, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string text = c.entry + "-1,";
        const char* cursor = text.c_str();
        LM4PadList pads;
        ASSERT_TRUE(ReadLM4Pads(&cursor, pads));
        ASSERT_EQ(pads.size(), 1u);
        const LM4PadEntry& p = pads[0];
        EXPECT_EQ(Text(p.sampleFile), "a.wav");
        EXPECT_EQ(p.rootKey, c.root);
        EXPECT_EQ(p.lowKey, c.low);
        EXPECT_EQ(p.highKey, c.high);
        EXPECT_EQ(p.lowVelocity, c.lowVelocity);
        EXPECT_EQ(p.highVelocity, c.highVelocity);
        EXPECT_EQ(p.voiceGroup, c.voiceGroup);
        EXPECT_EQ(p.voiceCount, c.voiceCount);
    }
}

class AnsweringUi : public MissingSampleUi
{
public:
    explicit AnsweringUi(int answer) : m_answer(answer) {}
    int Ask(const HeapString&, bool, bool) override { return m_answer; }

private:
    int m_answer;
};

class LM4Import : public ImporterTest<ImporterKind::Lm4, &LM4Importer>
{
protected:
    int32_t Import(const std::string& script, int32_t slot = 3)
    {
        dir.Put("kit.txt", script);
        return engine.LoadPatch(slot, HostPath(dir.File("kit.txt")), false, false, true, true);
    }

    // An instrument in the slot before the import, to see whether it is touched.
    Instrument* Occupy(int32_t slot)
    {
        Instrument* instrument = engine.multi.GetOrCreateInstrument(slot, engine.samplePool);
        instrument->name = HeapString("before");
        instrument->AddGroup(-1, 44100.0f, 120.0f);
        instrument->AddZone(0);
        instrument->playable.store(1);
        return instrument;
    }
};

// Scripts refused before anything is built: the slot keeps what it held.
TEST_F(LM4Import, BrokenScriptsLeaveTheSlotUntouched)
{
    const std::string good = Pad("36", "a.wav", "1,127", "36,36");
    const struct
    {
        std::string script;
        const char* message;
    } cases[] = {
        {"", "Not a valid LM4 script file"},
        {"VST SAMPLES,kit,,,-1,", "Not a valid LM4 script file"},
        {"vst samples ,kit,,,-1,", "Not a valid LM4 script file"},
        {"vst samples", "Error in LM4 script file"},
        {"vst samples,", "Error in LM4 script file"},
        {std::string(kHeader) + good, "Error in LM4 script file"},
        {std::string(kHeader) + good + ",-1,", "Error in LM4 script file"},
        {std::string(kHeader) + good + std::string("1,0\0,-1,", 8), "Error in LM4 script file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        boxes.shown.clear();
        Instrument* before = Occupy(3);
        EXPECT_EQ(Import(c.script), 8);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_EQ(boxes.shown[0].icon, os::MessageIcon::Error);
        EXPECT_EQ(boxes.shown[0].buttons, os::MessageButtons::Ok);
        ASSERT_EQ(engine.multi.GetInstrument(3), before);
        EXPECT_EQ(Text(before->name), "before");
        EXPECT_EQ(before->zoneCount, 1);
        EXPECT_TRUE(pool.calls.empty());
    }
}

TEST_F(LM4Import, HeaderThenEndMarkerGivesTheEmptyGroup)
{
    Occupy(3);
    EXPECT_EQ(Import("  \r\nvst samples,Empty Kit,,,-1,"), 0);
    const Instrument* instrument = engine.multi.GetInstrument(3);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(Text(instrument->name), "Empty Kit");
    ASSERT_EQ(instrument->groupCount, 1);
    EXPECT_EQ(Text(instrument->groups[0]->name), "LM4 imported <empty>");
    EXPECT_EQ(instrument->zoneCount, 0);
    EXPECT_EQ(instrument->playable.load(), 1);
}

// Pads become one-shot zones; pads with equal voice groups share a group, the later count wins,
// and the sample path is the script's folder, the kit's folder and the file.
TEST_F(LM4Import, PadsShareGroupsByVoiceGroup)
{
    Occupy(3);
    const std::string script = std::string("vst samples,Kit,Drums,x,\n") + Pad("36", "kick.wav", "0,0", "0,0") +
                               Pad("38", "snare.wav", "10,200", "37,39", "2,3") +
                               Pad("40", "hat.wav", "1,127", "40,40") + Pad("42", "hat2.wav", "1,127", "42,42", "2,5") +
                               Pad("44", "tom.wav", "1,127", "44,44", "64,9") + "-1,";
    ASSERT_EQ(Import(script), 0);
    const Instrument* instrument = engine.multi.GetInstrument(3);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(Text(instrument->name), "Kit");
    ASSERT_EQ(instrument->groupCount, 2);
    EXPECT_EQ(Text(instrument->groups[0]->name), "LM4 imported #1");
    EXPECT_EQ(Text(instrument->groups[1]->name), "LM4 imported #2");
    EXPECT_EQ(instrument->groups[0]->voiceGroup, -1);
    EXPECT_EQ(instrument->groups[1]->voiceGroup, 2);
    EXPECT_EQ(instrument->voiceGroups[2].maxNumVoices, 5);
    EXPECT_EQ(instrument->voiceGroups[63].maxNumVoices, 1);
    EXPECT_EQ(instrument->groups[0]->zoneCount, 3);
    EXPECT_EQ(instrument->groups[1]->zoneCount, 2);
    for (const Group* group : {instrument->groups[0], instrument->groups[1]}) {
        EXPECT_EQ(group->keyTracking, 0);
        EXPECT_EQ(group->routings[0].active, 1);
        EXPECT_EQ(group->routings[0].source, RoutingSource::kVelocity);
        ASSERT_EQ(group->routings[0].targetCount, 1);
        EXPECT_EQ(group->routings[0].targets[0].target, ModTarget::kVolume);
        EXPECT_FLOAT_EQ(group->routings[0].targets[0].intensity, 0.8f);
    }
    ASSERT_EQ(instrument->zoneCount, 5);
    const Zone* kick = instrument->zones[0];
    EXPECT_EQ(kick->loops[0].mode, 1);
    EXPECT_EQ(kick->lowKey, 36);
    EXPECT_EQ(kick->highKey, 36);
    EXPECT_EQ(kick->lowVelocity, 1);
    EXPECT_EQ(kick->highVelocity, 127);
    const Zone* snare = instrument->zones[1];
    EXPECT_EQ(snare->rootKey, 38);
    EXPECT_EQ(snare->lowKey, 37);
    EXPECT_EQ(snare->highKey, 39);
    EXPECT_EQ(snare->lowVelocity, 10);
    EXPECT_EQ(snare->highVelocity, 127);
    ASSERT_EQ(pool.calls.size(), 5u);
    EXPECT_EQ(pool.calls[0].location, HostWindowsText(dir.File("Drums/kick.wav")));
}

TEST_F(LM4Import, MissingSampleIgnoredAndCancel)
{
    std::string script = std::string(kHeader) + Pad("36", "a.wav", "1,127", "36,36") +
                         Pad("38", "gone.wav", "1,127", "38,38", "3,2") + Pad("40", "c.wav", "1,127", "40,40") + "-1,";
    pool.failures[HostWindowsText(dir.File("gone.wav"))] = 1;
    AnsweringUi ignore(MissingSampleUi::kIgnore);
    MissingSampleUi::Install(&ignore);
    ASSERT_EQ(Import(script), 0);
    const Instrument* instrument = engine.multi.GetInstrument(3);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument->zoneCount, 2);
    EXPECT_EQ(instrument->groupCount, 2);
    EXPECT_EQ(instrument->groups[1]->zoneCount, 0);

    // Cancelled in the progress after the second sample: the slot is emptied.
    pool.failures.clear();
    CancelAtSecondUpdate();
    EXPECT_EQ(Import(script), 1);
    EXPECT_EQ(engine.multi.GetInstrument(3), nullptr);
}

// More pads than the instrument holds zones: what fits is kept, one warning says the rest is not.
TEST_F(LM4Import, FullInstrumentKeepsWhatFits)
{
    std::string script = kHeader;
    for (int i = 0; i < 5000; ++i)
        script += Pad("36", "a.wav", "1,127", "36,36");
    script += "-1,";
    ASSERT_EQ(Import(script), 0);
    const Instrument* instrument = engine.multi.GetInstrument(3);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument->zoneCount, Instrument::kMaxZones);
    EXPECT_EQ(instrument->groupCount, 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, os::MessageIcon::Warning);
    EXPECT_NE(boxes.shown[0].text.find("full"), std::string::npos);
}

// A kit of WAV files plays: each key sounds its own pad's sample, at its own pitch.
TEST(LM4Playback, KitOfWavFilesPlays)
{
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
    const struct
    {
        const char* file;
        int key;
        double hz;
    } pads[] = {{"low.wav", 36, 220.0}, {"high.wav", 38, 880.0}};
    std::string script = "vst samples,Sines,samples,,\n";
    std::filesystem::create_directories(dir.File("samples"));
    for (const auto& p : pads) {
        std::string data;
        for (int16_t v : SineFrames(44100, p.hz, kPlayerRate))
            PutLe(data, uint16_t(v), 2);
        dir.Put("samples/" + std::string(p.file), WavFileBytes(1, 1, 16, 44100, data));
        script += Pad(std::to_string(p.key), p.file, "1,127", "0,0");
    }
    dir.Put("kit.txt", script + "-1,");
    for (const auto& p : pads) {
        SCOPED_TRACE(p.file);
        BankPlayer player;
        ASSERT_EQ(player.engine->LoadPatch(2, dir.ContentPathOf("kit.txt"), false, false, true, true), 0);
        const Instrument* instrument = player.engine->multi.GetInstrument(2);
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->zoneCount, 2);
        const uint8_t channel = uint8_t(instrument->midiChannel > 0 ? instrument->midiChannel : 1);
        ASSERT_GE(player.engine->NoteOn(channel, p.key, 100, 0, 0, -1, 0), 0);
        std::vector<float> left, right;
        player.Render(40, left, right);
        ASSERT_GT(Peak(left), 0.01);
        EXPECT_NEAR(EstimateFrequency(left, 2048, 12000, kPlayerRate), p.hz, p.hz * 0.01);
    }
}

} // namespace
