#include "WindowTestSupport.h"

#include "afw/EventLoop.h"
#include "platform/pxl/VolumeEntry.h"
#include "tests/common/ScriptedPresenter.h"

#include <gmock/gmock.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>

using namespace VT::AFW;

namespace {

os::LParam Pack(int32_t x, int32_t y)
{
    return os::LParam(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16);
}

// The data of the last event of each kind, as the window saw it.
struct Seen
{
    MouseButtonInfo button;
    MouseMoveInfo move;
    MouseWheelInfo wheel;
    KeyDownInfo keyDown;
    KeyUpInfo keyUp;
    uint8_t character = 0;
    int32_t command = 0;
    int32_t sized = -1;
};

bool Record(Seen& seen, int32_t code, void* data)
{
    switch (code) {
    case kEventMouseButton:
        seen.button = *static_cast<MouseButtonInfo*>(data);
        break;
    case kEventMouseMove:
        seen.move = *static_cast<MouseMoveInfo*>(data);
        break;
    case kEventMouseWheel:
        seen.wheel = *static_cast<MouseWheelInfo*>(data);
        break;
    case kEventKeyDown:
        seen.keyDown = *static_cast<KeyDownInfo*>(data);
        break;
    case kEventKeyUp:
        seen.keyUp = *static_cast<KeyUpInfo*>(data);
        break;
    case kEventChar:
        seen.character = *static_cast<uint8_t*>(data);
        break;
    case kEventCommand:
        seen.command = *static_cast<int32_t*>(data);
        break;
    case kEventSized:
        seen.sized = *static_cast<int32_t*>(data);
        break;
    default:
        break;
    }
    return true;
}

class WindowTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        window.onEvent = [this](int32_t code, void* data) { return Record(seen, code, data); };
        window.CreatePopup(PopupDesc(100, 100, 200, 100));
        ASSERT_TRUE(window.IsCreated());
        hwnd = window.GetNativeHandle();
        window.Show(true);
        Pump();
        window.events.clear();
    }

    RecordingTopWindow window;
    os::Hwnd hwnd = 0;
    Seen seen;
};

} // namespace

