// Real windows on an X server (Xvfb, started by tests/common/with_xvfb.sh): what a person sees
// in a screenshot, and what keys, clicks and the window manager's close box give.
#include "XTestDriver.h"

#include "../AfwTestSupport.h"
#include "afw/AfwLibrary.h"
#include "afw/GdiContext.h"
#include "afw/KeyTables.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "os/Cursor.h"
#include "os/DialogPresenter.h"
#include "os/MessagePresenter.h"
#include "os/MessagePump.h"
#include "os/gui/DialogManager.h"
#include "os/gui/Gui.h"
#include "os/gui/X11Backend.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/ResourceDataStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern const os::ResourceTable afw_test_resources;
extern const os::ResourceTable notara_library_resources;

using namespace VT::AFW;

namespace {

// Pumps until the condition holds; false after five seconds (a guard against hanging, not a
// measure of speed).
bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        OsPumpMessages(20);
    }
    return true;
}

// Lets the server handle what the driver sent and the layer dispatch what came of it.
void Settle()
{
    x11test::Sync();
    os::x11::Sync();
    OsPumpMessages(0);
}

// Answers each question through a function of the request.
class FunctionPresenter : public os::DialogPresenter
{
public:
    explicit FunctionPresenter(std::function<int(const os::DialogRequest&)> answer) : m_answer(std::move(answer))
    {
        m_previous = os::SetDialogPresenter(this);
    }
    ~FunctionPresenter() override { os::SetDialogPresenter(m_previous); }
    int Present(const os::DialogRequest& request) override { return m_answer(request); }

private:
    std::function<int(const os::DialogRequest&)> m_answer;
    os::DialogPresenter* m_previous = nullptr;
};

template <class Base>
class Recording : public Base
{
public:
    ~Recording() override { onEvent = nullptr; }
    bool HandleEvent(int32_t code, void* data) override
    {
        events.push_back(code);
        if (code == kEventKeyDown)
            keys.push_back(*static_cast<KeyDownInfo*>(data));
        if (code == kEventChar)
            chars.push_back(*static_cast<uint8_t*>(data));
        if (code == kEventMouseButton)
            buttons.push_back(*static_cast<MouseButtonInfo*>(data));
        if (code == kEventMouseWheel)
            wheels.push_back(*static_cast<MouseWheelInfo*>(data));
        if (onEvent)
            return onEvent(code, data);
        return Base::HandleEvent(code, data);
    }
    std::vector<int32_t> events;
    std::vector<KeyDownInfo> keys;
    std::vector<uint8_t> chars;
    std::vector<MouseButtonInfo> buttons;
    std::vector<MouseWheelInfo> wheels;
    std::function<bool(int32_t, void*)> onEvent;
};

// Counts the window's close queries and answers each "stay".
void StayOnCloseQueries(Recording<TopWindow>& window, int32_t& queries)
{
    window.onEvent = [&queries](int32_t code, void* data) {
        if (code == kEventCloseQuery) {
            ++queries;
            *static_cast<uint8_t*>(data) = 0;
        }
        return false;
    };
}

WindowDesc PopupAt(int32_t x, int32_t y, int32_t width, int32_t height)
{
    WindowDesc desc;
    desc.flags |= WindowDesc::kSizeGiven | WindowDesc::kClientSize | WindowDesc::kPositionGiven |
                  WindowDesc::kClientPosition;
    desc.rect = {x, y, x + width, y + height};
    return desc;
}

// The fill formula: colour and pixel mixed with weights a and 256 - a, per channel.
uint32_t FillMix(uint32_t colour, uint32_t pixel, uint32_t a)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= ((((colour >> shift) & 0xFF) * a + ((pixel >> shift) & 0xFF) * (256 - a)) >> 8 & 0xFF) << shift;
    return out;
}

// The transparent copy's formula: weights a and 255 - a.
uint32_t CopyMix(uint32_t source, uint32_t pixel)
{
    const uint32_t a = source >> 24;
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= ((((source >> shift) & 0xFF) * a + ((pixel >> shift) & 0xFF) * (255 - a)) >> 8 & 0xFF) << shift;
    return out;
}

class X11Test : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x11test::Open()) << "no X display: run through tests/common/with_xvfb.sh";
        application.SetModuleInstance(&afw_test_resources);
        ASSERT_TRUE(AfwInit(kAfwVersion, kAfwBuildId));
        ASSERT_TRUE(os::SelectGuiBackend(os::GuiBackend::kX11));
        ASSERT_EQ(os::ActiveGuiBackend(), os::GuiBackend::kX11);
    }
    void TearDown() override { AfwDeinit(); }

    GuiThreadScope gui;
    RecordingApplication application;
};

} // namespace

