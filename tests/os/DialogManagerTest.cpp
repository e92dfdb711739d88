#include "os/gui/DialogManager.h"
#include "tests/common/SelectionClipboard.h"

#include "os/Clipboard.h"
#include "os/gui/DialogFont.h"
#include "os/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kTemplate[] = R"(# a test dialog
dialog 100 50
style popup modalframe centre
title "Test ""quoted"""
edit 10 "ab" 4 4 80 12 border
check 11 "box" 4 20 40 10
radio 12 "one" 4 32 30 10
radio 13 "two" 40 32 30 10
defbutton 14 "OK" 60 36 30 12
button 15 "Off" 60 20 30 12 disabled
static none "label" 0 0 10 8
progress 16 "" 0 44 100 4
)";

TEST(DialogTextTest, ParsesTheFormatAndRefusesBrokenLines)
{
    os::DialogTextTemplate t;
    ASSERT_TRUE(os::ParseDialogText(kTemplate, sizeof kTemplate - 1, t));
    EXPECT_EQ(t.width, 100);
    EXPECT_EQ(t.height, 50);
    EXPECT_EQ(t.style, os::kWsPopup | os::kDsModalFrame | os::kDsCenter);
    EXPECT_EQ(t.title, "Test \"quoted\"");
    ASSERT_EQ(t.controls.size(), 8u);
    EXPECT_EQ(t.controls[0].kind, os::ControlKind::kEdit);
    EXPECT_EQ(t.controls[0].text, "ab");
    EXPECT_EQ(t.controls[0].flags, os::kControlBorder);
    EXPECT_EQ(t.controls[5].flags, os::kControlDisabled);
    EXPECT_EQ(t.controls[6].id, -1);

    const char* broken[] = {
        "",                                         // no size
        "button 1 \"a\" 0 0 1 1\ndialog 1 1",       // a control before the size
        "dialog 1 1\ndialog 2 2",                   // two sizes
        "dialog 0 5",                               // empty
        "dialog 1 1\nstyle popup sideways",         // unknown style
        "dialog 1 1\nknob 1 \"a\" 0 0 1 1",         // unknown kind
        "dialog 1 1\nbutton 1 \"open 0 0 1 1",      // unterminated text
        "dialog 1 1\nbutton 1 \"a\" 0 0 1",         // a number missing
        "dialog 1 1\nbutton 1 \"a\" 0 0 1 99999999", // out of range
        "dialog 1 1\nbutton -3 \"a\" 0 0 1 1",      // negative id
        "dialog 1 1\nbutton 1 \"a\" 0 0 1 1 shiny", // unknown flag
        "dialog 1 1 extra",
    };
    for (const char* text : broken) {
        os::DialogTextTemplate out;
        out.width = 7;
        EXPECT_FALSE(os::ParseDialogText(text, std::strlen(text), out)) << text;
        EXPECT_EQ(out.width, 7) << "nothing is half-read";
    }
}

struct Seen
{
    std::vector<std::pair<int32_t, uint32_t>> commands;
    int inits = 0;
};
Seen g_seen;

os::LResult RecordingProc(os::Hwnd dialog, uint32_t message, os::WParam wParam, os::LParam lParam)
{
    if (message == os::kWmInitDialog) {
        ++g_seen.inits;
        EXPECT_EQ(lParam, 42);
        EXPECT_NE(os::GetDlgItem(dialog, 10), 0u) << "controls exist at init";
        return 1;
    }
    if (message == os::kWmCommand) {
        g_seen.commands.push_back({int32_t(wParam & 0xFFFF), uint32_t(wParam >> 16)});
        if ((wParam & 0xFFFF) == 14)
            os::EndDialog(dialog, 77);
        return 1;
    }
    return 0;
}

class ScriptedDialogs : public os::DialogPresenter
{
public:
    int Present(const os::DialogRequest& request) override { return script(request); }
    std::function<int(const os::DialogRequest&)> script;
};

class DialogManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(os::SetGuiThread() || os::IsGuiThread());
        os::SelectGuiBackend(os::GuiBackend::kHeadless);
        ASSERT_TRUE(os::ParseDialogText(kTemplate, sizeof kTemplate - 1, parsed));
        g_seen = Seen();
    }
    os::DialogTextTemplate parsed;
};

