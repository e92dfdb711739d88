// The common import sequence, driven by a stand-in importer through the engine's loader: a
// source is a list of zones, each naming a sample and a group tune.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/framework/ImportSession.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/MissingSampleUi.h"
#include "model/Zone.h"
#include "player_ui/ProgressDialog.h"
#include "settings/Preferences.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/importers/Sf2Fixture.h"
#include "tests/model/FakeSampleProvider.h"

using namespace notara::test;

namespace {

struct SourceZone
{
    std::string sample;
    float tune;
};

struct Source
{
    std::vector<SourceZone> zones;
    bool throwAfterObtain = false;
    // What the importer saw of the obtained instrument.
    int channelSeen = -100;
    int groupsSeen = -1;
    int playableSeen = -1;
};

Source g_source;

ContentPath SamplePath(const std::string& name)
{
    ContentPath path;
    path.ParseNative(HeapString(("C:\\samples\\" + name).c_str()), kWindowsSyntax);
    return path;
}

int32_t SessionImporter(SamplerEngine& engine, int32_t slot, const ContentPath&, const ImportArgs&)
{
    ImportSession session(engine, slot, "EXS imported #%d", "EXS imported <empty>", 5);
    Instrument* instrument = session.ObtainInstrument(false);
    if (instrument == nullptr)
        return 10;
    g_source.channelSeen = instrument->midiChannel;
    g_source.groupsSeen = instrument->groupCount;
    g_source.playableSeen = instrument->playable.load();
    if (g_source.throwAfterObtain)
        throw std::runtime_error("the source could not be read");
    session.OpenProgress();
    const bool stream = session.StreamsOnLoad();
    const size_t count = g_source.zones.size();
    for (size_t i = 0; i < count; ++i) {
        Group* candidate = session.NewCandidateGroup(stream);
        if (candidate == nullptr)
            break;
        candidate->tune = g_source.zones[i].tune;
        Zone* zone = session.AddZone(session.UseOrComplete(candidate));
        if (zone == nullptr)
            break;
        const auto loaded = session.LoadSample(zone, SamplePath(g_source.zones[i].sample), ContentPath(),
                                               false, 0, 0, false, "loading sample <",
                                               static_cast<float>(i) / static_cast<float>(count), -1.0f);
        if (loaded == ImportSession::SampleResult::Stop)
            return session.Abort();
    }
    return session.Finish(HeapString("imported"));
}

// Answers every missing-sample question the same way.
class AnsweringUi : public MissingSampleUi
{
public:
    explicit AnsweringUi(int answer) : m_answer(answer) {}
    int Ask(const HeapString&, bool, bool) override
    {
        ++asked;
        return m_answer;
    }
    int asked = 0;

private:
    int m_answer;
};

class ImportSessionTest : public ::testing::Test, public Sf2Files
{
protected:
    void SetUp() override
    {
        g_source = Source();
        oldKeep = keepOldInstrumentSettings;
        pool.fromDisk = false;
        pool.frames = 256;
        engine.samplePool = &pool;
        SetImporter(ImporterKind::Exs, &SessionImporter);
        dir.Put("inst.exs", "not looked at");
    }

    void TearDown() override
    {
        ResetImporters();
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        MissingSampleUi::Install(nullptr);
        keepOldInstrumentSettings = oldKeep;
        engine.multi.Clear();
    }

    int32_t Import(int32_t slot)
    {
        return engine.LoadPatch(slot, HostPath(dir.File("inst.exs")), false, false, true, true);
    }

    void Missing(const std::string& name)
    {
        HeapString text;
        SamplePath(name).ToWindowsText(text);
        pool.failures[text.GetText()] = 1;
    }

    // Every sample the pool handed out went back to it.
    void ExpectAllReleased() { EXPECT_EQ(static_cast<size_t>(pool.releases), pool.samples.size()); }

    ScriptedPresenter boxes;
    FakeSampleProvider pool;
    SamplerEngine engine;
    bool oldKeep = true;
};

TEST_F(ImportSessionTest, OccupiedSlotIsReplacedAndTheLoaderSetsTheChannel)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        keepOldInstrumentSettings = keep;
        Instrument* old = engine.multi.GetOrCreateInstrument(3, &pool);
        ASSERT_NE(old, nullptr);
        for (int g = 0; g < 2; ++g) {
            ASSERT_NE(old->AddGroup(-1, 44100.0f, 120.0f), nullptr);
            ASSERT_NE(old->AddZone(g), nullptr);
        }
        old->midiChannel = 7;
        old->playable.store(1);
        g_source = Source();
        g_source.zones = {{"a.wav", 1.0f}};

        EXPECT_EQ(Import(3), 0);
        EXPECT_EQ(g_source.groupsSeen, 0);
        EXPECT_EQ(g_source.playableSeen, 0);
        EXPECT_EQ(g_source.channelSeen, keep ? 7 : 0);
        const Instrument* now = engine.multi.GetInstrument(3);
        ASSERT_NE(now, nullptr);
        ASSERT_EQ(now->groupCount, 1);
        ASSERT_EQ(now->zoneCount, 1);
        EXPECT_STREQ(now->groups[0]->name.GetText(), "EXS imported #1");
        ASSERT_NE(now->zones[0]->sample, nullptr);
        EXPECT_TRUE(now->zones[0]->sample->location.Equals(SamplePath("a.wav"), true));
        EXPECT_EQ(now->midiChannel, 4);
        EXPECT_EQ(now->playable.load(), 1);
        EXPECT_STREQ(now->name.GetText(), "imported");
        EXPECT_EQ(ProgressDialog::Top(), nullptr);
    }
}

