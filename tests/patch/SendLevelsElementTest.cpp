#include <gtest/gtest.h>

#include "patch/SendLevelsElement.h"
#include "tests/patch/ElementTestSupport.h"

namespace notara::test {
namespace {

TEST(SendLevelsElementTest, InitialLevelsWriteTheEmptyForm)
{
    CapturingStream stream;
    EXPECT_EQ(WriteSendLevelsXml(SendLevels{}, &stream, 1), 0);
    EXPECT_EQ(stream.text, "  <SendLevels version=\"0.50\"/>\n");
}

TEST(SendLevelsElementTest, OnlyLevelsOtherThanOneAreWritten)
{
    SendLevels levels;
    levels.reverb = 0.5f;
    CapturingStream stream;
    EXPECT_EQ(WriteSendLevelsXml(levels, &stream, 0), 1);
    const std::vector<std::string> expected = {
        "<SendLevels version=\"0.50\">",
        "  <V name=\"reverb\" value=\"0.5\"/>",
        "</SendLevels>",
    };
    EXPECT_EQ(stream.Lines(), expected);
}

TEST(SendLevelsElementTest, LaterPairWinsAndUnknownNamesAreNotCounted)
{
    SendLevels levels;
    const TestValueList list{{"delay", "0.25"}, {"Delay", "0.1"}, {"delay", "0.75"}};
    EXPECT_EQ(ReadSendLevelsValues(levels, list.Get(), 0x50), 2);
    EXPECT_FLOAT_EQ(levels.delay, 0.75f);
    EXPECT_FLOAT_EQ(levels.chorus, 1.0f);
}

TEST(SendLevelsElementTest, MixedLevelsRoundTrip)
{
    SendLevels levels{0.0f, 1.0f, 0.123456789f, 1.0000001f, 2.0f};
    CapturingStream stream;
    WriteSendLevelsXml(levels, &stream, 0);
    SendLevels read;
    const TestValueList list(ValueLinePairs(stream.Lines()));
    EXPECT_EQ(ReadSendLevelsValues(read, list.Get(), 0x50), 4);
    EXPECT_EQ(read.delay, levels.delay);
    EXPECT_EQ(read.chorus, levels.chorus);
    EXPECT_EQ(read.flanger, levels.flanger);
    EXPECT_EQ(read.phaser, levels.phaser);
    EXPECT_EQ(read.reverb, levels.reverb);
}

} // namespace
} // namespace notara::test
