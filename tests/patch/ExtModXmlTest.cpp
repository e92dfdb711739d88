// Routing entries and assignment lines in patch files: the VuRU_ExtMod element with its
// ModTable, the assignment lines every modulator element carries, and the per-read tallies.

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/Model.h"
#include "model/RoutingSourceKeywords.h"
#include "os/DebugOutput.h"
#include "patch/ExtModElements.h"
#include "patch/ModSlotXml.h"
#include "patch/ModuleElementReaders.h"
#include "patch/PatchValueTally.h"
#include "tests/patch/ElementRoundTrip.h"
#include "tests/patch/ElementTestSupport.h"

namespace {

using notara::test::CapturingStream;
using notara::test::ElementRoundTrip;
using notara::test::ElementScope;
using notara::test::TestValueList;

// One external modulator list of the group, as the writer indents it.
std::string ExtMods(const std::string& entries)
{
    return "<ExtModulators>\n" + entries + "</ExtModulators>\n";
}

std::string Entry(int index, const std::string& lines, const std::string& version = "0.80")
{
    std::string text = "  <VuRU_ExtMod index=\"" + std::to_string(index) + "\" version=\"" + version + "\">\n";
    for (size_t start = 0; start < lines.size();) {
        const size_t end = lines.find('\n', start);
        text += "    " + lines.substr(start, end - start) + "\n";
        start = end == std::string::npos ? lines.size() : end + 1;
    }
    return text + "  </VuRU_ExtMod>\n";
}

std::string V(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

std::vector<std::string> CaptureDebug(const std::function<void()>& run)
{
    static std::vector<std::string>* sink = nullptr;
    std::vector<std::string> lines;
    sink = &lines;
    os::SetDebugOutputSink([](const char* text, void*) { sink->emplace_back(text); }, nullptr);
    run();
    os::SetDebugOutputSink(nullptr, nullptr);
    sink = nullptr;
    return lines;
}

int CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Input text -> canonical text, for entries that our reader takes as they stand or converts.
struct ExtModRow
{
    const char* what;
    std::string input;
    std::string canonical;
};

class ExtModRoundTripTest : public ::testing::TestWithParam<ExtModRow>
{
};

TEST_P(ExtModRoundTripTest, ReadsWritesAndIsAFixedPoint)
{
    const ExtModRow& row = GetParam();
    ElementRoundTrip trip;
    const auto result = trip.Run(ElementScope::Group, "ExtModulators", row.input);
    EXPECT_EQ(result.readResult, 0) << row.what;
    EXPECT_EQ(result.canonical, row.canonical) << row.what;
    EXPECT_EQ(result.second, row.canonical) << row.what;
    EXPECT_TRUE(result.fixedPoint) << row.what;
    EXPECT_TRUE(trip.boxes.shown.empty()) << row.what;
}

const std::string kVolumeHalf = V("target", "volume") + V("intensity", "0.5");

std::vector<ExtModRow> SourceRows()
{
    std::vector<ExtModRow> rows;
    for (int source = 1; source <= 8; ++source) {
        const std::string name = RoutingSourceKeywords::NameOf(source);
        std::string lines = kVolumeHalf + V("bypass", "no") + V("delay", "2.5") + V("source", name);
        if (source == RoutingSource::kMidiCC)
            lines += V("ccNumber", "74") + V("ccIndex", "3");
        rows.push_back({"each source", ExtMods(Entry(source, lines)), ExtMods(Entry(source, lines))});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Sources, ExtModRoundTripTest, ::testing::ValuesIn(SourceRows()));

INSTANTIATE_TEST_SUITE_P(
    Entries, ExtModRoundTripTest,
    ::testing::Values(
        // cc lines of another source are read but not written back.
        ExtModRow{"cc lines of a velocity entry",
                  ExtMods(Entry(0, kVolumeHalf + V("bypass", "yes") + V("delay", "0") + V("source", "velocity") +
                                       V("ccNumber", "7") + V("ccIndex", "1"))),
                  ExtMods(Entry(0, kVolumeHalf + V("bypass", "yes") + V("delay", "0") + V("source", "velocity")))},
        // Points 0 and 127 only: a straight line, written back as the same two points.
        ExtModRow{"two points",
                  ExtMods(Entry(3, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "velocity") +
                                       "<ModTable version=\"0.0\">\n" + "  " + V("t0", "0") + "  " + V("t127", "1") +
                                       "</ModTable>\n")),
                  ExtMods(Entry(3, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "velocity") +
                                       "<ModTable version=\"0.0\">\n" + "  " + V("t0", "0") + "  " + V("t127", "1") +
                                       "</ModTable>\n"))},
        // Out of order: point 10 stands alone and 127 is reached from 10, which fills over the
        // given point 64; written in index order, with 64 at its filled value.
        ExtModRow{"points out of order",
                  ExtMods(Entry(1, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "keyPos") +
                                       "<ModTable version=\"0.0\">\n" + "  " + V("t64", "0.25") + "  " +
                                       V("t10", "-0.5") + "  " + V("t127", "1") + "</ModTable>\n")),
                  ExtMods(Entry(1, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "keyPos") +
                                       "<ModTable version=\"0.0\">\n" + "  " + V("t10", "-0.5") + "  " +
                                       V("t64", "0.19230766594409942626953") + "  " + V("t127", "1") +
                                       "</ModTable>\n"))},
        // Negative points stay under a bipolar source and are raised to 0 under a unipolar one.
        ExtModRow{"negative point, unipolar",
                  ExtMods(Entry(2, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "monoAfterTouch") +
                                       "<ModTable version=\"0.0\">\n" + "  " + V("t0", "-1") + "  " + V("t127", "1") +
                                       "</ModTable>\n")),
                  ExtMods(Entry(2, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "monoAfterTouch") +
                                       "<ModTable version=\"0.0\">\n" + "  " + V("t0", "0") + "  " + V("t127", "1") +
                                       "</ModTable>\n"))},
        ExtModRow{"negative point, bipolar",
                  ExtMods(Entry(2, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "pitchBend") +
                                       "<ModTable version=\"0.0\">\n" + "  " + V("t0", "-1") + "  " + V("t127", "1") +
                                       "</ModTable>\n")),
                  ExtMods(Entry(2, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "pitchBend") +
                                       "<ModTable version=\"0.0\">\n" + "  " + V("t0", "-1") + "  " + V("t127", "1") +
                                       "</ModTable>\n"))},
        // A 0.50 velocity entry with a negative amount on pitch meant an inverted curve.
        ExtModRow{"old inverted velocity",
                  ExtMods(Entry(0, V("target", "pitch") + V("intensity", "-0.5") + V("bypass", "no") +
                                       V("delay", "0") + V("source", "velocity"),
                                "0.50")),
                  ExtMods(Entry(0, V("target", "pitch") + V("intensity", "-0.5") + V("bypass", "no") +
                                       V("delay", "0") + V("source", "velocity") + "<ModTable version=\"0.0\">\n" +
                                       "  " + V("t0", "1") + "  " + V("t127", "0.0078125") + "</ModTable>\n"))},
        // Assignments after the first carry their suffix; slotIdx is written when set, and
        // targetModIdx only for destinations that name a modulator.
        ExtModRow{"assignment lines",
                  ExtMods(Entry(5, V("target", "volume") + V("intensity", "1") + V("targetModIdx", "2") +
                                       V("target_1", "pan") + V("intensity_1", "-1") + V("targetModIdx_1", "4") +
                                       V("slotIdx_1", "6") + V("target_2", "pitch") + V("intensity_2", "0.25") +
                                       V("slotIdx_2", "-1") + V("bypass", "no") + V("delay", "0") +
                                       V("source", "polyAfterTouch"))),
                  ExtMods(Entry(5, V("target", "volume") + V("intensity", "1") + V("target_1", "pan") +
                                       V("intensity_1", "-1") + V("slotIdx_1", "6") + V("target_2", "pitch") +
                                       V("intensity_2", "0.25") + V("bypass", "no") + V("delay", "0") +
                                       V("source", "polyAfterTouch")))},
        // An entry without a target or without a source is not written.
        ExtModRow{"no source",
                  ExtMods(Entry(6, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "MidiCC"))),
                  "<ExtModulators/>\n"}));

