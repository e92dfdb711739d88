#include "tests/common/SelectionClipboard.h"
#include "tests/common/TempDir.h"
#include "tests/wdg/ControlStage.h"
#include "os/Clipboard.h"
#include "wdg/ValueEdit.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

struct Told
{
    int32_t code;
    float value;
    int32_t final;
};

class Telling : public ControlListener
{
public:
    bool OnControlEvent(int32_t, int32_t code, void* data) override
    {
        if (code == 100001) {
            const auto* notice = static_cast<ValueEditNotice*>(data);
            told.push_back({notice->eventCode, notice->value, notice->final});
        }
        return false;
    }
    std::vector<Told> told;
};

constexpr int32_t kShiftKey = 0x10000000;
constexpr int32_t kCtrlKey = 0x20000000;

class ValueEditTest : public ControlStage
{
protected:
    ValueEdit* AddField(int32_t type, float minimum, float maximum, const char* format = "%3.0f")
    {
        auto* field = new ValueEdit();
        field->SetRange(minimum, maximum);
        field->SetFormat(format);
        field->SetDisplayType(type);
        Add(field, 8, {20, 20, 80, 30});
        field->AddListener(&telling);
        return field;
    }
    // A click puts a click-to-edit field without dragging into typing.
    void StartTyping(ValueEdit& field)
    {
        field.SetDragMode(0);
        field.SetClickToEdit(true);
        Press(50, 25);
        Release(50, 25);
        ASSERT_EQ(field.GetEditState(), 1);
    }
    void TypeOver(const char* text)
    {
        KeyDown(22);
        KeyDown(23 | kShiftKey);
        FormDriver(Stack()).Type(text);
    }

    Telling telling;
};

} // namespace

TEST_F(ValueEditTest, FormatsOfEachDisplayType)
{
    struct Case
    {
        int32_t type;
        float minimum, maximum;
        const char* format;
        bool blankZero;
        float value;
        const char* shown;
    };
    const Case cases[] = {
        {1, 8, 256, "%3.0f", false, 300, "256"},   {1, 8, 256, "%3.0f", false, 9.9f, "  9"},
        {3, 0, 0, "", false, 0, "omni"},           {3, 0, 0, "", false, 16, "16"},
        {2, 0, 0, "", false, 60, "C3"},            {2, 0, 0, "", false, 0, "C-2"},
        {2, 0, 0, "", false, 127, "G8"},           {0, -1, 1, "%3.1f", true, 0, ""},
        {0, -1, 1, "%3.1f", true, 0.5f, "0.5"},    {0, -200, 200, "%+.1f ct", false, 12.5f, "+12.5 ct"},
        {0, -1, 1, "%s", false, 0.5f, "  0"},      {1, -1, 1, "%d %n", false, 0.5f, "  0"},
        {7, 0, 10, "%3.0f", false, 2, "???"},
    };
    for (const Case& c : cases) {
        ValueEdit field;
        field.SetRange(c.minimum, c.maximum);
        field.SetFormat(c.format);
        field.SetBlankZero(c.blankZero);
        field.SetDisplayType(c.type);
        field.SetValue(c.value);
        EXPECT_EQ(field.GetText(), c.shown) << c.type << " " << c.value << " " << c.format;
    }
    ValueEdit field;
    field.SetRange(8, 256);
    field.SetValue(NAN);
    EXPECT_EQ(field.GetValue(), 8.0f);
    field.SetValue(INFINITY);
    EXPECT_EQ(field.GetValue(), 256.0f);
    field.SetUndefined(true);
    EXPECT_EQ(field.GetText(), "???");
}

TEST_F(ValueEditTest, DraggingUpRaisesTheValue)
{
    ValueEdit* field = AddField(1, 8, 256);
    field->SetValue(8);
    Press(50, 25);
    Move(50, 20);
    Move(50, 15);
    EXPECT_EQ(field->GetValue(), 10.0f);
    EXPECT_EQ(field->GetText(), " 10");
    Release(50, 15);
    ASSERT_EQ(telling.told.size(), 3u);
    EXPECT_EQ(telling.told[0].final, 0);
    EXPECT_EQ(telling.told[1].final, 0);
    EXPECT_EQ(telling.told[2].final, 1);
    EXPECT_EQ(telling.told[2].value, 10.0f);
    EXPECT_EQ(field->GetEditState(), 0);

    // Shift mid-drag restarts at the current point with a fifth of the step.
    field->SetDisplayType(0);
    field->SetFormat("%.2f");
    field->SetValue(100);
    Press(50, 25);
    Move(50, 20, kShiftKey); // restarts here: no change
    EXPECT_EQ(field->GetValue(), 100.0f);
    Move(50, 10, kShiftKey);
    EXPECT_NEAR(field->GetValue(), 100.4f, 1e-4);

    // A capture loss keeps the drag going until the release.
    field->HandleEvent(kEventCaptureLost, nullptr);
    EXPECT_EQ(field->GetEditState(), 3);
    VT::AFW::MouseMoveInfo further{50, 0, kShiftKey};
    field->HandleEvent(1001, &further);
    EXPECT_NEAR(field->GetValue(), 100.8f, 1e-4);
    MouseEvent release{50, 0, 0, 1, 2};
    field->HandleEvent(kEventMouse, &release);
    EXPECT_EQ(field->GetEditState(), 0);
}

