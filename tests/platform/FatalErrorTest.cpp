#include "platform/pxl/FatalError.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>

#include "os/DebugOutput.h"
#include "os/Process.h"
#include "tests/common/ScriptedPresenter.h"

namespace {

using os::MessageAnswer;
using os::MessageButtons;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

struct Destroyed {
    ~Destroyed() { std::fputs("static destructor ran\n", stderr); }
};

// The headless presenter writes "<caption>: <text>\n"; the caption of these boxes is empty.
TEST(FatalErrorTest, ShowsTheLocationAndTextThenExitsWithCodeOne)
{
    EXPECT_EXIT(VT::PXL::FatalError("engine/Voice.cpp", 10, nullptr), testing::ExitedWithCode(1),
                AllOf(HasSubstr(": Error engine/Voice.cpp:10\n"), Not(HasSubstr("\n\n"))));
    EXPECT_EXIT(VT::PXL::FatalError("engine/Voice.cpp", 10, "voice list broken"),
                testing::ExitedWithCode(1),
                HasSubstr(": Error engine/Voice.cpp:10\n\nvoice list broken\n"));
}

TEST(FatalErrorTest, FlushesStreamsButRunsNoStaticDestructor)
{
    // The death test's child runs this body afresh, so the file is named after the parent's pid.
    const auto fileOf = [](pid_t parent) {
        return (std::filesystem::temp_directory_path() /
                ("notara-fatal-flush-" + std::to_string(parent) + ".txt"))
            .string();
    };
    const std::string path = fileOf(getpid());
    EXPECT_EXIT(
        {
            static Destroyed destroyed;
            (void)destroyed;
            std::FILE* file = std::fopen(fileOf(getppid()).c_str(), "w");
            std::fputs("buffered line", file); // still in the stream's buffer
            VT::PXL::FatalError("f", 1, nullptr);
        },
        testing::ExitedWithCode(1), Not(HasSubstr("static destructor ran")));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "buffered line");
    std::filesystem::remove(path);
}

// While the first report's box is up, a second report on another thread shows nothing and never
// returns; the process still ends with code 1 once the first box is answered.
TEST(FatalErrorTest, SecondSimultaneousReportShowsNothing)
{
    EXPECT_EXIT(
        {
            static std::atomic<int> presented{0};
            static notara::test::ScriptedPresenter presenter;
            presenter.onPresent = [](const os::MessageRequest& request) {
                std::fprintf(stderr, "presented %d: %s\n", ++presented, request.text);
                if (presented == 1) {
                    std::thread([] { VT::PXL::FatalError("second", 2, nullptr); }).detach();
                    while (os::ParkedThreadCount() == 0)
                        std::this_thread::yield();
                }
            };
            std::thread([] { VT::PXL::FatalError("first", 1, nullptr); }).join();
        },
        testing::ExitedWithCode(1),
        AllOf(HasSubstr("presented 1: Error first:1\n"), Not(HasSubstr("presented 2"))));
}

