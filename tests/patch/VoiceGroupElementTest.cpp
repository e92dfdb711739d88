#include <gtest/gtest.h>

#include "patch/VoiceGroupElement.h"
#include "tests/patch/ElementTestSupport.h"

namespace notara::test {
namespace {

VoiceGroupSettings InstrumentVoiceGroup()
{
    VoiceGroupSettings settings;
    settings.name = HeapString("<instrument>");
    settings.maxNumVoices = 32;
    return settings;
}

TEST(VoiceGroupElementTest, VoiceGroupZeroOfANewInstrument)
{
    CapturingStream stream;
    EXPECT_EQ(WriteVoiceGroupXml(InstrumentVoiceGroup(), &stream, 0, 2), 1);
    const std::vector<std::string> expected = {
        "    <VoiceGroup index=\"0\" version=\"0.60\">",
        "      <V name=\"name\" value=\"&lt;instrument>\"/>",
        "      <V name=\"mode\" value=\"kill_oldest\"/>",
        "      <V name=\"preferReleased\" value=\"yes\"/>",
        "      <V name=\"maxNumVoices\" value=\"32\"/>",
        "      <V name=\"msFadeTime\" value=\"10\"/>",
        "      <V name=\"exclusionGroup\" value=\"-1\"/>",
        "    </VoiceGroup>",
    };
    EXPECT_EQ(stream.Lines(), expected);
}

TEST(VoiceGroupElementTest, AnEmptyNameWritesNoNameLine)
{
    CapturingStream stream;
    WriteVoiceGroupXml(VoiceGroupSettings{}, &stream, 63, 0);
    EXPECT_EQ(stream.text.find("name=\"name\""), std::string::npos);
    EXPECT_NE(stream.text.find("<VoiceGroup index=\"63\""), std::string::npos);
}

struct VoiceGroupReadCase
{
    const char* what;
    TestValueList::Pairs pairs;
    uint16_t version;
    int recognised;
    uint16_t mode;
    int16_t maxNumVoices;
};

TEST(VoiceGroupElementTest, ReadingTable)
{
    const VoiceGroupReadCase cases[] = {
        {"kill_any at 0.60", {{"mode", "kill_any"}}, 0x60, 1, 0, 1},
        {"kill_any at 0.50 meant kill_oldest", {{"mode", "kill_any"}}, 0x50, 1, 1, 1},
        {"kill_lowest at 0.50", {{"mode", "kill_lowest"}}, 0x50, 1, 4, 1},
        {"unknown keyword neither applied nor counted", {{"mode", "kill_all"}}, 0x60, 0, 2, 1},
        {"keywords are case-sensitive", {{"mode", "Kill_Any"}}, 0x60, 0, 2, 1},
        {"70000 voices keep their low 16 bits", {{"maxNumVoices", "70000"}}, 0x60, 1, 2, 4464},
        {"unknown names", {{"voices", "3"}, {"maxNumVoices", "3"}}, 0x60, 1, 2, 3},
    };
    for (const VoiceGroupReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceGroupSettings settings;
        settings.mode = 2;
        const TestValueList list(c.pairs);
        EXPECT_EQ(ReadVoiceGroupValues(settings, list.Get(), c.version), c.recognised);
        EXPECT_EQ(settings.mode, c.mode);
        EXPECT_EQ(settings.maxNumVoices, c.maxNumVoices);
    }
}

TEST(VoiceGroupElementTest, EveryModeAndFieldRoundTrips)
{
    for (uint16_t mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        VoiceGroupSettings settings;
        settings.name = HeapString("a \"b\" & <c> \xE9");
        settings.mode = mode;
        settings.preferReleased = 0;
        settings.maxNumVoices = -5;
        settings.msFadeTime = 1234;
        settings.exclusionGroup = 63;
        CapturingStream stream;
        WriteVoiceGroupXml(settings, &stream, 3, 0);
        // The name goes through the scanner's entity decoding; here the two forms it produces.
        EXPECT_NE(stream.text.find("a &quot;b&quot; &amp; &lt;c> &#233;"), std::string::npos);

        auto pairs = ValueLinePairs(stream.Lines());
        for (auto& [name, value] : pairs) {
            if (name == "name")
                value = "a \"b\" & <c> \xE9";
        }
        VoiceGroupSettings read;
        const TestValueList list(pairs);
        EXPECT_EQ(ReadVoiceGroupValues(read, list.Get(), 0x60), 6);
        EXPECT_STREQ(read.name.GetText(), settings.name.GetText());
        EXPECT_EQ(read.mode, mode);
        EXPECT_EQ(read.preferReleased, 0);
        EXPECT_EQ(read.maxNumVoices, -5);
        EXPECT_EQ(read.msFadeTime, 1234);
        EXPECT_EQ(read.exclusionGroup, 63);
    }
}

} // namespace
} // namespace notara::test
