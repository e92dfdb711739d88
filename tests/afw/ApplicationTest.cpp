#include "AfwTestSupport.h"

#include "afw/AfwLibrary.h"
#include "afw/Window.h"
#include "platform/pxl/ResourceDataStream.h"
#include "platform/text/HeapString.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

using namespace VT::AFW;
using testing::HasSubstr;
using notara::test::ScriptedPresenter;

namespace {

class LoopSpy : public EventLoop
{
public:
    bool Init(void* argument) override
    {
        initArgument = argument;
        return initResult;
    }
    void Exit(bool result) override
    {
        exitArguments.push_back(result);
        EventLoop::Exit(result);
    }
    void OnOpenUrl(const char* text, bool flag) override
    {
        openedUrl = text;
        openFlag = flag;
    }

    bool initResult = true;
    void* initArgument = nullptr;
    std::vector<bool> exitArguments;
    std::string openedUrl;
    bool openFlag = false;
};

} // namespace

TEST(ApplicationTest, FirstConstructedIsTheInstanceUntilItIsGone)
{
    EXPECT_EQ(Application::Instance(), nullptr);
    EXPECT_EQ(AfwSetModuleInstance(nullptr), nullptr);
    EXPECT_FALSE(AfwInitApplication());
    AfwExitApplication(); // no application: nothing
    {
        RecordingApplication first;
        RecordingApplication second;
        EXPECT_EQ(Application::Instance(), &first);
    }
    EXPECT_EQ(Application::Instance(), nullptr);
}

TEST(ApplicationTest, StartAndStopRunTheHooksWithTheInitResult)
{
    RecordingApplication app;
    app.initResult = false;
    const os::ResourceTable table{nullptr, 0};
    EXPECT_EQ(AfwSetModuleInstance(&table), &app);
    EXPECT_EQ(app.GetModuleInstance(), &table);
    EXPECT_FALSE(AfwInitApplication());
    EXPECT_TRUE(app.IsRunning());
    EXPECT_EQ(app.initCalls, 1);
    AfwExitApplication();
    EXPECT_FALSE(app.IsRunning());
    EXPECT_EQ(app.exitArguments, std::vector<bool>{false});
}

TEST(ApplicationTest, OutOfMemoryDuringStartUpIsReportedAndFails)
{
    ScriptedPresenter presenter;
    RecordingApplication app;
    app.onInit = [] { throw std::bad_alloc(); };
    EXPECT_FALSE(AfwInitApplication());
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_THAT(presenter.shown[0].text, HasSubstr("Cannot initialize application!"));
}

TEST(ApplicationTest, AttachEventLoopTwiceKeepsTheFirst)
{
    RecordingApplication app;
    ASSERT_TRUE(app.Start());
    auto* first = new LoopSpy();
    LoopSpy second;
    int argument = 0;
    EXPECT_TRUE(app.AttachEventLoop(first, &argument));
    EXPECT_EQ(first->initArgument, &argument);
    EXPECT_EQ(first->GetApplication(), &app);
    EXPECT_FALSE(app.AttachEventLoop(&second, nullptr));
    EXPECT_EQ(app.EventLoopOf(), first);
    EXPECT_EQ(EventLoop::Current(), first);
    EXPECT_EQ(second.GetApplication(), nullptr);

    EXPECT_EQ(app.DetachEventLoop(), first);
    EXPECT_EQ(first->exitArguments, std::vector<bool>{true});
    EXPECT_EQ(first->GetApplication(), nullptr);
    EXPECT_EQ(app.EventLoopOf(), nullptr);
    EXPECT_EQ(app.DetachEventLoop(), nullptr);
    delete first;
}

TEST(ApplicationTest, LoopWhoseInitFailsStaysAttachedAfterExitFalse)
{
    RecordingApplication app;
    app.Start();
    auto* loop = new LoopSpy();
    loop->initResult = false;
    EXPECT_FALSE(app.AttachEventLoop(loop, nullptr));
    EXPECT_EQ(loop->exitArguments, std::vector<bool>{false});
    EXPECT_EQ(app.EventLoopOf(), loop);
    // Not running: the loop is attached but not current.
    app.Stop();
    EXPECT_EQ(app.EventLoopOf(), nullptr);
    EXPECT_EQ(EventLoop::Current(), nullptr);
    // The application's destructor deletes it (ASan would report a leak otherwise).
}

