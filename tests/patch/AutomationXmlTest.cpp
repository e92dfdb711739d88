// The Automation element: exact lines, its place in programs and groups, what the reader keeps
// and drops, and the round trip of every key.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/Model.h"
#include "params/AutomationObjects.h"
#include "params/ParamCatalogue.h"
#include "patch/ModuleElementReaders.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/patch/ElementRoundTrip.h"
#include "tests/patch/ElementTestSupport.h"

namespace notara::test {
namespace {

constexpr int32_t kMidi = AutObj::kTypeMidiController;
constexpr int32_t kHost = AutObj::kTypeHostAutomation;

std::string Entry(const std::string& name, const std::string& value)
{
    return "    <V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

std::string Element(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string text = "  <AutObj version=\"0.50\">\n";
    for (const auto& [name, value] : entries)
        text += Entry(name, value);
    return text + "  </AutObj>\n";
}

std::string Automation(const std::string& objects)
{
    return "<Automation>\n" + objects + "</Automation>";
}

TEST(AutomationXmlWriter, ExactLinesAndNothingForStandardControllers)
{
    PrivateHeapScope heap;
    AutomationList list;
    CapturingStream empty;
    EXPECT_EQ(list.WriteXml(&empty, 2), 0);
    AutObj* standard = list.Add(nullptr, 116, kMidi, 0, -1, -1);
    standard->isStdCC = 1;
    EXPECT_EQ(list.WriteXml(&empty, 2), 0);
    EXPECT_EQ(empty.text, "");

    AutomationList own;
    AutObj* volume = own.Add(nullptr, 116, kMidi, 0, -1, 0);
    volume->midiCC = 7;
    volume->delayMS = 10.0f;
    AutObj* cutoff = own.Add(nullptr, 2, kHost, 0, -1, 0);
    cutoff->midiCC = 3;
    cutoff->delayMS = 12.5f;
    cutoff->softTakeOver = 1;
    CapturingStream stream;
    EXPECT_EQ(own.WriteXml(&stream, 1), 1);
    const std::vector<std::string> expected = {
        "  <Automation>",
        "    <AutObj version=\"0.50\">",
        "      <V name=\"type\" value=\"midiController\"/>",
        "      <V name=\"midiCC\" value=\"7\"/>",
        "      <V name=\"modIdx\" value=\"0\"/>",
        "      <V name=\"delayMS\" value=\"10\"/>",
        "      <V name=\"softTakeOver\" value=\"no\"/>",
        "      <V name=\"targetTag\" value=\"volume\"/>",
        "    </AutObj>",
        "    <AutObj version=\"0.50\">",
        "      <V name=\"type\" value=\"hostAutomation\"/>",
        "      <V name=\"midiCC\" value=\"3\"/>",
        "      <V name=\"modIdx\" value=\"0\"/>",
        "      <V name=\"delayMS\" value=\"12.5\"/>",
        "      <V name=\"softTakeOver\" value=\"yes\"/>",
        "      <V name=\"targetTag\" value=\"cutoff\"/>",
        "    </AutObj>",
        "  </Automation>",
    };
    EXPECT_EQ(stream.Lines(), expected);
}

// What one element leaves in a list: (id, type, controller, module, soft takeover, delay), or
// nothing.
struct Expect
{
    bool kept;
    int32_t id = 0;
    int32_t type = kMidi;
    int32_t midiCC = 0;
    int32_t modIdx = 0;
    uint8_t softTakeOver = 0;
    float delay = 0.0f;
};

TEST(AutomationXmlReader, EntriesAndDrops)
{
    PrivateHeapScope heap;
    RoundTripEngine t;
    Instrument& instrument = *t.engine.multi.GetOrCreateInstrument(0, &t.pool, true);
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    struct Row
    {
        const char* what;
        int32_t group;
        TestValueList::Pairs pairs;
        Expect expect;
    };
    const Row rows[] = {
        {"any order", -1,
         {{"targetTag", "pan"}, {"softTakeOver", "yes"}, {"delayMS", "2.5"}, {"modIdx", "0"}, {"midiCC", "12"},
          {"type", "hostAutomation"}},
         {true, 117, kHost, 12, 0, 1, 2.5f}},
        {"Yes", -1, {{"targetTag", "volume"}, {"softTakeOver", "Yes"}}, {true, 116}},
        {"YES", -1, {{"targetTag", "volume"}, {"softTakeOver", "YES"}}, {true, 116}},
        {"true", -1, {{"targetTag", "volume"}, {"softTakeOver", "true"}}, {true, 116}},
        {"prefix numbers", 0, {{"targetTag", "attack"}, {"midiCC", "7x"}, {"modIdx", "3.9"}, {"delayMS", "1e-3ms"}},
         {true, 123, kMidi, 7, 3, 0, 1e-3f}},
        {"last wins", -1, {{"targetTag", "volume"}, {"targetTag", "pan"}, {"midiCC", "1"}, {"midiCC", "2"}},
         {true, 117, kMidi, 2}},
        {"unknown type keeps midi", -1, {{"type", "osc"}, {"targetTag", "volume"}}, {true, 116}},
        {"negative module", -1, {{"targetTag", "volume"}, {"modIdx", "-4"}}, {true, 116}},
        {"Cutoff", -1, {{"targetTag", "Cutoff"}}, {false}},
        {"no target", -1, {{"midiCC", "7"}}, {false}},
        {"no entries", -1, {}, {false}},
        {"attack at program level", -1, {{"targetTag", "attack"}}, {false}},
        {"attack past the slots", 0, {{"targetTag", "attack"}, {"modIdx", "16"}}, {false}},
        {"routing past the entries", 0, {{"targetTag", "extmod_intensity"}, {"modIdx", "32"}}, {false}},
        {"nan delay", -1, {{"targetTag", "volume"}, {"delayMS", "nan"}}, {true, 116}},
        {"negative delay", -1, {{"targetTag", "volume"}, {"delayMS", "-5"}}, {true, 116, kMidi, 0, 0, 0, -5.0f}},
    };
    FakeAudioHost host;
    t.engine.SetHost(&host);
    t.engine.midiOutPortCount = 1;
    for (const Row& row : rows) {
        const int sentBefore = host.sentCount;
        const int reportedBefore = host.automationCount;
        SCOPED_TRACE(row.what);
        AutomationList& list = row.group >= 0 ? instrument.groups[0]->automation : instrument.automation;
        list.Clear();
        const TestValueList values(row.pairs);
        ReadAutObj(list, row.pairs.empty() ? nullptr : values.Get(), 0x50, &t.engine, row.group, 0);
        // One feedback message per element kept: a control change of 63, or 0.5 to the host.
        const bool midi = row.expect.kept && row.expect.type == kMidi;
        EXPECT_EQ(host.sentCount - sentBefore, midi ? 1 : 0);
        EXPECT_EQ(host.automationCount - reportedBefore, row.expect.kept && !midi ? 1 : 0);
        if (midi) {
            EXPECT_EQ(host.sent[sentBefore].bytes[2], 63);
        }
        if (!row.expect.kept) {
            EXPECT_EQ(list.Count(), 0);
            continue;
        }
        ASSERT_EQ(list.Count(), 1);
        const AutObj& o = *list.objects[0];
        EXPECT_EQ(o.paramId, row.expect.id);
        EXPECT_EQ(o.type, row.expect.type);
        EXPECT_EQ(o.midiCC, row.expect.midiCC);
        EXPECT_EQ(o.modIdx, row.expect.modIdx);
        EXPECT_EQ(o.softTakeOver, row.expect.softTakeOver);
        EXPECT_EQ(o.delayMS, row.expect.delay);
        EXPECT_EQ(o.groupIdx, row.group);
        EXPECT_EQ(o.fedValue, 0.5f);
        // Delays that span no block (below 0, NaN read as 0) move at once.
        if (!(o.delayMS > 0.0f)) {
            EXPECT_EQ(o.smoothing, 1.0f);
        }
    }
}

TEST(AutomationXmlReader, ElementsOfProgramAndGroupRoundTripWithFeedback)
{
    ElementRoundTrip trip;
    const std::string program = Automation(
        Element({{"type", "midiController"}, {"midiCC", "7"}, {"modIdx", "0"}, {"delayMS", "10"},
                 {"softTakeOver", "no"}, {"targetTag", "volume"}}) +
        Element({{"type", "midiController"}, {"midiCC", "8"}, {"modIdx", "0"}, {"delayMS", "0.1"},
                 {"softTakeOver", "yes"}, {"targetTag", "volume"}}) +
        Element({{"type", "hostAutomation"}, {"midiCC", "4"}, {"modIdx", "0"}, {"delayMS", "12.5"},
                 {"softTakeOver", "no"}, {"targetTag", "bits"}}));
    auto r = trip.Run(ElementScope::Program, "Polyphony", program, true, ElementScope::Program, "Automation");
    // The two volume elements with equal type and module leave the later one, in the place the
    // earlier one freed.
    EXPECT_EQ(r.canonical, Automation(Element({{"type", "midiController"}, {"midiCC", "8"}, {"modIdx", "0"},
                                               {"delayMS", "0.10000000149011611938477"}, {"softTakeOver", "yes"},
                                               {"targetTag", "volume"}}) +
                                      Element({{"type", "hostAutomation"}, {"midiCC", "4"}, {"modIdx", "0"},
                                               {"delayMS", "12.5"}, {"softTakeOver", "no"}, {"targetTag", "bits"}})) +
                               "\n");
    EXPECT_TRUE(r.fixedPoint);
    EXPECT_EQ(trip.LoadedInstrument()->automation.Count(), 2);

    const std::string group = Automation(Element({{"type", "midiController"}, {"midiCC", "74"}, {"modIdx", "2"},
                                                  {"delayMS", "0"}, {"softTakeOver", "no"}, {"targetTag", "attack"}}));
    auto g = trip.Run(ElementScope::Group, "PlayPosOffset", group, true, ElementScope::Group, "Automation");
    EXPECT_EQ(g.canonical, group + "\n");
    EXPECT_TRUE(g.fixedPoint);
    const Instrument& loaded = *trip.LoadedInstrument();
    EXPECT_EQ(loaded.automation.Count(), 0);
    ASSERT_EQ(loaded.groups[0]->automation.Count(), 1);
    EXPECT_EQ(loaded.groups[0]->automation.objects[0]->groupIdx, 0);
    EXPECT_EQ(loaded.groups[0]->automation.objects[0]->modIdx, 2);
}

// The group's index attribute does not choose the group: its place does.
TEST(AutomationXmlReader, GroupIndexIsThePlaceNotTheAttribute)
{
    ElementRoundTrip trip;
    const std::string group = Automation(Element({{"targetTag", "volume"}, {"midiCC", "5"}}));
    auto r = trip.Run(ElementScope::Group, "PlayPosOffset", group, true, ElementScope::Group, "Automation");
    ASSERT_NE(r.input.find("<VuRU_Group index=\"0\""), std::string::npos);
    std::string renumbered = r.input;
    renumbered.replace(renumbered.find("<VuRU_Group index=\"0\""), 21, "<VuRU_Group index=\"7\"");
    RoundTripEngine loaded;
    const std::vector<uint8_t> bytes = FramePatchText(renumbered);
    PatchTextReader reader(&loaded.engine);
    ASSERT_EQ(reader.ReadFromMemory(bytes.data(), int64_t(bytes.size()), 0, true), 0);
    const Instrument& instrument = *loaded.engine.multi.GetInstrument(0);
    ASSERT_EQ(instrument.groupCount, 1);
    ASSERT_EQ(instrument.groups[0]->automation.Count(), 1);
    EXPECT_EQ(instrument.groups[0]->automation.objects[0]->groupIdx, 0);
}

TEST(AutomationXmlReader, EveryKeyReadsBackItsOwnId)
{
    PrivateHeapScope heap;
    RoundTripEngine t;
    Instrument& instrument = *t.engine.multi.GetOrCreateInstrument(0, &t.pool, true);
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    int keys = 0;
    for (int32_t id = 0; id < 300; ++id) {
        const char* key = ParamKeyOfId(id);
        if (key == nullptr)
            continue;
        ++keys;
        SCOPED_TRACE(key);
        EXPECT_NE(AutClassOf(id), AutClass::kNone);
        AutomationList written;
        AutObj* object = written.Add(&t.engine, id, kMidi, 0, 0, 1);
        ASSERT_NE(object, nullptr);
        CapturingStream stream;
        written.WriteXml(&stream, 0);
        const auto pairs = ValueLinePairs(stream.Lines());
        TestValueList values(TestValueList::Pairs(pairs.begin(), pairs.end()));
        AutomationList& read = instrument.groups[0]->automation;
        read.Clear();
        ReadAutObj(read, values.Get(), 0x50, &t.engine, 0, 0);
        ASSERT_EQ(read.Count(), 1);
        EXPECT_EQ(read.objects[0]->paramId, id);
    }
    EXPECT_EQ(keys, 102);
}

} // namespace
} // namespace notara::test
