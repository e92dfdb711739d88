#include "patch/PatchTextReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/MissingSampleSearch.h"
#include "model/MissingSampleUi.h"
#include "model/Model.h"
#include "patch/ContainerXml.h"
#include "player_ui/ProgressDialog.h"
#include "settings/Preferences.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/patch/MonolithPatchBytes.h"
#include "tests/patch/ElementTestSupport.h"

namespace {

using notara::test::CapturingStream;
using notara::test::FakeSampleProvider;
using notara::test::ScriptedPresenter;

constexpr uint32_t kInstrument = PatchTextReader::kInstrumentMagic;
constexpr uint32_t kMulti = PatchTextReader::kMultiMagic;

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A patch as the writer lays it out: the 36-byte header, then the text as one zlib stream.
std::vector<uint8_t> MakePatch(uint32_t magic, const std::string& text, uint16_t version = 0)
{
    std::vector<uint8_t> bytes(36, 0);
    PutU32(bytes, 0, magic);
    PutU32(bytes, 4, 36);
    bytes[8] = static_cast<uint8_t>(version);
    bytes[9] = static_cast<uint8_t>(version >> 8);
    bytes[10] = 1;
    bytes[20] = 17;
    PutU32(bytes, 24, 0x5F000000);
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> packed(size);
    EXPECT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    bytes.insert(bytes.end(), packed.begin(), packed.begin() + static_cast<long>(size));
    return bytes;
}

ContentPath HostPath(const std::string& path)
{
    ContentPath result;
    result.SetFromText(HeapString(path.c_str()), kSlashSyntax);
    return result;
}

// An engine whose samples always load (one fake mono sample per location).
struct TestEngine
{
    TestEngine()
    {
        pool.fromDisk = false;
        engine.samplePool = &pool;
    }
    FakeSampleProvider pool;
    SamplerEngine engine;
};

// Builds one instrument in `slot` of the engine: `groups` groups, each with one zone bound to a
// fake sample, and a name.
Instrument* BuildInstrument(TestEngine& t, int slot, const char* name, int groups)
{
    Instrument* instrument = t.engine.multi.GetOrCreateInstrument(slot, &t.pool, true);
    instrument->name = name;
    for (int g = 0; g < groups; ++g) {
        instrument->AddGroup(-1, 44100.0f, 120.0f);
        Zone* zone = instrument->AddZone(g);
        ContentPath location = HostPath("C:/Samples/g" + std::to_string(g) + ".wav");
        bool loaded = false;
        zone->sample = t.pool.Acquire(location, false, 0, 0, &loaded, true);
    }
    return instrument;
}

std::string ProgramText(TestEngine& t, int slot)
{
    CapturingStream stream;
    WriteXmlDeclaration(&stream);
    WriteProgramXml(&stream, t.engine.multi, slot, 0, 0, ContentPath(), 120.0f, -1);
    return stream.text;
}

std::string BankText(TestEngine& t)
{
    CapturingStream stream;
    WriteXmlDeclaration(&stream);
    WriteBankXml(&stream, t.engine.multi, 0, 0, ContentPath(), 120.0f);
    return stream.text;
}

// Replaces the first occurrence of `from` after `after` (or from the start) in `text`.
std::string Replace(std::string text, const std::string& from, const std::string& to, size_t after = 0)
{
    const size_t at = text.find(from, after);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

int CountParseReports(const ScriptedPresenter& boxes)
{
    int count = 0;
    for (const auto& shown : boxes.shown)
        count += shown.text.rfind("ERROR parsing input file", 0) == 0 ? 1 : 0;
    return count;
}

class PatchTextReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source = std::make_unique<TestEngine>();
        target = std::make_unique<TestEngine>();
    }
    void TearDown() override
    {
        enableQBS = false;
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        target.reset();
        source.reset();
    }