TEST_F(X11Test, PopupShowsItsPictureAtItsPlace)
{
    constexpr uint32_t kBackground = 0xFF102030;
    constexpr uint32_t kAlphaFill = 0x80FF0000;
    constexpr uint32_t kGlass = 0x40FFFFFF;
    Picture canvas;
    ASSERT_TRUE(canvas.SetSize(200, 100, true));
    canvas.FillArea(0, 0, 200, 100, kBackground);
    std::unique_ptr<VT::PXL::ResourceDataStream> stream(application.OpenResource(1, "PICTURE", 1));
    ASSERT_TRUE(stream);
    Picture fixture; // 5 x 3, 24 bits
    ASSERT_TRUE(fixture.ReadTga(*stream, 0, true));
    canvas.DrawFrameInRect({10, 10, 15, 13}, fixture, 0, nullptr);
    canvas.FillArea(60, 10, 40, 40, kAlphaFill);
    Picture glass;
    ASSERT_TRUE(glass.SetSize(20, 20, true));
    std::fill(glass.Pixels(), glass.Pixels() + 400, kGlass);
    glass.SetTransparent(true);
    canvas.CopyArea(110, 10, 20, 20, glass, 0, 0);

    Recording<TopWindow> window;
    bool painted = false;
    window.onEvent = [&](int32_t code, void* data) {
        if (code != kEventPaint)
            return false;
        (*static_cast<GdiContext**>(data))->BlitPicture(canvas);
        painted = true;
        return true;
    };
    window.CreatePopup(PopupAt(40, 40, 200, 100));
    window.Show(true);
    ASSERT_TRUE(PumpUntil([&] { return painted; }));
    OsPumpMessages(0);
    os::x11::Sync();

    const x11test::Screenshot shot = x11test::TakeScreenshot("afw_x11_popup");
    ASSERT_TRUE(shot.ok) << "xwd failed";
    const uint32_t background = kBackground & 0xFFFFFF;
    struct Expected
    {
        const char* what;
        int32_t x;
        int32_t y;
        uint32_t rgb;
    };
    const Expected pixels[] = {
        {"background", 5, 5, background},
        {"fixture pixel (0, 0)", 10, 10, 10u << 16 | 20u << 8 | 1u},
        {"fixture pixel (2, 1)", 12, 11, 90u << 16 | 80u << 8 | 49u},
        {"alpha fill", 70, 20, FillMix(kAlphaFill, background, kAlphaFill >> 24)},
        {"transparent copy", 115, 15, CopyMix(kGlass, background)},
        {"far corner", 199, 99, background},
    };
    // The client area's origin is at (40, 40): the pixels just outside are not the picture's.
    std::vector<x11test::ScreenPoint> points = {{39, 40}, {40, 39}, {240, 139}};
    for (const Expected& p : pixels)
        points.push_back({40 + p.x, 40 + p.y});
    const std::vector<int64_t> seen = x11test::PixelsAt(shot, points);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(seen[i], int64_t(background)) << points[i].x << "," << points[i].y;
    for (size_t i = 0; i < std::size(pixels); ++i)
        EXPECT_EQ(seen[3 + i], int64_t(pixels[i].rgb)) << pixels[i].what;
}

