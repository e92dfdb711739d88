#include "os/gui/MessageLines.h"

#include "os/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every character 6 pixels wide but a wide W of 20, as a fixed font with one wide glyph.
int32_t SixPixels(uint32_t code)
{
    return code == 'W' ? 20 : 6;
}

int32_t WidthOf(const std::string& line)
{
    int32_t width = 0;
    for (size_t at = 0; at < line.size();) {
        uint32_t code = 0;
        at += os::DecodeCharacter(line.data() + at, line.size() - at, code);
        width += SixPixels(code);
    }
    return width;
}

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// A run of 200 of each Latin-1 character from NBSP to ÿ, held as UTF-8, breaks into lines of 16
// characters (96 pixels of 100), each whole UTF-8, together the run again: the second byte of
// each character (0x80 to 0xBF) is no place to refuse a break.
TEST(MessageLinesTest, RunsOfEachLatin1CharacterBreakBetweenCharacters)
{
    for (uint32_t code = 0xA0; code <= 0xFF; ++code) {
        SCOPED_TRACE(code);
        std::string run;
        for (int i = 0; i < 200; ++i)
            os::AppendUtf8(run, code);
        const std::vector<std::string> lines = os::WrapMessageLine(run, 100, SixPixels);
        ASSERT_EQ(lines.size(), 13u); // 12 x 16 + 8
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(os::CountCharacters(lines[i].data(), lines[i].size()), i + 1 < lines.size() ? 16u : 8u);
            EXPECT_EQ(os::ToWellFormedUtf8(lines[i]), lines[i]) << "a line ends inside a character";
            joined += lines[i];
        }
        EXPECT_EQ(joined, run);
    }
}

// Where lines break: at the last space that fits (which goes), else after the last separator
// that fits, else after the last character that fits; never less than one character a line.
TEST(MessageLinesTest, BreaksAtSpacesThenSeparatorsThenAnywhere)
{
    const std::string e = "\xC3\xA9";
    const std::string degree = "\xC2\xB0";
    const struct
    {
        const char* what;
        std::string line;
        int32_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"fits", "Path does not exist.", 120, {"Path does not exist."}},
        {"empty", "", 10, {""}},
        {"at the last space that fits", "Path does not exist.", 60, {"Path does", "not exist."}},
        {"a space just past the width goes", "abcde fgh", 30, {"abcde", "fgh"}},
        {"a space at the end leaves no empty line", "abcde ", 30, {"abcde"}},
        {"after a separator", "/samples/caf" + e + "/piano.wav", 60,
         {"/samples/", "caf" + e + "/", "piano.wav"}},
        {"backslashes too", "C:\\samples\\piano", 60, {"C:\\", "samples\\", "piano"}},
        {"a name without either", std::string(25, 'x'), 60, {std::string(10, 'x'), std::string(10, 'x'), "xxxxx"}},
        {"degree signs in a folder's name", "/" + Repeat(degree, 12) + "/a", 48,
         {"/" + Repeat(degree, 7), Repeat(degree, 5) + "/a"}},
        {"one character wider than the width", "WW", 10, {"W", "W"}},
        {"a width of nothing", "ab", 0, {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::WrapMessageLine(c.line, c.width, SixPixels), c.lines) << c.what;
        for (const std::string& line : os::WrapMessageLine(c.line, c.width, SixPixels))
            EXPECT_TRUE(WidthOf(line) <= c.width || os::CountCharacters(line.data(), line.size()) == 1) << c.what;
    }
}