TEST_F(ValueEditTest, TypedTextCommitsByDisplayType)
{
    struct Case
    {
        int32_t type;
        float start;
        const char* typed;
        float value;
        const char* shown;
        size_t notices;
    };
    const Case cases[] = {
        {3, 5, "OmNi", 0, "omni", 1}, {3, 5, "x", 5, "5", 0},      {2, 60, "c#3", 61, "C#3", 1},
        {1, 5, "  12abc", 12, " 12", 1}, {0, 5, "17.6", 17.6f, " 18", 1}, {0, 5, "-3e1", 0, "  0", 1},
        // Not a number, and numbers past any float, are refused: the field keeps its value.
        {1, 5, "nan", 5, "  5", 0},    {0, 5, "-NaN", 5, "  5", 0},  {1, 5, "inf", 5, "  5", 0},
        {0, 5, "-Infinity", 5, "  5", 0}, {0, 5, "1e999", 5, "  5", 0},
        // A hexadecimal-looking text is read as a decimal number up to the x: its 0, clamped and
        // told as any other number; "0" alone and a leading zero are decimal.
        {0, 5, "-0x10", 0, "  0", 1}, {0, 5, "0X1F", 0, "  0", 1}, {1, 5, " +0x1p3", 0, "  0", 1},
        {0, 5, "0x", 0, "  0", 1}, {1, 5, " -0XFFp9", 0, "  0", 1}, {0, 5, "x10", 5, "  5", 0},
        {0, 5, "0", 0, "  0", 1}, {0, 5, "010", 10, " 10", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        telling.told.clear();
        ValueEdit* field = AddField(c.type, 0, 100);
        if (c.type >= 2)
            field->SetDisplayType(c.type);
        field->SetValue(c.start);
        StartTyping(*field);
        TypeOver(c.typed);
        KeyDown(13);
        EXPECT_EQ(field->GetEditState(), 0);
        EXPECT_EQ(field->GetValue(), c.value);
        EXPECT_EQ(field->GetText(), c.shown);
        EXPECT_EQ(telling.told.size(), c.notices);
        EXPECT_EQ(Stack().GetKeyboardTarget(), nullptr);
        form.DeleteControl(8);
    }
}

TEST_F(ValueEditTest, EditingKeysAndEscape)
{
    ValueEdit* field = AddField(1, 0, 999);
    field->SetValue(123);
    StartTyping(*field);
    KeyDown(23);
    KeyDown(5); // Backspace: "12"
    KeyDown(22);
    KeyDown(21); // Delete: "2"
    FormDriver(Stack()).Type("7");
    EXPECT_EQ(field->GetText(), "72");
    KeyDown(132 | kShiftKey);
    EXPECT_TRUE(field->HasSelection());
    FormDriver(Stack()).Type("5");
    EXPECT_EQ(field->GetText(), "75");
    Composite();
    KeyDown(1);
    EXPECT_EQ(field->GetText(), "123");
    EXPECT_EQ(field->GetEditState(), 0);
    EXPECT_TRUE(telling.told.empty());
}

TEST_F(ValueEditTest, CutCopyAndPasteThroughTheClipboard)
{
    ValueEdit* field = AddField(1, 0, 99999, "%5.0f");
    field->SetValue(12345);
    StartTyping(*field);
    os::Clipboard::SeedForTest("old");
    KeyDown('C' | kCtrlKey); // nothing selected: the clipboard keeps its text
    std::string held;
    ASSERT_TRUE(os::Clipboard::GetText(held));
    EXPECT_EQ(held, "old");

    KeyDown(22);
    KeyDown(132 | kShiftKey);
    KeyDown(132 | kShiftKey); // "12" selected
    KeyDown('C' | kCtrlKey);
    ASSERT_TRUE(os::Clipboard::GetText(held));
    EXPECT_EQ(held, std::string("12", 3));
    EXPECT_EQ(field->GetText(), "12345");

    KeyDown('X' | kCtrlKey);
    EXPECT_EQ(field->GetText(), "345");
    EXPECT_EQ(field->GetCaret(), 0);
    EXPECT_FALSE(field->HasSelection());

    KeyDown(23);
    KeyDown('V' | kCtrlKey); // inserted at the caret, which goes behind it
    EXPECT_EQ(field->GetText(), "34512");
    EXPECT_EQ(field->GetCaret(), 5);
    KeyDown(22);
    KeyDown(23 | kShiftKey);
    os::Clipboard::SeedForTest(std::string("9\r\n8", 4));
    KeyDown('V' | kCtrlKey); // replaces the selection, as one line
    EXPECT_EQ(field->GetText(), "98");

    os::Clipboard::ClearForTest();
    KeyDown('V' | kCtrlKey); // an empty clipboard pastes nothing
    EXPECT_EQ(field->GetText(), "98");
    KeyDown(13);
    ASSERT_EQ(telling.told.size(), 1u);
    EXPECT_EQ(telling.told[0].value, 98.0f);
}

// A value field pastes as every edit does: one line, without line ends, tabs or other control
// characters, by Ctrl+V and Shift+Insert from the clipboard and by a middle click from the
// selected text, where the click lands (a field not yet typed in starts typing).
TEST_F(ValueEditTest, PasteTakesOneLineByEveryRoad)
{
    enum Road { kCtrlV, kShiftInsert, kInsertAlone, kMiddleClick, kMiddleWhileTyping };
    const struct
    {
        const char* what;
        Road road;
        std::optional<std::string> clipboard;
        std::optional<std::string> selected;
        const char* text;
        float value;
    } cases[] = {
        {"Ctrl+V drops a line end", kCtrlV, std::string("12\r\n3"), {}, "5123", 5123},
        {"Ctrl+V drops a tab", kCtrlV, std::string("1\t2"), {}, "512", 512},
        {"Ctrl+V drops other control characters", kCtrlV, std::string("1\x01" "2\x7F" "3\n"), {}, "5123", 5123},
        {"Shift+Insert", kShiftInsert, std::string("34\n"), {}, "534", 534},
        {"Insert alone pastes nothing", kInsertAlone, std::string("34"), {}, "5", 5},
        // (The stage has no font: a click lands before the first character.)
        {"a middle click, not the clipboard", kMiddleClick, std::string("9"), std::string("7\t1\n"), "715", 715},
        {"a middle click while typing moves the caret from the end to where it lands", kMiddleWhileTyping, {},
         std::string("6"), "65", 65},
        {"a middle click without a selection", kMiddleClick, std::string("9"), {}, "5", 5},
    };
    notara::test::SelectionClipboard clipboard;
    os::ClipboardProvider* previous = os::Clipboard::GetProvider();
    os::Clipboard::SetProvider(&clipboard);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clipboard.clipboard = c.clipboard;
        clipboard.selected = c.selected;
        ValueEdit* field = AddField(1, 0, 9999, "%.0f");
        field->SetValue(5);
        field->SetDragMode(0);
        field->SetClickToEdit(true);
        switch (c.road) {
        case kCtrlV:
        case kShiftInsert:
        case kInsertAlone:
            StartTyping(*field);
            KeyDown(23);
            KeyDown(c.road == kCtrlV ? 'V' | kCtrlKey : c.road == kShiftInsert ? 20 | kShiftKey : 20);
            break;
        case kMiddleClick:
            Press(50, 25, 4);
            Release(50, 25, 4);
            break;
        case kMiddleWhileTyping:
            StartTyping(*field);
            KeyDown(23);
            Press(50, 25, 4);
            Release(50, 25, 4);
            break;
        }
        EXPECT_EQ(field->GetText(), c.text);
        KeyDown(13);
        EXPECT_EQ(field->GetValue(), c.value);
        form.DeleteControl(8);
    }
    os::Clipboard::SetProvider(previous);
}