TEST_F(DialogManagerTest, ControlsKeysAndTheDefaultButton)
{
    ScriptedDialogs scripted;
    os::DialogPresenter* previous = os::SetDialogPresenter(&scripted);
    std::string typed;
    bool radioOne = true;
    bool radioTwo = false;
    scripted.script = [&](const os::DialogRequest& request) {
        const os::Hwnd d = request.window;
        EXPECT_EQ(request.dialogId, 900);
        EXPECT_FALSE(request.modeless);
        switch (request.iteration) {
        case 0:
            // The edit has the focus: type, then move and delete.
            EXPECT_EQ(os::GetFocus(), os::GetDlgItem(d, 10));
            os::InjectKey('C', 0, false, true, os::kModShift);
            os::InjectKey('C', 0, false, false, os::kModShift);
            return os::kDialogContinue;
        case 1:
            for (int key : {36 /* Home */, 46 /* Delete */, 35 /* End */, int(os::kVkBack)}) {
                os::InjectKey(key, 0, false, true, 0);
                os::InjectKey(key, 0, false, false, 0);
            }
            return os::kDialogContinue;
        case 2:
            typed = os::GetDlgItemText(d, 10);
            EXPECT_TRUE(os::ClickDlgItem(d, 11));
            EXPECT_TRUE(os::ClickDlgItem(d, 12));
            EXPECT_TRUE(os::ClickDlgItem(d, 13));
            radioOne = os::IsDlgButtonChecked(d, 12);
            radioTwo = os::IsDlgButtonChecked(d, 13);
            EXPECT_FALSE(os::ClickDlgItem(d, 15)) << "disabled";
            EXPECT_TRUE(os::SetProgressPosition(d, 16, 150));
            EXPECT_EQ(os::GetProgressPosition(d, 16), 100);
            // Escape and a close request give command 2; Tab moves on; Enter the default button.
            os::InjectKey(os::kVkEscape, 0, false, true, 0);
            os::InjectClose(d);
            os::InjectKey(os::kVkTab, 0, false, true, 0);
            return os::kDialogContinue;
        case 3:
            EXPECT_EQ(os::GetFocus(), os::GetDlgItem(d, 11));
            os::InjectKey(os::kVkReturn, 0, false, true, 0);
            return os::kDialogContinue;
        default:
            ADD_FAILURE() << "still open";
            return os::DialogEnd(5);
        }
    };
    EXPECT_EQ(os::RunManagerDialogFrom(parsed, 900, 0, RecordingProc, 42), 77);
    EXPECT_EQ(g_seen.inits, 1);
    EXPECT_EQ(typed, "b"); // "abC", Home, Delete, End, Backspace
    EXPECT_FALSE(radioOne);
    EXPECT_TRUE(radioTwo);
    const std::vector<std::pair<int32_t, uint32_t>> expected = {{11, 0}, {12, 0}, {13, 0}, {2, 0}, {2, 0}, {14, 0}};
    EXPECT_EQ(g_seen.commands, expected);
    os::SetDialogPresenter(previous);
}

TEST_F(DialogManagerTest, HeadlessDefaultsClickTheEnabledDefaultButtonOrEndWithMinusOne)
{
    os::DialogPresenter* previous = os::SetDialogPresenter(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(os::RunManagerDialogFrom(parsed, 901, 0, RecordingProc, 42), 77);
    parsed.controls[4].flags |= os::kControlDisabled;
    EXPECT_EQ(os::RunManagerDialogFrom(parsed, 901, 0, RecordingProc, 42), -1);
    // Whoever opened the dialog tells the user; the answer goes to the debug output only.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Modeless: left open, silently, also through its pumps.
    testing::internal::CaptureStderr();
    const os::Hwnd modeless = os::CreateManagerDialogFrom(parsed, 902, 0, RecordingProc, 42);
    ASSERT_NE(modeless, 0u);
    for (int i = 0; i < 3; ++i)
        os::PumpDialog(modeless);
    EXPECT_TRUE(os::IsWindow(modeless));
    EXPECT_EQ(os::ManagerDialogId(modeless), 902);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    os::DestroyWindow(modeless);
    EXPECT_EQ(os::ManagerDialogId(modeless), 0);
    EXPECT_EQ(os::RunManagerDialog(nullptr, 300, 0, RecordingProc, 0), -1) << "no module";
    os::SetDialogPresenter(previous);
}

// A dialog lies wholly on the screen: centred on its owner's window, on the screen without an
// owner, and moved in from an edge the centring would cross.
TEST_F(DialogManagerTest, ADialogLiesCentredOnItsOwnerAndWhollyOnTheScreen)
{
    const os::Rect screen = os::GetScreenRect();
    const os::Rect work = os::GetWorkArea();
    os::SetScreenRect({0, 0, 1024, 768}, {0, 0, 1024, 740});
    const os::Hwnd owner = os::CreateManagerDialogFrom(parsed, 903, 0, RecordingProc, 42);
    ASSERT_NE(owner, 0u);
    os::Rect ownerRect{};
    os::GetWindowRect(owner, &ownerRect);
    const int32_t ownerWidth = ownerRect.right - ownerRect.left;
    const int32_t ownerHeight = ownerRect.bottom - ownerRect.top;

    ScriptedDialogs scripted;
    os::DialogPresenter* previous = os::SetDialogPresenter(&scripted);
    os::Rect shown{};
    scripted.script = [&](const os::DialogRequest& request) {
        os::GetWindowRect(request.window, &shown);
        return os::DialogEnd(1);
    };
    // The dialog is the owner's size: centred on it, it covers it exactly.
    const struct
    {
        int32_t ownerX, ownerY;
        bool owned;
        os::Rect expected;
    } cases[] = {
        {300, 200, true, {300, 200, 300 + ownerWidth, 200 + ownerHeight}},
        {0, 0, false, {(1024 - ownerWidth) / 2, (740 - ownerHeight) / 2, (1024 - ownerWidth) / 2 + ownerWidth,
                       (740 - ownerHeight) / 2 + ownerHeight}},
        {1000, 730, true, {1024 - ownerWidth, 740 - ownerHeight, 1024, 740}},
        {-500, -400, true, {0, 0, ownerWidth, ownerHeight}},
    };
    for (const auto& c : cases) {
        os::SetWindowPos(owner, 0, c.ownerX, c.ownerY, 0, 0, os::kSwpNoSize | os::kSwpNoZOrder | os::kSwpNoActivate);
        EXPECT_EQ(os::RunManagerDialogFrom(parsed, 904, c.owned ? owner : 0, RecordingProc, 42), 1);
        EXPECT_EQ(shown.left, c.expected.left) << c.ownerX;
        EXPECT_EQ(shown.top, c.expected.top) << c.ownerX;
        EXPECT_EQ(shown.right, c.expected.right) << c.ownerX;
        EXPECT_EQ(shown.bottom, c.expected.bottom) << c.ownerX;
    }
    os::SetDialogPresenter(previous);
    os::DestroyWindow(owner);
    os::SetScreenRect(screen, work);
}

// Every row of a character's shape in the dialog font: the accent's two, the body's, two below.
std::vector<uint8_t> GlyphShape(uint32_t c)
{
    std::vector<uint8_t> rows;
    for (int32_t row = -os::kDialogAccentRows; row < os::kDialogGlyphHeight + 2; ++row)
        rows.push_back(os::DialogGlyphRow(c, row));
    return rows;
}

} // namespace

