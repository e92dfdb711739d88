// The Info dialog: version texts, page tabs, and links opened through the shell.
#include "afw/Application.h"
#include "engine/core/SamplerEngine.h"
#include "player_ui/InfoDialog.h"
#include "tests/player_ui/FormDialogFixture.h"
#include "os/DialogPresenter.h"
#include "wdg/FormStack.h"

#include <functional>

#include <string>
#include <vector>

using namespace notara::test;

namespace {

std::vector<std::string> g_opened;
bool g_shellWorks = true;

bool RecordOpen(const char* text)
{
    g_opened.push_back(text);
    return g_shellWorks;
}

const char* TestVersion()
{
    return "6.1.6.3";
}

const InfoLinks kTestLinks = {
    {"https://example.org/h1", "https://example.org/h2", "https://example.org/h3", "https://example.org/h4"},
    "https://example.org/offers",
    "instdir://../Manual/My Guide.pdf",
    "https://example.org/main",
};

class InfoDialogTest : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        g_opened.clear();
        g_shellWorks = true;
        m_previousHook = VT::AFW::Application::SetShellOpenHook(&RecordOpen);
        m_previousVersion = VT::AFW::Application::SetVersionTextProvider(&TestVersion);
        m_previousSse = sseEnabled;
        // Every page has the close and tab buttons and its own; the main layouts the version
        // labels.
        const std::vector<int32_t> own[] = {{11}, {11}, {20, 23}, {16, 17}, {8, 10}};
        for (int32_t k = 0; k < InfoPage::kKindCount; ++k) {
            std::vector<ControlSpec> controls;
            for (int32_t id : {1, 2, 4, 5, 6})
                controls.push_back({"Switch", id});
            for (int32_t id : own[k])
                controls.push_back({"Switch", id});
            if (k <= InfoPage::kMainSecond)
                for (int32_t id : {14, 18, 15, 17})
                    controls.push_back({"Label", id});
            AddForm(InfoDialog::kPageFormIds[k], 482, 362, controls);
        }
        Start();
    }
    void TearDown() override
    {
        sseEnabled = m_previousSse;
        VT::AFW::Application::SetVersionTextProvider(m_previousVersion);
        VT::AFW::Application::SetShellOpenHook(m_previousHook);
        DialogFixture::TearDown();
    }
    // Whether exactly the page is active in the dialog's stack.
    static bool OnlyActive(InfoDialog& dialog, InfoPage::Kind page)
    {
        for (int32_t k = 0; k < InfoPage::kKindCount; ++k)
            if (dialog.GetPage(InfoPage::Kind(k)).IsActive() != (k == page))
                return false;
        return dialog.GetVisiblePage() == page;
    }

    VT::AFW::Application::ShellOpenHook m_previousHook = nullptr;
    VT::AFW::Application::VersionTextProvider m_previousVersion = nullptr;
    uint8_t m_previousSse = 0;
};

} // namespace

TEST_F(InfoDialogTest, BothMainLayoutsShowTheVersionTexts)
{
    const int32_t triple[3] = {1, 2, 9};
    struct Case
    {
        const int32_t* version;
        uint8_t sse;
        const char* extension;
        const char* processor;
    };
    const Case cases[] = {
        {nullptr, 0, "- none -", "SSE support NOT enabled"},
        {triple, 1, "QBS extension v1.2.9", "SSE support enabled"},
    };
    for (const Case& c : cases) {
        sseEnabled = c.sse;
        InfoDialog dialog("About PlexonPlayer", nullptr, &provider, c.version, "T:\\Plexon\\Docs", kTestLinks);
        for (InfoPage::Kind kind : {InfoPage::kMain, InfoPage::kMainSecond}) {
            InfoPage& page = dialog.GetPage(kind);
            EXPECT_EQ(LabelText(page, 14), "6.1.6.3") << kind;
            EXPECT_EQ(LabelText(page, 18), "Aurel 1.0") << kind;
            EXPECT_EQ(LabelText(page, 15), c.extension) << kind;
            EXPECT_EQ(LabelText(page, 17), c.processor) << kind;
        }
        EXPECT_TRUE(OnlyActive(dialog, InfoPage::kMain));
    }
}