TEST_F(ImportSessionTest, EqualZonesShareTheFirstGroup)
{
    g_source.zones = {{"a.wav", 1.0f}, {"b.wav", 1.0f}, {"c.wav", 2.0f}, {"d.wav", 1.0f}};
    EXPECT_EQ(Import(0), 0);
    const Instrument* instrument = engine.multi.GetInstrument(0);
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->groupCount, 2);
    ASSERT_EQ(instrument->zoneCount, 4);
    EXPECT_STREQ(instrument->groups[0]->name.GetText(), "EXS imported #1");
    EXPECT_STREQ(instrument->groups[1]->name.GetText(), "EXS imported #2");
    EXPECT_FLOAT_EQ(instrument->groups[1]->tune, 2.0f);
    const Group* expected[] = {instrument->groups[0], instrument->groups[0], instrument->groups[1],
                               instrument->groups[0]};
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(instrument->zones[z]->group, expected[z]) << z;
}

TEST_F(ImportSessionTest, SourceWithoutZonesGetsTheEmptyGroup)
{
    EXPECT_EQ(Import(5), 0);
    const Instrument* instrument = engine.multi.GetInstrument(5);
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->groupCount, 1);
    EXPECT_EQ(instrument->zoneCount, 0);
    EXPECT_STREQ(instrument->groups[0]->name.GetText(), "EXS imported <empty>");
    EXPECT_EQ(instrument->playable.load(), 1);
}

TEST_F(ImportSessionTest, CancelInTheProgressEmptiesTheSlot)
{
    struct Seen
    {
        int updates = 0;
        std::string line;
        std::string prefix;
    } seen;
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog& dialog, void* context) {
            auto& s = *static_cast<Seen*>(context);
            s.line = dialog.text.GetText() != nullptr ? dialog.text.GetText() : "";
            s.prefix = dialog.textPrefix.GetText() != nullptr ? dialog.textPrefix.GetText() : "";
            if (++s.updates == 2)
                dialog.cancelled = true;
        },
        &seen);
    g_source.zones = {{"a.wav", 1.0f}, {"b.wav", 2.0f}, {"c.wav", 3.0f}, {"d.wav", 4.0f}};
    EXPECT_EQ(Import(2), 1);
    EXPECT_EQ(seen.updates, 2);
    EXPECT_EQ(seen.line, "b.wav>");
    EXPECT_EQ(seen.prefix, "loading sample <");
    EXPECT_EQ(engine.multi.GetInstrument(2), nullptr);
    EXPECT_EQ(pool.samples.size(), 2u);
    ExpectAllReleased();
    EXPECT_EQ(ProgressDialog::Top(), nullptr);
}

// A missing sample skipped in the prompt drops its zone only (its group stays, empty); "stop"
// ends the import as a cancel.
TEST_F(ImportSessionTest, MissingSamplePromptDropsTheZoneOrStops)
{
    const struct
    {
        int answer;
        int32_t result;
    } cases[] = {{MissingSampleUi::kIgnore, 0}, {MissingSampleUi::kAbort, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        engine.multi.Clear();
        AnsweringUi ui(c.answer);
        MissingSampleUi::Install(&ui);
        Missing("gone.wav");
        g_source.zones = {{"a.wav", 1.0f}, {"gone.wav", 2.0f}, {"c.wav", 1.0f}};
        EXPECT_EQ(Import(1), c.result);
        EXPECT_EQ(ui.asked, 1);
        MissingSampleUi::Install(nullptr);
        const Instrument* instrument = engine.multi.GetInstrument(1);
        if (c.result == 1) {
            EXPECT_EQ(instrument, nullptr);
            continue;
        }
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->zoneCount, 2);
        EXPECT_EQ(instrument->groupCount, 2);
        EXPECT_EQ(instrument->groups[1]->zoneCount, 0);
        EXPECT_EQ(instrument->zones[1]->group, instrument->groups[0]);
    }
    engine.multi.Clear();
    ExpectAllReleased();
}

TEST_F(ImportSessionTest, ExceptionAfterObtainingLeavesTheSlotEmpty)
{
    Instrument* old = engine.multi.GetOrCreateInstrument(6, &pool);
    ASSERT_NE(old, nullptr);
    old->playable.store(1);
    g_source.throwAfterObtain = true;
    EXPECT_THROW(Import(6), std::runtime_error);
    EXPECT_EQ(engine.multi.GetInstrument(6), nullptr);
    EXPECT_EQ(engine.editLocked.load(), 0);
    // The loader is free again.
    g_source = Source();
    g_source.zones = {{"a.wav", 1.0f}};
    EXPECT_EQ(Import(6), 0);
    EXPECT_NE(engine.multi.GetInstrument(6), nullptr);
}

// Slots outside the multi are refused before the slot table is read; ending such a session
// touches no other slot.
TEST_F(ImportSessionTest, SlotOutsideTheMultiIsRefused)
{
    Instrument* kept = engine.multi.GetOrCreateInstrument(0, &pool);
    ASSERT_NE(kept, nullptr);
    for (const int32_t slot : {-1, -2, 32, 1 << 30}) {
        SCOPED_TRACE(slot);
        ImportSession session(engine, slot, "x #%d", "x <empty>", 5);
        EXPECT_EQ(session.ObtainInstrument(true), nullptr);
        EXPECT_EQ(session.NewCandidateGroup(false), nullptr);
        EXPECT_EQ(session.Finish(HeapString("x")), 10);
        EXPECT_EQ(session.Abort(), 1);
    }
    EXPECT_EQ(engine.multi.GetInstrument(0), kept);
}

} // namespace