TEST_F(ValueEditTest, CaretBlinksAgainAfterTheFieldIsAttachedAgain)
{
    ValueEdit* field = AddField(1, 0, 999);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        StartTyping(*field);
        field->ClearInvalidation();
        for (int i = 0; i < 11; ++i) // straight to the form: the stack's tick would composite
            form.HandleEvent(kEventFormTick, nullptr);
        EXPECT_NE(field->GetPendingInvalidation(), 0u);
        KeyDown(1);
        ASSERT_EQ(form.RemoveControl(8), field);
        form.AddControl(field);
    }
}

TEST_F(ValueEditTest, FieldReplacedWhileTypedIntoStaysInsideItsText)
{
    ValueEdit* field = AddField(1, 0, 99999, "%5.0f");
    field->SetValue(12345);
    StartTyping(*field);
    KeyDown(23);
    KeyDown(131 | kShiftKey);
    field->SetUndefined(true); // three characters now
    KeyDown(5);
    KeyDown(21);
    FormDriver(Stack()).Type("1");
    Composite();
    field->SetValue(7);
    KeyDown(23 | kShiftKey);
    KeyDown(21);
    Composite();
    EXPECT_LE(field->GetCaret(), int32_t(field->GetText().size()));
}

TEST_F(ValueEditTest, KeyboardSteppingOfNotes)
{
    ValueEdit* field = AddField(2, 0, 0);
    field->SetKeyboardStepping(true);
    field->SetValue(60);
    Press(50, 25);
    Release(50, 25);
    ASSERT_TRUE(field->IsFocused());
    KeyDown(24);
    EXPECT_EQ(field->GetValue(), 72.0f);
    KeyDown(22);
    EXPECT_EQ(field->GetValue(), 127.0f);
    KeyDown(130);
    EXPECT_EQ(field->GetText(), "F#8");
}