// A table built in code: a never built table is written as the ends of its default line, a
// built one without marked points whole; an entry whose source has no keyword is left out.
TEST(ExtModWriterTest, TablesThatWouldNotParseAndSourcesWithoutKeyword)
{
    RoutingEntry entry;
    entry.active = 1;
    entry.source = RoutingSource::kKeyPos;
    entry.targets[0].target = ModTarget::kPitch;
    entry.hasTable = 1;
    CapturingStream unbuilt;
    ASSERT_EQ(WriteExtModXml(entry, &unbuilt, 0, 0), 1);
    const auto pairs = notara::test::ValueLinePairs(unbuilt.Lines());
    ASSERT_GE(pairs.size(), 2u);
    EXPECT_EQ(pairs[pairs.size() - 2], std::make_pair(std::string("t0"), std::string("-1")));
    EXPECT_EQ(pairs.back(), std::make_pair(std::string("t127"), std::string("0.984375")));

    // Read back, the two points give the default line exactly.
    RoutingEntry back;
    back.source = entry.source;
    std::vector<std::pair<std::string, std::string>> points(pairs.end() - 2, pairs.end());
    TestValueList list{points[0], points[1]};
    ASSERT_EQ(ReadModTableValues(back, list.Get()), 2);
    RoutingEntry line;
    line.FillDefaultTable(true);
    for (int i = 0; i < RoutingEntry::kTableSize; ++i)
        ASSERT_EQ(back.table[i], line.table[i]) << i;

    entry.tableBuilt = 1;
    CapturingStream whole;
    WriteExtModXml(entry, &whole, 0, 0);
    int points128 = 0;
    for (const auto& [name, value] : notara::test::ValueLinePairs(whole.Lines()))
        points128 += name[0] == 't' && name != "target" ? 1 : 0;
    EXPECT_EQ(points128, 128);

    for (uint8_t source : {uint8_t{0}, uint8_t{9}, uint8_t{200}}) {
        entry.source = source;
        EXPECT_FALSE(IsExtModWritten(entry)) << int(source);
    }
    entry.source = 9;
    CapturingStream none;
    EXPECT_EQ(WriteExtModXml(entry, &none, 0, 0), 0);
    EXPECT_TRUE(none.text.empty());
    entry.source = RoutingSource::kVelocity;
    entry.active = 2;
    EXPECT_EQ(WriteExtModXml(entry, &none, 0, 0), 0);
}