TEST_F(InfoDialogTest, TabsSwitchPagesAndEachPagesOwnButtonOpensTheMainLink)
{
    InfoDialog dialog("About PlexonPlayer", nullptr, &provider, nullptr, "T:\\Plexon\\Docs", kTestLinks);
    struct Step
    {
        InfoPage::Kind on;
        int32_t button;
        InfoPage::Kind visible;
        const char* opened; // null: nothing opened
    };
    const Step steps[] = {
        {InfoPage::kMain, 11, InfoPage::kMainSecond, nullptr},
        {InfoPage::kMainSecond, 11, InfoPage::kMain, nullptr},
        {InfoPage::kMain, 2, InfoPage::kMain, "https://example.org/main"}, // its own tab: a link
        {InfoPage::kMain, 6, InfoPage::kLinksA, nullptr},
        {InfoPage::kLinksA, 6, InfoPage::kLinksA, "https://example.org/main"},
        {InfoPage::kLinksA, 20, InfoPage::kLinksA, "https://example.org/h2"},
        {InfoPage::kLinksA, 23, InfoPage::kLinksA, "https://example.org/h3"},
        {InfoPage::kLinksA, 5, InfoPage::kLinksB, nullptr},
        {InfoPage::kLinksB, 17, InfoPage::kLinksB, "https://example.org/h4"},
        {InfoPage::kLinksB, 4, InfoPage::kLinksC, nullptr},
        {InfoPage::kLinksC, 8, InfoPage::kLinksC, "https://example.org/h1"},
        {InfoPage::kLinksC, 10, InfoPage::kLinksC, "https://example.org/offers"},
        {InfoPage::kLinksC, 4, InfoPage::kLinksC, "https://example.org/main"},
        {InfoPage::kLinksC, 2, InfoPage::kMain, nullptr},
    };
    for (const Step& step : steps) {
        g_opened.clear();
        Report(dialog.GetPage(step.on).FindControl(step.button));
        EXPECT_TRUE(OnlyActive(dialog, step.visible)) << step.on << " " << step.button;
        EXPECT_EQ(g_opened, step.opened ? std::vector<std::string>{step.opened} : std::vector<std::string>{})
            << step.on << " " << step.button;
    }
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(InfoDialogTest, InstallationLinksOpenAsFileUrlsAndFailuresAreToldOnce)
{
    InfoDialog dialog("About PlexonPlayer", nullptr, &provider, nullptr, "T:\\Plexon\\Docs", kTestLinks);
    dialog.ShowPage(InfoPage::kLinksB);
    Report(dialog.GetPage(InfoPage::kLinksB).FindControl(16));
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0], "file://" + dir.Path().string() + "/Plexon/Manual/My%20Guide.pdf");
    EXPECT_TRUE(presenter.shown.empty());

    // A shell that cannot start: one message, and the dialog stays on its page.
    g_shellWorks = false;
    Report(dialog.GetPage(InfoPage::kLinksB).FindControl(17));
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].text, "Problems when starting the Internet browser.");
    EXPECT_EQ(presenter.shown[0].buttons, os::MessageButtons::Ok);
    EXPECT_TRUE(OnlyActive(dialog, InfoPage::kLinksB));

    // An installation folder on no mapped drive opens nothing and is told the same way.
    g_shellWorks = true;
    g_opened.clear();
    EXPECT_EQ(ResolveInfoLink("instdir://a.pdf", "Q:\\Nowhere"), "");
    EXPECT_EQ(ResolveInfoLink("https://example.org/x y", "Q:\\Nowhere"), "https://example.org/x y");
}

namespace {

// Answers the modal loop's questions with the test's function.
class LoopPresenter : public os::DialogPresenter
{
public:
    explicit LoopPresenter(std::function<int(const os::DialogRequest&)> answer) : m_answer(std::move(answer))
    {
        m_previous = os::SetDialogPresenter(this);
    }
    ~LoopPresenter() override { os::SetDialogPresenter(m_previous); }
    int Present(const os::DialogRequest& request) override { return m_answer(request); }

private:
    std::function<int(const os::DialogRequest&)> m_answer;
    os::DialogPresenter* m_previous = nullptr;
};

} // namespace

TEST_F(InfoDialogTest, RunsModallyUntilTheCloseButton)
{
    InfoDialog dialog("About PlexonPlayer", nullptr, &provider, nullptr, "T:\\Plexon\\Docs", kTestLinks);
    std::string title;
    os::Rect client{};
    int32_t questions = 0;
    LoopPresenter loop([&](const os::DialogRequest& request) {
        ++questions;
        if (request.iteration > 3)
            return os::DialogEnd(7); // not closed by the button
        title = request.title;
        os::GetClientRect(request.window, &client);
        Report(dialog.GetPage(InfoPage::kMain).FindControl(1));
        return os::kDialogContinue;
    });
    EXPECT_TRUE(dialog.Run());
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(title, "About PlexonPlayer");
    EXPECT_EQ(client.right - client.left, 482);
    EXPECT_EQ(client.bottom - client.top, 362);
}