// The edit shows a caret where typing goes (after a click, where the click fell); Ctrl+A selects
// the whole text, which the next character replaces.
// The accented letters of Latin-1 are their letter with the accent above (a cedilla below); the
// other characters beyond ASCII are a '?' as in the library's other fonts, one cell each,
// whatever their UTF-8 length.
TEST(DialogFontTest, AccentedLettersAreTheirLetterAndItsAccent)
{
    auto part = [&](uint32_t c, size_t from, size_t to) {
        const std::vector<uint8_t> rows = GlyphShape(c);
        return std::vector<uint8_t>(rows.begin() + from, rows.begin() + to);
    };
    auto above = [&](uint32_t c) { return part(c, 0, 2); };
    auto body = [&](uint32_t c) { return part(c, 2, 9); };
    auto below = [&](uint32_t c) { return part(c, 9, 11); };
    const std::vector<uint8_t> none{0, 0};
    const struct
    {
        uint32_t code;
        char letter;
    } letters[] = {{0xE9, 'e'}, {0xC9, 'E'}, {0xE0, 'a'}, {0xC5, 'A'}, {0xF1, 'n'}, {0xD6, 'O'},
                   {0xFC, 'u'}, {0xCF, 'I'}, {0xFD, 'y'}, {0xFF, 'y'}, {0xE7, 'c'}, {0xC7, 'C'}};
    for (const auto& l : letters) {
        EXPECT_EQ(body(l.code), body(uint32_t(l.letter))) << std::hex << l.code;
        const bool cedilla = l.code == 0xE7 || l.code == 0xC7;
        EXPECT_NE(cedilla ? below(l.code) : above(l.code), none) << std::hex << l.code << " has no accent";
        EXPECT_EQ(cedilla ? above(l.code) : below(l.code), none) << std::hex << l.code;
    }
    // é and è, and é and ë, differ in their accents only.
    EXPECT_NE(above(0xE9), above(0xE8));
    EXPECT_NE(above(0xE9), above(0xEB));
    // ASCII has nothing above or below its cell; the degree sign, the euro sign, a letter past
    // Latin-1 and a control character are the '?'.
    EXPECT_EQ(above('e'), none);
    EXPECT_EQ(below('e'), none);
    for (uint32_t c : {0xB0u, 0x20ACu, 0x0151u, 0x1D11Eu, 0x7Fu}) {
        EXPECT_EQ(body(c), body('?')) << std::hex << c;
        EXPECT_EQ(above(c), none) << std::hex << c;
    }
    EXPECT_EQ(os::MeasureDialogText("caf\xC3\xA9 \xE2\x82\xAC"), 6 * os::kDialogFontWidth);
}

