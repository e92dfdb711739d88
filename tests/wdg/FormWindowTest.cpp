// Form windows on the headless backend: the dialog's client area, the child window that fills
// it, and the pixels the child shows (the stack's back buffer).
#include "afw/AfwLibrary.h"
#include "afw/Application.h"
#include "afw/EventLoop.h"
#include "afw/Picture.h"
#include "os/DialogPresenter.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "platform/pxl/RegionPool.h"
#include "tests/common/FormDriver.h"
#include "tests/common/WdgFixtures.h"
#include "tests/common/WindowlessHost.h"
#include "wdg/Control.h"
#include "wdg/Form.h"
#include "wdg/FormStack.h"
#include "wdg/FormWindow.h"
#include "wdg/ResourceProvider.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace VT::WDG;
using wdgtest::TableApplication;

namespace {

class Presenter : public os::DialogPresenter
{
public:
    explicit Presenter(std::function<int(const os::DialogRequest&)> answer) : m_answer(std::move(answer))
    {
        m_previous = os::SetDialogPresenter(this);
    }
    ~Presenter() override { os::SetDialogPresenter(m_previous); }
    int Present(const os::DialogRequest& request) override { return m_answer(request); }

private:
    std::function<int(const os::DialogRequest&)> m_answer;
    os::DialogPresenter* m_previous = nullptr;
};

// A control that records the events it gets, with the point of mouse buttons.
class Recorder : public Control
{
public:
    Recorder(int32_t id, VT::PXL::RegionRect rect)
    {
        SetId(id);
        SetRect(rect);
    }
    bool HandleEvent(int32_t code, void* data) override
    {
        Control::HandleEvent(code, data);
        if (code == VT::AFW::kEventMouseButton) {
            const auto* info = static_cast<const VT::AFW::MouseButtonInfo*>(data);
            presses.push_back({info->x, info->y});
        }
        return true;
    }

    std::vector<os::Point> presses;
};

// A form stack that counts its deletions.
class CountingStack : public FormStack
{
public:
    ~CountingStack() override { ++deleted; }
    static inline int deleted = 0;
};

class FormWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        os::SetGuiThread();
        ASSERT_TRUE(VT::AFW::AfwInit(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId));
        ASSERT_TRUE(os::SelectGuiBackend(os::GuiBackend::kHeadless));
        VT::PXL::AcquireRegionPool();
    }
    void TearDown() override
    {
        VT::PXL::ReleaseRegionPool();
        VT::AFW::AfwDeinit();
        os::ClearGuiThread();
    }

    TableApplication application;
};

// The fixture with the application's event loop attached and a timer clock the test steps, so
// that the loop's periodic tick reaches the form window's child.
class TickedFormWindowTest : public FormWindowTest
{
protected:
    void SetUp() override
    {
        FormWindowTest::SetUp();
        s_now = 1000;
        m_previousClock = os::SetTimerClock([] { return s_now; });
        application.Start();
        ASSERT_TRUE(application.AttachEventLoop(new VT::AFW::EventLoop(), nullptr));
    }
    void TearDown() override
    {
        application.DeleteEventLoop();
        application.Stop();
        os::SetTimerClock(m_previousClock);
        FormWindowTest::TearDown();
    }

    static inline uint64_t s_now = 0;
    os::TimerClock m_previousClock = nullptr;
};

// The framebuffer pixels of the window that differ from the back buffer (alpha ignored).
int32_t DifferingPixels(const os::WindowCapture& capture, const VT::AFW::Picture& buffer)
{
    if (capture.width < buffer.Width() || capture.height < buffer.Height())
        return -1;
    int32_t differing = 0;
    for (int32_t y = 0; y < buffer.Height(); ++y)
        for (int32_t x = 0; x < buffer.Width(); ++x)
            differing += (capture.At(x, y) & 0x00FFFFFF) != (buffer.PixelAt(x, y) & 0x00FFFFFF) ? 1 : 0;
    return differing;
}

