// Form windows on the headless backend: the dialog's client area, the child window that fills
// it, and the pixels the child shows (the stack's back buffer).
#include "afw/AfwLibrary.h"
#include "afw/Application.h"
#include "afw/Picture.h"
#include "os/DialogPresenter.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "platform/pxl/RegionPool.h"
#include "tests/common/WdgFixtures.h"
#include "tests/common/WindowlessHost.h"
#include "wdg/Form.h"
#include "wdg/FormStack.h"
#include "wdg/FormWindow.h"
#include "wdg/ResourceProvider.h"

#include <gtest/gtest.h>

#include <functional>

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
        ASSERT_GE(capture.width, buffer.Width()) << sized;
        ASSERT_GE(capture.height, buffer.Height()) << sized;
        int32_t differing = 0;
        for (int32_t y = 0; y < buffer.Height(); ++y)
            for (int32_t x = 0; x < buffer.Width(); ++x)
                differing += (capture.At(x, y) & 0x00FFFFFF) != (buffer.PixelAt(x, y) & 0x00FFFFFF) ? 1 : 0;
        EXPECT_EQ(differing, 0) << sized;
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

    ResourceProvider provider;
    wdgtest::WindowlessHost owner(&provider);
    FormWindow window(&owner, nullptr, true);
    Form form;
    window.GetStack()->AddLayerBelow(&form, true);
    EXPECT_EQ(form.GetResourceProvider(), &provider);
    window.GetStack()->RemoveAllLayers();
}