TEST(FatalErrorTest, ShowMessageBoxButtonSetsAndDefaults)
{
    struct Case {
        int buttonSet;
        int defaultChoice;
        MessageButtons buttons;
        int defaultButton;
        MessageAnswer pressed;
        int result;
    };
    const MessageAnswer byDefault = MessageAnswer::Failed; // marker: let the presenter choose
    const Case cases[] = {
        {0, 7, MessageButtons::Ok, 0, byDefault, 0},
        {0, 1, MessageButtons::Ok, 0, byDefault, 0},
        {1, 1, MessageButtons::OkCancel, 1, byDefault, 1},
        {1, 0, MessageButtons::OkCancel, 0, byDefault, 0},
        {2, 3, MessageButtons::YesNo, 1, byDefault, 3},
        {2, 2, MessageButtons::YesNo, 0, byDefault, 2},
        {3, 1, MessageButtons::YesNoCancel, 2, MessageAnswer::No, 3},
        {3, 3, MessageButtons::YesNoCancel, 1, byDefault, 3},
        {3, 7, MessageButtons::YesNoCancel, 0, byDefault, 2},
        {4, 1, MessageButtons::RetryCancel, 1, MessageAnswer::Retry, 5},
        {5, 5, MessageButtons::AbortRetryIgnore, 1, MessageAnswer::Abort, 4},
        {5, 6, MessageButtons::AbortRetryIgnore, 2, byDefault, 6},
        {9, 7, MessageButtons::Ok, 0, byDefault, 0},
        {-1, 3, MessageButtons::Ok, 0, byDefault, 0},
    };
    for (const Case& c : cases) {
        notara::test::ScriptedPresenter presenter;
        if (c.pressed != byDefault)
            presenter.Answer(c.pressed);
        EXPECT_EQ(VT::PXL::ShowMessageBox("text", c.buttonSet, c.defaultChoice), c.result)
            << c.buttonSet << "/" << c.defaultChoice;
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_EQ(presenter.shown[0].buttons, c.buttons) << c.buttonSet << "/" << c.defaultChoice;
        EXPECT_EQ(presenter.shown[0].defaultButton, c.defaultButton)
            << c.buttonSet << "/" << c.defaultChoice;
        EXPECT_EQ(presenter.shown[0].caption, "");
        EXPECT_EQ(presenter.shown[0].icon, os::MessageIcon::None);
        EXPECT_TRUE(presenter.shown[0].foreground);
    }
    // A box that could not be shown counts as OK.
    notara::test::ScriptedPresenter presenter;
    presenter.Answer(MessageAnswer::Failed);
    EXPECT_EQ(VT::PXL::ShowMessageBox("text", 2, 7), 0);
}

TEST(FatalErrorTest, ReportOutOfMemoryShowsItsTextAndReturns)
{
    notara::test::ScriptedPresenter presenter;
    VT::PXL::ReportOutOfMemory(nullptr);
    VT::PXL::ReportOutOfMemory("sample buffer");
    const std::string longText(3000, 'x');
    VT::PXL::ReportOutOfMemory(longText.c_str());
    ASSERT_EQ(presenter.shown.size(), 3u);
    EXPECT_EQ(presenter.shown[0].text, "Out of memory!");
    EXPECT_EQ(presenter.shown[1].text, "Out of memory:\nsample buffer\n");
    EXPECT_EQ(presenter.shown[2].text, "Out of memory:\n" + std::string(2047 - 15, 'x'));
    EXPECT_EQ(presenter.shown[0].buttons, MessageButtons::Ok);
}

TEST(FatalErrorTest, DebugPrintfFormatsAndCutsAt511Characters)
{
    static std::vector<std::string> captured;
    captured.clear();
    os::SetDebugOutputSink([](const char* text, void*) { captured.emplace_back(text); }, nullptr);
    VT::PXL::DebugPrintf("DSound error %d: %s", -5, "buffer lost");
    const std::string longText(600, 'y');
    VT::PXL::DebugPrintf("%s", longText.c_str());
    os::SetDebugOutputSink(nullptr, nullptr);
    VT::PXL::DebugPrintf("discarded");
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0], "DSound error -5: buffer lost");
    EXPECT_EQ(captured[1], std::string(511, 'y'));
}

// The setting is read once per process, so each case runs in a child of its own.
TEST(FatalErrorTest, DebugOutputGoesToStderrOnlyWhenAskedFor)
{
    EXPECT_EXIT(
        {
            setenv("NOTARA_DEBUG_OUTPUT", "1", 1);
            VT::PXL::DebugPrintf("MIDI in %d\n", 7);
            _exit(0);
        },
        testing::ExitedWithCode(0), HasSubstr("MIDI in 7\n"));
    EXPECT_EXIT(
        {
            setenv("NOTARA_DEBUG_OUTPUT", "0", 1);
            VT::PXL::DebugPrintf("MIDI in %d\n", 8);
            _exit(0);
        },
        testing::ExitedWithCode(0), Not(HasSubstr("MIDI in")));
}

} // namespace
