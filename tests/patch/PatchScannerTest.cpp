#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/patch/RecordingPatchBuilder.h"

namespace {

using namespace std::string_literals;

// Scans a whole text; a quoted value is written as 258("text").
std::string ScanAll(RecordingPatchBuilder& builder)
{
    std::string tokens;
    for (;;) {
        const int token = PatchScanner(builder, builder.context);
        if (!tokens.empty())
            tokens += ' ';
        tokens += std::to_string(token);
        if (token == 258)
            tokens += "(" + std::string(builder.context.tokenValue) + ")";
        if (token == 0)
            return tokens;
    }
}

std::string ScanAll(const std::string& text)
{
    RecordingPatchBuilder builder(text);
    return ScanAll(builder);
}

struct ScanCase
{
    const char* what;
    std::string text;
    std::string tokens;
};

TEST(PatchScannerTest, TokensOfTheEdgeList)
{
    const ScanCase cases[] = {
        {"V element", R"(<V name="x" value="a&amp;b"/>)", "261 280 275 61 258(x) 281 61 258(a&b) 264 0"},
        {"declaration", R"(<?xml version="1.0"?>)", "259 265 279 61 258(1.0) 260 0"},
        {"the four named entities", R"("&quot;&apos;&amp;&lt;")", "258(\"'&<) 0"},
        {"&#ddd; modulo 256", R"("&#233;|&#300;|&#065;")", "258(\xE9|,|A) 0"},
        {"other forms stay literal", R"("&#65;|&gt;|&amp|&#0655;")", "258(&#65;|&gt;|&amp|&#0655;) 0"},
        {"longest match", "Loops", "311 0"},
        {"fallback to single bytes", "Lox", "76 111 120 0"},
        {"fallback to a keyword", "values", "281 115 0"},
        {"keyword then byte", "Loopx", "274 120 0"},
        {"V alone", "V", "280 0"},
        {"no comment syntax", "<!-- x -->", "261 33 45 45 120 45 45 262 0"},
        {"high byte in markup", "\xE9", "-23 0"},
        {"NUL in markup ends the input", "<\0>"s, "261 0"},
        {"NUL and CR kept in a value", "\"a\0b\r\"<"s, "258(a) 261 0"},
        {"empty value", R"("")", "258() 0"},
        {"end of input inside a value", R"(< "abc)", "261 0"},
        {"keywords are case-sensitive", "vuru_zone", "118 117 114 117 95 122 111 110 101 0"},
        {"one token per spelling", "modAmt7 layerVolume TamboraPatch ModTable", "375 381 320 308 0"},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(ScanAll(c.text), c.tokens) << c.what;
}

TEST(PatchScannerTest, LineFeedsCountOnlyInMarkup)
{
    // CR LF line ends: carriage returns are skipped in markup and kept in a value; the line feed
    // inside the value is dropped and not counted.
    RecordingPatchBuilder builder("<\r\n>\r\n\"a\r\nb\"\n");
    EXPECT_EQ(ScanAll(builder), "261 262 258(a\rb) 0");
    EXPECT_EQ(builder.context.lineNumber, 4);
    EXPECT_EQ(builder.progressCalls, 3);
}

TEST(PatchScannerTest, WritesNothingToTheStandardStreams)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ScanAll("\"line\none\"\n<\n" + std::string(PatchReadContext::kMaxValueLength + 10, 'x'));
    ScanAll("\"" + std::string(PatchReadContext::kMaxValueLength + 1, 'x') + "\"");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PatchScannerTest, ReadsInPiecesOfAtMost32768Bytes)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "<V name=\"n\" value=\"" + std::to_string(i) + "\"/>\n";
    RecordingPatchBuilder builder(text);
    int values = 0;
    std::string last;
    for (int token; (token = PatchScanner(builder, builder.context)) != 0;) {
        if (token == 258 && ++values % 2 == 0)
            last = builder.context.tokenValue;
    }
    EXPECT_EQ(values, 40000);
    EXPECT_EQ(last, "19999");
    EXPECT_EQ(builder.context.lineNumber, 20001);
    EXPECT_LE(builder.largestRequest, 32768u);
    EXPECT_GT(builder.largestRequest, 0u);
}

TEST(PatchScannerTest, KeepsValuesWholeUpToTheLimit)
{
    // Values are kept whole far beyond 1024 bytes; a text that splits a value or an entity
    // across input pieces still yields it whole.
    const std::size_t lengths[] = {1024, 1030, 70000, PatchReadContext::kMaxValueLength};
    for (std::size_t length : lengths) {
        std::string value(length, 'v');
        value[length - 1] = 'z';
        RecordingPatchBuilder builder("<\"" + value + "\">", 1000);
        EXPECT_EQ(PatchScanner(builder, builder.context), 261);
        EXPECT_EQ(PatchScanner(builder, builder.context), 258);
        EXPECT_EQ(std::string(builder.context.tokenValue), value) << length;
        EXPECT_EQ(PatchScanner(builder, builder.context), 262);
    }
    RecordingPatchBuilder split("\"" + std::string(999, 'a') + "&#233;\"", 1000);
    EXPECT_EQ(ScanAll(split), "258(" + std::string(999, 'a') + "\xE9) 0");
}

TEST(PatchScannerTest, AValueBeyondTheLimitEndsTheTextWithOneReport)
{
    // Beyond the limit the text ends: every later token is the end of input, and the drain
    // reports the failure once.
    RecordingPatchBuilder builder("<\"" + std::string(PatchReadContext::kMaxValueLength + 1, 'x') + "\"> <");
    EXPECT_EQ(PatchScanner(builder, builder.context), 261);
    EXPECT_EQ(PatchScanner(builder, builder.context), 0);
    EXPECT_EQ(PatchScanner(builder, builder.context), 0);
    DrainPatchScanner(builder, builder.context);
    EXPECT_EQ(builder.errors, std::vector<std::string>{"line 1: parse error"});
}

TEST(PatchScannerTest, DrainConsumesTheRestAndCountsItsLines)
{
    // The parse stops at the stray byte; the drain reads the rest of the text, counting its
    // line feeds (not the one inside the value) and asking for input until the end.
    RecordingPatchBuilder builder("<?xml version=\"1.0\"?>\n#\n<\n\"a\nb\"\n>\n");
    EXPECT_EQ(builder.Parse(), 1);
    EXPECT_EQ(builder.context.lineNumber, 2);
    DrainPatchScanner(builder, builder.context);
    EXPECT_TRUE(builder.inputEnded);
    EXPECT_EQ(builder.context.lineNumber, 6);
    EXPECT_EQ(builder.progressCalls, 5);
    // The next text has its own context: it starts from its first byte, on line 1.
    RecordingPatchBuilder next("<");
    EXPECT_EQ(ScanAll(next), "261 0");
    EXPECT_EQ(next.context.lineNumber, 1);
}

} // namespace