    int32_t ReadMemory(const std::vector<uint8_t>& bytes, int32_t slot, PatchTextReader* reader = nullptr)
    {
        PatchTextReader local(&target->engine);
        PatchTextReader& r = reader != nullptr ? *reader : local;
        return r.ReadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), slot, true);
    }

    notara::test::PrivateHeapScope heap;
    std::unique_ptr<TestEngine> source;
    std::unique_ptr<TestEngine> target;
    ScriptedPresenter boxes;
};

TEST_F(PatchTextReaderTest, MemoryFramingResults)
{
    BuildInstrument(*source, 0, "Keys", 1);
    const std::string program = ProgramText(*source, 0);
    const std::vector<uint8_t> instrument = MakePatch(kInstrument, program);
    const std::vector<uint8_t> shortHeader(instrument.begin(), instrument.begin() + 20);

    PatchTextReader reader(&target->engine);
    EXPECT_EQ(reader.ReadFromMemory(nullptr, 100, 3, true), 2);
    EXPECT_EQ(reader.ReadFromMemory(instrument.data(), 0, 3, true), 2);
    EXPECT_EQ(reader.ReadFromMemory(instrument.data(), -5, 3, true), 2);
    EXPECT_EQ(reader.ReadFromMemory(shortHeader.data(), 20, 3, true), 3);
    // Slot -1 asks for a multi: an instrument's magic is the wrong kind.
    EXPECT_EQ(reader.ReadFromMemory(instrument.data(), static_cast<int64_t>(instrument.size()), -1, true), 3);
    for (int slot = 0; slot < Multi::kSlots; ++slot)
        EXPECT_EQ(target->engine.multi.GetInstrument(slot), nullptr);
    EXPECT_FALSE(PatchTextReader::IsBusy());
}

TEST_F(PatchTextReaderTest, HeaderMagicsSwapAndVersion)
{
    BuildInstrument(*source, 0, "Keys", 1);
    const std::string program = ProgramText(*source, 0);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t result;
        int16_t byteOrder;
    };
    std::vector<uint8_t> bigEndian = MakePatch(kInstrument, program, 0x80);
    PatchTextReader::SwapHeader(bigEndian.data());
    std::vector<uint8_t> reversedWords = MakePatch(kInstrument, program);
    // All nine words reversed as 32-bit words: the version then sits where the storage kind was.
    for (int w = 0; w < 9; ++w)
        std::reverse(reversedWords.begin() + 4 * w, reversedWords.begin() + 4 * w + 4);
    std::vector<Case> cases;
    cases.push_back({"writer's magic", MakePatch(kInstrument, program), 0, 2});
    cases.push_back({"second magic", MakePatch(PatchTextReader::kInstrumentMagicAlt, program), 0, 2});
    cases.push_back({"fields big-endian, version 0x80", bigEndian, 0, 1});
    cases.push_back({"nine words reversed", reversedWords, 0, 1});
    cases.push_back({"version 0x81", MakePatch(kInstrument, program, 0x81), 4, 1});
    cases.push_back({"multi magic", MakePatch(kMulti, program), 3, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target->engine.multi.Clear();
        PatchTextReader reader(&target->engine);
        EXPECT_EQ(ReadMemory(c.bytes, 3, &reader), c.result);
        if (c.result == 0) {
            EXPECT_EQ(reader.byteOrder, c.byteOrder);
            ASSERT_NE(target->engine.multi.GetInstrument(3), nullptr);
            EXPECT_STREQ(target->engine.multi.GetInstrument(3)->name.GetText(), "Keys");
        } else {
            EXPECT_EQ(target->engine.multi.GetInstrument(3), nullptr);
        }
    }
    EXPECT_EQ(CountParseReports(boxes), 0);
}

TEST_F(PatchTextReaderTest, TargetSlotWinsOverTheProgramIndex)
{
    BuildInstrument(*source, 9, "Nine", 1);
    EXPECT_EQ(ReadMemory(MakePatch(kInstrument, ProgramText(*source, 9)), 5), 0);
    EXPECT_EQ(target->engine.multi.GetInstrument(9), nullptr);
    Instrument* loaded = target->engine.multi.GetInstrument(5);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->playable.load(), 1);
    EXPECT_EQ(loaded->groupCount, 1);
    EXPECT_EQ(loaded->zoneCount, 1);
}

