// The progress and missing-sample dialogs on a real X server: what the screen shows equals the
// pixels the window layer drew, which are the headless backend's framebuffer of the same dialog.
#include "../../afw/x11/XTestDriver.h"

#include "afw/Application.h"
#include "os/DialogPresenter.h"
#include "os/MessagePump.h"
#include "os/gui/DialogManager.h"
#include "os/gui/Gui.h"
#include "os/gui/X11Backend.h"
#include "player_ui/MissingSampleDialog.h"
#include "player_ui/ProgressDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern const os::ResourceTable notara_library_resources;

namespace {

class LibraryApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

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

void Settle()
{
    for (int i = 0; i < 5; ++i) {
        x11test::Sync();
        os::x11::Sync();
        OsPumpMessages(20);
    }
}

// Every sixth pixel (in both directions) of the dialog's client area on the screen against the drawn pixels; the
// number that differ.
int64_t DifferingPixels(os::Hwnd dialog, const std::string& name)
{
    const os::WindowCapture drawn = os::CaptureWindow(dialog);
    os::Point origin{0, 0};
    os::ClientToScreen(dialog, &origin);
    std::vector<x11test::ScreenPoint> points;
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < drawn.height; y += 6)
        for (int32_t x = 0; x < drawn.width; x += 6) {
            points.push_back({origin.x + x, origin.y + y});
            expected.push_back(drawn.At(x, y) & 0xFFFFFF);
        }
    const x11test::Screenshot shot = x11test::TakeScreenshot(name);
    if (!shot.ok || points.empty())
        return -1;
    const std::vector<int64_t> seen = x11test::PixelsAt(shot, points);
    int64_t differing = 0;
    for (size_t i = 0; i < seen.size(); ++i)
        differing += seen[i] != int64_t(expected[i]) ? 1 : 0;
    return differing;
}

class DialogScreenshotTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x11test::Open()) << "no X display";
        ASSERT_TRUE(os::SetGuiThread() || os::IsGuiThread());
        ASSERT_TRUE(os::SelectGuiBackend(os::GuiBackend::kX11) || os::ActiveGuiBackend() == os::GuiBackend::kX11);
        app.SetModuleInstance(&notara_library_resources);
    }
    LibraryApplication app;
};

TEST_F(DialogScreenshotTest, ProgressDialogWithTheBarAtHalf)
{
    ProgressDialog dialog(HeapString("piano.vpi"), true, HeapString("loading patch: "));
    ASSERT_NE(dialog.Window(), 0u);
    dialog.Update("a.wav>", 0.5f, 0.0f, false, "loading sample <");
    ASSERT_TRUE(PumpUntil([&] {
        dialog.Update(nullptr, -1.0f, -1.0f, true, nullptr);
        return os::GetProgressPosition(dialog.Window(), ProgressDialog::kBarId) == 50;
    }));
    Settle();
    EXPECT_EQ(DifferingPixels(dialog.Window(), "player_ui_x11_progress"), 0);
}

class FunctionPresenter : public os::DialogPresenter
{
public:
    int Present(const os::DialogRequest& request) override { return answer(request); }
    std::function<int(const os::DialogRequest&)> answer;
};

TEST_F(DialogScreenshotTest, MissingSampleDialog)
{
    FunctionPresenter presenter;
    int64_t differing = -2;
    presenter.answer = [&](const os::DialogRequest& request) {
        if (request.iteration < 5)
            return os::kDialogContinue;
        Settle();
        differing = DifferingPixels(request.window, "player_ui_x11_missing_sample");
        os::ClickDlgItem(request.window, MissingSampleDialog::kIgnoreId);
        return os::kDialogContinue;
    };
    os::DialogPresenter* previous = os::SetDialogPresenter(&presenter);
    MissingSampleDialog dialog;
    dialog.findEnabled = true;
    dialog.autoFindEnabled = false;
    EXPECT_EQ(dialog.Show(HeapString("C:\\Samples\\Drums\\kick.wav")), MissingSampleUi::kIgnore);
    os::SetDialogPresenter(previous);
    EXPECT_EQ(differing, 0);
}

} // namespace
