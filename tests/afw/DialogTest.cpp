#include "WindowTestSupport.h"

#include "afw/DialogImpl.h"
#include "afw/EventLoop.h"
#include "os/DialogPresenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace VT::AFW;

namespace {

int32_t Read16(const std::array<uint8_t, kDialogTemplateSize>& t, size_t at)
{
    return int32_t(uint32_t(t[at]) | uint32_t(t[at + 1]) << 8);
}

uint32_t Read32(const std::array<uint8_t, kDialogTemplateSize>& t, size_t at)
{
    return uint32_t(Read16(t, at)) | uint32_t(Read16(t, at + 2)) << 16;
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
    int Present(const os::DialogRequest& request) override
    {
        ++questions;
        return m_answer(request);
    }
    int32_t questions = 0;

private:
    std::function<int(const os::DialogRequest&)> m_answer;
    os::DialogPresenter* m_previous = nullptr;
};

WindowDesc DialogDesc(int32_t width, int32_t height)
{
    WindowDesc desc;
    desc.flags |= WindowDesc::kSizeGiven;
    desc.rect = {0, 0, width, height};
    desc.SetTitle("Test Dialog");
    return desc;
}

} // namespace

using DialogTest = WindowFixture;

TEST_F(DialogTest, TemplateFromTheDescription)
{
    WindowDesc desc = DialogDesc(300, 200);
    auto t = BuildDialogTemplate(desc);
    EXPECT_EQ(Read32(t, 0), 0x00C00880u); // caption, centre, modal frame
    EXPECT_EQ(std::make_pair(Read16(t, 14), Read16(t, 16)), std::make_pair(150, 100));
    EXPECT_EQ(Read16(t, 22), 'T');

    desc.flags |= WindowDesc::kPositionGiven;
    desc.rect = {80, 48, 380, 248};
    desc.styleFlags = WindowDesc::kStyleResizable | WindowDesc::kStyleSystemMenu;
    t = BuildDialogTemplate(desc);
    EXPECT_EQ(Read32(t, 0), 0x00CC0000u); // no centre; thick frame, system menu
    EXPECT_EQ(std::make_pair(Read16(t, 10), Read16(t, 12)), std::make_pair(80 * 4 / 8, 48 * 8 / 16));

    // Titles: 255 characters fit with their terminator, longer ones are cut; CP1252 is converted.
    for (size_t length : {size_t(255), size_t(300)}) {
        desc.SetTitle(std::string(length, 'x').c_str());
        t = BuildDialogTemplate(desc);
        EXPECT_EQ(Read16(t, 22 + 2 * 254), 'x') << length;
        EXPECT_EQ(Read16(t, 22 + 2 * 255), 0) << length;
    }
    desc.SetTitle("\x80");
    EXPECT_EQ(Read16(BuildDialogTemplate(desc), 22), 0x20AC);
}

