#include "platform/pxl/MessageBox.h"

#include "os/MessagePresenter.h"

namespace VT::PXL {

constinit std::atomic<std::uint8_t> messageBoxOpen{0};

namespace {

os::MessageButtons ButtonsOfStyle(int style)
{
    switch (style & 0xF0) {
    case MessageBox::kButtonsOkCancel: return os::MessageButtons::OkCancel;
    case MessageBox::kButtonsYesNo: return os::MessageButtons::YesNo;
    case MessageBox::kButtonsYesNoCancel: return os::MessageButtons::YesNoCancel;
    case MessageBox::kButtonsRetryCancel: return os::MessageButtons::RetryCancel;
    case MessageBox::kButtonsAbortRetryIgnore: return os::MessageButtons::AbortRetryIgnore;
    default: return os::MessageButtons::Ok;
    }
}

os::MessageIcon IconOfStyle(int style)
{
    switch (style & 0x0F) {
    case MessageBox::kIconError: return os::MessageIcon::Error;
    case MessageBox::kIconWarning: return os::MessageIcon::Warning;
    case MessageBox::kIconQuestion: return os::MessageIcon::Question;
    case MessageBox::kIconInformation: return os::MessageIcon::Information;
    default: return os::MessageIcon::None;
    }
}

int AnswerCode(os::MessageAnswer answer)
{
    switch (answer) {
    case os::MessageAnswer::Ok: return MessageBox::kAnswerOk;
    case os::MessageAnswer::Cancel: return MessageBox::kAnswerCancel;
    case os::MessageAnswer::Yes: return MessageBox::kAnswerYes;
    case os::MessageAnswer::No: return MessageBox::kAnswerNo;
    case os::MessageAnswer::Retry: return MessageBox::kAnswerRetry;
    case os::MessageAnswer::Ignore: return MessageBox::kAnswerIgnore;
    default: return MessageBox::kAnswerFailed;
    }
}

} // namespace

int MessageBox::Show(const char* text, int style)
{
    os::MessageRequest request;
    request.text = text != nullptr ? text : "";
    request.caption = caption.GetLength() > 0 ? caption.GetText() : "Veltrane";
    request.buttons = ButtonsOfStyle(style);
    request.icon = IconOfStyle(style);
    messageBoxOpen.store(1);
    const os::MessageAnswer answer = os::PresentMessage(request);
    messageBoxOpen.store(0);
    return AnswerCode(answer);
}

} // namespace VT::PXL
