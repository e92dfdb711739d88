#include "os/DebugOutput.h"
#include "os/DialogPresenter.h"
#include "os/TimeGetTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint64_t fakeMilliseconds = 0;
uint64_t FakeSource()
{
    return fakeMilliseconds;
}

TEST(TimeGetTimeTest, ReplaceableSourceAndMonotonicDefault)
{
    const uint64_t first = os::TimeGetTime();
    EXPECT_GE(os::TimeGetTime(), first);

    // Beyond 32 bits: the multimedia clock here never wraps.
    fakeMilliseconds = 0x1'0000'0005ull;
    const os::TimeSource previous = os::SetTimeGetTimeSource(&FakeSource);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(os::TimeGetTime(), 0x1'0000'0005ull);
    EXPECT_EQ(os::SetTimeGetTimeSource(nullptr), &FakeSource);
    EXPECT_GE(os::TimeGetTime(), first);
}

class ScriptedDialogs : public os::DialogPresenter
{
public:
    int Present(const os::DialogRequest& request) override
    {
        titles.emplace_back(request.title);
        return answer;
    }
    std::vector<std::string> titles;
    int answer = os::kDialogOk;
};

TEST(DialogPresenterTest, ScriptedAnswersAndHeadlessCancel)
{
    ScriptedDialogs scripted;
    EXPECT_EQ(os::SetDialogPresenter(&scripted), nullptr);
    os::DialogRequest request;
    request.title = "Audio Setup";
    EXPECT_EQ(os::PresentDialog(request), os::kDialogOk);
    scripted.answer = os::kDialogCancel;
    EXPECT_EQ(os::PresentDialog(request), os::kDialogCancel);
    EXPECT_EQ(scripted.titles, (std::vector<std::string>{"Audio Setup", "Audio Setup"}));
    EXPECT_EQ(os::SetDialogPresenter(nullptr), &scripted);

    // Headless, the dialog is cancelled without a stray title line on stderr; the debug output
    // notes it.
    std::string noted;
    os::SetDebugOutputSink([](const char* text, void* context) { *static_cast<std::string*>(context) += text; },
                           &noted);
    testing::internal::CaptureStderr();
    EXPECT_EQ(os::PresentDialog(request), os::kDialogCancel);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    os::SetDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(noted, "dialog \"Audio Setup\" cancelled: no window\n");
}

} // namespace