// The letters of Latin-1 that carry no accent, and × and ÷, have shapes of their own: none is the
// '?', and each differs from every other shape of the font (ASCII and the letters of Latin-1), in
// its body alone, with nothing above or below it.
TEST(DialogFontTest, LettersWithoutAccentsHaveShapesOfTheirOwn)
{
    std::vector<uint32_t> others;
    for (uint32_t c = 33; c <= 126; ++c)
        others.push_back(c);
    for (uint32_t c = 0xC0; c <= 0xFF; ++c)
        others.push_back(c);
    const std::vector<uint8_t> question = GlyphShape('?');
    for (uint32_t own : {0xDFu, 0xD8u, 0xC6u, 0xE6u, 0xF8u, 0xD0u, 0xF0u, 0xDEu, 0xFEu, 0xD7u, 0xF7u}) {
        const std::vector<uint8_t> rows = GlyphShape(own);
        EXPECT_NE(rows, question) << std::hex << own << " is drawn as '?'";
        EXPECT_EQ(rows[0] | rows[1] | rows[9] | rows[10], 0) << std::hex << own;
        for (uint32_t other : others) {
            if (other != own) {
                EXPECT_NE(rows, GlyphShape(other)) << std::hex << own << " looks like " << other;
            }
        }
    }
}

// A dialog's text draws a character beyond ASCII in one cell, whatever its UTF-8 length: "é!"
// shows its "!" in the second cell, as "e!" does, and the é differs from the e above it only.
TEST_F(DialogManagerTest, AUtf8CharacterTakesOneCell)
{
    auto cells = [](const char* text) {
        const std::string t = std::string("dialog 60 20\nstyle popup visible\nstatic 12 \"") + text + "\" 0 0 60 10\n";
        os::DialogTextTemplate parsed;
        EXPECT_TRUE(os::ParseDialogText(t.data(), t.size(), parsed));
        const os::DialogProc proc = [](os::Hwnd, uint32_t message, os::WParam, os::LParam) -> os::LResult {
            return message == os::kWmInitDialog ? 1 : 0;
        };
        const os::Hwnd d = os::CreateManagerDialogFrom(parsed, 906, 0, proc, 0);
        os::PumpWindowMessages();
        const os::WindowCapture shot = os::CaptureWindow(os::GetDlgItem(d, 12));
        // Per cell of 6 columns: the dark pixels above the letters' top and within them.
        std::vector<std::pair<int32_t, int32_t>> counts;
        for (int32_t cell = 0; cell < 3; ++cell) {
            int32_t above = 0, within = 0;
            for (int32_t x = cell * os::kDialogFontWidth; x < (cell + 1) * os::kDialogFontWidth; ++x)
                for (int32_t y = 0; y < os::kDialogGlyphTop + os::kDialogGlyphHeight + 2; ++y)
                    if ((shot.At(x, y) & 0xFFFFFF) == 0)
                        ++(y < os::kDialogGlyphTop ? above : within);
            counts.emplace_back(above, within);
        }
        os::DestroyWindow(d);
        return counts;
    };
    const auto accented = cells("\xC3\xA9!");
    const auto plain = cells("e!");
    ASSERT_EQ(accented.size(), 3u);
    EXPECT_GT(accented[0].first, 0) << "no accent above the e";
    EXPECT_EQ(plain[0].first, 0);
    EXPECT_EQ(accented[0].second, plain[0].second);
    EXPECT_EQ(accented[1], plain[1]) << "the ! is not in the second cell";
    EXPECT_EQ(accented[2], (std::pair<int32_t, int32_t>{0, 0})) << "a third cell was drawn";
}

TEST_F(DialogManagerTest, EditShowsItsCaretAndCtrlASelectsAll)
{
    ScriptedDialogs scripted;
    os::DialogPresenter* previous = os::SetDialogPresenter(&scripted);
    // Where the edit lies in the dialog's pixels, and the dark pixels of one of its columns.
    auto editOrigin = [](os::Hwnd d) {
        os::Point origin{0, 0};
        os::ClientToScreen(os::GetDlgItem(d, 10), &origin);
        os::ScreenToClient(d, &origin);
        return origin;
    };
    auto darkInColumn = [&](os::Hwnd d, int32_t x) {
        const os::WindowCapture shot = os::CaptureWindow(d);
        const os::Point origin = editOrigin(d);
        os::Rect r;
        os::GetClientRect(os::GetDlgItem(d, 10), &r);
        int32_t dark = 0;
        for (int32_t y = origin.y + 1; y < origin.y + r.bottom - 1; ++y)
            dark += (shot.At(origin.x + x, y) & 0xFFFFFF) == 0 ? 1 : 0;
        return dark;
    };
    constexpr int32_t kWidth = os::kDialogFontWidth;
    int32_t caretAtEnd = 0;
    int32_t endAfterClick = -1;
    int32_t stemBeforeClick = 0;
    int32_t caretAfterClick = 0;
    std::string replaced;
    scripted.script = [&](const os::DialogRequest& request) {
        const os::Hwnd d = request.window;
        switch (request.iteration) {
        case 0: {
            // "ab" with the caret after it: a full-height line right of the text.
            caretAtEnd = darkInColumn(d, 2 + 2 * kWidth);
            stemBeforeClick = darkInColumn(d, 2 + kWidth);
            // A click just right of the middle of the "a" puts the caret between "a" and "b".
            const os::Point origin = editOrigin(d);
            os::Point at{origin.x + 2 + kWidth - 1, origin.y + 4};
            os::ClientToScreen(d, &at);
            os::Point inEdit = at;
            os::ScreenToClient(os::GetDlgItem(d, 10), &inEdit);
            os::InjectMouse(os::GetDlgItem(d, 10), inEdit.x, inEdit.y, os::MouseButton::kLeft, os::MouseAction::kDown, 0);
            os::InjectMouse(os::GetDlgItem(d, 10), inEdit.x, inEdit.y, os::MouseButton::kLeft, os::MouseAction::kUp, 0);
            return os::kDialogContinue;
        }
        case 1:
            caretAfterClick = darkInColumn(d, 2 + kWidth);
            endAfterClick = darkInColumn(d, 2 + 2 * kWidth);
            os::InjectKey('A', 0, false, true, os::kModControl);
            os::InjectKey('A', 0, false, false, os::kModControl);
            return os::kDialogContinue;
        case 2:
            os::InjectKey('Z', 0, false, true, os::kModShift);
            os::InjectKey('Z', 0, false, false, os::kModShift);
            return os::kDialogContinue;
        default:
            replaced = os::GetDlgItemText(d, 10);
            return os::DialogEnd(5);
        }
    };
    os::RunManagerDialogFrom(parsed, 900, 0, RecordingProc, 42);
    os::SetDialogPresenter(previous);
    EXPECT_GT(caretAtEnd, 0) << "no caret after the text";
    EXPECT_EQ(endAfterClick, 0) << "the caret stayed at the end";
    EXPECT_GT(caretAfterClick, stemBeforeClick) << "no caret where the click fell";
    EXPECT_EQ(replaced, "Z");
}