TEST(ApplicationTest, OpenResourceReadsTheModuleTable)
{
    static const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04};
    static const os::ResourceEntry entries[] = {{"FRM", 7, bytes, sizeof bytes}};
    static const os::ResourceTable table{entries, 1};
    RecordingApplication app;
    EXPECT_EQ(app.OpenResource(7, "FRM", 1), nullptr); // no module yet
    app.SetModuleInstance(&table);
    EXPECT_EQ(app.OpenResource(8, "FRM", 1), nullptr);
    EXPECT_EQ(app.OpenResource(7, "PICTURE", 1), nullptr);
    for (int32_t order : {1, 0}) {
        VT::PXL::ResourceDataStream* stream = app.OpenResource(7, "frm", order);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->GetByteOrder(), order);
        EXPECT_EQ(stream->ReadUInt32(), order == 1 ? 0x04030201u : 0x01020304u);
        delete stream;
    }
}

TEST(ApplicationTest, VersionStringAppendsTheTextOrThePlaceholder)
{
    RecordingApplication app;
    HeapString text("Version ");
    EXPECT_TRUE(app.GetVersionString(text));
    EXPECT_EQ(std::string(text.GetText()), "Version 6.1.6.3");

    const auto previous = Application::SetVersionTextProvider([]() -> const char* { return nullptr; });
    HeapString none("v");
    EXPECT_FALSE(app.GetVersionString(none));
    EXPECT_EQ(std::string(none.GetText()), "v?.??.???");
    Application::SetVersionTextProvider([] { return ""; });
    HeapString empty;
    EXPECT_FALSE(app.GetVersionString(empty));
    EXPECT_EQ(std::string(empty.GetText()), "?.??.???");
    Application::SetVersionTextProvider(previous);
}

TEST(ApplicationTest, OpenUrlTellsTheLoopThenTheShell)
{
    static std::string opened;
    static bool answer = true;
    RecordingApplication app;
    app.Start();
    auto* loop = new LoopSpy();
    app.AttachEventLoop(loop, nullptr);
    const auto previous = Application::SetShellOpenHook([](const char* text) {
        opened = text;
        return answer;
    });

    EXPECT_FALSE(app.OpenUrl(nullptr));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(app.OpenUrl("https://example.org/a b;rm -rf x"));
    EXPECT_EQ(opened, "https://example.org/a b;rm -rf x");
    EXPECT_EQ(loop->openedUrl, opened);
    EXPECT_TRUE(loop->openFlag);
    answer = false;
    EXPECT_FALSE(app.OpenUrl("/tmp/file.txt"));
    Application::SetShellOpenHook(previous);
}

TEST(ApplicationTest, DefaultShellIsFalseWhenTheOpenerCannotStart)
{
    // With an empty folder as the search path xdg-open cannot be found.
    notara::test::TempDir dir;
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", dir.Path().c_str(), 1);
    RecordingApplication app;
    const bool opened = app.OpenUrl("https://example.org/");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(opened);
}

TEST(AfwLibraryTest, VersionCheckEndsTheProcessAtTheFirstMismatch)
{
    struct Case
    {
        int32_t version;
        int32_t buildId;
        const char* expected;
    };
    const Case cases[] = {
        {0x02010004, 0x00060031, ": Error afw/src/Init_AFW:188\n"},
        {0x02010004, 0x00070032, ": Error afw/src/Init_AFW:188\n"},
        {kAfwVersion, 0x00060032, ": Error afw/src/Init_AFW:191\n"},
        {kAfwVersion, 0x00070031, ": Error afw/src/Init_AFW:194\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(CheckAfwVersion(c.version, c.buildId), testing::ExitedWithCode(1),
                    HasSubstr(c.expected))
            << std::hex << c.version << " " << c.buildId;
        EXPECT_EXIT(AfwInit(c.version, c.buildId), testing::ExitedWithCode(1), HasSubstr(c.expected));
    }
    CheckAfwVersion(kAfwVersion, kAfwBuildId);
}

TEST(AfwLibraryTest, SecondStartFailsAndUndoesEverything)
{
    AfwDeinit(); // nothing started: harmless
    ASSERT_TRUE(AfwInit(kAfwVersion, kAfwBuildId));
    EXPECT_TRUE(IsAfwStarted());
    EXPECT_TRUE(os::IsWindowClassRegistered(WindowClassName(0).c_str()));
    // The font refuses a second start; the failed start stops every component.
    EXPECT_FALSE(AfwInit(kAfwVersion, kAfwBuildId));
    EXPECT_FALSE(IsAfwStarted());
    EXPECT_FALSE(os::IsWindowClassRegistered(WindowClassName(0).c_str()));
    AfwDeinit(); // after a failure: harmless
    ASSERT_TRUE(AfwInit(kAfwVersion, kAfwBuildId));
    AfwDeinit();
    EXPECT_FALSE(IsAfwStarted());

    SetFrameworkFlag(0);
    EXPECT_EQ(GetFrameworkFlag(), 0);
}
