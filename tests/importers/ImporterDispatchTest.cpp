#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "samples/SamplePool.h"
#include "settings/Preferences.h"
#include "tests/importers/Sf2Fixture.h"

using namespace notara::test;

namespace {

struct Call
{
    ImporterKind kind;
    int32_t slot;
    std::string location;
    int instrumentsSeen;
};

std::vector<Call> g_calls;
int32_t g_result = 0;
bool g_obtainInstrument = true; // false: the fake returns before it obtains the slot's instrument

int CountInstruments(const SamplerEngine& engine)
{
    int n = 0;
    for (int32_t i = 0; i < Multi::kSlots; ++i)
        n += engine.multi.GetInstrument(i) != nullptr;
    return n;
}

template <ImporterKind Kind>
int32_t FakeImporter(SamplerEngine& engine, int32_t slot, const ContentPath& path, const ImportArgs&)
{
    HeapString text;
    path.ToNativeText(text, kSlashSyntax);
    g_calls.push_back({Kind, slot, text.GetText() != nullptr ? text.GetText() : "", CountInstruments(engine)});
    if (!g_obtainInstrument)
        return g_result;
    Instrument* instrument = engine.multi.GetOrCreateInstrument(slot, engine.samplePool);
    if (instrument != nullptr)
        instrument->midiChannel = 0;
    return g_result;
}

int32_t FakeBankImporter(SamplerEngine& engine, const ContentPath&)
{
    g_calls.push_back({ImporterKind::SampleCellBank, -1, "", CountInstruments(engine)});
    engine.multi.GetOrCreateInstrument(2, engine.samplePool);
    engine.multi.GetOrCreateInstrument(7, engine.samplePool);
    return g_result;
}

class ImporterDispatch : public ::testing::Test, public Sf2Files
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_result = 0;
        g_obtainInstrument = true;
        oldStdCCs = useStdCCs;
        useStdCCs = true;
        engine.samplePool = &pool;
        SetImporter(ImporterKind::Akai, &FakeImporter<ImporterKind::Akai>);
        SetImporter(ImporterKind::SoundFont, &FakeImporter<ImporterKind::SoundFont>);
        SetImporter(ImporterKind::Giga, &FakeImporter<ImporterKind::Giga>);
        SetImporter(ImporterKind::Lm4, &FakeImporter<ImporterKind::Lm4>);
        SetImporter(ImporterKind::Exs, &FakeImporter<ImporterKind::Exs>);
        SetImporter(ImporterKind::Halion, &FakeImporter<ImporterKind::Halion>);
        SetImporter(ImporterKind::SampleCell, &FakeImporter<ImporterKind::SampleCell>);
        SetBankImporter(&FakeBankImporter);
    }

    void TearDown() override
    {
        ResetImporters();
        useStdCCs = oldStdCCs;
        engine.multi.Clear();
    }

    int32_t Load(int32_t slot, const ContentPath& path)
    {
        return engine.LoadPatch(slot, path, false, false, true, true);
    }

    ContentPath File(const std::string& name)
    {
        dir.Put(name, "not looked at");
        return HostPath(dir.File(name));
    }

    SamplePool pool;
    SamplerEngine engine;
    bool oldStdCCs = false;
};

TEST_F(ImporterDispatch, RowsByKindThenByExtension)
{
    ContentPath giga;
    ASSERT_TRUE(giga.MakeGigaLocation(File("bank.txt"), HeapString(), HeapString("inst.exs"), 0, 0));
    const struct
    {
        ContentPath path;
        ImporterKind kind;
    } cases[] = {
        {File("kit.txt"), ImporterKind::Lm4},
        {File("KIT.TXT"), ImporterKind::Lm4},
        {File("a.exs"), ImporterKind::Exs},
        {File("a.fxp"), ImporterKind::Halion},
        {File("a.ins"), ImporterKind::SampleCell},
        {SampleLocation(File("b.sf2"), "x"), ImporterKind::SoundFont},
        {giga, ImporterKind::Giga},
    };
    for (const auto& c : cases) {
        g_calls.clear();
        EXPECT_EQ(Load(3, c.path), 0);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].kind, c.kind);
        EXPECT_EQ(g_calls[0].slot, 3);
    }
    // Not a foreign extension: the own patch reader answers (and finds no patch there).
    g_calls.clear();
    EXPECT_EQ(Load(3, File("kit.text")), 8);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ImporterDispatch, UnregisteredRowChangesNothing)
{
    ResetImporters();
    Instrument* old = engine.multi.GetOrCreateInstrument(4, &pool);
    ASSERT_NE(old, nullptr);
    old->midiChannel = 9;
    for (const char* name : {"a.exs", "a.txt", "a.bnk"})
        EXPECT_EQ(Load(4, File(name)), 10) << name;
    EXPECT_EQ(Load(4, SampleLocation(File("b.sf2"), "x")), 10);
    EXPECT_EQ(engine.multi.GetInstrument(4), old);
    EXPECT_EQ(old->midiChannel, 9);
    EXPECT_EQ(old->automation.Count(), 0);
}

TEST_F(ImporterDispatch, FirstFreeSlotIsResolvedBeforeTheImporter)
{
    for (int32_t slot = 0; slot < 3; ++slot)
        engine.multi.GetOrCreateInstrument(slot, &pool);
    EXPECT_EQ(Load(-1, File("a.exs")), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].slot, 3);
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot)
        engine.multi.GetOrCreateInstrument(slot, &pool);
    g_calls.clear();
    EXPECT_EQ(Load(-1, File("a.exs")), 4);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ImporterDispatch, TheLoadersTailRunsOnlyAfterAnImport)
{
    engine.multi.Clear();
    const ContentPath path = File("tail.exs");
    EXPECT_EQ(Load(6, path), 0);
    const Instrument* loaded = engine.multi.GetInstrument(6);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->sourcePath.Equals(path, true));
    EXPECT_EQ(loaded->midiChannel, 7);
    EXPECT_EQ(loaded->automation.Count(), 2); // volume and pan on CC 7 and 10

    // A refused file (the importer returns before it obtains the instrument) or a stopped or
    // failed import: the instrument kept in the slot keeps its channel, source and controllers.
    for (int32_t result : {1, 8, 10}) {
        SCOPED_TRACE(result);
        engine.multi.Clear();
        Instrument* kept = engine.multi.GetOrCreateInstrument(3, &pool);
        ASSERT_NE(kept, nullptr);
        const ContentPath keptPath = File("kept.exs");
        kept->sourcePath = keptPath;
        kept->midiChannel = 9;
        g_result = result;
        g_obtainInstrument = false;
        EXPECT_EQ(Load(3, File("refused.txt")), result);
        ASSERT_EQ(engine.multi.GetInstrument(3), kept);
        EXPECT_TRUE(kept->sourcePath.Equals(keptPath, true));
        EXPECT_EQ(kept->midiChannel, 9);
        EXPECT_EQ(kept->automation.Count(), 0);
    }
}

TEST_F(ImporterDispatch, BankClearsTheMultiFirstAndEverySlotGetsTheControllers)
{
    engine.multi.GetOrCreateInstrument(0, &pool);
    engine.multi.GetOrCreateInstrument(9, &pool);
    EXPECT_EQ(Load(0, File("all.BNK")), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].instrumentsSeen, 0);
    EXPECT_EQ(CountInstruments(engine), 2);
    ASSERT_NE(engine.multi.GetInstrument(7), nullptr);
    EXPECT_EQ(engine.multi.GetInstrument(7)->automation.Count(), 2);
}

} // namespace