// Damaged and unusual texts, each into slot 3 over an instrument that is already there.
TEST_F(PatchTextReaderTest, MalformedTextTable)
{
    BuildInstrument(*source, 3, "Src", 2);
    source->engine.multi.GetInstrument(3)->zones[1]->loops[2].mode = 1;
    const std::string good = ProgramText(*source, 3);
    const size_t groupParams = good.find("<Parameters", good.find("<VuRU_Group"));
    const size_t zones = good.find("<VuRU_Zone");

    struct Case
    {
        const char* what;
        std::string text;
        int reports;
        int32_t result;
        bool kept; // slot 3 holds an instrument afterwards
        int ignored;
        // Where the first report must be. Such rows expect at least `reports` reports: recovery
        // may report again further on.
        int line = 0;
    };
    // An internal modulator in the first group, with and without its kind element.
    auto withIntMod = [&](const char* index, bool kind) {
        const std::string element = std::string("<IntModulators>\n<VuRU_IntMod index=\"") + index +
                                    "\" version=\"0.60\">\n<V name=\"m\" value=\"1\"/>\n" +
                                    (kind ? "<LFO type=\"sine\" version=\"0.61\">\n<V name=\"rate\" value=\"2\"/>\n</LFO>\n" : "") +
                                    "</VuRU_IntMod>\n</IntModulators>";
        return Replace(good, "<IntModulators/>", element);
    };
    const std::string noKind = withIntMod("2", false);
    const int noKindLine =
        1 + static_cast<int>(std::count(noKind.begin(), noKind.begin() + static_cast<long>(noKind.find("</VuRU_IntMod>")), '\n'));
    const std::vector<Case> cases = {
        {"well formed", good, 0, 0, true, 0},
        {"misspelt name in Parameters", Replace(good, "<V name=", "<V nme="), 1, 1, false, 0},
        {"junk after the root", good + "<junk>", 1, 1, true, 0},
        {"NUL after the root", good + std::string(1, '\0') + "<junk>", 0, 0, true, 0},
        {"0xE9 between tags", Replace(good, "<Polyphony>", "\xE9<Polyphony>"), 1, 1, false, 0},
        {"text ends in a value", good.substr(0, good.find("value=\"", zones) + 9), 1, 1, false, 0},
        {"no Polyphony", Replace(good, "<Polyphony>", "<Polyphonx>"), 1, 1, false, 0},
        {"VoiceGroup 64", Replace(good, "<VoiceGroup index=\"0\"", "<VoiceGroup index=\"64\""), 0, 0, true, 1},
        {"Loop 8", Replace(good, "<Loop index=\"2\"", "<Loop index=\"8\""), 0, 0, true, 1},
        {"zone groupIdx 5 of 2 groups", Replace(good, "groupIdx=\"1\"", "groupIdx=\"5\""), 0, 0, true, 1},
        {"group name before index",
         Replace(good, "<VuRU_Group index=\"0\" name=\"default group\"", "<VuRU_Group name=\"default group\" index=\"0\""),
         1, 1, false, 0},
        {"IntMod 16", withIntMod("16", true), 0, 0, true, 1},
        {"IntMod without kind", noKind, 1, 1, false, 0, noKindLine},
    };
    (void)groupParams;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildInstrument(*target, 3, "Old", 1);
        boxes.shown.clear();
        PatchTextReader reader(&target->engine);
        EXPECT_EQ(ReadMemory(MakePatch(kInstrument, c.text), 3, &reader), c.result);
        if (c.line == 0)
            EXPECT_EQ(CountParseReports(boxes), c.reports);
        else
            EXPECT_GE(CountParseReports(boxes), c.reports);
        if (c.line != 0 && !boxes.shown.empty()) {
            EXPECT_EQ(boxes.shown.front().text.rfind("ERROR parsing input file at line " + std::to_string(c.line) + ":", 0), 0u)
                << boxes.shown.front().text;
        }
        EXPECT_EQ(target->engine.multi.GetInstrument(3) != nullptr, c.kept);
        EXPECT_EQ(reader.ignoredElements, c.ignored);
        EXPECT_EQ(reader.context.StringStackDepth(), 0);
        EXPECT_EQ(reader.pendingModTable, nullptr);
        EXPECT_FALSE(PatchTextReader::IsBusy());
    }
}