// Two forms one below the other in a form window's stack: 120 x 30 above 120 x 20.
struct TwoLayerWindow
{
    TwoLayerWindow()
    {
        top.SetSize({120, 30});
        bottom.SetSize({120, 20});
        window.GetStack()->AddLayerBelow(&top, true);
        window.GetStack()->AddLayerBelow(&bottom, true);
    }
    ~TwoLayerWindow() { window.GetStack()->RemoveAllLayers(); }

    Form top;
    Form bottom;
    FormWindow window{nullptr, nullptr, true};
};

} // namespace

TEST_F(FormWindowTest, ClientAreaIsTheExtentAndShowsTheBackBuffer)
{
    for (bool sized : {false, true}) {
        Form form;
        form.SetBackgroundColour(0xFF3366CC);
        form.SetSize({120, 50});
        FormWindow window(nullptr, nullptr, true);
        window.GetStack()->AddLayerBelow(&form, true);
        os::Rect client;
        os::Rect child;
        os::WindowCapture capture;
        Presenter presenter([&](const os::DialogRequest& request) {
            if (request.iteration == 0)
                return os::kDialogContinue; // one pass of the loop: the child paints
            os::GetClientRect(request.window, &client);
            os::GetClientRect(window.GetChild().GetNativeHandle(), &child);
            capture = os::CaptureWindow(window.GetChild().GetNativeHandle());
            return os::DialogEnd(1);
        });
        VT::AFW::WindowDesc desc;
        if (sized) {
            desc.flags |= VT::AFW::WindowDesc::kSizeGiven | VT::AFW::WindowDesc::kClientSize;
            desc.rect = {0, 0, 200, 90};
        }
        EXPECT_TRUE(window.Open(desc, 1)) << sized;
        EXPECT_EQ(client.right - client.left, sized ? 200 : 120) << sized;
        EXPECT_EQ(client.bottom - client.top, sized ? 90 : 50) << sized;
        EXPECT_EQ(child.right - child.left, client.right - client.left) << sized;
        EXPECT_EQ(child.bottom - child.top, client.bottom - client.top) << sized;
        // The child shows the back buffer, alpha ignored; beyond the extent nothing of it.
        const VT::AFW::Picture& buffer = window.GetStack()->GetBackBuffer();
        EXPECT_EQ(DifferingPixels(capture, buffer), 0) << sized;
        EXPECT_EQ(buffer.PixelAt(10, 10) & 0x00FFFFFF, 0x3366CCu) << sized;
        window.GetStack()->RemoveAllLayers();
    }
}

TEST_F(FormWindowTest, HostsOwnTheirStackAndHandDownTheirProvider)
{
    CountingStack::deleted = 0;
    {
        wdgtest::WindowlessHost owning(nullptr, new CountingStack(), true);
        owning.SetStack(new CountingStack(), true);
        EXPECT_EQ(CountingStack::deleted, 1);
        CountingStack kept;
        wdgtest::WindowlessHost borrowing(nullptr, &kept, false);
        borrowing.SetStack(nullptr, false);
        EXPECT_EQ(CountingStack::deleted, 1);
    }
    EXPECT_EQ(CountingStack::deleted, 3); // the owned one and the kept one at the end of the scope

    // A borrowed stack replaced in a window no longer names the window as its host.
    FormStack borrowed;
    {
        FormWindow window(nullptr, &borrowed, false);
        EXPECT_NE(borrowed.GetHost(), nullptr);
        window.GetHost().SetStack(new FormStack(), true);
        EXPECT_NE(window.GetStack()->GetHost(), nullptr);
    }
    EXPECT_EQ(borrowed.GetHost(), nullptr);
    EXPECT_EQ(borrowed.GetWindow(), nullptr);

    ResourceProvider provider;
    wdgtest::WindowlessHost owner(&provider);
    FormWindow window(&owner, nullptr, true);
    Form form;
    window.GetStack()->AddLayerBelow(&form, true);
    EXPECT_EQ(form.GetResourceProvider(), &provider);
    window.GetStack()->RemoveAllLayers();
}

