#include <gtest/gtest.h>

#include "patch/LoopElement.h"
#include "tests/patch/ElementTestSupport.h"

namespace notara::test {
namespace {

TEST(LoopElementTest, NoActiveLoopWritesTheEmptyForm)
{
    LoopRecord loops[kLoopTableSize];
    loops[2].mode = 2; // no keyword, inactive
    loops[5].mode = -1;
    loops[5].start = 77; // junk in inactive loops leaves no trace
    CapturingStream stream;
    EXPECT_EQ(WriteLoopsXml(loops, &stream, 2), 0);
    EXPECT_EQ(stream.text, "    <Loops/>\n");
}

TEST(LoopElementTest, OneActiveLoopWritesItsSevenValueLines)
{
    LoopRecord loops[kLoopTableSize];
    loops[6] = LoopRecord{1000, 5000, 0, 0, 3, 0, 1.0f, 0};
    CapturingStream stream;
    EXPECT_EQ(WriteLoopsXml(loops, &stream, 0), 1);
    const std::vector<std::string> expected = {
        "<Loops>",
        "  <Loop index=\"6\" version=\"0.60\">",
        "    <V name=\"loopStart\" value=\"1000\"/>",
        "    <V name=\"loopLength\" value=\"5000\"/>",
        "    <V name=\"loopCount\" value=\"0\"/>",
        "    <V name=\"mode\" value=\"until_end\"/>",
        "    <V name=\"alternatingLoop\" value=\"no\"/>",
        "    <V name=\"loopTuning\" value=\"1\"/>",
        "    <V name=\"xfadeLength\" value=\"0\"/>",
        "  </Loop>",
        "</Loops>",
    };
    EXPECT_EQ(stream.Lines(), expected);
}

TEST(LoopElementTest, ModesOneAndFourWriteTheirKeywords)
{
    LoopRecord loops[kLoopTableSize];
    loops[0].mode = 1;
    loops[7].mode = 4;
    loops[7].alternating = 1;
    CapturingStream stream;
    WriteLoopsXml(loops, &stream, 0);
    EXPECT_NE(stream.text.find("<Loop index=\"0\""), std::string::npos);
    EXPECT_NE(stream.text.find("value=\"oneshot\""), std::string::npos);
    EXPECT_NE(stream.text.find("<Loop index=\"7\""), std::string::npos);
    EXPECT_NE(stream.text.find("value=\"until_release\""), std::string::npos);
    EXPECT_NE(stream.text.find("<V name=\"alternatingLoop\" value=\"yes\"/>"), std::string::npos);
}

struct LoopReadCase
{
    const char* what;
    LoopRecord before;
    TestValueList::Pairs pairs;
    int8_t mode;
    int32_t start;
    int32_t crossfade;
    uint8_t alternating;
};

TEST(LoopElementTest, ReadingTable)
{
    const LoopRecord oneshot{10, 20, 0, 1, 1, 0, 1.0f, 5};
    const LoopRecord fresh{};
    const LoopReadCase cases[] = {
        {"no mode pair gives until_end", oneshot, {{"loopStart", "10"}}, 3, 10, 0, 1},
        {"oneshot, then a mode differing in case", fresh,
         {{"mode", "oneshot"}, {"mode", "Until_End"}}, 1, 0, 0, 0},
        {"crossfade limited by a later start", fresh,
         {{"xfadeLength", "500"}, {"loopStart", "200"}}, 3, 200, 200, 0},
        {"crossfade limited by an earlier start", fresh,
         {{"loopStart", "200"}, {"xfadeLength", "500"}}, 3, 200, 200, 0},
        {"alternating only for exactly yes", oneshot, {{"alternatingLoop", "Yes"}}, 3, 10, 0, 0},
        {"alternating yes", fresh, {{"alternatingLoop", "yes"}}, 3, 0, 0, 1},
        {"later pair wins", fresh, {{"mode", "until_release"}, {"mode", "oneshot"}}, 1, 0, 0, 0},
        {"unknown names ignored", oneshot, {{"loopstart", "99"}, {"foo", "1"}}, 3, 10, 0, 1},
        {"numbers by the atoi prefix", fresh, {{"loopStart", " 42abc"}, {"xfadeLength", "x"}}, 3,
         42, 0, 0},
    };
    for (const LoopReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoopRecord loop = c.before;
        const TestValueList list(c.pairs);
        EXPECT_EQ(ReadLoopValues(loop, list.Get(), 0x60), 0);
        EXPECT_EQ(loop.mode, c.mode);
        EXPECT_EQ(loop.start, c.start);
        EXPECT_EQ(loop.crossfade, c.crossfade);
        EXPECT_EQ(loop.alternating, c.alternating);
    }
}

TEST(LoopElementTest, EmptyListKeepsTheCrossfadeButStillLimitsIt)
{
    LoopRecord loop{100, 50, 0, 0, 1, 0, 1.0f, 300};
    EXPECT_EQ(ReadLoopValues(loop, nullptr, 0x60), 0);
    EXPECT_EQ(loop.mode, 3);
    EXPECT_EQ(loop.crossfade, 100);
}

TEST(LoopElementTest, WrittenLoopsReadBackEqual)
{
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{0, 4410, 2, 1, 1, 0, 1.25f, 0};
    loops[6] = LoopRecord{3000, 777, 0, 0, 3, 0, 0.333333343f, 1500};
    loops[7] = LoopRecord{12, 34, 5, 0, 4, 0, 2.0f, 12};
    CapturingStream stream;
    WriteLoopsXml(loops, &stream, 0);

    // Each Loop element's V lines, read as the parser hands them over.
    LoopRecord read[kLoopTableSize];
    int index = -1;
    std::vector<std::string> element;
    for (const std::string& line : stream.Lines()) {
        if (auto at = line.find("<Loop index=\""); at != std::string::npos) {
            index = std::stoi(line.substr(at + 13));
            element.clear();
        } else if (line.find("</Loop>") != std::string::npos) {
            const TestValueList list(ValueLinePairs(element));
            ReadLoopValues(read[index], list.Get(), 0x60);
        } else {
            element.push_back(line);
        }
    }
    EXPECT_TRUE(LoopTablesEqual(loops, read));
}

} // namespace
} // namespace notara::test