// Answers the missing-sample question from a script and counts the questions.
class ScriptedMissingSampleUi : public MissingSampleUi
{
public:
    ScriptedMissingSampleUi() : previous(Install(this)) {}
    ~ScriptedMissingSampleUi() override { Install(previous); }
    int Ask(const HeapString&, bool, bool) override
    {
        ++asked;
        return answer;
    }

    int answer = kIgnore;
    int asked = 0;
    MissingSampleUi* previous;
};

// Answering "stop loading" to a missing sample cancels the read: result 7, the instrument
// (and the one it replaced) gone, and no later sample asked about.
TEST_F(PatchTextReaderTest, MissingSampleAnsweredNoCancelsTheRead)
{
    BuildInstrument(*source, 3, "Src", 3);
    const std::vector<uint8_t> bytes = MakePatch(kInstrument, ProgramText(*source, 3));
    BuildInstrument(*target, 3, "Old", 1);
    target->pool.fromDisk = true; // no sample file exists: every load answers "missing" (1)
    MissingSampleSearch::Reset();
    ScriptedMissingSampleUi ui;
    ui.answer = MissingSampleUi::kAbort;

    PatchTextReader reader(&target->engine);
    EXPECT_EQ(ReadMemory(bytes, 3, &reader), 7);
    EXPECT_EQ(ui.asked, 1);
    EXPECT_EQ(target->engine.multi.GetInstrument(3), nullptr);
    EXPECT_EQ(CountParseReports(boxes), 0);
    EXPECT_EQ(reader.context.StringStackDepth(), 0);
    EXPECT_FALSE(PatchTextReader::IsBusy());
    MissingSampleSearch::Reset();
}

// Ignore to each missing sample: the instrument loads without those zones and counts the
// samples it went on without, for the player to show them as missing.
TEST_F(PatchTextReaderTest, MissingSamplesIgnoredAreCountedOnTheInstrument)
{
    BuildInstrument(*source, 3, "Src", 3);
    const int32_t zones = source->engine.multi.GetInstrument(3)->zoneCount;
    ASSERT_GT(zones, 0);
    const std::vector<uint8_t> bytes = MakePatch(kInstrument, ProgramText(*source, 3));
    target->pool.fromDisk = true;
    MissingSampleSearch::Reset();
    ScriptedMissingSampleUi ui;
    ui.answer = MissingSampleUi::kIgnore;
    PatchTextReader reader(&target->engine);
    EXPECT_EQ(ReadMemory(bytes, 3, &reader), 0);
    const Instrument* loaded = target->engine.multi.GetInstrument(3);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->zoneCount, 0);
    EXPECT_EQ(loaded->skippedSamples, ui.asked);
    EXPECT_EQ(ui.asked, zones);
    MissingSampleSearch::Reset();
}

// After a parse error in a multi every instrument is gone and the rest of the text builds
// nothing (run under ASan: nothing may touch the removed instruments).
TEST_F(PatchTextReaderTest, ParseErrorInMultiRemovesAllAndLaterActionsAreInert)
{
    BuildInstrument(*source, 0, "A", 2);
    BuildInstrument(*source, 1, "B", 2);
    BuildInstrument(*source, 2, "C", 1);
    std::string text = BankText(*source);
    // Break the first zone of the second program; its groups and the third program follow.
    const size_t second = text.find("<VuRU_Program index=\"1\"");
    text = Replace(text, "<V name=\"lowKey\"", "<V nme=\"lowKey\"", text.find("<VuRU_Zone", second));
    PatchTextReader reader(&target->engine);
    EXPECT_EQ(ReadMemory(MakePatch(kMulti, text), -1, &reader), 1);
    EXPECT_GE(CountParseReports(boxes), 1);
    for (int slot = 0; slot < Multi::kSlots; ++slot)
        EXPECT_EQ(target->engine.multi.GetInstrument(slot), nullptr) << slot;
    EXPECT_EQ(reader.context.StringStackDepth(), 0);
}