namespace {

// An edit of 80 pixels shows 12 characters: (80 - 2 x 2 border pixels) / 6.
const char kEditTemplate[] = R"(dialog 100 60
style popup visible
edit 10 "" 4 4 40 12 border
edit 11 "ro" 4 20 40 12 readonly border
defbutton 14 "OK" 60 40 30 12
button 15 "Other" 20 40 30 12
)";

os::LResult CommandProc(os::Hwnd, uint32_t message, os::WParam wParam, os::LParam)
{
    if (message == os::kWmCommand)
        g_seen.commands.push_back({int32_t(wParam & 0xFFFF), uint32_t(wParam >> 16)});
    return message == os::kWmInitDialog || message == os::kWmCommand ? 1 : 0;
}

// One step of a key sequence: a key with modifiers, typed characters, or a middle click at x.
struct Step
{
    int32_t key = 0;
    uint32_t modifiers = 0;
    const char* typed = nullptr;
    int32_t middleClickX = -1;
};
Step Key(int32_t key, uint32_t modifiers = 0) { return {key, modifiers, nullptr, -1}; }
Step Typed(const char* text) { return {0, 0, text, -1}; }
Step MiddleClick(int32_t x) { return {0, 0, nullptr, x}; }

constexpr int32_t kHome = 36;
constexpr int32_t kEnd = 35;
constexpr int32_t kLeft = 37;
constexpr int32_t kInsert = 45;
constexpr int32_t kDelete = 46;

} // namespace