TEST_F(X11Test, KeysClicksAndTheWheel)
{
    ASSERT_TRUE(InitKeyTables());
    Recording<TopWindow> window;
    window.CreatePopup(PopupAt(300, 300, 200, 100));
    window.Show(true);
    const os::Hwnd handle = window.GetNativeHandle();
    ASSERT_TRUE(PumpUntil([&] { return os::GetFocus() == handle; }));

    struct KeyCase
    {
        const char* name;
        std::vector<const char*> held;
        const char* key;
        bool numLock;
        int32_t code;
        int32_t position;
    };
    const KeyCase cases[] = {
        {"keypad 8, NumLock off", {}, "KP_8", false, 129 | kKeypadBit, 152},
        {"keypad 8, NumLock on", {}, "KP_8", true, 152 | kKeypadBit, 152},
        {"Up", {}, "Up", false, 129, 129},
        {"keypad Enter", {}, "KP_Enter", false, 13 | kKeypadBit, -1},
        {"Ctrl+Shift+A", {"Control_L", "Shift_L"}, "a", false, 65 | kShiftBit | kCtrlBit, 65},
        {"Alt+A, a system key", {"Alt_L"}, "a", false, 65 | kAltBit, 65},
        {"F10, a system key", {}, "F10", false, 170, 170},
    };
    for (const KeyCase& c : cases) {
        if (x11test::NumLockOn() != c.numLock) {
            ASSERT_TRUE(x11test::Tap("Num_Lock"));
        }
        ASSERT_EQ(x11test::NumLockOn(), c.numLock) << c.name;
        Settle();
        window.keys.clear();
        for (const char* held : c.held)
            ASSERT_TRUE(x11test::Key(held, true)) << held;
        ASSERT_TRUE(x11test::Tap(c.key)) << c.name;
        for (auto it = c.held.rbegin(); it != c.held.rend(); ++it)
            x11test::Key(*it, false);
        ASSERT_TRUE(PumpUntil([&] { return !window.keys.empty(); })) << c.name;
        Settle();
        ASSERT_EQ(window.keys.size(), 1u) << c.name;
        EXPECT_EQ(window.keys[0].key, c.code) << c.name;
        EXPECT_EQ(window.keys[0].positionKey, c.position) << c.name;
    }
    if (x11test::NumLockOn())
        x11test::Tap("Num_Lock");

    // Typing "a" gives the character.
    window.chars.clear();
    ASSERT_TRUE(x11test::Tap("a"));
    ASSERT_TRUE(PumpUntil([&] { return !window.chars.empty(); }));
    EXPECT_EQ(window.chars[0], 0x61);

    // A click, then a second one at once: press, release, double click, release.
    window.buttons.clear();
    x11test::Click(350, 320, 1);
    ASSERT_TRUE(PumpUntil([&] { return window.buttons.size() >= 2; }));
    EXPECT_EQ(window.buttons[0].action, 1);
    EXPECT_EQ(window.buttons[0].button, 1);
    EXPECT_EQ(window.buttons[0].x, 50);
    EXPECT_EQ(window.buttons[0].y, 20);
    x11test::Click(350, 320, 1);
    ASSERT_TRUE(PumpUntil([&] { return window.buttons.size() >= 4; }));
    EXPECT_EQ(window.buttons[2].action, 3);

    // Button 4 is the wheel, one notch up.
    x11test::Click(360, 330, 4);
    ASSERT_TRUE(PumpUntil([&] { return !window.wheels.empty(); }));
    EXPECT_EQ(window.wheels[0].delta, 120);
}

TEST_F(X11Test, CloseBoxAsksTheWindowWhichMayStay)
{
    Recording<TopWindow> window;
    int32_t queries = 0;
    StayOnCloseQueries(window, queries);
    window.CreatePopup(PopupAt(100, 100, 120, 80));
    window.Show(true);
    const os::Hwnd handle = window.GetNativeHandle();
    OsPumpMessages(0);
    x11test::SendDeleteWindow(handle);
    ASSERT_TRUE(PumpUntil([&] { return queries == 1; }));
    EXPECT_TRUE(os::IsWindow(handle));
    EXPECT_NE(window.GetNativeHandle(), 0u);
}