// Entries of elements older than 0.80 aimed at a modulator's "intensity" drive its upper intensity
// when their source is fixed per note or the modulator is not an LFO. An index far outside the
// sixteen slots names no modulator and is never used to look one up.
TEST(ExtModLegacyTest, OldIntensityAssignmentsAreRetargeted)
{
    ElementRoundTrip trip;
    const std::string intMods =
        "<IntModulators>\n"
        "  <VuRU_IntMod index=\"0\" version=\"0.50\">\n    " + V("target", "pitch") + "    " + V("intensity", "1") +
        "    <LFO type=\"sine\" version=\"0.50\">\n      " + V("delay", "0") + "    </LFO>\n  </VuRU_IntMod>\n"
        "  <VuRU_IntMod index=\"1\" version=\"0.50\">\n    " + V("target", "volume") + "    " + V("intensity", "1") +
        "    <Envelope type=\"ahdsr\" version=\"0.60\">\n      " + V("attack", "5") +
        "    </Envelope>\n  </VuRU_IntMod>\n</IntModulators>\n";
    auto onModulator = [](const char* source, const char* modIdx, const char* version, int index) {
        return Entry(index, V("target", "intensity_nc") + V("intensity", "0.5") + V("targetModIdx", modIdx) +
                                V("source", source),
                     version);
    };
    const std::string extMods =
        ExtMods(onModulator("velocity", "0", "0.70", 0) + onModulator("pitchBend", "0", "0.70", 1) +
                onModulator("pitchBend", "1", "0.70", 2) + onModulator("pitchBend", "1", "0.80", 3) +
                onModulator("velocity", "300", "0.70", 4));
    auto indent = [](const std::string& text) {
        std::string out;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            out += "      " + text.substr(start, end - start + 1);
            start = end + 1;
        }
        return out;
    };
    std::string program = trip.Baseline();
    const std::string emptyInt = "      <IntModulators/>\n";
    const std::string emptyExt = "      <ExtModulators/>\n";
    ASSERT_NE(program.find(emptyInt), std::string::npos) << program;
    program.replace(program.find(emptyInt), emptyInt.size(), indent(intMods));
    program.replace(program.find(emptyExt), emptyExt.size(), indent(extMods));
    ASSERT_EQ(trip.ReadText(program), 0);
    const Group& group = *trip.LoadedInstrument()->groups[0];
    ASSERT_EQ(group.modulators[0].kind, ModKind::kLfo);
    EXPECT_EQ(group.routings[0].targets[0].target, ModTarget::kIntensityUpper);
    EXPECT_EQ(group.routings[1].targets[0].target, ModTarget::kIntensity);
    EXPECT_EQ(group.routings[2].targets[0].target, ModTarget::kIntensityUpper);
    EXPECT_EQ(group.routings[3].targets[0].target, ModTarget::kIntensity);
    EXPECT_TRUE(trip.boxes.shown.empty());
}

