#include "patch/FilterElements.h"

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/Model.h"
#include "patch/ModuleElementReaders.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/patch/ElementRoundTrip.h"
#include "tests/patch/ElementTestSupport.h"

namespace notara::test {
namespace {

std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::vector<std::string> names;
    for (const auto& pair : pairs)
        names.push_back(pair.first);
    return names;
}

// Each type writes its keyword and only the lines its filter uses, and reads back unchanged
// with distinct values in every field it carries.
TEST(FilterElementsTest, EachTypeWritesItsLinesAndReadsBack)
{
    const std::vector<std::string> cutoff = {"type", "executionOrder", "bypass", "cutoff", "resonance"};
    std::vector<std::string> versatile = cutoff;
    for (const char* name : {"shiftB", "shiftC", "resB", "resC", "typeA", "typeB", "typeC", "bypA", "bypB", "bypC", "gain"})
        versatile.push_back(name);
    std::vector<std::string> bands = {"type", "executionOrder", "bypass"};
    const char* keywords[] = {"",        "lp1pole", "hp1pole", "lp2pole", "hp2pole",       "bp2pole",   "lp4pole",
                              "hp4pole", "bp4pole", "br4pole", "lp6pole", "phaser",        "vowelA",    "vowelB",
                              "sampleAndHold",      "versatile", "eq1band", "eq2band", "eq3band"};
    for (int32_t type = 1; type <= 18; ++type) {
        SCOPED_TRACE(type);
        FilterSettings filter;
        filter.type = type;
        filter.executionOrder = 3;
        filter.bypass = 1;
        float value = 0.0123456f;
        for (float* field : {&filter.cutoff, &filter.resonance, &filter.shiftB, &filter.shiftC, &filter.resB,
                             &filter.resC, &filter.typeA, &filter.typeB, &filter.typeC, &filter.bypA, &filter.bypB,
                             &filter.bypC, &filter.gain, &filter.freq_1, &filter.bandWidth_1, &filter.gain_1,
                             &filter.freq_2, &filter.bandWidth_2, &filter.gain_2, &filter.freq_3,
                             &filter.bandWidth_3, &filter.gain_3}) {
            *field = value;
            value *= 1.7f;
        }
        CapturingStream stream;
        EXPECT_EQ(WriteFilterXml(filter, &stream, 0, true), 1);
        const auto pairs = ValueLinePairs(stream.Lines());
        ASSERT_FALSE(pairs.empty());
        EXPECT_EQ(pairs[0].second, keywords[type]);

        std::vector<std::string> expected = type < 15 ? cutoff : type == 15 ? versatile : bands;
        if (type >= 16) {
            const char* bandNames[] = {"freq_%d", "bandWidth_%d", "gain_%d"};
            for (int band = 1; band <= type - 15; ++band)
                for (const char* form : bandNames) {
                    char name[32];
                    std::snprintf(name, sizeof name, form, band);
                    expected.push_back(name);
                }
        }
        EXPECT_EQ(Names(pairs), expected);

        FilterSettings read;
        const TestValueList list(pairs);
        EXPECT_EQ(ReadFilterValues(read, list.Get(), 0x70, true), static_cast<int>(pairs.size()));
        CapturingStream again;
        WriteFilterXml(read, &again, 0, true);
        EXPECT_EQ(again.text, stream.text);
        EXPECT_EQ(read.version, 0x70);
    }
}

TEST(FilterElementsTest, TypesWithoutKeywordWriteTheEmptyForm)
{
    for (int32_t type : {0, -1, 19, 1 << 30}) {
        FilterSettings filter;
        filter.type = type;
        CapturingStream stream;
        EXPECT_EQ(WriteFilterXml(filter, &stream, 2, true), 0);
        EXPECT_EQ(stream.text, "    <Filter version=\"0.70\"/>\n") << type;
    }
}

TEST(FilterElementsTest, FxFilterEmptyFormsAndNestedFilter)
{
    // Out of the chain, or over a filter without a type: the empty form, no nested filter.
    for (const auto& [order, type] : std::vector<std::pair<int32_t, int32_t>>{{0, 18}, {-2, 6}, {2, 0}, {2, 42}}) {
        FilterInsertSettings fx;
        fx.executionOrder = order;
        fx.filter.type = type;
        CapturingStream stream;
        EXPECT_EQ(WriteFxFilterXml(fx, &stream, 0), 0);
        EXPECT_EQ(stream.text, "<FXFilter version=\"0.60\"/>\n") << order << " " << type;
    }

    FilterInsertSettings fx;
    fx.executionOrder = 4;
    fx.outLevel = 0.5f;
    fx.filter.type = 6;
    fx.filter.cutoff = 0.25f;
    fx.filter.executionOrder = 9; // the nested filter carries no order or bypass
    fx.filter.bypass = 1;
    CapturingStream stream;
    EXPECT_EQ(WriteFxFilterXml(fx, &stream, 0), 1);
    const std::vector<std::string> expected = {
        "<FXFilter version=\"0.60\">",
        "  <V name=\"bypass\" value=\"no\"/>",
        "  <V name=\"executionOrder\" value=\"4\"/>",
        "  <V name=\"outLevel\" value=\"0.5\"/>",
        "  <Filter version=\"0.70\">",
        "    <V name=\"type\" value=\"lp4pole\"/>",
        "    <V name=\"cutoff\" value=\"0.25\"/>",
        "    <V name=\"resonance\" value=\"0\"/>",
        "  </Filter>",
        "</FXFilter>",
    };
    EXPECT_EQ(stream.Lines(), expected);
}

TEST(FilterElementsTest, ReaderRulesForOrderBypassTypeAndNumbers)
{
    struct Row
    {
        std::vector<std::pair<std::string, std::string>> pairs;
        bool withOrder;
        int count;
        int32_t type;
        int32_t order;
        uint8_t bypass;
    };
    const Row rows[] = {
        {{{"type", "LP4pole"}}, true, 0, 0, 1, 0},
        {{{"type", "lp4pole"}, {"type", "lp4Pole"}}, true, 1, 6, 1, 0},
        {{{"bypass", "Yes"}, {"executionOrder", "3x"}}, true, 2, 0, 3, 0},
        {{{"bypass", "yes"}, {"executionOrder", "x3"}}, true, 2, 0, 0, 1},
        {{{"bypass", "1"}}, true, 1, 0, 1, 0},
        {{{"bypass", "true"}}, true, 1, 0, 1, 0},
        // Without order lines the names are unknown to the filter.
        {{{"bypass", "yes"}, {"executionOrder", "5"}, {"outLevel", "2"}}, false, 0, 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pairs.front().first + "=" + row.pairs.front().second);
        FilterSettings filter;
        filter.executionOrder = 7;
        filter.bypass = 1;
        const TestValueList list(row.pairs);
        EXPECT_EQ(ReadFilterValues(filter, list.Get(), 0x50, row.withOrder), row.count);
        EXPECT_EQ(filter.type, row.type);
        EXPECT_EQ(filter.executionOrder, row.order);
        EXPECT_EQ(filter.bypass, row.bypass);
        EXPECT_EQ(filter.version, 0x50);
    }

    // Lines of other types are stored too; reals are finite.
    FilterSettings filter;
    filter.type = 6;
    const TestValueList list{{"freq_1", "1000"}, {"cutoff", "nan"}, {"resonance", "1e999"}};
    EXPECT_EQ(ReadFilterValues(filter, list.Get(), 0x70, true), 3);
    EXPECT_EQ(filter.freq_1, 1000.0f);
    EXPECT_EQ(filter.cutoff, 0.0f);
    EXPECT_EQ(filter.resonance, FLT_MAX);
}

TEST(FilterElementsTest, FxFilterReaderSplitsInsertAndFilterValues)
{
    FilterInsertSettings fx;
    fx.executionOrder = 5;
    fx.outLevel = 0.25f;
    fx.bypass = 1;
    fx.filter.executionOrder = 4;
    fx.filter.bypass = 1;
    const TestValueList list{{"bypass", "yes"}, {"outLevel", "2"}, {"type", "phaser"}, {"cutoff", "0.5"}};
    EXPECT_EQ(ReadFxFilterValues(fx, list.Get(), 0x60, 0x70), 4);
    EXPECT_EQ(fx.version, 0x60);
    EXPECT_EQ(fx.executionOrder, 5); // kept without its line
    EXPECT_EQ(fx.outLevel, 2.0f);
    EXPECT_EQ(fx.bypass, 1);
    EXPECT_EQ(fx.filter.version, 0x70);
    EXPECT_EQ(fx.filter.type, 11);
    EXPECT_EQ(fx.filter.cutoff, 0.5f);
    EXPECT_EQ(fx.filter.executionOrder, 1);
    EXPECT_EQ(fx.filter.bypass, 0);

    // Without its own bypass line the insert is not bypassed.
    const TestValueList none{{"executionOrder", "2"}};
    EXPECT_EQ(ReadFxFilterValues(fx, none.Get(), 0x60, 0), 1);
    EXPECT_EQ(fx.bypass, 0);
    EXPECT_EQ(fx.executionOrder, 2);
    EXPECT_EQ(fx.filter.version, 0);
}

class FilterRoundTripTest : public ::testing::Test
{
protected:
    PrivateHeapScope heap;
    ElementRoundTrip trip;
};

TEST_F(FilterRoundTripTest, GroupFilterRows)
{
    struct Row
    {
        const char* input;
        const char* canonical;
    };
    const Row rows[] = {
        {"<Filter version=\"0.70\">\n  <V name=\"resonance\" value=\"0.5\"/>\n  <V name=\"type\" value=\"hp2pole\"/>\n"
         "  <V name=\"executionOrder\" value=\"2\"/>\n  <V name=\"cutoff\" value=\"0.25\"/>\n"
         "  <V name=\"freq_1\" value=\"100\"/>\n</Filter>",
         "<Filter version=\"0.70\">\n  <V name=\"type\" value=\"hp2pole\"/>\n"
         "  <V name=\"executionOrder\" value=\"2\"/>\n  <V name=\"bypass\" value=\"no\"/>\n"
         "  <V name=\"cutoff\" value=\"0.25\"/>\n  <V name=\"resonance\" value=\"0.5\"/>\n</Filter>\n"},
        {"<Filter version=\"0.70\">\n  <V name=\"type\" value=\"eq2band\"/>\n  <V name=\"bypass\" value=\"yes\"/>\n"
         "  <V name=\"gain_2\" value=\"2\"/>\n</Filter>",
         "<Filter version=\"0.70\">\n  <V name=\"type\" value=\"eq2band\"/>\n"
         "  <V name=\"executionOrder\" value=\"1\"/>\n  <V name=\"bypass\" value=\"yes\"/>\n"
         "  <V name=\"freq_1\" value=\"250\"/>\n  <V name=\"bandWidth_1\" value=\"0.5\"/>\n"
         "  <V name=\"gain_1\" value=\"1\"/>\n  <V name=\"freq_2\" value=\"1450\"/>\n"
         "  <V name=\"bandWidth_2\" value=\"0.5\"/>\n  <V name=\"gain_2\" value=\"2\"/>\n</Filter>\n"},
        // A type in the wrong case is no type: the filter stays off.
        {"<Filter version=\"0.70\">\n  <V name=\"type\" value=\"LP4pole\"/>\n</Filter>", "<Filter version=\"0.70\"/>\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const auto r = trip.Run(ElementScope::Group, "Filter", row.input);
        EXPECT_EQ(r.readResult, 0);
        EXPECT_EQ(r.canonical, row.canonical);
        EXPECT_TRUE(r.fixedPoint);
    }
}

// Every type through a whole program: the group's filter and the insert's nested one.
TEST_F(FilterRoundTripTest, EveryTypeInTheGroupAndTheInsert)
{
    for (int32_t type = 1; type <= 18; ++type) {
        SCOPED_TRACE(type);
        FilterInsertSettings fx;
        fx.executionOrder = 2;
        fx.outLevel = 0.75f;
        fx.filter.type = type;
        fx.filter.cutoff = 0.125f * static_cast<float>(type % 8);
        fx.filter.shiftC = 0.3f;
        fx.filter.gain_2 = 1.5f;
        fx.filter.bandWidth_3 = 0.1f;
        fx.filter.executionOrder = 4;
        CapturingStream group;
        WriteFilterXml(fx.filter, &group, 0, true);
        const auto g = trip.Run(ElementScope::Group, "Filter", group.text);
        EXPECT_EQ(g.readResult, 0);
        EXPECT_EQ(g.canonical, group.text);
        EXPECT_TRUE(g.fixedPoint);

        CapturingStream program;
        WriteFxFilterXml(fx, &program, 0);
        const auto p = trip.Run(ElementScope::Program, "FXFilter", program.text);
        EXPECT_EQ(p.readResult, 0);
        EXPECT_EQ(p.canonical, program.text);
        EXPECT_TRUE(p.fixedPoint);
    }
}

TEST_F(FilterRoundTripTest, FxFilterRows)
{
    const char* eq3 = "<FXFilter version=\"0.60\">\n"
                      "  <V name=\"bypass\" value=\"no\"/>\n"
                      "  <V name=\"executionOrder\" value=\"1\"/>\n"
                      "  <V name=\"outLevel\" value=\"0.5\"/>\n"
                      "  <Filter version=\"0.70\">\n"
                      "    <V name=\"type\" value=\"eq3band\"/>\n"
                      "    <V name=\"freq_1\" value=\"250\"/>\n"
                      "    <V name=\"bandWidth_1\" value=\"0.5\"/>\n"
                      "    <V name=\"gain_1\" value=\"1\"/>\n"
                      "    <V name=\"freq_2\" value=\"1450\"/>\n"
                      "    <V name=\"bandWidth_2\" value=\"0.5\"/>\n"
                      "    <V name=\"gain_2\" value=\"1\"/>\n"
                      "    <V name=\"freq_3\" value=\"7500\"/>\n"
                      "    <V name=\"bandWidth_3\" value=\"0.25\"/>\n"
                      "    <V name=\"gain_3\" value=\"1\"/>\n"
                      "  </Filter>\n"
                      "</FXFilter>\n";
    const auto r = trip.Run(ElementScope::Program, "FXFilter", eq3);
    EXPECT_EQ(r.readResult, 0);
    EXPECT_EQ(r.canonical, eq3);
    EXPECT_TRUE(r.fixedPoint);

    const char* lp4 = "<FXFilter version=\"0.60\">\n"
                      "  <V name=\"executionOrder\" value=\"3\"/>\n"
                      "  <V name=\"bypass\" value=\"yes\"/>\n"
                      "  <Filter version=\"0.70\">\n"
                      "    <V name=\"type\" value=\"lp4pole\"/>\n"
                      "    <V name=\"resonance\" value=\"0.75\"/>\n"
                      "  </Filter>\n"
                      "</FXFilter>";
    const auto l = trip.Run(ElementScope::Program, "FXFilter", lp4);
    EXPECT_EQ(l.readResult, 0);
    EXPECT_EQ(l.canonical, "<FXFilter version=\"0.60\">\n"
                           "  <V name=\"bypass\" value=\"yes\"/>\n"
                           "  <V name=\"executionOrder\" value=\"3\"/>\n"
                           "  <V name=\"outLevel\" value=\"1\"/>\n"
                           "  <Filter version=\"0.70\">\n"
                           "    <V name=\"type\" value=\"lp4pole\"/>\n"
                           "    <V name=\"cutoff\" value=\"0.40000000596046447753906\"/>\n"
                           "    <V name=\"resonance\" value=\"0.75\"/>\n"
                           "  </Filter>\n"
                           "</FXFilter>\n");
    EXPECT_TRUE(l.fixedPoint);
}

// A group filter of a type without keyword must still leave a group that parses, and an insert
// over a filter of type 0 must not come back as an eq3band in use.
TEST_F(FilterRoundTripTest, RecordsWithoutTypeKeywordStayLoadable)
{
    RoundTripEngine source;
    Instrument* instrument = source.engine.multi.GetOrCreateInstrument(0, &source.pool, true);
    instrument->AddGroup(-1, 44100.0f, 120.0f);
    instrument->groups[0]->filter.type = 25;
    instrument->fxFilter.executionOrder = 2;
    instrument->fxFilter.filter.type = FilterType::kNone;
    ASSERT_EQ(trip.ReadText(ElementRoundTrip::Write(source)), 0);
    const Instrument& loaded = *trip.LoadedInstrument();
    ASSERT_EQ(loaded.groupCount, 1);
    EXPECT_EQ(loaded.groups[0]->filter.type, FilterType::kNone);
    EXPECT_LE(loaded.fxFilter.executionOrder, 0);
}

// A filter insert inside a group has no record: it is parsed and its values dropped.
TEST_F(FilterRoundTripTest, GroupFxFilterIsIgnored)
{
    const auto plain = trip.Run(ElementScope::Group, "FXDistortion", "<FXDistortion version=\"0.60\"/>");
    ASSERT_EQ(plain.readResult, 0);
    const auto r = trip.Run(ElementScope::Group, "FXDistortion",
                            "<FXFilter version=\"0.60\">\n  <V name=\"executionOrder\" value=\"2\"/>\n"
                            "  <Filter version=\"0.70\">\n    <V name=\"type\" value=\"lp4pole\"/>\n  </Filter>\n"
                            "</FXFilter>\n<FXDistortion version=\"0.60\"/>");
    EXPECT_EQ(r.readResult, 0);
    EXPECT_EQ(r.program, plain.program);
    EXPECT_LE(trip.LoadedInstrument()->fxFilter.executionOrder, 0);
}

} // namespace
} // namespace notara::test
