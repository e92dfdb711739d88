// The Audio Setup dialog as a real window under X: the client area is the form stack's extent,
// the screen shows the OK and Cancel faces where the stack puts them, and a click on Cancel
// through XTEST ends the dialog through the Cancel button.
#include "../../afw/x11/XTestDriver.h"

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/AudioSetupDialog.h"
#include "aio/setup/AudioSetupShared.h"
#include "os/DialogPresenter.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "os/gui/X11Backend.h"
#include "tests/aio/SetupDialogFixture.h"
#include "tests/player_ui/LoopPresenter.h"
#include "wdg/FormStack.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

void Settle()
{
    for (int i = 0; i < 5; ++i) {
        x11test::Sync();
        os::x11::Sync();
        OsPumpMessages(20);
    }
}

// The button's rectangle on the screen: its form's place in the stack, then the child window's
// place on the screen.
os::Rect ScreenRect(AudioSetupDialog& dialog, int32_t id)
{
    VT::WDG::Control* button = dialog.ButtonBar().FindControl(id);
    const VT::PXL::RegionRect& r = button->GetRect();
    os::Point topLeft{r.left, r.top};
    dialog.GetStack()->PointToStack(&dialog.ButtonBar(), topLeft);
    os::ClientToScreen(dialog.GetChild().GetNativeHandle(), &topLeft);
    return {topLeft.x, topLeft.y, topLeft.x + (r.right - r.left), topLeft.y + (r.bottom - r.top)};
}

class SetupWindowTest : public notara::test::SetupDialogFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x11test::Open()) << "no X display";
        backend = os::GuiBackend::kX11;
        SetupDialogFixture::SetUp();
    }
};

// The face colour of the buttons' picture (1003, frame 0) inside its bevel.
constexpr uint32_t kFace = 0x4A6AB8;

TEST_F(SetupWindowTest, ButtonFacesOnTheScreenAndCancelByClick)
{
    AudioHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    ASSERT_TRUE(host.RestoreDevice());
    const int32_t device = manager.GetAudioDevice();

    AudioSetupDialog dialog(&provider);
    ASSERT_TRUE(dialog.HasForms());
    dialog.manager = &manager;
    dialog.host = &host;

    int32_t clientWidth = -1;
    int32_t clientHeight = -1;
    int64_t unlikeOk = -1;
    int64_t unlikeCancel = -1;
    int64_t besideCancel = -1;
    bool clicked = false;
    bool closedByTest = false;
    notara::test::LoopPresenter presenter([&](const os::DialogRequest& request) {
        if (request.iteration < 5)
            return os::kDialogContinue;
        if (!clicked) {
            Settle();
            os::Rect client{};
            if (os::GetClientRect(request.window, &client)) {
                clientWidth = client.right - client.left;
                clientHeight = client.bottom - client.top;
            }
            const x11test::Screenshot shot = x11test::TakeScreenshot("aio_x11_setup_dialog");
            // A strip at each button's left, inside the bevel and clear of its centred text.
            const os::Rect ok = ScreenRect(dialog, AudioSetupDialog::kOk);
            const os::Rect cancel = ScreenRect(dialog, AudioSetupDialog::kCancel);
            unlikeOk = x11test::CountUnlike(shot, ok.left + 2, ok.top + 3, ok.left + 8, ok.bottom - 3, kFace);
            unlikeCancel = x11test::CountUnlike(shot, cancel.left + 2, cancel.top + 3, cancel.left + 8,
                                                cancel.bottom - 3, kFace);
            // Between the buttons lies the form's background, not a face.
            besideCancel = x11test::CountUnlike(shot, ok.right + 1, cancel.top + 3, cancel.left - 1,
                                                cancel.bottom - 3, kFace);
            x11test::Click((cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2, 1);
            clicked = true;
            return os::kDialogContinue;
        }
        if (request.iteration > 400) {
            closedByTest = true; // the click never ended the dialog
            return os::kDialogCancel;
        }
        x11test::Sync();
        return os::kDialogContinue;
    });
    const int32_t answer = dialog.Run("Audio Setup");
    const VT::WDG::FormSize extent = dialog.GetStack()->GetExtent();

    EXPECT_EQ(clientWidth, extent.width);
    EXPECT_EQ(clientHeight, extent.height);
    EXPECT_EQ(extent.height, 32 + 205 + 40);
    EXPECT_EQ(unlikeOk, 0);
    EXPECT_EQ(unlikeCancel, 0);
    EXPECT_GT(besideCancel, 0);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(closedByTest);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(dialog.result, 0);
    EXPECT_EQ(manager.GetAudioDevice(), device);
    manager.Stop();
    SetupShared() = AudioSetupShared{};
}

} // namespace