// Only destinations that name a modulator (11..14, 42 and above) carry targetModIdx.
TEST(ModSlotXmlTest, TargetModIdxOnlyForModulatorDestinations)
{
    const struct
    {
        int16_t target;
        bool written;
    } rows[] = {{1, false}, {10, false}, {11, true}, {12, true}, {13, true}, {14, true}, {15, false},
                {40, false}, {42, true}, {65, true}, {97, true}};
    for (const auto& row : rows) {
        ModAssignmentList list;
        list.ClearAssignments();
        list.targets[0].target = row.target;
        list.targets[0].targetModIdx = 3;
        CapturingStream stream;
        WriteModSlotsXml(list, &stream, 0);
        EXPECT_EQ(stream.text.find("targetModIdx") != std::string::npos, row.written) << row.target;
        EXPECT_EQ(stream.text.find("slotIdx\""), std::string::npos) << row.target;
    }
}

// Assignment code 38 has no keyword: the assignments around it are written compacted, and the
// qualification and the writer look at 16 assignments at most, whatever the count says.
TEST(ModSlotXmlTest, WriterCompactsAndKeepsToSixteen)
{
    ModAssignmentList list;
    list.ClearAssignments();
    list.targetCount = 3;
    list.targets[0].target = ModTarget::kVolume;
    list.targets[1].target = 38;
    list.targets[2].target = ModTarget::kPitch;
    list.targets[2].intensity = 0.1f;
    CapturingStream stream;
    WriteModSlotsXml(list, &stream, 0);
    const auto pairs = notara::test::ValueLinePairs(stream.Lines());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"target", "volume"}, {"intensity", "1"}, {"target_1", "pitch"},
        {"intensity_1", "0.10000000149011611938477"}, {"bypass", "no"}};
    EXPECT_EQ(pairs, expected);

    ModAssignmentList back;
    back.ClearAssignments();
    TestValueList values(pairs);
    EXPECT_EQ(ReadModSlotValues(back, values.Get()), 5);
    EXPECT_EQ(back.targetCount, 2);
    EXPECT_EQ(back.targets[1].target, ModTarget::kPitch);
    EXPECT_EQ(back.targets[1].intensity, 0.1f);

    for (int32_t count : {-5, 1000}) {
        list.targetCount = count;
        CapturingStream bounded;
        WriteModSlotsXml(list, &bounded, 0);
        EXPECT_EQ(bounded.Lines().size(), count < 0 ? 1u : 5u) << count;
        RoutingEntry entry;
        entry.active = 1;
        entry.source = RoutingSource::kVelocity;
        static_cast<ModAssignmentList&>(entry) = list;
        EXPECT_EQ(IsExtModWritten(entry), count > 0) << count;
    }
}

struct SlotReadRow
{
    const char* what;
    TestValueList::Pairs pairs;
    int recognised;
    int targetCount;
    int slot;
    int16_t target;
    float intensity;
    uint8_t bypass;
};

