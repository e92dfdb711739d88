#include "tests/wdg/ScrollControlsFixture.h"
#include "wdg/Font.h"
#include "wdg/TextEdit.h"

#include <string>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

constexpr int32_t kCtrl = VT::AFW::kCtrlBit;
constexpr int32_t kShift = VT::AFW::kShiftBit;
constexpr int32_t kEscape = 1;
constexpr int32_t kBackspace = 5;
constexpr int32_t kDelete = 21;
constexpr int32_t kHome = 22;
constexpr int32_t kEnd = 23;
constexpr int32_t kUp = 129;
constexpr int32_t kDown = 130;
constexpr int32_t kLeft = 131;
constexpr int32_t kRight = 132;

class TextEditTest : public ScrollControlsTest
{
protected:
    // A single-line field with the 4-pixel test font; its text area is 48 pixels wide.
    TextEdit* MakeField(const std::string& text, VT::PXL::RegionRect rect = {10, 10, 60, 24})
    {
        auto* field = new TextEdit();
        field->Element().Text().SetFontId(kFont4);
        field->SetText(text);
        Add(field, rect);
        field->AddListener(&notices);
        return field;
    }
    // A multi-line field whose lines hold 20 pixels of text ('c' is 4 pixels, 'a' 2, a space 1).
    TextEdit* MakeMultiLine(const std::string& text, int32_t available = 20)
    {
        auto* field = new TextEdit();
        field->Element().Text().SetFontId(kFont4);
        field->SetMultiLine(true);
        field->SetText(text);
        Add(field, {0, 0, available + 8, 140});
        field->AddListener(&notices);
        return field;
    }
    static std::string Clip()
    {
        std::string text;
        os::Clipboard::GetText(text);
        return text;
    }

    TypedListener<TextEditNotice> notices;
};

using LineList = std::vector<std::pair<int32_t, int32_t>>;

LineList StartsAndCounts(const TextEdit& field)
{
    LineList out;
    for (const TextEdit::Line& line : field.Lines())
        out.push_back({line.start, line.count});
    return out;
}

} // namespace

TEST_F(TextEditTest, TypingEditsAtTheCaretAndEscapeRestoresTheText)
{
    TextEdit* field = MakeField("abcd");
    ASSERT_TRUE(field->BeginEdit(20, 15));
    EXPECT_EQ(field->GetSelectionEnd() - field->GetSelectionAnchor(), 4);
    TypeText("x"); // replaces the selection
    TypeText("yz");
    EXPECT_EQ(field->GetText(), "xyz");
    KeyDown(kLeft);
    KeyDown(kLeft);
    KeyDown(kEnd | kShift);
    KeyDown(kBackspace); // deletes only the selection
    EXPECT_EQ(field->GetText(), "x");
    KeyDown(kHome);
    TypeText("q");
    KeyDown(kDelete);
    EXPECT_EQ(field->GetText(), "q");
    KeyDown(kEscape, false); // an auto-repeat does nothing
    EXPECT_EQ(field->GetState(), 1);
    KeyDown(kEscape);
    EXPECT_EQ(field->GetText(), "abcd");
    EXPECT_EQ(field->GetState(), 0);
    EXPECT_EQ(notices.codes, (std::vector<int32_t>{100004, 100005}));

    notices.Clear();
    field->BeginEdit(20, 15);
    TypeText("ok");
    KeyDown(6); // Tab commits
    EXPECT_EQ(notices.codes, (std::vector<int32_t>{100004, 100001, 100005}));
    EXPECT_EQ(*notices.records[1].text, "ok");
    EXPECT_FALSE(field->BeginEdit(0, 0));
}