// Lines past the count go; the last one kept loses the whole characters that leave no room for
// the ellipsis within the width, and the ellipsis ends it.
TEST(MessageLinesTest, LinesPastTheCountAreCutWithAnEllipsis)
{
    const std::string e = "\xC3\xA9";
    const std::string ellipsis = "\xE2\x80\xA6";
    const struct
    {
        const char* what;
        std::vector<std::string> lines;
        size_t count;
        std::vector<std::string> kept;
    } cases[] = {
        {"fewer than the count", {"a", "b"}, 3, {"a", "b"}},
        {"as many as the count", {"a", "b", "c"}, 3, {"a", "b", "c"}},
        {"a short last line keeps all of it", {"a", "bb", "c"}, 2, {"a", "bb" + ellipsis}},
        {"a full last line makes room", {"a", Repeat(e, 10), "c"}, 2, {"a", Repeat(e, 9) + ellipsis}},
        {"a wide character goes whole", {"WWW", "c"}, 1, {"WW" + ellipsis}},
        {"a count of nothing keeps one line", {"a", "b"}, 0, {"a" + ellipsis}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> kept = os::LimitMessageLines(c.lines, c.count, 60, SixPixels, ellipsis);
        EXPECT_EQ(kept, c.kept) << c.what;
        for (const std::string& line : kept)
            EXPECT_LE(WidthOf(line), 60) << c.what;
    }
}

// Lines past the count are cut inside the longest line: its first wrapped lines (the last of them
// ending in the ellipsis) and its last ones stay, and so do the lines around it (the reason under
// a long path), whole. A line cut to one keeps its start and its end; lines that are all one line
// and still too many go from the end as before.
TEST(MessageLinesTest, TooManyLinesAreCutInsideTheLongestLine)
{
    const std::string e = "\xC3\xA9";
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string reason = "Path does not exist.";
    // 60 pixels: 10 characters a line. A path of ten names of nine letters and a separator.
    std::string path;
    for (char c = 'a'; c < 'k'; ++c)
        path += "/" + std::string(9, c);
    const std::string name(100, 'x');
    const struct
    {
        const char* what;
        std::vector<std::string> lines;
        size_t count;
        std::vector<std::string> kept;
    } cases[] = {
        {"fits", {path, reason}, 13, {"/aaaaaaaaa", "/bbbbbbbbb", "/ccccccccc", "/ddddddddd", "/eeeeeeeee", "/fffffffff",
                                       "/ggggggggg", "/hhhhhhhhh", "/iiiiiiiii", "/jjjjjjjjj", "Path does", "not exist."}},
        {"a path cut to five lines", {path, reason}, 7,
         {"/aaaaaaaaa", "/bbbbbbbb" + ellipsis, "/hhhhhhhhh", "/iiiiiiiii", "/jjjjjjjjj", "Path does", "not exist."}},
        {"a name cut to two lines, the reason first", {reason, name}, 4,
         {"Path does", "not exist.", "xxxxxxxxx" + ellipsis, "xxxxxxxxxx"}},
        {"a name cut to one line", {name, reason}, 3, {"xxxx" + ellipsis + "xxxxx", "Path does", "not exist."}},
        {"accented letters cut whole", {"a" + Repeat(e, 30), "b"}, 2, {"a" + Repeat(e, 3) + ellipsis + Repeat(e, 5), "b"}},
        {"the longer of two long lines first", {name, std::string(30, 'y'), reason}, 7,
         {"xxxxxxxxx" + ellipsis, "xxxxxxxxxx", "yyyyyyyyyy", "yyyyyyyyyy", "yyyyyyyyyy", "Path does", "not exist."}},
        {"both long lines down to one", {name, std::string(30, 'y'), "z"}, 3,
         {"xxxx" + ellipsis + "xxxxx", "yyyy" + ellipsis + "yyyyy", "z"}},
        {"one-line lines past the count go from the end", {"a", "b", "c", reason}, 2, {"a", "b" + ellipsis}},
        {"a count of nothing keeps one line", {name}, 0, {"xxxx" + ellipsis + "xxxxx"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> kept = os::FitMessageLines(c.lines, c.count, 60, SixPixels, ellipsis);
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_LE(kept.size(), std::max<size_t>(c.count, 1)) << c.what;
        for (const std::string& line : kept) {
            EXPECT_LE(WidthOf(line), 60) << c.what;
            EXPECT_EQ(os::ToWellFormedUtf8(line), line) << c.what << ": a line cut inside a character";
        }
    }
}

TEST(MessageLinesTest, SplitsAtLineFeedsAndDropsCarriageReturns)
{
    EXPECT_EQ(os::MessageLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(os::MessageLines(nullptr), std::vector<std::string>{""});
}

} // namespace