TEST_F(WindowTest, MessagesBecomeEvents)
{
    struct Row
    {
        const char* name;
        uint32_t message;
        os::WParam wParam;
        os::LParam lParam;
        std::vector<int32_t> events;
        std::function<void(const Seen&)> check;
    };
    const uint32_t keyA = 1u | 30u << 16;
    os::Rect client;
    os::GetWindowRect(hwnd, &client);
    os::Point origin;
    os::ClientToScreen(hwnd, &origin);
    const Row rows[] = {
        {"command", os::kWmCommand, 0x10007, 0, {kEventCommand}, [](const Seen& s) { EXPECT_EQ(s.command, 7); }},
        {"move", os::kWmMouseMove, 0, Pack(5, -3), {kEventMouseMove},
         [](const Seen& s) { EXPECT_EQ(std::make_pair(s.move.x, s.move.y), std::make_pair(5, -3)); }},
        {"left down", os::kWmLButtonDown, 0, Pack(10, 20), {kEventMouseButton},
         [](const Seen& s) {
             EXPECT_EQ(std::vector<int32_t>({s.button.x, s.button.y, s.button.button, s.button.action}),
                       std::vector<int32_t>({10, 20, 1, 1}));
         }},
        {"right up", os::kWmRButtonUp, 0, Pack(1, 2), {kEventMouseButton},
         [](const Seen& s) { EXPECT_EQ(std::make_pair(s.button.button, s.button.action), std::make_pair(2, 2)); }},
        {"middle double", os::kWmMButtonDoubleClick, 0, Pack(1, 2), {kEventMouseButton},
         [](const Seen& s) { EXPECT_EQ(std::make_pair(s.button.button, s.button.action), std::make_pair(4, 3)); }},
        {"wheel", os::kWmMouseWheel, os::WParam(uint16_t(-120)) << 16, Pack(origin.x + 7, origin.y + 9),
         {kEventMouseWheel},
         [](const Seen& s) {
             EXPECT_EQ(std::vector<int32_t>({s.wheel.x, s.wheel.y, s.wheel.delta}), std::vector<int32_t>({7, 9, -120}));
         }},
        {"key down", os::kWmKeyDown, 'A', keyA, {kEventKeyDown},
         [](const Seen& s) {
             EXPECT_EQ(std::vector<int32_t>({s.keyDown.key, s.keyDown.positionKey, s.keyDown.firstPress}),
                       std::vector<int32_t>({65, 65, 1}));
         }},
        {"key repeat", os::kWmKeyDown, 'A', keyA | 1u << 30, {kEventKeyDown},
         [](const Seen& s) { EXPECT_EQ(s.keyDown.firstPress, 0); }},
        {"key up", os::kWmKeyUp, 'A', keyA | 3u << 30, {kEventKeyUp},
         [](const Seen& s) { EXPECT_EQ(s.keyUp.key, 65); }},
        {"character", os::kWmChar, 0x161, 0, {kEventChar}, [](const Seen& s) { EXPECT_EQ(s.character, 0x61); }},
        {"Shift alone", os::kWmKeyDown, os::kVkShift, 42u << 16, {}, nullptr},
        {"Alt alone", os::kWmSysKeyDown, os::kVkMenu, 56u << 16 | 1u << 29, {}, nullptr},
        {"F10", os::kWmSysKeyDown, os::kVkF10, 68u << 16, {kEventKeyDown},
         [](const Seen& s) { EXPECT_EQ(s.keyDown.key, 170); }},
        {"kill focus", os::kWmKillFocus, 0, 0, {kEventFocusLost}, nullptr},
        {"cancel mode", os::kWmCancelMode, 0, 0, {kEventCaptureLost, kEventFocusLost}, nullptr},
        {"capture to another", os::kWmCaptureChanged, 0, 999, {kEventCaptureLost}, nullptr},
        {"capture released", os::kWmCaptureChanged, 0, 0, {}, nullptr},
        {"deactivate", os::kWmActivate, 0, 0, {kEventDeactivated}, nullptr},
        {"activate", os::kWmActivate, 1, 0, {kEventActivated}, nullptr},
        {"child activate", os::kWmChildActivate, 0, 0, {kEventActivated}, nullptr},
    };
    for (const Row& row : rows) {
        window.events.clear();
        const os::LResult result = os::SendMessage(hwnd, row.message, row.wParam, row.lParam);
        EXPECT_EQ(window.events, row.events) << row.name;
        if (row.check)
            row.check(seen);
        if (!row.events.empty() && row.message >= os::kWmKeyFirst) {
            EXPECT_EQ(result, 0) << row.name; // handled
        }
    }
    // Alt+letter is a system key that reaches the window.
    os::InjectKey(0, 0, false, false, os::kModAlt);
    window.events.clear();
    os::SendMessage(hwnd, os::kWmSysKeyDown, 'A', os::LParam(keyA | 1u << 29));
    EXPECT_EQ(window.events, std::vector<int32_t>{kEventKeyDown});
    EXPECT_EQ(seen.keyDown.key, 65 | kAltBit);
    os::InjectKey(0, 0, false, false, 0);
}

TEST_F(WindowTest, CloseQueryKeepsOrDestroysTheWindow)
{
    window.onEvent = [](int32_t code, void* data) {
        if (code == kEventCloseQuery)
            *static_cast<uint8_t*>(data) = 0;
        return true;
    };
    EXPECT_EQ(os::SendMessage(hwnd, os::kWmClose, 0, 0), 0);
    EXPECT_TRUE(os::IsWindow(hwnd));
    EXPECT_TRUE(window.IsCreated());
    window.onEvent = nullptr;
    ASSERT_TRUE(os::InjectClose(hwnd));
    Pump();
    EXPECT_FALSE(os::IsWindow(hwnd));
    EXPECT_FALSE(window.IsCreated());
    EXPECT_THAT(window.events, testing::IsSupersetOf({kEventCloseQuery, kEventDestroyed}));
    // Without a native window.
    EXPECT_EQ(window.GetPosition(false), (os::Point{-1, -1}));
    EXPECT_EQ(window.GetRect(true), os::Rect{});
    // The window can make a new native window.
    window.CreatePopup(PopupDesc(0, 0, 10, 10));
    EXPECT_TRUE(window.IsCreated());
}