// The reader's name rules on lists built in code. The list starts from a cleared block whose
// slot 2 holds pan.
TEST(ModSlotXmlTest, ReaderNameRules)
{
    const SlotReadRow rows[] = {
        {"capital prefix addresses slot 2", {{"TARGET_2", "volume"}}, 1, 3, 2, ModTarget::kVolume, 1.0f, 0},
        {"capital T is not the slot 0 name", {{"Target", "volume"}}, 0, 1, 0, 0, 1.0f, 0},
        {"unknown keyword neither sets nor raises the count",
         {{"target_3", "Volume"}, {"intensity_3", "0.5"}}, 1, 1, 3, 0, 0.5f, 0},
        {"intensity_nc reads as intensity", {{"target", "intensity_nc"}}, 1, 1, 0, ModTarget::kIntensity, 1.0f, 0},
        {"bypass only for yes", {{"bypass", "YES"}}, 1, 1, 0, 0, 1.0f, 0},
        {"bypass yes", {{"bypass", "yes"}}, 1, 1, 0, 0, 1.0f, 1},
        {"targetModIdx_ is not target_", {{"targetModIdx_4", "7"}}, 1, 1, 4, 0, 1.0f, 0},
        {"a later pair wins", {{"intensity_1", "2"}, {"intensity_1", "3"}}, 2, 1, 1, 0, 3.0f, 0},
        {"no suffix digits address slot 0", {{"target_", "pitch"}}, 1, 1, 0, ModTarget::kPitch, 1.0f, 0},
        // Suffixes outside the 16 assignments touch nothing and are not counted.
        {"suffix 16", {{"target_16", "pitch"}, {"target_1", "volume"}}, 1, 2, 2, int16_t{2}, 1.0f, 0},
        {"negative suffix", {{"target_-1", "pitch"}, {"intensity_-1", "9"}}, 0, 1, 0, 0, 1.0f, 0},
        {"overflowing suffix", {{"intensity_99999999999", "9"}, {"slotIdx_4294967296", "2"}}, 0, 1, 0, 0, 1.0f, 0},
    };
    for (const SlotReadRow& row : rows) {
        ModAssignmentList list;
        list.ClearAssignments();
        list.bypass = 1;
        list.targets[2].target = int16_t{2};
        TestValueList values(row.pairs);
        EXPECT_EQ(ReadModSlotValues(list, values.Get()), row.recognised) << row.what;
        EXPECT_EQ(list.targetCount, row.targetCount) << row.what;
        EXPECT_EQ(list.targets[row.slot].target, row.target) << row.what;
        EXPECT_EQ(list.targets[row.slot].intensity, row.intensity) << row.what;
        EXPECT_EQ(list.bypass, row.bypass) << row.what;
    }
}

// Entry values: unknown source keywords leave the source alone, cc values keep their low 8
// bits with any source, numbers that are not numbers read as 0 and never as non-finite values.
TEST(ExtModReaderTest, EntryValues)
{
    RoutingEntry entry;
    entry.source = RoutingSource::kPitchBend;
    TestValueList values{{"source", "MidiCC"}, {"source", ""}, {"ccNumber", "300"}, {"ccIndex", "-1"},
                         {"delay", "1e999"}, {"target", "volume"}};
    EXPECT_EQ(ReadExtModValues(entry, values.Get(), 0x50), 4);
    EXPECT_EQ(entry.source, RoutingSource::kPitchBend);
    EXPECT_EQ(entry.active, 1);
    EXPECT_EQ(entry.version, 0x50);
    EXPECT_EQ(entry.ccNumber, 300 & 0xFF);
    EXPECT_EQ(entry.ccIndex, 255);
    EXPECT_EQ(entry.delay, FLT_MAX);
    EXPECT_EQ(entry.hasTable, 0);

    TestValueList nan{{"delay", "nan"}, {"source", "rlsTrigCounter"}};
    EXPECT_EQ(ReadExtModValues(entry, nan.Get(), 0x80), 2);
    EXPECT_EQ(entry.delay, 0.0f);
    EXPECT_EQ(entry.source, RoutingSource::kRlsTrigCounter);
}

// Table points: indices clamped into the table, names that are not "t<number>" passed over,
// filling between rising points only, and the mask holding the given points alone.
TEST(ExtModReaderTest, TablePoints)
{
    RoutingEntry entry;
    entry.source = RoutingSource::kVelocity;
    entry.table[5] = 0.75f;
    TestValueList values{{"t200", "1"}, {"t-5", "0.5"}, {"t", "0.2"}, {"T3", "0.2"}, {"t 20x", "1"},
                         {"t2", "-4"}};
    EXPECT_EQ(ReadModTableValues(entry, values.Get()), 4);
    EXPECT_EQ(entry.hasTable, 1);
    EXPECT_EQ(entry.tableBuilt, 1);
    EXPECT_EQ(entry.table[127], 1.0f);
    // 127 then 0: falling, so nothing is filled; 0 to 20 rises and is filled by steps of 1/40.
    EXPECT_EQ(entry.table[0], 0.5f);
    EXPECT_FLOAT_EQ(entry.table[10], 0.75f);
    EXPECT_EQ(entry.table[126], 0.0f);
    // Point 2 came after 20: a lone negative value, raised to 0 for a unipolar source.
    EXPECT_EQ(entry.table[2], 0.0f);
    EXPECT_EQ(entry.tableMask[0], (1u << 0) | (1u << 2) | (1u << 20));
    EXPECT_EQ(entry.tableMask[3], 1u << 31);
    EXPECT_EQ(entry.tableMask[1] | entry.tableMask[2], 0u);
}