TEST_F(X11Test, ModalDialogIsCentredAndEscapeEndsIt)
{
    constexpr uint32_t kFace = 0xFF336699;
    Picture face;
    ASSERT_TRUE(face.SetSize(300, 200, true));
    face.FillArea(0, 0, 300, 200, kFace);
    Recording<FormWindowBase> form;
    // The form's child window fills the client area, paints the picture and leaves keys alone.
    Recording<Window> child;
    bool painted = false;
    child.onEvent = [&](int32_t code, void* data) {
        if (code != kEventPaint)
            return false;
        (*static_cast<GdiContext**>(data))->BlitPicture(face);
        painted = true;
        return true;
    };
    form.onEvent = [&](int32_t code, void* data) {
        if (code == kEventCreated) {
            // The child takes the focus inside the dialog's initialisation, before the dialog
            // shows (the X server refuses the focus to a window it does not show yet).
            auto* impl = new Win32Window(&child);
            child.SetImpl(impl);
            WindowDesc desc = PopupAt(0, 0, 300, 200);
            desc.flags |= WindowDesc::kParentGiven;
            desc.parent = &form;
            impl->Create(desc, 0, os::kWsChild | os::kWsVisible, 0, false, 0);
            child.SetFocus();
        }
        return form.FormWindowBase::HandleEvent(code, data);
    };
    WindowDesc desc;
    desc.flags |= WindowDesc::kSizeGiven;
    desc.rect = {0, 0, 300, 200};
    desc.SetTitle("X11 Dialog");
    bool escapeSent = false;
    int64_t centre = -1;
    os::Rect client;
    FunctionPresenter presenter([&](const os::DialogRequest& request) {
        if (request.iteration > 500)
            return os::kDialogCancel; // a guard: the checks below then fail
        if (!escapeSent && painted && os::GetFocus() == child.GetNativeHandle()) {
            os::x11::Sync();
            os::Point origin;
            os::ClientToScreen(request.window, &origin);
            os::GetClientRect(request.window, &client);
            client = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
            const x11test::Screenshot shot = x11test::TakeScreenshot("afw_x11_dialog");
            centre = x11test::PixelAt(shot, (client.left + client.right) / 2, (client.top + client.bottom) / 2);
            x11test::Tap("Escape");
            escapeSent = true;
        }
        return os::kDialogContinue;
    });
    EXPECT_TRUE(form.CreateDialog(desc, 1));
    EXPECT_TRUE(escapeSent);
    EXPECT_EQ(centre, int64_t(kFace & 0xFFFFFF));
    const os::Rect work = os::GetWorkArea();
    EXPECT_EQ(client.right - client.left, 300);
    EXPECT_EQ(client.bottom - client.top, 200);
    EXPECT_NEAR((client.left + client.right) / 2, (work.left + work.right) / 2, 4);
    EXPECT_NEAR((client.top + client.bottom) / 2, (work.top + work.bottom) / 2, 12); // the caption lies above
    EXPECT_EQ(form.GetImpl(), nullptr);
}

// A window that holds the mouse when a modal dialog comes up (the press on a button that opens
// it) lets go of it before the dialog runs: a click on the dialog reaches the dialog, not the
// disabled owner, which learns that it lost the capture.
TEST_F(X11Test, ModalDialogGetsTheClicksWhenItsOwnerHeldTheMouse)
{
    Recording<TopWindow> owner;
    owner.CreatePopup(PopupAt(20, 20, 600, 400));
    owner.Show(true);
    const os::Hwnd ownerHandle = owner.GetNativeHandle();
    ASSERT_TRUE(PumpUntil([&] { return os::GetFocus() == ownerHandle; }));
    owner.CaptureMouse();
    ASSERT_EQ(os::GetCapture(), ownerHandle);

    Recording<FormWindowBase> form;
    Recording<Window> child;
    form.onEvent = [&](int32_t code, void* data) {
        if (code == kEventCreated) {
            auto* impl = new Win32Window(&child);
            child.SetImpl(impl);
            WindowDesc desc = PopupAt(0, 0, 300, 200);
            desc.flags |= WindowDesc::kParentGiven;
            desc.parent = &form;
            impl->Create(desc, 0, os::kWsChild | os::kWsVisible, 0, false, 0);
        }
        return form.FormWindowBase::HandleEvent(code, data);
    };
    WindowDesc desc;
    desc.flags |= WindowDesc::kSizeGiven | WindowDesc::kParentGiven;
    desc.rect = {0, 0, 300, 200};
    desc.parent = &owner;
    desc.SetTitle("X11 Dialog");
    bool clicked = false;
    os::Hwnd captureInDialog = ownerHandle;
    FunctionPresenter presenter([&](const os::DialogRequest& request) {
        if (request.iteration > 500)
            return os::kDialogCancel; // a guard: the checks below then fail
        if (!clicked && os::IsWindowVisible(request.window)) {
            captureInDialog = os::GetCapture();
            os::x11::Sync();
            os::Point centre{150, 100};
            os::ClientToScreen(request.window, &centre);
            x11test::Click(centre.x, centre.y, 1);
            clicked = true;
        }
        return clicked && child.buttons.size() >= 2 ? os::kDialogCancel : os::kDialogContinue;
    });
    EXPECT_TRUE(form.CreateDialog(desc, 1));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(captureInDialog, 0u);
    ASSERT_EQ(child.buttons.size(), 2u) << "the click did not reach the dialog";
    EXPECT_EQ(child.buttons[0].action, 1);
    EXPECT_EQ(std::make_pair(child.buttons[0].x, child.buttons[0].y), std::make_pair(150, 100));
    EXPECT_TRUE(owner.buttons.empty());
    EXPECT_NE(std::find(owner.events.begin(), owner.events.end(), kEventCaptureLost), owner.events.end());
}