TEST_F(WindowTest, InjectedInputClicksWheelAndKeys)
{
    ASSERT_TRUE(os::InjectMouse(hwnd, 3, 4, os::MouseButton::kLeft, os::MouseAction::kDown, 0));
    ASSERT_TRUE(os::InjectMouse(hwnd, 3, 4, os::MouseButton::kLeft, os::MouseAction::kUp, 0));
    gui.Advance(100);
    ASSERT_TRUE(os::InjectMouse(hwnd, 5, 5, os::MouseButton::kLeft, os::MouseAction::kDown, 0));
    Pump();
    EXPECT_EQ(seen.button.action, 3); // a double click
    gui.Advance(600);
    ASSERT_TRUE(os::InjectMouse(hwnd, 5, 5, os::MouseButton::kLeft, os::MouseAction::kDown, 0));
    Pump();
    EXPECT_EQ(seen.button.action, 1); // too late for a double click

    os::Point screen{20, 30};
    os::ClientToScreen(hwnd, &screen);
    ASSERT_TRUE(os::InjectWheel(screen.x, screen.y, 120, 0));
    Pump();
    EXPECT_EQ(std::vector<int32_t>({seen.wheel.x, seen.wheel.y, seen.wheel.delta}), std::vector<int32_t>({20, 30, 120}));

    // A typed "a": the key and its character.
    os::SetFocus(hwnd);
    ASSERT_TRUE(os::InjectKey('A', 30, false, true, 0));
    ASSERT_TRUE(os::InjectKey('A', 30, false, false, 0));
    window.events.clear();
    Pump();
    EXPECT_EQ(window.events, (std::vector<int32_t>{kEventKeyDown, kEventKeyUp, kEventChar}));
    EXPECT_EQ(seen.character, 'a');
}

TEST_F(WindowTest, SizesPositionsAndStates)
{
    // A client size of 200 x 100.
    os::Rect client;
    os::GetClientRect(hwnd, &client);
    EXPECT_EQ(client, (os::Rect{0, 0, 200, 100}));
    EXPECT_EQ(window.GetRect(true), (os::Rect{100, 100, 300, 200}));

    window.events.clear();
    window.Minimize();
    EXPECT_EQ(std::count(window.events.begin(), window.events.end(), kEventSized), 0);
    window.Maximize();
    EXPECT_EQ(seen.sized, 1);
    window.Restore();
    EXPECT_EQ(seen.sized, 0);
    EXPECT_EQ(window.GetRect(true), (os::Rect{100, 100, 300, 200}));

    // A position (saved on a larger screen) keeps the whole window on the work area.
    const os::Rect outer = window.GetRect(false);
    const int32_t width = outer.right - outer.left;
    const int32_t height = outer.bottom - outer.top;
    for (const auto& [asked, placed] : {std::pair{os::Point{5000, 6000}, os::Point{1280 - width, 1024 - height}},
                                        std::pair{os::Point{1200, 10}, os::Point{1280 - width, 10}},
                                        std::pair{os::Point{-50, -60}, os::Point{0, 0}},
                                        std::pair{os::Point{300, 200}, os::Point{300, 200}}}) {
        window.SetPosition(asked, false);
        const os::Rect now = window.GetRect(false);
        EXPECT_EQ((os::Point{now.left, now.top}), placed) << asked.x << "," << asked.y;
        EXPECT_EQ(now.right - now.left, width);
    }

    // A file drop is answered 1.
    window.AcceptDrops(0x8000);
    EXPECT_TRUE(os::InjectDropFiles(hwnd, {"/tmp/a.wav"}));
}

TEST_F(WindowTest, PopupStylesAndClassNames)
{
    struct Case
    {
        uint32_t styleFlags;
        uint32_t caption;
    };
    // The style words show in the frame: caption (pop-up with caption) or dialog frame only.
    for (const Case& c : {Case{0, 19}, Case{WindowDesc::kStyleNoCaption, 0}, Case{WindowDesc::kStyleNoFrame, 0}}) {
        TopWindow popup;
        WindowDesc desc = PopupDesc(10, 10, 50, 40);
        desc.styleFlags = c.styleFlags;
        popup.CreatePopup(desc);
        const os::Rect outer = popup.GetRect(false);
        const os::Rect inner = popup.GetRect(true);
        EXPECT_EQ(inner.right - inner.left, 50);
        EXPECT_EQ(inner.bottom - inner.top, 40);
        const int32_t frame = (c.styleFlags & WindowDesc::kStyleNoFrame) ? 0 : 3;
        EXPECT_EQ(inner.top - outer.top, frame + (c.caption ? 15 : 0)) << c.styleFlags; // tool caption
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "VTNormalWindow%08X",
                  unsigned(uint32_t(reinterpret_cast<uintptr_t>(&afw_test_resources))));
    EXPECT_EQ(WindowClassName(0), expected);
    EXPECT_EQ(WindowClassName(3).substr(0, 17), "VTRTASChildWindow");
}