TEST_F(PatchTextReaderTest, ProgramOutsideTheSlotsIsSkippedInAMulti)
{
    BuildInstrument(*source, 0, "A", 1);
    BuildInstrument(*source, 1, "B", 1);
    BuildInstrument(*source, 2, "C", 1);
    std::string text = BankText(*source);
    text = Replace(text, "<VuRU_Program index=\"0\"", "<VuRU_Program index=\"32\"");
    text = Replace(text, "<VuRU_Program index=\"1\"", "<VuRU_Program index=\"-1\"");
    PatchTextReader reader(&target->engine);
    EXPECT_EQ(ReadMemory(MakePatch(kMulti, text), -1, &reader), 0);
    EXPECT_EQ(CountParseReports(boxes), 0);
    EXPECT_EQ(reader.ignoredElements, 2);
    EXPECT_EQ(target->engine.multi.GetInstrument(0), nullptr);
    EXPECT_EQ(target->engine.multi.GetInstrument(1), nullptr);
    ASSERT_NE(target->engine.multi.GetInstrument(2), nullptr);
    EXPECT_STREQ(target->engine.multi.GetInstrument(2)->name.GetText(), "C");
}

// Cancelling in the progress window during the second program keeps the first and removes the
// second, from a file and from memory alike.
struct CancelScript
{
    SamplerEngine* engine;
    int updates = 0;
};

TEST_F(PatchTextReaderTest, CancelInTheSecondProgramOfAMulti)
{
    BuildInstrument(*source, 0, "First", 40);
    BuildInstrument(*source, 1, "Second", 40);
    const std::vector<uint8_t> bytes = MakePatch(kMulti, BankText(*source));
    notara::test::TempDir dir;
    const std::string path = dir.File("Band.vpm");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));

    ProgressDialog::SetUpdateHook(
        [](ProgressDialog& dialog, void* context) {
            auto* engine = static_cast<SamplerEngine*>(context);
            if (engine->multi.GetInstrument(1) != nullptr)
                dialog.cancelled = true;
        },
        &target->engine);
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        target->engine.multi.Clear();
        ProgressDialog dialog("Band", true, "loading patch: ");
        PatchTextReader reader(&target->engine);
        reader.progress = &dialog;
        const int32_t result = fromFile ? reader.ReadFromFile(HostPath(path), true, -1, true)
                                        : reader.ReadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), -1, true);
        EXPECT_EQ(result, 7);
        ASSERT_NE(target->engine.multi.GetInstrument(0), nullptr);
        EXPECT_EQ(target->engine.multi.GetInstrument(0)->playable.load(), 1);
        EXPECT_EQ(target->engine.multi.GetInstrument(1), nullptr);
        ASSERT_FALSE(dialog.history.empty());
        for (const ProgressDialog::Record& record : dialog.history) {
            EXPECT_GE(record.base, 0.0f);
            EXPECT_LE(record.base, 1.0f);
            EXPECT_EQ(record.text.rfind("loading... (", 0), 0u);
        }
    }
}

