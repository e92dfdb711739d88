#include "os/MessagePump.h"
#include "os/gui/Gui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Restores an environment variable when it goes.
class EnvironmentScope
{
public:
    EnvironmentScope(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentScope()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

os::LResult Plain(os::Hwnd window, uint32_t message, os::WParam wParam, os::LParam lParam)
{
    return os::DefWindowProc(window, message, wParam, lParam);
}

} // namespace

// Without a reachable display, insisting on X11 is refused: no window is made, stderr says why
// (once), and the backend stays open for another choice.
TEST(GuiBackendTest, X11WithoutADisplayIsRefusedWithAMessage)
{
    ASSERT_TRUE(os::SetGuiThread());
    {
        EnvironmentScope display("DISPLAY", nullptr);
        EnvironmentScope gui("NOTARA_GUI", "x11");
        EXPECT_FALSE(os::SelectGuiBackend(os::GuiBackend::kX11));
        ASSERT_TRUE(os::RegisterWindowClass({"GuiBackendTest", Plain, 0, nullptr}));
        testing::internal::CaptureStderr();
        const os::Hwnd refused =
            os::CreateWindowEx(0, "GuiBackendTest", "", os::kWsPopup, 0, 0, 10, 10, 0, 0, nullptr, nullptr);
        const os::Hwnd again =
            os::CreateWindowEx(0, "GuiBackendTest", "", os::kWsPopup, 0, 0, 10, 10, 0, 0, nullptr, nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(refused, 0u);
        EXPECT_EQ(again, 0u);
        EXPECT_NE(said.find("NOTARA_GUI=x11, but no X display is reachable (DISPLAY is not set)"), std::string::npos)
            << said;
        EXPECT_EQ(said.find("NOTARA_GUI=x11", said.find("NOTARA_GUI=x11") + 1), std::string::npos) << said;
        EXPECT_EQ(os::ActiveGuiBackend(), os::GuiBackend::kNone);

        EnvironmentScope headless("NOTARA_GUI", "headless");
        const os::Hwnd window =
            os::CreateWindowEx(0, "GuiBackendTest", "", os::kWsPopup, 0, 0, 10, 10, 0, 0, nullptr, nullptr);
        EXPECT_NE(window, 0u);
        EXPECT_EQ(os::ActiveGuiBackend(), os::GuiBackend::kHeadless);
        // Fixed once a window exists.
        EXPECT_FALSE(os::SelectGuiBackend(os::GuiBackend::kX11));
        os::DestroyWindow(window);
        os::UnregisterWindowClass("GuiBackendTest");
    }
    os::ClearGuiThread();
}

// A window that goes (destroyed or hidden) while it holds the focus gives the focus back to the
// control that had it when the window came (a progress box over a dialog), but not to a dialog
// that is disabled or hidden meanwhile; a window that goes without the focus takes nothing.
TEST(GuiFocusTest, AWindowThatGoesWithTheFocusGivesItBack)
{
    ASSERT_TRUE(os::SetGuiThread() || os::IsGuiThread());
    EnvironmentScope gui("NOTARA_GUI", "headless");
    ASSERT_TRUE(os::SelectGuiBackend(os::GuiBackend::kHeadless) || os::ActiveGuiBackend() == os::GuiBackend::kHeadless);
    ASSERT_TRUE(os::RegisterWindowClass({"GuiFocusTest", Plain, 0, nullptr}));
    enum Before { kNothing, kDisabled, kHidden };
    for (const bool destroy : {true, false}) {
        for (const Before before : {kNothing, kDisabled, kHidden}) {
            SCOPED_TRACE(testing::Message() << (destroy ? "destroyed" : "hidden") << " " << int(before));
            const os::Hwnd dialog =
                os::CreateWindowEx(0, "GuiFocusTest", "", os::kWsPopup, 0, 0, 100, 100, 0, 0, nullptr, nullptr);
            const os::Hwnd control = os::CreateWindowEx(0, "GuiFocusTest", "", os::kWsChild | os::kWsVisible, 0, 0,
                                                        10, 10, dialog, 0, nullptr, nullptr);
            os::ShowWindow(dialog, os::kSwShow);
            os::SetFocus(control);
            ASSERT_EQ(os::GetFocus(), control);
            const os::Hwnd box =
                os::CreateWindowEx(0, "GuiFocusTest", "", os::kWsPopup, 0, 0, 50, 20, 0, 0, nullptr, nullptr);
            os::ShowWindow(box, os::kSwShow);
            ASSERT_EQ(os::GetFocus(), box);
            if (before == kDisabled)
                os::EnableWindow(dialog, false);
            if (before == kHidden)
                os::ShowWindow(dialog, os::kSwHide);
            if (destroy)
                os::DestroyWindow(box);
            else
                os::ShowWindow(box, os::kSwHide);
            EXPECT_EQ(os::GetFocus(), before == kNothing ? control : 0u);
            // Hidden again without the focus, the box takes nothing away.
            if (!destroy) {
                os::ShowWindow(dialog, os::kSwShow);
                os::EnableWindow(dialog, true);
                os::SetFocus(control);
                os::ShowWindow(box, os::kSwShow);
                os::SetFocus(control);
                os::ShowWindow(box, os::kSwHide);
                EXPECT_EQ(os::GetFocus(), control);
                os::DestroyWindow(box);
            }
            os::DestroyWindow(dialog);
        }
    }
    os::UnregisterWindowClass("GuiFocusTest");
}
