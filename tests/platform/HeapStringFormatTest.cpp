#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/text/FormatString.h"
#include "platform/text/HeapString.h"
#include "os/Utf8.h"
#include "tests/common/TempDir.h"

namespace {

TEST(HeapStringFormatTest, EscapeXmlTable)
{
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it&apos;s"},
        {"a&b", "a&amp;b"},
        {"a<b", "a&lt;b"},
        {"a>b", "a>b"},
        {"caf\xe9", "caf&#233;"},
        {"\x80\xff", "&#128;&#255;"},
        {"line\nfeed", "line&#010;feed"},
        {"\x01\t\r\x1f\x7f", "&#001;&#009;&#013;&#031;&#127;"},
        {" ~", " ~"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        HeapString text(c.text);
        text.EscapeXml();
        EXPECT_STREQ(text.GetText(), c.escaped);
    }

    HeapString null;
    null.EscapeXml();
    EXPECT_TRUE(null.IsNull());

    // Nothing to escape: the same buffer stays.
    HeapString plain("Piano > Strings");
    const char* before = plain.GetText();
    plain.EscapeXml();
    EXPECT_EQ(plain.GetText(), before);
}

std::string RunCommand(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    status = pclose(pipe);
    return output;
}

// xmllint reads an attribute built from escaped text back to the original characters (in UTF-8,
// since the escaped byte 0xE9 is the reference &#233;).
TEST(HeapStringFormatTest, EscapedAttributeIsWellFormedXml)
{
    notara::test::TempDir folder;
    HeapString value("Bass \"A\" & Drum's <kit> caf\xe9");
    value.EscapeXml();
    const std::string file = folder.File("escaped.xml");
    {
        std::ofstream out(file, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Zone name=\"" << value.GetText() << "\"/>\n";
    }
    int status = 0;
    RunCommand("xmllint --noout '" + file + "' 2>&1", status);
    EXPECT_EQ(status, 0);

    // Both quote styles must survive in either attribute delimiter.
    {
        std::ofstream out(file, std::ios::binary);
        out << "<Zone name='" << value.GetText() << "'/>\n";
    }
    std::string read = RunCommand("xmllint --xpath 'string(/Zone/@name)' '" + file + "' 2>&1", status);
    if (!read.empty() && read.back() == '\n')
        read.pop_back();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read, "Bass \"A\" & Drum's <kit> caf\xc3\xa9");
}

TEST(HeapStringFormatTest, FormatDisplayValue)
{
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1500.0f, "  1.5k"},
        {1000.0f, "  1.0k"}, // exactly 1000 takes the thousands branch
        {12.34f, " 12.3"},
        {1.0f, "  1.0"},     // exactly 1 takes the one-decimal branch
        {0.5f, " 0.50"},
        {-3.0f, "-3.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        HeapString text("old");
        text.FormatDisplayValue(c.value);
        EXPECT_STREQ(text.GetText(), c.text);
    }
}

TEST(HeapStringFormatTest, AbbreviateToWidthWithOneUnitPerCharacter)
{
    int calls = 0;
    auto measure = [&calls](const char* text) {
        ++calls;
        return static_cast<int>(std::strlen(text));
    };
    struct Case {
        const char* text;
        int width;
        const char* result;
    };
    const Case cases[] = {
        {"Grand Piano", 11, "Grand Piano"},  // fits
        {"Grand Piano", 20, "Grand Piano"},
        {"Harp", 2, "Harp"},                 // under 5 characters
        {"Grand Piano", 6, "Grand Piano"},   // head "Gra..." alone does not fit
        {"Grand Piano", 7, "Gra...o"},       // the last character even at the limit
        {"Grand Piano", 9, "Gra...ano"},
        {"Grand Piano", 10, "Gra...iano"},
        {"abcde", 4, "abcde"},
        {"abcdefghij", 9, "abc...hij"},
        {"abcdefghijkl", 11, "abc...hijkl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.width));
        const HeapString text(c.text);
        const HeapString result = text.AbbreviateToWidth(measure, c.width);
        EXPECT_STREQ(result.GetText(), c.result);
        EXPECT_STREQ(text.GetText(), c.text);
    }
    EXPECT_GT(calls, 0);

    // A five-character text whose last character alone is too wide still keeps it.
    auto wideW = [](const char* text) {
        int width = 0;
        for (; *text != 0; ++text)
            width += *text == 'W' ? 10 : 1;
        return width;
    };
    EXPECT_STREQ(HeapString("abcdW").AbbreviateToWidth(wideW, 10).GetText(), "abc...W");

    // Multibyte texts count by characters: one of at most 4 stays whole whatever the width;
    // from 5 on, the head and the tail are whole characters. Two units a character and none for
    // a dot, as a font whose "..." is narrow: 7 units hold the head and one character.
    auto byCharacters = [](const char* text) {
        const std::string t(text);
        int width = 0;
        for (size_t at = 0; at < t.size(); at = os::NextCharacter(t, at))
            width += t[at] == '.' ? 0 : 2;
        return width;
    };
    const std::string e = "\xC3\xA9";
    const std::string euro = "\xE2\x82\xAC";
    const struct {
        std::string text;
        std::string result;
    } multibyte[] = {
        {e, e},
        {e + euro, e + euro},
        {e + e + e, e + e + e},
        {e + e + e + e, e + e + e + e},
        {euro + e + euro + e, euro + e + euro + e},
        {e + e + e + e + e, e + e + e + "..." + e},
        {e + euro + e + euro + e + euro, e + euro + e + "..." + euro},
    };
    for (const auto& c : multibyte) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(HeapString(c.text.c_str()).AbbreviateToWidth(byCharacters, 7).GetText()), c.result);
    }

    // A plain function pointer measures as well as a lambda.
    int (*byLength)(const char*) = [](const char* text) { return static_cast<int>(std::strlen(text)); };
    EXPECT_STREQ(HeapString("Strings Ensemble").AbbreviateToWidth(byLength, 8).GetText(), "Str...le");
}

TEST(HeapStringFormatTest, FormatStringHasNoLengthLimit)
{
    const std::string longName(3000, 'x');
    HeapString text("old text");
    FormatString(text, "C:\\%s\\%d.vpi", longName.c_str(), 42);
    EXPECT_EQ(std::string(text.GetText()), "C:\\" + longName + "\\42.vpi");

    FormatString(text, "%s", "");
    ASSERT_FALSE(text.IsNull());
    EXPECT_STREQ(text.GetText(), "");

    // The target's own text may be an argument.
    text = HeapString("Pad");
    FormatString(text, "%s(%d)", text.GetText(), 1);
    EXPECT_STREQ(text.GetText(), "Pad(1)");
}

} // namespace