// A read started from inside a running read (the progress pump runs other code) is refused and
// leaves the running read intact.
TEST_F(PatchTextReaderTest, SecondReadFromUpdateIsRefused)
{
    BuildInstrument(*source, 0, "Outer", 30);
    const std::vector<uint8_t> outer = MakePatch(kInstrument, ProgramText(*source, 0));
    struct Nested
    {
        SamplerEngine* engine;
        const std::vector<uint8_t>* bytes;
        std::vector<int32_t> results;
    } nested{&target->engine, &outer, {}};
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog&, void* context) {
            auto* n = static_cast<Nested*>(context);
            if (!n->results.empty())
                return;
            PatchTextReader inner(n->engine);
            n->results.push_back(inner.ReadFromMemory(n->bytes->data(), static_cast<int64_t>(n->bytes->size()), 7, true));
            n->results.push_back(inner.ReadFromFile(HostPath("/nonexistent/x.vpi"), false, 7, true));
        },
        &nested);
    ProgressDialog dialog("x", true, "");
    PatchTextReader reader(&target->engine);
    reader.progress = &dialog;
    EXPECT_EQ(reader.ReadFromMemory(outer.data(), static_cast<int64_t>(outer.size()), 4, true), 0);
    EXPECT_EQ(nested.results, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(target->engine.multi.GetInstrument(7), nullptr);
    ASSERT_NE(target->engine.multi.GetInstrument(4), nullptr);
    EXPECT_EQ(target->engine.multi.GetInstrument(4)->groupCount, 30);
}

// The text is inflated once and held for the line count and the parse; one too long to hold is
// counted and parsed from the stream. All give the instrument and a progress that runs to 100 %.
TEST_F(PatchTextReaderTest, HeldAndOverlongTextsReadAlike)
{
    BuildInstrument(*source, 0, "Long", 3);
    const std::string program = ProgramText(*source, 0);
    notara::test::TempDir dir;
    // No padding, a few megabytes held in pieces, and more than is held.
    for (const size_t padding : {size_t{0}, (size_t{3} << 20) + 12345, PatchTextReader::kHeldTextLimit + 1000}) {
        const std::string text = Replace(program, "?>", "?>" + std::string(padding, '\n'));
        const std::vector<uint8_t> bytes = MakePatch(kInstrument, text);
        const std::string path = dir.File("Long.vpi");
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(std::string(fromFile ? "file, " : "memory, ") + std::to_string(padding) + " blank lines");
            target->engine.multi.Clear();
            ProgressDialog dialog("Long", true, "loading patch: ");
            PatchTextReader reader(&target->engine);
            reader.progress = &dialog;
            const int32_t result = fromFile ? reader.ReadFromFile(HostPath(path), false, 2, true)
                                            : reader.ReadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), 2, true);
            EXPECT_EQ(result, 0);
            const Instrument* instrument = target->engine.multi.GetInstrument(2);
            ASSERT_NE(instrument, nullptr);
            EXPECT_EQ(instrument->groupCount, 3);
            ASSERT_FALSE(dialog.history.empty());
            EXPECT_EQ(dialog.history.back().text, "loading... (100% finished)");
        }
    }
}