TEST_F(WindowTest, ChildrenAreDestroyedWithTheirParentInOrder)
{
    std::vector<std::string> order;
    struct Child : Recording<Window>
    {
    };
    Child child;
    Child grandchild;
    auto track = [&order](const char* name) {
        return [&order, name](int32_t code, void*) {
            if (code == kEventDestroyed)
                order.push_back(name);
            return false;
        };
    };
    window.onEvent = track("parent");
    child.onEvent = track("child");
    grandchild.onEvent = track("grandchild");
    auto makeChild = [](Window& w, Window& parent) {
        auto* impl = new Win32Window(&w);
        w.SetImpl(impl);
        WindowDesc desc = PopupDesc(5, 5, 20, 20);
        desc.flags |= WindowDesc::kParentGiven;
        desc.parent = &parent;
        impl->Create(desc, 0, os::kWsChild | os::kWsVisible | os::kWsTabStop, os::kWsExControlParent, false, 0);
    };
    makeChild(child, window);
    makeChild(grandchild, child);
    ASSERT_TRUE(child.IsCreated());
    ASSERT_TRUE(grandchild.IsCreated());
    window.Destroy();
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "child", "grandchild"}));
    EXPECT_FALSE(child.IsCreated());
    EXPECT_FALSE(grandchild.IsCreated());
}

TEST_F(WindowTest, MenuPopupRows)
{
    const os::MenuHandle menu = os::CreateMenu();
    os::AppendMenu(menu, 0, 11, 0, "One");
    os::AppendMenu(menu, 2, 0, 0, nullptr);
    os::AppendMenu(menu, 0, 12, 0, "Two");
    std::vector<int32_t> items;
    window.onEvent = [&items](int32_t code, void* data) {
        if (code == kEventMenuItem)
            items.push_back(static_cast<MenuItemInfo*>(data)->commandId);
        return code == kEventMenuItem;
    };
    ASSERT_TRUE(os::InjectMessage(hwnd, os::kWmInitMenuPopup, menu, 0));
    Pump();
    EXPECT_EQ(items, (std::vector<int32_t>{11, 12}));
    // A handled open event sends no item events.
    items.clear();
    window.onEvent = [&items](int32_t code, void* data) {
        if (code == kEventMenuItem)
            items.push_back(static_cast<MenuItemInfo*>(data)->commandId);
        return code == kEventMenuOpen;
    };
    EXPECT_EQ(os::SendMessage(hwnd, os::kWmInitMenuPopup, menu, 0), 0);
    EXPECT_TRUE(items.empty());
    os::DestroyMenu(menu);
}

namespace {

std::vector<std::string> g_volumes;

} // namespace

TEST_F(WindowTest, VolumeArrivalReachesTheVolumeNotice)
{
    g_volumes.clear();
    VT::PXL::SetVolumeChangeHook([](int event, const VT::PXL::VolumeEntry& volume) {
        g_volumes.push_back(std::to_string(event) + volume.name.GetText() + volume.driveLetter);
    });
    os::InjectDeviceChange(true, 1u << 4, true);
    os::InjectDeviceChange(false, 1u << 4, true);
    os::InjectDeviceChange(true, 1u << 4, false); // no media: nothing
    VT::PXL::SetVolumeChangeHook(nullptr);
    EXPECT_EQ(g_volumes, (std::vector<std::string>{"0E:E", "1E:E"}));
}

TEST_F(WindowTest, OutOfMemoryInAHandlerIsReported)
{
    notara::test::ScriptedPresenter presenter;
    window.onEvent = [](int32_t code, void*) -> bool {
        if (code == kEventCommand)
            throw std::bad_alloc();
        return false;
    };
    os::SendMessage(hwnd, os::kWmCommand, 5, 0);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_THAT(presenter.shown[0].text, testing::HasSubstr("Cannot process GUI event!"));
}

TEST_F(WindowTest, RefusedCreationLeavesNoMark)
{
    TopWindow refused;
    os::FailNextWindowCreations(1);
    refused.CreatePopup(PopupDesc(0, 0, 10, 10));
    EXPECT_EQ(refused.GetNativeHandle(), 0u);
    EXPECT_FALSE(IsWindowBeingCreated());
    TopWindow next;
    next.CreatePopup(PopupDesc(0, 0, 10, 10));
    EXPECT_NE(next.GetNativeHandle(), 0u);
}