TEST_F(X11Test, MessageBoxShowsAndEnterAnswersOk)
{
    bool looked = false;
    int64_t drawn = -1;
    FunctionPresenter presenter([&](const os::DialogRequest& request) {
        int32_t rect[4] = {};
        if (!looked && request.iteration >= 2 && x11test::WindowRect(request.window, rect)) {
            const x11test::Screenshot shot = x11test::TakeScreenshot("afw_x11_message_box");
            drawn = x11test::CountUnlike(shot, rect[0], rect[1], rect[2], rect[3], 0xD4D0C8);
            x11test::Tap("Return");
            looked = true;
        }
        return os::kDialogContinue;
    });
    os::MessageRequest request;
    request.caption = "Notara";
    request.text = "Replace the instrument?";
    request.buttons = os::MessageButtons::OkCancel;
    EXPECT_EQ(os::PresentMessage(request), os::MessageAnswer::Ok);
    EXPECT_TRUE(looked);
    EXPECT_GT(drawn, 0); // text and buttons on the box's face
}

// A warning shown over a window hands the keyboard back to it when answered: Escape pressed
// afterwards reaches the window, not the root window.
TEST_F(X11Test, KeyboardFocusComesBackAfterAMessageBox)
{
    ASSERT_TRUE(InitKeyTables());
    Recording<TopWindow> window;
    window.CreatePopup(PopupAt(120, 120, 200, 100));
    window.Show(true);
    const os::Hwnd handle = window.GetNativeHandle();
    ASSERT_TRUE(PumpUntil([&] { return os::GetFocus() == handle; }));
    bool answered = false;
    FunctionPresenter presenter([&](const os::DialogRequest& request) {
        if (!answered && request.iteration >= 2) {
            x11test::Tap("Return");
            answered = true;
        }
        return os::kDialogContinue;
    });
    os::MessageRequest request;
    request.caption = "Notara";
    request.text = "Memory locking needs the rights to do so.";
    request.buttons = os::MessageButtons::Ok;
    ASSERT_EQ(os::PresentMessage(request), os::MessageAnswer::Ok);
    Settle();
    window.keys.clear();
    ASSERT_TRUE(x11test::Tap("Escape"));
    EXPECT_TRUE(PumpUntil([&] { return !window.keys.empty(); })) << "Escape did not reach the window";
    EXPECT_EQ(os::GetFocus(), handle);
}

// The window manager's close sent to a window while a message box is open over it is dropped:
// the box is modal, and the window must not close by itself once the box is answered.
TEST_F(X11Test, ACloseRequestWhileAMessageBoxIsOpenIsNotActedOnLater)
{
    Recording<TopWindow> window;
    int32_t queries = 0;
    StayOnCloseQueries(window, queries);
    window.CreatePopup(PopupAt(140, 140, 200, 100));
    window.Show(true);
    const os::Hwnd handle = window.GetNativeHandle();
    OsPumpMessages(0);
    bool sent = false;
    bool answered = false;
    FunctionPresenter presenter([&](const os::DialogRequest& request) {
        if (!sent && request.iteration >= 2) {
            x11test::SendDeleteWindow(handle);
            x11test::Sync();
            sent = true;
        } else if (sent && !answered && request.iteration >= 6) {
            x11test::Tap("Return");
            answered = true;
        }
        return os::kDialogContinue;
    });
    os::MessageRequest request;
    request.caption = "Notara";
    request.text = "Apply QBS changes?";
    request.buttons = os::MessageButtons::Ok;
    ASSERT_EQ(os::PresentMessage(request), os::MessageAnswer::Ok);
    ASSERT_TRUE(sent);
    PumpUntil([&] { return queries > 0; }); // five seconds for a held request to come out
    EXPECT_EQ(queries, 0);
    EXPECT_TRUE(os::IsWindow(handle));
    // A close request after the box is the window's again.
    x11test::SendDeleteWindow(handle);
    EXPECT_TRUE(PumpUntil([&] { return queries == 1; }));
}

