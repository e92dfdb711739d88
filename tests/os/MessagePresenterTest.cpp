#include "os/MessagePresenter.h"

#include "os/MessagePump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using os::MessageAnswer;
using os::MessageButtons;

TEST(MessagePresenterTest, HeadlessDefaultPrintsAndAnswersTheDefaultButton)
{
    ASSERT_EQ(os::SetMessagePresenter(nullptr), nullptr);
    struct Case {
        MessageButtons buttons;
        int defaultButton;
        MessageAnswer answer;
    };
    const Case cases[] = {
        {MessageButtons::Ok, 0, MessageAnswer::Ok},
        {MessageButtons::YesNoCancel, 2, MessageAnswer::Cancel},
        {MessageButtons::AbortRetryIgnore, 1, MessageAnswer::Retry},
        {MessageButtons::RetryCancel, 5, MessageAnswer::Retry}, // outside the set: first button
        {MessageButtons::YesNo, -1, MessageAnswer::Yes},
    };
    for (const Case& c : cases) {
        os::MessageRequest request;
        request.text = "Could not open MME output device !";
        request.caption = "Veltrane";
        request.buttons = c.buttons;
        request.defaultButton = c.defaultButton;
        testing::internal::CaptureStderr();
        const MessageAnswer answer = os::PresentMessage(request);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Veltrane: Could not open MME output device !\n");
        EXPECT_EQ(answer, c.answer);
    }
}

// Without a caption the program's name opens the line, never a bare ": ".
TEST(MessagePresenterTest, HeadlessLineWithoutACaptionNamesTheProgram)
{
    ASSERT_EQ(os::SetMessagePresenter(nullptr), nullptr);
    os::MessageRequest request;
    request.text = "The recording /tmp/a.wav is incomplete.";
    request.caption = "";
    testing::internal::CaptureStderr();
    os::PresentMessage(request);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) + ": The recording /tmp/a.wav is incomplete.\n");
    testing::internal::CaptureStderr();
    os::ReportToUser("the stored audio device \"MME Gone\" is not present");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) + ": the stored audio device \"MME Gone\" is not present\n");
}

// Once the host asks to stop, no box is shown (an installed presenter is not asked): each answers
// what Escape gives, and its text still reaches stderr.
TEST(MessagePresenterTest, AfterAStopRequestEveryBoxAnswersItsCancelUnshown)
{
    struct CountingPresenter : os::MessagePresenter
    {
        MessageAnswer Present(const os::MessageRequest&) override
        {
            ++shown;
            return MessageAnswer::Ok;
        }
        int shown = 0;
    } counting;
    ASSERT_EQ(os::SetMessagePresenter(&counting), nullptr);
    struct Case {
        MessageButtons buttons;
        int defaultButton;
        MessageAnswer answer;
    };
    const Case cases[] = {
        {MessageButtons::Ok, 0, MessageAnswer::Ok},
        {MessageButtons::OkCancel, 0, MessageAnswer::Cancel},
        {MessageButtons::YesNo, 0, MessageAnswer::No},
        {MessageButtons::YesNoCancel, 0, MessageAnswer::Cancel},
        {MessageButtons::RetryCancel, 0, MessageAnswer::Cancel},
        {MessageButtons::AbortRetryIgnore, 2, MessageAnswer::Ignore}, // neither: the default button
        {MessageButtons::AbortRetryIgnore, 7, MessageAnswer::Abort},  // outside the set: the first
    };
    OsRequestStop();
    for (const Case& c : cases) {
        os::MessageRequest request;
        request.text = "Apply QBS changes?";
        request.caption = "Veltrane";
        request.buttons = c.buttons;
        request.defaultButton = c.defaultButton;
        EXPECT_EQ(os::CancelAnswer(c.buttons, c.defaultButton), c.answer);
        testing::internal::CaptureStderr();
        EXPECT_EQ(os::PresentMessage(request), c.answer) << int(c.buttons);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Veltrane: Apply QBS changes?\n");
    }
    EXPECT_EQ(counting.shown, 0);
    // Forgotten, the boxes are shown again.
    os::ClearStopRequest();
    EXPECT_EQ(os::PresentMessage(os::MessageRequest{}), MessageAnswer::Ok);
    EXPECT_EQ(counting.shown, 1);
    EXPECT_EQ(os::SetMessagePresenter(nullptr), &counting);
}

} // namespace
