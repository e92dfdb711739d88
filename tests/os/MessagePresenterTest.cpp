#include "os/MessagePresenter.h"

#include <gtest/gtest.h>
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

} // namespace