// A line too long for the work area is wrapped to it: at spaces, at a path's separators, or
// anywhere in a name without either. Each box lies wholly on the work area, and one with a long
// line is taller than the box of a short one (its text is wrapped, not cut).
TEST_F(X11Test, MessageBoxWrapsLongLinesToTheWorkArea)
{
    const os::Rect work = os::GetWorkArea();
    const int32_t workWidth = work.right - work.left;
    // Some 2.5 work areas wide in the font "fixed" (at least 5 pixels a character).
    const size_t length = size_t(workWidth) * 5 / 10;
    std::string words;
    while (words.size() < length)
        words += "sample ";
    std::string path;
    while (path.size() < length)
        path += "/a-folder-name";
    const std::string name(length, 'x');
    const std::string accented = std::string(length / 2, 'e') + "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(length / 2, 'e');
    // Latin-1 characters whose second UTF-8 byte lies in 0x80-0xBF: a folder named with degree
    // signs alone, and one of NBSP, ±, µ and ½ between letters.
    std::string degrees;
    std::string signs;
    while (degrees.size() < 2 * length) {
        degrees += "\xC2\xB0";
        signs += "\xC2\xA0\xC2\xB1" "a\xC2\xB5\xC2\xBD";
    }
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"short", "Path does not exist."},
        {"words", words + "\nPath does not exist."},
        {"path", path + "\nPath does not exist."},
        {"one name", name + "\nPath does not exist."},
        {"UTF-8", accented},
        {"degree signs", "/samples/" + degrees + "/\nPath does not exist."},
        {"signs of Latin-1", signs},
    };
    int32_t shortHeight = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t rect[4] = {};
        bool measured = false;
        FunctionPresenter presenter([&](const os::DialogRequest& request) {
            if (!measured && request.iteration >= 2 && x11test::WindowRect(request.window, rect)) {
                measured = true;
                return 1;
            }
            return os::kDialogContinue;
        });
        os::MessageRequest request;
        request.caption = "Notara";
        request.text = c.text.c_str();
        os::PresentMessage(request);
        ASSERT_TRUE(measured);
        EXPECT_GE(rect[0], work.left);
        EXPECT_GE(rect[1], work.top);
        EXPECT_LE(rect[2], work.right) << "the box runs past the work area's right edge";
        EXPECT_LE(rect[3], work.bottom);
        if (shortHeight == 0)
            shortHeight = rect[3] - rect[1];
        else
            EXPECT_GE(rect[3] - rect[1], shortHeight + 2 * 8) << "not wrapped onto at least two more lines";
    }
}

namespace {

// Shows a box with the caption and answers it once it is up: the title the presenter was asked
// with and the name its X window bore.
std::pair<std::string, std::string> TitlesOfABox(const char* caption)
{
    std::string asked;
    std::string named;
    FunctionPresenter presenter([&](const os::DialogRequest& request) {
        if (request.iteration < 2)
            return os::kDialogContinue;
        asked = request.title;
        named = x11test::WindowName(request.window);
        return 1;
    });
    os::MessageRequest request;
    request.caption = caption;
    request.text = "Problems when starting the Internet browser.";
    os::PresentMessage(request);
    return {asked, named};
}

} // namespace

// A box without a caption of its own bears its owner's title, the window that was active; one
// with a caption keeps it.
TEST_F(X11Test, AMessageBoxWithoutACaptionBearsItsOwnersTitle)
{
    Recording<TopWindow> window;
    window.CreatePopup(PopupAt(120, 120, 200, 100));
    window.SetTitle("About PlexonPlayer");
    window.Show(true);
    const os::Hwnd handle = window.GetNativeHandle();
    ASSERT_TRUE(PumpUntil([&] { return os::GetFocus() == handle; }));
    for (const char* caption : {"", "Notara"}) {
        const auto [asked, named] = TitlesOfABox(caption);
        const std::string expected = *caption ? caption : "About PlexonPlayer";
        EXPECT_EQ(named, expected);
        EXPECT_EQ(asked, expected);
        Settle();
    }
}

// A box with neither a caption nor an owner (a recording's end, say, with no window open) bears
// the program's name, as its line on stderr would.
TEST_F(X11Test, AMessageBoxWithoutACaptionOrAnOwnerBearsTheProgramsName)
{
    ASSERT_EQ(os::GetActiveWindow(), os::Hwnd(0));
    const auto [asked, named] = TitlesOfABox("");
    EXPECT_EQ(named, program_invocation_short_name);
    EXPECT_EQ(asked, program_invocation_short_name);
}

// The host's stop ends an open box as Escape would, also one that waits for a person (no
// presenter): from another thread, while the box's loop waits for an event.
TEST_F(X11Test, AStopAnswersAnOpenMessageBoxItsCancel)
{
    struct Case
    {
        os::MessageButtons buttons;
        os::MessageAnswer answer;
    };
    const Case cases[] = {
        {os::MessageButtons::YesNo, os::MessageAnswer::No},
        {os::MessageButtons::YesNoCancel, os::MessageAnswer::Cancel},
        {os::MessageButtons::Ok, os::MessageAnswer::Ok},
    };
    for (const Case& c : cases) {
        os::ClearStopRequest();
        std::atomic<bool> answered{false};
        std::thread stopper([&answered] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            OsRequestStop();
            // A box the stop did not end gets Return (its default) after a while, not a hang.
            for (int i = 0; i < 50 && !answered; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!answered)
                x11test::Tap("Return");
        });
        os::MessageRequest request;
        request.caption = "Notara";
        request.text = "Apply QBS changes?";
        request.buttons = c.buttons;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(os::PresentMessage(request), c.answer) << int(c.buttons);
        answered = true;
        stopper.join();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300))
            << "the box did not wait for the stop";
    }
    os::ClearStopRequest();
}