// Paste (Ctrl+V, Shift+Insert, a middle click) puts one line at the caret; the text scrolls so
// that the caret stays in view.
TEST_F(DialogManagerTest, EditPastesOneLineAndScrollsToItsCaret)
{
    os::DialogTextTemplate t;
    ASSERT_TRUE(os::ParseDialogText(kEditTemplate, sizeof kEditTemplate - 1, t));
    notara::test::SelectionClipboard clipboard;
    os::ClipboardProvider* previous = os::Clipboard::GetProvider();
    os::Clipboard::SetProvider(&clipboard);
    const std::string twenty = "abcdefghijklmnopqrst";
    const std::string thirty = twenty + "0123456789";
    // The text is UTF-8: an é is two bytes, one character, one cell.
    const std::string e = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 20; ++i)
        accents += e;
    const struct
    {
        const char* what;
        int32_t id;
        std::string initial;
        std::optional<std::string> clipboard;
        std::optional<std::string> selected;
        std::vector<Step> steps;
        std::string text;
        size_t caret;
        size_t firstVisible;
    } cases[] = {
        {"Ctrl+V at the caret, line ends dropped", 10, "ab", "x\r\ny\n", {}, {Key(kLeft), Key('V', os::kModControl)},
         "axyb", 3, 0},
        {"Shift+Insert", 10, "", "C:\\a", {}, {Key(kInsert, os::kModShift)}, "C:\\a", 4, 0},
        {"Ctrl+A, then Ctrl+V replaces", 10, "old", "new", {}, {Key('A', os::kModControl), Key('V', os::kModControl)},
         "new", 3, 0},
        {"control characters and tabs dropped", 10, "", std::string("a\tb\0c\x7F", 6), {}, {Key('V', os::kModControl)},
         "abc", 3, 0},
        {"nothing on the clipboard", 10, "ab", {}, {}, {Key('V', os::kModControl)}, "ab", 2, 0},
        {"V alone types", 10, "", "pasted", {}, {Typed("v")}, "v", 1, 0},
        {"Insert alone pastes nothing", 10, "", "pasted", {}, {Key(kInsert)}, "", 0, 0},
        {"a read-only edit takes no paste", 11, "ro", "x", {}, {Key('V', os::kModControl)}, "ro", 2, 0},
        {"a long paste scrolls to its end", 10, "", twenty, {}, {Key('V', os::kModControl)}, twenty, 20, 8},
        {"Home shows the start", 10, "", twenty, {}, {Key('V', os::kModControl), Key(kHome)}, twenty, 0, 0},
        {"End shows the end", 10, twenty, {}, {}, {Key(kHome), Key(kEnd)}, twenty, 20, 8},
        {"a long text set shows its end", 10, thirty, {}, {}, {}, thirty, 30, 18},
        {"Backspace leaves no room empty at the right", 10, thirty, {}, {}, {Key(os::kVkBack)}, thirty.substr(0, 29),
         29, 17},
        {"Left past the view scrolls left", 10, twenty, {}, {},
         std::vector<Step>(13, Key(kLeft)), twenty, 7, 7},
        {"typing at the end scrolls", 10, twenty, {}, {}, {Typed("xy")}, twenty + "xy", 22, 10},
        {"a middle click pastes the selection where it falls", 10, "abcd", "clip", "SEL", {MiddleClick(2 + 2 * 6)},
         "abSELcd", 5, 0},
        {"a middle click without a selection moves the caret only", 10, "abcd", "clip", {}, {MiddleClick(2 + 6)},
         "abcd", 1, 0},
        {"a middle click in a scrolled text counts from the first character shown", 10, thirty, {}, "!",
         {MiddleClick(2)}, thirty.substr(0, 18) + "!" + thirty.substr(18), 19, 18},
        {"an é typed comes as its two bytes", 10, "", {}, {}, {Typed("caf\xC3\xA9")}, "caf" + e, 5, 0},
        {"an é pasted stays UTF-8", 10, "/", "caf" + e + "/x", {}, {Key('V', os::kModControl)}, "/caf" + e + "/x",
         8, 0},
        {"Backspace takes a whole é", 10, "caf" + e, {}, {}, {Key(os::kVkBack)}, "caf", 3, 0},
        {"Left and Delete step over whole characters", 10, "a" + e + "b", {}, {},
         {Key(kLeft), Key(kLeft), Key(kDelete)}, "ab", 1, 0},
        {"typing between the bytes never happens: Left then a letter", 10, e + e, {}, {}, {Key(kLeft), Typed("x")},
         e + "x" + e, 3, 0},
        {"an accented text scrolls by characters", 10, accents, {}, {}, {}, accents, 40, 16},
        {"Home in it, then End", 10, accents, {}, {}, {Key(kHome), Key(kEnd)}, accents, 40, 16},
        {"a middle click counts characters, not bytes", 10, e + e + "cd", {}, "!", {MiddleClick(2 + 2 * 6)},
         e + e + "!cd", 5, 0},
        {"a byte of an older text stands for one character", 10, "caf\xE9", {}, {}, {Key(os::kVkBack)}, "caf", 3, 0},
    };
    for (const auto& c : cases) {
        g_seen = Seen();
        clipboard.clipboard = c.clipboard;
        clipboard.selected = c.selected;
        const os::Hwnd d = os::CreateManagerDialogFrom(t, 905, 0, CommandProc, 0);
        ASSERT_NE(d, 0u);
        const os::Hwnd edit = os::GetDlgItem(d, c.id);
        os::SetDlgItemText(d, c.id, c.initial.c_str());
        os::SetFocus(edit);
        for (const Step& step : c.steps) {
            if (step.typed) {
                for (const char* p = step.typed; *p; ++p)
                    os::InjectMessage(edit, os::kWmChar, os::WParam(uint8_t(*p)), 0);
            } else if (step.middleClickX >= 0) {
                os::InjectMouse(edit, step.middleClickX, 5, os::MouseButton::kMiddle, os::MouseAction::kDown, 0);
                os::InjectMouse(edit, step.middleClickX, 5, os::MouseButton::kMiddle, os::MouseAction::kUp, 0);
            } else {
                os::InjectKey(step.key, 0, false, true, step.modifiers);
                os::InjectKey(step.key, 0, false, false, step.modifiers);
            }
            os::PumpWindowMessages();
        }
        os::EditView view;
        ASSERT_TRUE(os::GetEditView(d, c.id, view)) << c.what;
        EXPECT_EQ(os::GetDlgItemText(d, c.id), c.text) << c.what;
        EXPECT_EQ(view.caret, c.caret) << c.what;
        EXPECT_EQ(view.firstVisible, c.firstVisible) << c.what;
        os::DestroyWindow(d);
    }
    os::Clipboard::SetProvider(previous);
}