TEST_F(DialogTest, RefusedModesAndMissingTemplates)
{
    RecordingFormWindow form;
    EXPECT_FALSE(form.CreateDialog(DialogDesc(100, 100), 3));
    EXPECT_EQ(form.GetImpl(), nullptr);
    // A modeless dialog of a template that is not there: nothing stays behind.
    WindowDesc desc = DialogDesc(100, 100);
    desc.templateId = 4711;
    EXPECT_FALSE(form.CreateDialog(desc, 2));
    EXPECT_EQ(form.GetImpl(), nullptr);
    // The window makes a dialog later (the default presenter closes it at once, without a word
    // on stderr).
    testing::internal::CaptureStderr();
    EXPECT_TRUE(form.CreateDialog(DialogDesc(100, 100), 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(form.dialogMode, 1);
    EXPECT_EQ(form.GetImpl(), nullptr);
}

TEST_F(DialogTest, ModalDialogIsCentredAndInitialisedBeforeItShows)
{
    RecordingFormWindow form;
    bool visibleAtInit = true;
    form.onEvent = [&](int32_t code, void* data) {
        if (code == kEventCreated) {
            EXPECT_EQ(*static_cast<int32_t*>(data), -1);
            visibleAtInit = form.IsVisible();
        }
        return form.FormWindowBase::HandleEvent(code, data);
    };
    os::Rect seen;
    FunctionPresenter presenter([&](const os::DialogRequest& request) {
        EXPECT_STREQ(request.title, "Test Dialog");
        os::GetClientRect(request.window, &seen);
        os::Point origin;
        os::ClientToScreen(request.window, &origin);
        seen = {origin.x, origin.y, origin.x + seen.right, origin.y + seen.bottom};
        return os::DialogEnd(5);
    });
    EXPECT_TRUE(form.CreateDialog(DialogDesc(300, 200), 1));
    EXPECT_FALSE(visibleAtInit);
    EXPECT_EQ(seen.right - seen.left, 300);
    EXPECT_EQ(seen.bottom - seen.top, 200);
    const int32_t centreX = (seen.left + seen.right) / 2;
    const int32_t centreY = (seen.top + seen.bottom) / 2;
    EXPECT_NEAR(centreX, 640, 4);
    EXPECT_NEAR(centreY, 512, 12); // the caption lies above the client area
    EXPECT_EQ(form.GetImpl(), nullptr);
}

TEST_F(DialogTest, EscapeFollowsTheCancelFlagAndTheFocusedChild)
{
    struct Case
    {
        const char* name;
        int32_t closeFlags;
        bool childHandlesEsc;
        bool ends;
    };
    const Case cases[] = {
        {"cancel allowed", 3, false, true},
        {"cancel refused", 1, false, false},
        {"child keeps Esc", 3, true, false},
    };
    for (const Case& c : cases) {
        RecordingFormWindow form;
        form.closeFlags = c.closeFlags;
        Recording<Window> child;
        child.onEvent = [&c](int32_t code, void*) { return code == kEventKeyDown && c.childHandlesEsc; };
        form.onEvent = [&](int32_t code, void* data) {
            if (code == kEventCreated) {
                // The form's child window takes the focus inside the dialog's initialisation.
                auto* impl = new Win32Window(&child);
                child.SetImpl(impl);
                WindowDesc desc = PopupDesc(0, 0, 50, 50);
                desc.flags |= WindowDesc::kParentGiven;
                desc.parent = &form;
                impl->Create(desc, 0, os::kWsChild | os::kWsVisible, 0, false, 0);
                child.SetFocus();
            }
            return form.FormWindowBase::HandleEvent(code, data);
        };
        FunctionPresenter presenter([](const os::DialogRequest& request) {
            if (request.iteration == 0) {
                os::InjectKey(os::kVkEscape, 1, false, true, 0);
                os::InjectKey(os::kVkEscape, 1, false, false, 0);
                return os::kDialogContinue;
            }
            return os::DialogEnd(9);
        });
        EXPECT_TRUE(form.CreateDialog(DialogDesc(200, 100), 1)) << c.name;
        EXPECT_EQ(presenter.questions, c.ends ? 1 : 2) << c.name;
        EXPECT_EQ(std::count(child.events.begin(), child.events.end(), kEventKeyDown), 1) << c.name;
    }
}

TEST_F(DialogTest, ScriptedPresenterDrivesInputAndTime)
{
    application.Start();
    auto* loop = new EventLoop();
    application.AttachEventLoop(loop, nullptr);
    struct Ticks : EventTarget
    {
        int32_t count = 0;
        bool HandleEvent(int32_t code, void*) override { return code == kEventPeriodic && ++count; }
    } ticks;
    loop->AddPeriodicHandler(&ticks, 0, 0);

    RecordingFormWindow form;
    FunctionPresenter presenter([&](const os::DialogRequest& request) {
        if (request.iteration < 3) {
            os::InjectMouse(request.window, 10, 10, os::MouseButton::kLeft, os::MouseAction::kDown, 0);
            os::InjectMouse(request.window, 10, 10, os::MouseButton::kLeft, os::MouseAction::kUp, 0);
            GuiThreadScope::s_now += 40;
            return os::kDialogContinue;
        }
        if (request.iteration == 3) {
            EXPECT_EQ(ticks.count, 3);
            GuiThreadScope::s_now += 120;
            return os::kDialogContinue;
        }
        return os::DialogEnd(1);
    });
    EXPECT_TRUE(form.CreateDialog(DialogDesc(200, 100), 1));
    EXPECT_EQ(ticks.count, 4); // one 120 ms step fires the timer once
    EXPECT_EQ(presenter.questions, 5);
    application.DeleteEventLoop();
    application.Stop();
}

TEST_F(DialogTest, CloseAnswersAndAnEndlessPresenterAreStopped)
{
    // A form that refuses to close: the close answer ends the dialog with 0 all the same.
    RecordingFormWindow form;
    form.closeFlags = 0;
    FunctionPresenter closing([](const os::DialogRequest&) { return os::kDialogCancel; });
    EXPECT_TRUE(form.CreateDialog(DialogDesc(100, 100), 1));
    EXPECT_EQ(closing.questions, 1);

    FunctionPresenter endless([](const os::DialogRequest&) { return os::kDialogContinue; });
    EXPECT_TRUE(form.CreateDialog(DialogDesc(100, 100), 1));
    EXPECT_EQ(endless.questions, 10000);
    EXPECT_EQ(form.GetImpl(), nullptr);
}

TEST_F(DialogTest, ModelessDialogsLiveUntilClosed)
{
    // No dialog resources exist yet, so the modeless path has nothing to build from; the
    // window system's own dialogs are still modeless when made directly.
    const uint8_t dialogTemplate[24] = {0x00, 0x08, 0xC0, 0x00};
    bool initialised = false;
    static bool* s_initialised = nullptr;
    s_initialised = &initialised;
    const os::Hwnd dialog = os::CreateDialogIndirectParam(
        nullptr, dialogTemplate, sizeof dialogTemplate, 0,
        [](os::Hwnd, uint32_t message, os::WParam, os::LParam) -> os::LResult {
            if (message == os::kWmInitDialog)
                *s_initialised = true;
            return 0;
        },
        0);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(initialised);
    EXPECT_TRUE(os::DestroyWindow(dialog));
    // A template cut short is refused.
    EXPECT_EQ(os::CreateDialogIndirectParam(nullptr, dialogTemplate, 23, 0,
                                            [](os::Hwnd, uint32_t, os::WParam, os::LParam) -> os::LResult { return 0; },
                                            0),
              0u);
}