// A text field of the library's own dialogs (the file dialog's name field) by mouse and keyboard:
// a click puts the caret where it falls, Ctrl+A selects the whole text, which typing replaces.
TEST_F(X11Test, DialogTextFieldTakesAClickedCaretAndCtrlA)
{
    const char text[] = "dialog 120 40\nstyle popup modalframe caption centre\ntitle \"Name\"\n"
                        "edit 10 \"ab\" 4 4 110 14 border\ndefbutton 1 \"OK\" 80 22 34 14\n";
    os::DialogTextTemplate dialogTemplate;
    ASSERT_TRUE(os::ParseDialogText(text, sizeof text - 1, dialogTemplate));
    int32_t step = 0;
    std::string afterClick = "(no letter typed)";
    std::string afterSelectAll;
    FunctionPresenter presenter([&](const os::DialogRequest& request) {
        if (request.iteration > 500)
            return os::kDialogCancel;
        const os::Hwnd edit = os::GetDlgItem(request.window, 10);
        if (request.iteration < 3 || os::GetFocus() != edit)
            return os::kDialogContinue;
        os::Point origin{0, 0};
        os::ClientToScreen(edit, &origin);
        const std::string now = os::GetDlgItemText(request.window, 10);
        switch (step) {
        case 0: // just right of the middle of the "a": the caret goes between "a" and "b"
            x11test::Click(origin.x + 2 + os::kDialogFontWidth - 1, origin.y + 5, 1);
            x11test::Tap("x");
            ++step;
            return os::kDialogContinue;
        case 1: // once the letter is in
            if (now == "ab")
                return os::kDialogContinue;
            afterClick = now;
            x11test::Key("Control_L", true);
            x11test::Tap("a");
            x11test::Key("Control_L", false);
            x11test::Tap("z");
            ++step;
            return os::kDialogContinue;
        default:
            if (now == afterClick)
                return os::kDialogContinue;
            afterSelectAll = now;
            return os::DialogEnd(7);
        }
    });
    const os::DialogProc proc = [](os::Hwnd, uint32_t message, os::WParam, os::LParam) -> os::LResult {
        return message == os::kWmInitDialog ? 1 : 0;
    };
    EXPECT_EQ(os::RunManagerDialogFrom(dialogTemplate, 950, 0, proc, 0), 7);
    EXPECT_EQ(afterClick, "axb");
    EXPECT_EQ(afterSelectAll, "z");
}

TEST_F(X11Test, CursorsAndXErrorsNeverEndTheProcess)
{
    Recording<TopWindow> window;
    window.CreatePopup(PopupAt(500, 100, 100, 100));
    window.Show(true);
    x11test::MoveTo(550, 150);
    Settle();
    const int32_t errors = os::x11::ErrorCount();
    // Every standard cursor, a resource cursor and the null cursor, over our window: each an X
    // cursor of its own.
    std::vector<uint32_t> shapes;
    for (int32_t i = 0; i <= int32_t(os::SystemCursor::kUpArrow); ++i) {
        os::SetCursor(os::LoadSystemCursor(os::SystemCursor(i)));
        shapes.push_back(os::x11::NativeCursor(os::LoadSystemCursor(os::SystemCursor(i))));
    }
    const os::CursorHandle resource = os::LoadCursorResource(&notara_library_resources, 500);
    ASSERT_NE(resource, nullptr);
    os::SetCursor(resource);
    shapes.push_back(os::x11::NativeCursor(resource));
    os::SetCursor(nullptr);
    shapes.push_back(os::x11::NativeCursor(nullptr));
    EXPECT_EQ(std::count(shapes.begin(), shapes.end(), 0u), 0);
    std::sort(shapes.begin(), shapes.end());
    EXPECT_EQ(std::unique(shapes.begin(), shapes.end()), shapes.end());
    os::x11::Sync();
    EXPECT_EQ(os::x11::ErrorCount(), errors);
    // A window that is gone (a host's parent window, say) gives an X error that is logged; the
    // process goes on.
    os::x11::MoveNative(0x1FFFFFF0u, {0, 0, 10, 10});
    os::x11::Sync();
    EXPECT_EQ(os::x11::ErrorCount(), errors + 1);
}