// Return presses the focused push button, else the default one; the button Tab brought the
// focus to shows it.
TEST_F(DialogManagerTest, ReturnPressesTheFocusedButtonAndTabShowsWhereTheFocusIs)
{
    os::DialogTextTemplate t;
    ASSERT_TRUE(os::ParseDialogText(kEditTemplate, sizeof kEditTemplate - 1, t));
    const os::Hwnd d = os::CreateManagerDialogFrom(t, 906, 0, CommandProc, 0);
    ASSERT_NE(d, 0u);
    auto press = [](int32_t key) {
        os::InjectKey(key, 0, false, true, 0);
        os::InjectKey(key, 0, false, false, 0);
        os::PumpWindowMessages();
    };
    auto pixelsOf = [&](int32_t id) {
        os::Point origin{0, 0};
        os::ClientToScreen(os::GetDlgItem(d, id), &origin);
        os::ScreenToClient(d, &origin);
        os::Rect r;
        os::GetClientRect(os::GetDlgItem(d, id), &r);
        const os::WindowCapture shot = os::CaptureWindow(d);
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < r.bottom; ++y)
            for (int32_t x = 0; x < r.right; ++x)
                pixels.push_back(shot.At(origin.x + x, origin.y + y));
        return pixels;
    };
    g_seen = Seen();
    os::SetFocus(os::GetDlgItem(d, 10));
    os::PumpWindowMessages();
    press(os::kVkReturn); // from the edit: the default button
    const std::vector<uint32_t> okBefore = pixelsOf(14);
    const std::vector<uint32_t> otherBefore = pixelsOf(15);
    press(os::kVkTab); // edit 11 (read-only, it still takes the focus)
    press(os::kVkTab); // OK
    EXPECT_EQ(os::GetFocus(), os::GetDlgItem(d, 14));
    EXPECT_NE(pixelsOf(14), okBefore) << "the focused OK button looks as before";
    press(os::kVkTab); // Other
    EXPECT_EQ(os::GetFocus(), os::GetDlgItem(d, 15));
    EXPECT_EQ(pixelsOf(14), okBefore) << "OK still shows the focus";
    EXPECT_NE(pixelsOf(15), otherBefore) << "the focused button looks as before";
    press(os::kVkReturn);
    const std::vector<std::pair<int32_t, uint32_t>> expected = {{14, 0}, {15, 0}};
    EXPECT_EQ(g_seen.commands, expected);
    os::DestroyWindow(d);
}

namespace {

// Every command a dialog receives, with the dialog.
std::vector<std::pair<os::Hwnd, int32_t>> g_commandsOf;

os::LResult CommandsProc(os::Hwnd dialog, uint32_t message, os::WParam wParam, os::LParam)
{
    if (message == os::kWmCommand)
        g_commandsOf.push_back({dialog, int32_t(wParam & 0xFFFF)});
    return message == os::kWmInitDialog || message == os::kWmCommand ? 1 : 0;
}

} // namespace

// The host's stop ends modal loops, nested ones and one waiting on the presenter of another
// thread's stop alike, as cancelled: with 0, and without a close request or a command reaching a
// dialog; a dialog run after it ends at once. Meanwhile the window manager's close of a window
// a modal loop disabled (the owner, an outer dialog) is held back; its own close still works.
TEST_F(DialogManagerTest, AStopEndsModalLoopsAsCancelledAndAClosedOwnerWaitsForThem)
{
    g_commandsOf.clear();
    const os::Hwnd owner = os::CreateManagerDialogFrom(parsed, 902, 0, CommandsProc, 0);
    ASSERT_NE(owner, 0u);
    os::Hwnd outer = 0;
    os::Hwnd inner = 0;
    int64_t innerEnd = 99;
    int afterStop = 0;
    ScriptedDialogs scripted;
    os::DialogPresenter* previous = os::SetDialogPresenter(&scripted);
    scripted.script = [&](const os::DialogRequest& request) {
        if (request.dialogId == 910 && request.iteration == 0) {
            outer = request.window;
            EXPECT_FALSE(os::InjectClose(owner)) << "the owner of a running dialog was closed";
            innerEnd = os::RunManagerDialogFrom(parsed, 911, outer, CommandsProc, 0);
            return os::kDialogContinue;
        }
        if (request.dialogId == 911) {
            inner = request.window;
            EXPECT_FALSE(os::InjectClose(outer)) << "a dialog under another was closed";
            EXPECT_FALSE(os::InjectClose(owner));
            if (request.iteration == 1)
                OsRequestStop();
            return os::kDialogContinue;
        }
        ++afterStop;
        return os::kDialogContinue;
    };
    EXPECT_EQ(os::RunManagerDialogFrom(parsed, 910, owner, CommandsProc, 0), 0);
    EXPECT_EQ(innerEnd, 0);
    EXPECT_NE(inner, 0u);
    EXPECT_EQ(afterStop, 0) << "the outer loop went on after the stop";
    EXPECT_EQ(os::RunManagerDialogFrom(parsed, 912, owner, CommandsProc, 0), 0);
    EXPECT_EQ(afterStop, 0) << "a dialog run after the stop was asked";
    os::PumpWindowMessages();
    EXPECT_TRUE(g_commandsOf.empty()) << g_commandsOf.size() << " commands, the first " << g_commandsOf[0].second;

    // A stop from another thread, while the presenter keeps the loop going.
    os::ClearStopRequest();
    int asked = 0;
    scripted.script = [&](const os::DialogRequest&) {
        ++asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return os::kDialogContinue;
    };
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        OsRequestStop();
    });
    EXPECT_EQ(os::RunManagerDialogFrom(parsed, 913, owner, CommandsProc, 0), 0);
    stopper.join();
    EXPECT_GT(asked, 0);
    EXPECT_TRUE(g_commandsOf.empty());

    // Once nothing runs over it, the owner's close reaches it (a close request is command 2).
    os::ClearStopRequest();
    os::SetDialogPresenter(previous);
    EXPECT_TRUE(os::InjectClose(owner));
    os::PumpWindowMessages();
    EXPECT_EQ(g_commandsOf, (std::vector<std::pair<os::Hwnd, int32_t>>{{owner, 2}}));
    os::DestroyWindow(owner);
}