TEST_F(TickedFormWindowTest, OneLoopTickCompositesAndShowsWhatChanged)
{
    TwoLayerWindow forms;
    Form& bottom = forms.bottom;
    FormWindow& window = forms.window;
    forms.top.SetBackgroundColour(0xFF3366CC);
    bottom.SetBackgroundColour(0xFF102030);
    const VT::AFW::Picture& buffer = window.GetStack()->GetBackBuffer();
    uint32_t before = 0;
    os::WindowCapture capture;
    Presenter presenter([&](const os::DialogRequest& request) {
        if (request.iteration == 0) {
            // Only the lower form changes; nothing shows it before the next tick.
            bottom.SetBackgroundColour(0xFF55AA11);
            before = buffer.PixelAt(5, 35);
            s_now += 40;
            return os::kDialogContinue;
        }
        capture = os::CaptureWindow(window.GetChild().GetNativeHandle());
        return os::DialogEnd(1);
    });
    EXPECT_TRUE(window.Open(VT::AFW::WindowDesc{}, 1));
    EXPECT_EQ(before & 0x00FFFFFF, 0x102030u);
    EXPECT_EQ(buffer.PixelAt(5, 35) & 0x00FFFFFF, 0x55AA11u);
    EXPECT_EQ(buffer.PixelAt(5, 5) & 0x00FFFFFF, 0x3366CCu);
    EXPECT_EQ(DifferingPixels(capture, buffer), 0);
}

TEST_F(FormWindowTest, FormsConvertToStackAndScreenThroughTheChildWindow)
{
    Form unhosted;
    os::Point point{4, 5};
    unhosted.PointToWindow(point);
    EXPECT_EQ(point, (os::Point{4, 5})); // no stack: nothing changes
    TwoLayerWindow forms;
    Form& bottom = forms.bottom;
    FormWindow& window = forms.window;
    os::Point inStack{4, 5};
    os::Rect rectInStack{1, 2, 11, 12};
    os::Point onScreen{4, 5};
    os::Rect rectOnScreen{1, 2, 11, 12};
    os::Point origin;
    Presenter presenter([&](const os::DialogRequest&) {
        bottom.PointToStack(inStack);
        bottom.RectToStack(rectInStack);
        bottom.PointToWindow(onScreen);
        bottom.RectToWindow(rectOnScreen);
        os::ClientToScreen(window.GetChild().GetNativeHandle(), &origin);
        return os::DialogEnd(1);
    });
    VT::AFW::WindowDesc desc;
    desc.flags |= VT::AFW::WindowDesc::kPositionGiven;
    desc.rect = {70, 40, 0, 0};
    EXPECT_TRUE(window.Open(desc, 1));
    EXPECT_EQ(inStack, (os::Point{4, 35}));
    EXPECT_EQ(rectInStack, (os::Rect{1, 32, 11, 42}));
    EXPECT_NE(origin, (os::Point{0, 0}));
    EXPECT_EQ(onScreen, (os::Point{origin.x + 4, origin.y + 35}));
    EXPECT_EQ(rectOnScreen, (os::Rect{origin.x + 1, origin.y + 32, origin.x + 11, origin.y + 42}));
    os::Point back = inStack;
    window.GetStack()->PointToForm(&bottom, back);
    EXPECT_EQ(back, (os::Point{4, 5}));
    // The overlay form covers the whole stack: no translation.
    os::Point overlay{4, 5};
    window.GetStack()->PointToStack(&window.GetStack()->GetOverlayForm(), overlay);
    EXPECT_EQ(overlay, (os::Point{4, 5}));
}

TEST_F(FormWindowTest, DriverClicksThroughTheChildWindow)
{
    TwoLayerWindow forms;
    FormWindow& window = forms.window;
    auto* recorder = new Recorder(7, {20, 4, 40, 14});
    forms.bottom.AddControl(recorder);
    forms.bottom.OnLoaded();
    wdgtest::FormDriver driver(window);
    bool clicked = false;
    Presenter presenter([&](const os::DialogRequest&) {
        clicked = driver.Click(7);
        return os::DialogEnd(1);
    });
    EXPECT_TRUE(window.Open(VT::AFW::WindowDesc{}, 1));
    EXPECT_TRUE(clicked);
    // Press and release at the centre, in the form's own coordinates.
    EXPECT_EQ(recorder->presses, (std::vector<os::Point>{{30, 9}, {30, 9}}));
    EXPECT_FALSE(driver.Click(8));
}