TEST_F(PatchTextReaderTest, FileNamesTextModeAndOpenFailures)
{
    BuildInstrument(*source, 0, "Element name", 1);
    const std::string program = ProgramText(*source, 0);
    notara::test::TempDir dir;
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir.File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return HostPath(dir.File(name));
    };
    const ContentPath strings = write("Strings.vpi", MakePatch(kInstrument, program));
    const ContentPath kit = write("Drums.KiT", std::vector<uint8_t>(program.begin(), program.end()));

    PatchTextReader fileReader(&target->engine);
    EXPECT_EQ(fileReader.ReadFromFile(strings, false, 2, true), 0);
    EXPECT_STREQ(target->engine.multi.GetInstrument(2)->name.GetText(), "Strings");

    PatchTextReader memoryReader(&target->engine);
    EXPECT_EQ(ReadMemory(MakePatch(kInstrument, program), 6, &memoryReader), 0);
    EXPECT_STREQ(target->engine.multi.GetInstrument(6)->name.GetText(), "Element name");

    PatchTextReader kitReader(&target->engine);
    EXPECT_EQ(kitReader.ReadFromFile(kit, false, 8, true), 0);
    ASSERT_NE(target->engine.multi.GetInstrument(8), nullptr);
    EXPECT_STREQ(target->engine.multi.GetInstrument(8)->name.GetText(), "Drums");

    PatchTextReader missing(&target->engine);
    EXPECT_EQ(missing.ReadFromFile(HostPath(dir.File("none.vpi")), false, 9, true), 2);
    PatchTextReader wrongKind(&target->engine);
    EXPECT_EQ(wrongKind.ReadFromFile(strings, true, -1, true), 3);

    // A member of a monolith container, also a text-mode one, is not read.
    ContentPath container = HostPath(dir.File("Lib.vps"));
    ContentPath member;
    member.ParseNative(HeapString("Drums.kit"), kWindowsSyntax);
    ContentPath location;
    ASSERT_TRUE(location.MakeMonolithLocation(container, member));
    PatchTextReader memberReader(&target->engine);
    EXPECT_EQ(memberReader.ReadFromFile(location, false, 10, true), 2);
    EXPECT_EQ(target->engine.multi.GetInstrument(10), nullptr);

    // A container whose root holds the patch member "Strings.vpi": read from its place; a name
    // the container does not hold is not found.
    const std::vector<uint8_t> patch = MakePatch(kInstrument, program);
    const std::string bytes = notara::test::MonolithOfPatches({{"Strings.vpi", std::string(patch.begin(), patch.end())}});
    const ContentPath realContainer = write("Real.vps", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    struct MemberCase
    {
        const char* member;
        int result;
    } memberCases[] = {{"strings.VPI", 0}, {"Absent.vpi", 2}};
    for (const MemberCase& c : memberCases) {
        ContentPath inner;
        inner.ParseNative(HeapString(c.member), kWindowsSyntax);
        ContentPath memberLocation;
        ASSERT_TRUE(memberLocation.MakeMonolithLocation(realContainer, inner));
        PatchTextReader reader(&target->engine);
        EXPECT_EQ(reader.ReadFromFile(memberLocation, false, 11, true), c.result) << c.member;
    }
    ASSERT_NE(target->engine.multi.GetInstrument(11), nullptr);
    EXPECT_STREQ(target->engine.multi.GetInstrument(11)->name.GetText(), "strings");
    EXPECT_EQ(CountParseReports(boxes), 0);
}

// A zone without an active loop takes the loops of a sample file, which are the file's own; a
// SoundFont sample's header loop is not a loop the zone asked for (an imported drum zone has
// none), so a zone of a bank sample keeps its own loops, none included, and plays once.
TEST(ZoneSampleLoopsTest, ABankSampleKeepsTheZonesLoopsAndAFileGivesItsOwn)
{
    notara::test::PrivateHeapScope heap;
    ScriptedPresenter boxes;
    FakeSampleProvider pool;
    pool.fromDisk = false;
    pool.prepare = [](SampleData& sample) {
        sample.loops[0].start = 8;
        sample.loops[0].length = 100;
        sample.loops[0].mode = 3;
    };
    ContentPath bank;
    bank.ParseNative(HeapString("C:\\Banks\\drums.sf2"), kWindowsSyntax);
    ContentPath bankSample;
    ASSERT_TRUE(bankSample.MakeSoundFontLocation(bank, "Kick", "", ""));
    ContentPath file;
    file.ParseNative(HeapString("C:\\Samples\\kick.wav"), kWindowsSyntax);
    struct Case { const ContentPath* location; int8_t zoneMode; int8_t expectedMode; };
    for (const Case c : {Case{&bankSample, 0, 0}, Case{&bankSample, 4, 4}, Case{&file, 0, 3},
                         Case{&file, 4, 4}}) {
        Zone zone;
        zone.loops[0].mode = c.zoneMode;
        zone.loops[0].length = c.zoneMode != 0 ? 50 : 0;
        const HeapString coded = c.location->ToCodedText();
        notara::test::TestValueList list{{"location", coded.GetText()}};
        ASSERT_EQ(ReadZoneSample(zone, list.Get(), 0x80, &pool, ContentPath(), 0, false, 0, 0, true), 0);
        EXPECT_EQ(zone.loops[0].mode, c.expectedMode) << coded.GetText() << " " << int(c.zoneMode);
        if (c.expectedMode != 0) {
            EXPECT_EQ(zone.loops[0].length, c.expectedMode == 3 ? 100 : 50);
        }
    }
}

} // namespace