namespace {

// Ends its dialog on Escape or a close request (command 2) and on OK (14) with the command's id.
os::LResult EndingProc(os::Hwnd dialog, uint32_t message, os::WParam wParam, os::LParam)
{
    if (message == os::kWmCommand && ((wParam & 0xFFFF) == 2 || (wParam & 0xFFFF) == 14))
        os::EndDialog(dialog, int64_t(wParam & 0xFFFF));
    return message == os::kWmInitDialog || message == os::kWmCommand ? 1 : 0;
}

} // namespace

// A modal dialog that held the keyboard gives it back when it ends, however it ends (Escape, a
// close request, its OK button, the presenter's answer, the host's stop; also a dialog over
// another): to the owner's control that had it when the dialog opened, else to the owner itself.
// A dialog that no longer held the keyboard when it ended gives nothing.
TEST_F(DialogManagerTest, AModalDialogGivesTheKeyboardBackToItsOwnerHoweverItEnds)
{
    const os::Hwnd owner = os::CreateManagerDialogFrom(parsed, 902, 0, EndingProc, 0);
    ASSERT_NE(owner, 0u);
    os::ShowWindow(owner, os::kSwShow);
    const os::Hwnd ownerEdit = os::GetDlgItem(owner, 10);
    ScriptedDialogs scripted;
    os::DialogPresenter* previous = os::SetDialogPresenter(&scripted);
    enum class End { kEscape, kClose, kOk, kAnswer, kStop, kNested, kFocusGone };
    const struct
    {
        const char* what;
        End end;
        bool ownerFocused; // a control of the owner had the keyboard when the dialog opened
        os::Hwnd expected;
    } cases[] = {
        {"Escape", End::kEscape, true, ownerEdit},
        {"a close request", End::kClose, true, ownerEdit},
        {"OK", End::kOk, true, ownerEdit},
        {"the presenter's answer", End::kAnswer, true, ownerEdit},
        {"the host's stop", End::kStop, true, ownerEdit},
        {"a dialog over another, then both by a stop", End::kNested, true, ownerEdit},
        {"no focus in the owner before", End::kOk, false, owner},
        {"the keyboard gone from the dialog", End::kFocusGone, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os::ClearStopRequest();
        os::SetFocus(c.ownerFocused ? ownerEdit : 0);
        scripted.script = [&](const os::DialogRequest& request) {
            const os::Hwnd d = request.window;
            if (request.dialogId == 911) {
                // The inner dialog gives the keyboard back to the outer one, then a stop ends both.
                if (request.iteration == 0)
                    return os::DialogEnd(5);
                OsRequestStop();
                return os::kDialogContinue;
            }
            if (request.iteration == 0) {
                EXPECT_EQ(os::GetFocus(), os::GetDlgItem(d, 10)) << "the dialog took no keyboard";
                switch (c.end) {
                case End::kEscape: os::InjectKey(os::kVkEscape, 0, false, true, 0); break;
                case End::kClose: return os::kDialogCancel;
                case End::kOk: EXPECT_TRUE(os::ClickDlgItem(d, 14)); break;
                case End::kAnswer: return os::DialogEnd(1);
                case End::kStop: OsRequestStop(); break;
                case End::kNested:
                    os::RunManagerDialogFrom(parsed, 911, d, EndingProc, 0);
                    EXPECT_EQ(os::GetFocus(), os::GetDlgItem(d, 10)) << "the outer dialog got no keyboard back";
                    break;
                case End::kFocusGone:
                    os::SetFocus(0);
                    return os::DialogEnd(1);
                }
                return os::kDialogContinue;
            }
            if (request.iteration > 3)
                return os::DialogEnd(9);
            return os::kDialogContinue;
        };
        os::RunManagerDialogFrom(parsed, 910, owner, EndingProc, 0);
        EXPECT_EQ(os::GetFocus(), c.expected);
        EXPECT_TRUE(os::IsWindowEnabled(owner));
    }
    os::ClearStopRequest();
    os::SetDialogPresenter(previous);
    os::DestroyWindow(owner);
}