// Damaged elements: a clear parse error at the offending line (and the instrument removed), or
// an ignored element with nothing else lost.
TEST(ExtModDamageTest, ParseErrorsAndIgnoredEntries)
{
    const std::string good = Entry(0, kVolumeHalf + V("bypass", "no") + V("delay", "0") + V("source", "velocity"));
    const struct
    {
        const char* what;
        std::string list;
    } errors[] = {
        {"no index", "<ExtModulators>\n  <VuRU_ExtMod version=\"0.80\">\n    " + V("source", "velocity") +
                         "  </VuRU_ExtMod>\n</ExtModulators>\n"},
        {"no values", "<ExtModulators>\n  <VuRU_ExtMod index=\"0\" version=\"0.80\">\n  </VuRU_ExtMod>\n"
                      "</ExtModulators>\n"},
        {"table outside its entry", "<ExtModulators>\n<ModTable version=\"0.0\">\n" + V("t0", "1") +
                                        "</ModTable>\n" + good + "</ExtModulators>\n"},
    };
    for (const auto& row : errors) {
        ElementRoundTrip trip;
        const auto result = trip.Run(ElementScope::Group, "ExtModulators", row.list);
        EXPECT_EQ(result.readResult, 1) << row.what;
        EXPECT_EQ(trip.LoadedInstrument(), nullptr) << row.what;
        ASSERT_FALSE(trip.boxes.shown.empty()) << row.what;
        EXPECT_EQ(trip.boxes.shown[0].text.rfind("ERROR parsing input file at line", 0), 0u) << row.what;
    }

    // Entry 32 is ignored; the same patch without it reads to the same written program.
    ElementRoundTrip with;
    const auto damaged = with.Run(ElementScope::Group, "ExtModulators",
                                  ExtMods(good + Entry(32, kVolumeHalf + V("source", "pitchBend"))));
    ElementRoundTrip without;
    const auto clean = without.Run(ElementScope::Group, "ExtModulators", ExtMods(good));
    EXPECT_EQ(damaged.readResult, 0);
    EXPECT_EQ(damaged.program, clean.program);
}

// Out-of-range assignment suffixes are tallied into one line per read; a clean read writes none.
TEST(PatchValueTallyTest, OneLinePerReadInFirstCountOrder)
{
    const std::string damaged = ExtMods(Entry(0, kVolumeHalf + V("target_16", "pan") + V("intensity_-1", "2") +
                                                     V("target_-1", "pan") + V("bypass", "no") +
                                                     V("source", "velocity")));
    ElementRoundTrip trip;
    std::vector<std::string> lines = CaptureDebug([&] {
        const auto result = trip.Run(ElementScope::Group, "ExtModulators", damaged);
        EXPECT_EQ(result.readResult, 0);
    });
    // The first read tallies; reading our own output back tallies nothing.
    ASSERT_EQ(CountStartingWith(lines, "patch values out of range"), 1);
    for (const std::string& line : lines) {
        if (line.rfind("patch values out of range", 0) == 0) {
            EXPECT_EQ(line, "patch values out of range, clamped or skipped: target_n 2, intensity_n 1\n");
        }
    }
    const Group& group = *trip.LoadedInstrument()->groups[0];
    EXPECT_EQ(group.routings[0].targetCount, 1);

    // Outside a read nothing is counted.
    TallyOutOfRange("target_n");
    lines = CaptureDebug([] {
        PatchValueTallyScope scope;
        EXPECT_TRUE(scope.OutOfRangeLine().empty());
    });
    EXPECT_TRUE(lines.empty());
}

} // namespace