namespace {

std::vector<os::Message> g_keyMessages;

os::LResult RecordKeys(os::Hwnd window, uint32_t message, os::WParam wParam, os::LParam lParam)
{
    if (message >= os::kWmKeyFirst && message <= os::kWmKeyLast)
        g_keyMessages.push_back({window, message, wParam, lParam});
    return os::DefWindowProc(window, message, wParam, lParam);
}

} // namespace

// The key messages' packing: scan code, extended bit, previous state and transition. (XTEST
// cannot repeat a held key: the server drops a second press.)
TEST_F(X11Test, KeyMessagesCarryScanExtendedAndPreviousState)
{
    ASSERT_TRUE(os::RegisterWindowClass({"X11KeyRecorder", RecordKeys, 0, nullptr}));
    const os::Hwnd window = os::CreateWindowEx(0, "X11KeyRecorder", "keys", os::kWsPopup | os::kWsVisible, 600,
                                               600, 80, 40, 0, 0, nullptr, nullptr);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(PumpUntil([&] { return os::GetFocus() == window; }));
    g_keyMessages.clear();
    ASSERT_TRUE(x11test::Key("b", true));
    ASSERT_TRUE(x11test::Key("b", false));
    ASSERT_TRUE(x11test::Tap("Control_R"));
    ASSERT_TRUE(PumpUntil([&] { return g_keyMessages.size() >= 4; }));
    struct Expected
    {
        uint32_t message;
        int32_t virtualKey;
        uint32_t lParam;
    };
    const Expected expected[] = {
        {os::kWmKeyDown, 'B', 1u | 48u << 16},
        {os::kWmKeyUp, 'B', 1u | 48u << 16 | 1u << 30 | 1u << 31},
        {os::kWmKeyDown, 17, 1u | 0x1Du << 16 | 1u << 24},
        {os::kWmKeyUp, 17, 1u | 0x1Du << 16 | 1u << 24 | 1u << 30 | 1u << 31},
    };
    std::vector<os::Message> keys;
    for (const os::Message& m : g_keyMessages)
        if (m.message == os::kWmKeyDown || m.message == os::kWmKeyUp)
            keys.push_back(m);
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].message, expected[i].message) << i;
        EXPECT_EQ(keys[i].wParam, os::WParam(expected[i].virtualKey)) << i;
        EXPECT_EQ(uint32_t(keys[i].lParam), expected[i].lParam) << i;
    }
    os::DestroyWindow(window);
    os::UnregisterWindowClass("X11KeyRecorder");
}

// Letters beyond ASCII come as the bytes of their UTF-8 form, one character message each, from a
// key of no virtual key of its own (the packet key): a Latin-1 letter, the euro sign and a letter
// outside the Basic Multilingual Plane, each on a key mapped for it, between ASCII letters.
TEST_F(X11Test, LettersBeyondAsciiAreTypedAsUtf8)
{
    ASSERT_TRUE(os::RegisterWindowClass({"X11CharRecorder", RecordKeys, 0, nullptr}));
    const os::Hwnd window = os::CreateWindowEx(0, "X11CharRecorder", "chars", os::kWsPopup | os::kWsVisible, 600,
                                               600, 80, 40, 0, 0, nullptr, nullptr);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(PumpUntil([&] { return os::GetFocus() == window; }));
    g_keyMessages.clear();
    for (const char* key : {"a", "eacute", "EuroSign", "U1D11E", "Eacute", "b"})
        ASSERT_TRUE(x11test::TapMapped(key)) << key;
    const std::string expected = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xC3\x89" "b";
    std::string typed;
    std::vector<os::WParam> downs;
    PumpUntil([&] {
        typed.clear();
        downs.clear();
        for (const os::Message& m : g_keyMessages) {
            if (m.message == os::kWmChar)
                typed += char(m.wParam);
            if (m.message == os::kWmKeyDown)
                downs.push_back(m.wParam);
        }
        return typed.size() >= expected.size();
    });
    x11test::UnmapSpareKeys();
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(downs, (std::vector<os::WParam>{'A', 0xE7, 0xE7, 0xE7, 0xE7, 'B'}));
    os::DestroyWindow(window);
    os::UnregisterWindowClass("X11CharRecorder");
}
