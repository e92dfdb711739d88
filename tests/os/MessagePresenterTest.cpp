#include "os/MessagePresenter.h"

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

} // namespace