TEST_F(ValueEditTest, CommaLocaleStillFormatsAndReadsWithADot)
{
    notara::test::TempDir dir;
    const std::string command = "localedef -i de_DE -f UTF-8 " + dir.Path().string() + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build a comma locale here";
    setenv("LOCPATH", dir.Path().string().c_str(), 1);
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");

    ValueEdit* field = AddField(0, -200, 200, "%+.1f ct");
    field->SetValue(-12.5f);
    EXPECT_EQ(field->GetText(), "-12.5 ct");
    StartTyping(*field);
    TypeOver("7.5");
    KeyDown(13);
    EXPECT_EQ(field->GetValue(), 7.5f);
    EXPECT_EQ(field->GetText(), "+7.5 ct");

    std::setlocale(LC_ALL, previous.c_str());
    unsetenv("LOCPATH");
}

TEST(ValueEditRecordTest, EveryVersion)
{
    const Bytes base = ControlBaseRecordBytes(0, 0, 60, 10, 3);
    ByteWriter element;
    element.Int32(2).Append(AreaRecordBytes(0, 0, 0)).Int32(1).Int32(1).Int32(0).Int32(2).Int32(1).String("7");
    element.Int32(1).Int32(1).Int32(1).Int32(1);
    auto bits = [](float f) { return std::bit_cast<int32_t>(f); };
    ByteWriter v2;
    v2.Append(base).Int32(2).Append(element.Get()).Int32(bits(-200)).Int32(bits(200)).String("%+.1f ct").Byte(1)
        .Byte(0).Int32(2).Int32(bits(0.5f)).Byte(1);
    ValueEdit two;
    two.SetUndefined(true);
    ASSERT_TRUE(ReadControl(two, v2.Get()));
    EXPECT_FALSE(two.IsUndefined());
    EXPECT_EQ(two.GetMinimum(), -200.0f);
    EXPECT_EQ(two.GetFormat(), "%+.1f ct");
    EXPECT_EQ(two.GetDragMode(), 2u);
    EXPECT_EQ(two.GetDragStep(), 0.5f);
    EXPECT_EQ(two.GetDisplayType(), 0);

    ValueEdit one;
    ASSERT_TRUE(ReadControl(one, ByteWriter().Append(base).Int32(1).Append(element.Get()).Get()));
    EXPECT_EQ(one.GetMaximum(), 1.0f);
    EXPECT_EQ(one.GetText(), "7");

    ValueEdit three;
    three.SetRange(8, 256);
    three.SetDisplayType(3);
    const Bytes written = WriteControl(three);
    ValueEdit copy;
    ASSERT_TRUE(ReadControl(copy, written));
    EXPECT_EQ(copy.GetDisplayType(), 3);
    EXPECT_EQ(copy.GetMaximum(), 16.0f);
    EXPECT_EQ(WriteControl(copy), written);
    for (int32_t version : {0, 4}) {
        ValueEdit refused;
        EXPECT_FALSE(ReadControl(refused, ByteWriter().Append(base).Int32(version).Append(element.Get()).Get()));
    }
}