TEST_F(WindowTest, BlitCopiesThePaintRectangle)
{
    Picture picture;
    ASSERT_TRUE(picture.SetSize(300, 200, true));
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x)
            picture.Pixels()[y * 300 + x] = 0xFF000000u | uint32_t(y) << 12 | uint32_t(x);
    class Blitter : public TopWindow
    {
    public:
        Picture* picture = nullptr;
        bool HandleEvent(int32_t code, void* data) override
        {
            if (code != kEventPaint)
                return false;
            (*static_cast<GdiContext**>(data))->BlitPicture(*picture);
            return true;
        }
    };
    Blitter blitter;
    blitter.picture = &picture;
    blitter.CreatePopup(PopupDesc(0, 0, 400, 300));
    blitter.Show(true);
    const os::Hwnd b = blitter.GetNativeHandle();
    Pump();
    // Clear to a marker, then paint (10, 20, 110, 70).
    auto clear = [&] {
        const os::GdiHandle dc = os::GetDC(b);
        const os::GdiHandle brush = os::CreateSolidBrush(0x00010203);
        os::FillRect(dc, {0, 0, 400, 300}, brush);
        os::DeleteObject(brush);
        os::ReleaseDC(b, dc);
    };
    clear();
    os::ValidateRect(b, nullptr);
    const os::Rect invalid{10, 20, 110, 70};
    os::InvalidateRect(b, &invalid, false);
    os::UpdateWindow(b);
    os::WindowCapture capture = os::CaptureWindow(b);
    int32_t changed = 0;
    int32_t wrong = 0;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 400; ++x) {
            const bool inside = x >= 10 && x < 110 && y >= 20 && y < 70;
            if (capture.At(x, y) != 0xFF030201u)
                ++changed;
            if (inside && capture.At(x, y) != picture.PixelAt(x, y))
                ++wrong;
        }
    EXPECT_EQ(changed, 100 * 50);
    EXPECT_EQ(wrong, 0);

    // A whole-window paint blits the whole picture and reads nothing outside it; the window
    // beyond the picture takes the colour of its far corner, so that no pixel keeps what was
    // there before.
    clear();
    os::InvalidateRect(b, nullptr, false);
    os::UpdateWindow(b);
    capture = os::CaptureWindow(b);
    EXPECT_EQ(capture.At(299, 199), picture.PixelAt(299, 199));
    EXPECT_EQ(capture.At(0, 0), picture.PixelAt(0, 0));
    int32_t beyond = 0;
    int32_t unlike = 0;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 400; ++x)
            if (x >= 300 || y >= 200) {
                ++beyond;
                unlike += capture.At(x, y) != picture.PixelAt(299, 199);
            }
    EXPECT_EQ(beyond, 400 * 300 - 300 * 200);
    EXPECT_EQ(unlike, 0);

    // A paint rectangle across the picture's corner: the part beyond it only is filled.
    clear();
    const os::Rect corner{250, 150, 350, 250};
    os::InvalidateRect(b, &corner, false);
    os::UpdateWindow(b);
    capture = os::CaptureWindow(b);
    EXPECT_EQ(capture.At(260, 160), picture.PixelAt(260, 160));
    EXPECT_EQ(capture.At(320, 160), picture.PixelAt(299, 199));
    EXPECT_EQ(capture.At(260, 220), picture.PixelAt(299, 199));
    EXPECT_EQ(capture.At(349, 249), picture.PixelAt(299, 199));
    EXPECT_EQ(capture.At(350, 250), 0xFF030201u);
    EXPECT_EQ(capture.At(240, 220), 0xFF030201u);
}

TEST_F(WindowTest, StartTwiceFailsAndCursorsLoadOnce)
{
    const int32_t loads = StandardCursorLoads();
    EXPECT_TRUE(InitStandardCursors());
    EXPECT_EQ(StandardCursorLoads(), loads);
    EXPECT_EQ(GetStandardCursor(kCursorArrow), os::LoadSystemCursor(os::SystemCursor::kArrow));
    EXPECT_EQ(GetStandardCursor(kCursorWait), os::LoadSystemCursor(os::SystemCursor::kWait));
    EXPECT_FALSE(InitDefaultFont());
    EXPECT_FALSE(InitMemoryDC());
    EXPECT_EQ(os::GetFontCellSize(GetDefaultFont()), (os::Point{6, 13}));
}

TEST_F(WindowTest, OtherThreadsMayOnlyPost)
{
    os::Hwnd created = 1;
    bool posted = false;
    std::thread([&] {
        created = os::CreateWindowEx(0, WindowClassName(0).c_str(), "", 0, 0, 0, 10, 10, 0, 0, nullptr, nullptr);
        posted = os::PostMessage(hwnd, os::kWmCommand, 9, 0);
    }).join();
    EXPECT_EQ(created, 0u);
    EXPECT_TRUE(posted);
    Pump();
    EXPECT_EQ(seen.command, 9);
}