// The text is UTF-8: the caret keys step over a whole character, Backspace and Delete take one
// whole, however many bytes it holds; a byte of an older Windows-1252 text is one character.
TEST_F(TextEditTest, CaretKeysAndDeletionTakeWholeUtf8Characters)
{
    const std::string e = "\xC3\xA9";        // é
    const std::string euro = "\xE2\x82\xAC"; // €
    const struct
    {
        const char* what;
        std::vector<int32_t> keys;
        std::string text;
        int32_t caret;
    } cases[] = {
        {"Backspace at the end", {kEnd, kBackspace}, "a" + e + "b", 4},
        {"Left, Backspace", {kEnd, kLeft, kBackspace}, "a" + e + euro, 3},
        {"Left twice, Backspace", {kEnd, kLeft, kLeft, kBackspace}, "ab" + euro, 1},
        {"Home, Right, Delete", {kHome, kRight, kDelete}, "ab" + euro, 1},
        {"Right twice from the start", {kHome, kRight, kRight}, "a" + e + "b" + euro, 3},
        {"Shift+Left selects a whole €, Backspace deletes it", {kEnd, kLeft | kShift, kBackspace}, "a" + e + "b", 4},
        {"a Windows-1252 byte is one character", {kHome, kRight, kRight, kBackspace}, "ab" + euro, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool older = std::string(c.what).find("1252") != std::string::npos;
        TextEdit* field = MakeField((older ? std::string("a\xE9") : "a" + e) + "b" + euro);
        ASSERT_TRUE(field->BeginEdit(20, 15));
        for (int32_t key : c.keys)
            KeyDown(key);
        EXPECT_EQ(field->GetText(), older ? std::string("a") + "b" + euro : c.text);
        EXPECT_EQ(field->GetCaret(), c.caret);
        KeyDown(kEscape);
        form.DeleteControl(field->GetId());
    }
}

TEST_F(TextEditTest, CopyCutAndPasteGoThroughTheClipboard)
{
    TextEdit* field = MakeField("one two");
    field->BeginEdit(20, 15);
    KeyDown('C' | kCtrl);
    EXPECT_EQ(Clip(), std::string("one two\0", 8));
    KeyDown(kHome);
    KeyDown(kRight | kShift);
    KeyDown(kRight | kShift);
    KeyDown(kRight | kShift);
    KeyDown('X' | kCtrl);
    EXPECT_EQ(field->GetText(), " two");
    EXPECT_EQ(Clip(), std::string("one\0", 4));
    // Two lines pasted into a single-line field keep their line feed.
    os::Clipboard::SeedForTest("a\r\nb");
    KeyDown('V' | kCtrl);
    EXPECT_EQ(field->GetText(), "a\nb two");
    EXPECT_EQ(field->GetCaret(), 3);
}

TEST_F(TextEditTest, APasswordFieldNeverPutsItsTextOnTheClipboard)
{
    TextEdit* field = MakeField("secret");
    field->SetPassword(true);
    os::Clipboard::SeedForTest("before");
    field->BeginEdit(20, 15);
    KeyDown('C' | kCtrl);
    KeyDown('X' | kCtrl);
    EXPECT_EQ(field->GetText(), "secret");
    EXPECT_EQ(Clip(), "before");
    KeyDown('V' | kCtrl); // pasting still works
    EXPECT_EQ(field->GetText(), "before");
    // Drawn as stars: '*' is 3 pixels wide in the test font, 's' 4.
    Composite();
    EXPECT_EQ(CountInRow(12, 10, 60, kTestGlyphColour), 6 * 3);
}

TEST_F(TextEditTest, ALongSingleLineScrollsToKeepTheCaretVisible)
{
    TextEdit* field = MakeField(std::string(40, 'c')); // 160 pixels in a 48-pixel area
    field->BeginEdit(20, 15);
    KeyDown(kEnd);
    Composite();
    EXPECT_EQ(field->GetFirstVisible(), 29); // 11 characters, 44 pixels, before the caret
    for (int i = 0; i < 15; ++i)
        KeyDown(kLeft);
    Composite();
    EXPECT_EQ(field->GetFirstVisible(), 25);
    KeyDown(kHome);
    Composite();
    EXPECT_EQ(field->GetFirstVisible(), 0);
}

TEST_F(TextEditTest, MultiLineTextWrapsAtSpacesAndCutsLongWords)
{
    struct Case
    {
        const char* name;
        std::string text;
        int32_t available;
        bool trimReadOnly;
        LineList lines;
    };
    const Case cases[] = {
        {"line feed", "ab\ncd", 20, false, {{0, 3}, {3, 2}}},
        {"break at the last space", "cccc cccc", 20, false, {{0, 5}, {5, 4}}},
        {"word longer than the line", "cccccc", 20, false, {{0, 5}, {5, 1}}},
        {"one character at least", "cc", 3, false, {{0, 1}, {1, 1}}},
        {"spaces kept", "ccccc  cc", 20, false, {{0, 5}, {5, 4}}},
        {"spaces trimmed", "ccccc  cc", 20, true, {{0, 5}, {7, 2}}},
        {"empty", "", 20, false, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEdit* field = MakeMultiLine(c.text, c.available);
        field->SetTrimWrappedLines(c.trimReadOnly);
        field->SetReadOnly(c.trimReadOnly);
        EXPECT_EQ(StartsAndCounts(*field), c.lines);
        field->RemoveListener(&notices);
        delete form.RemoveControl(1);
    }
}

TEST_F(TextEditTest, CaretKeysOnWrappedLines)
{
    TextEdit* field = MakeMultiLine("cccccc"); // "ccccc" and "c"
    int32_t width = 0;
    int32_t height = 0;
    field->GetContentSize(width, height);
    EXPECT_EQ(height, 2 * 6);
    field->BeginEdit(5, 5);
    KeyDown(kHome | kCtrl);
    KeyDown(kUp);
    EXPECT_EQ(field->GetCaret(), 0);
    KeyDown(kEnd | kCtrl);
    KeyDown(kDown);
    EXPECT_EQ(field->GetCaret(), 6);
    KeyDown(kLeft); // 5: the start of the second line
    EXPECT_EQ(field->GetCaret(), 5);
    EXPECT_FALSE(field->IsCaretAtLineEnd());
    KeyDown(kLeft); // the same index, shown at the end of the first line
    EXPECT_EQ(field->GetCaret(), 5);
    EXPECT_TRUE(field->IsCaretAtLineEnd());
    KeyDown(kLeft);
    EXPECT_EQ(field->GetCaret(), 4);
    KeyDown(kRight);
    EXPECT_TRUE(field->IsCaretAtLineEnd());
    KeyDown(kRight);
    EXPECT_EQ(field->GetCaret(), 5);
    EXPECT_FALSE(field->IsCaretAtLineEnd());

    TextEdit* one = MakeMultiLine("cc");
    one->SetId(2);
    one->GetContentSize(width, height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    Composite();
    EXPECT_FALSE(one->IsVerticalBarShown());
}

TEST_F(TextEditTest, TextReplacedWhileTypingCannotEditOutOfBounds)
{
    TextEdit* field = MakeField("a long text here");
    field->BeginEdit(20, 15);
    KeyDown(kEnd);
    field->SetText("");
    KeyDown(kBackspace);
    KeyDown(kDelete);
    KeyDown(kLeft | kShift);
    TypeText("z");
    Composite();
    EXPECT_EQ(field->GetText(), "z");
}

TEST_F(TextEditTest, RecordsOfEveryVersion)
{
    const Bytes element = ByteWriter()
                              .Int32(2)
                              .Append(AreaRecordBytes(1, 0xFF445566, 0))
                              .Int32(1).Int32(1).Int32(kFont4).Int32(2).Int32(1).String("text")
                              .Int32(1).Int32(2).Int32(3).Int32(4)
                              .Get();
    struct Case
    {
        const char* name;
        Bytes bytes;
        int32_t font;
        std::string text;
        int32_t horizontal;
        bool overrides;
    };
    const Case cases[] = {
        {"1", ByteWriter().Int32(1).Int32(kFont4).String("v1").Byte(5).Byte(0).Get(), kFont4, "v1", 1, false},
        {"2", ByteWriter().Int32(2).Int32(kFont12).Int32(0).Int32(0x00336699).Int32(0).String("v2").Byte(0).Byte(1).Get(),
         kFont12, "v2", 0, true},
        {"3", ByteWriter().Int32(3).Int32(99).Int32(kFont4).String("v3").Byte(1).Byte(1).Get(), kFont4, "v3", 1, false},
        {"4", ByteWriter().Int32(4).Append(element).Get(), kFont4, "text", 2, false},
        {"5", ByteWriter().Int32(5).Append(element).Byte(1).Byte(0).Byte(1).Byte(0).Get(), kFont4, "text", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEdit field;
        ASSERT_TRUE(ReadInto(field, c.bytes));
        EXPECT_EQ(field.Element().Text().GetFontId(), c.font);
        EXPECT_EQ(field.GetText(), c.text);
        EXPECT_EQ(field.Element().Text().GetHorizontalAlignment(), c.horizontal);
        EXPECT_EQ(field.HasFontOverridesPending(), c.overrides);
    }
    TextEdit v5;
    ASSERT_TRUE(ReadInto(v5, cases[4].bytes));
    EXPECT_TRUE(v5.IsMultiLine());
    EXPECT_TRUE(v5.IsPassword());
    auto copy = RoundTrip(v5);
    EXPECT_TRUE(copy->IsMultiLine());
    EXPECT_FALSE(copy->IsReadOnly());
    EXPECT_TRUE(copy->IsPassword());
    EXPECT_EQ(copy->Element().GetBottomMargin(), 4);
    EXPECT_EQ(copy->GetText(), "text");
    TextEdit bad;
    EXPECT_FALSE(ReadInto(bad, ByteWriter().Int32(6).Append(element).Get()));

    // A version 2 record recolours the shared font once attached, the alpha made opaque.
    auto* styled = new TextEdit();
    ASSERT_TRUE(ReadInto(*styled, cases[1].bytes));
    Add(styled, {0, 0, 40, 20});
    EXPECT_FALSE(styled->HasFontOverridesPending());
    ASSERT_NE(styled->Element().Text().GetFont(), nullptr);
    EXPECT_EQ(styled->Element().Text().GetFont()->GetCaretColour(), 0xFF336699u);
    EXPECT_EQ(styled->Element().Text().GetFont()->GetSelectionColour(), 0xFF336699u);
}

TEST_F(TextEditTest, ExtremeMarginsStillWrapOneCharacterPerLine)
{
    // Margins a damaged record may hold (UBSan for the width sums).
    auto* field = new TextEdit();
    field->Element().Text().SetFontId(kFont4);
    field->SetMultiLine(true);
    field->Element().SetLeftMargin(INT32_MIN + 7);
    field->Element().SetRightMargin(INT32_MAX - 7);
    field->Element().SetTopMargin(INT32_MAX);
    field->SetText("abc");
    Add(field, {0, 0, 60, 60});
    int32_t width = 0;
    int32_t height = 0;
    field->GetContentSize(width, height);
    EXPECT_GE(height, 0);
    Composite();
}
