#include "os/MessagePresenter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace os {
namespace {

constinit std::atomic<MessagePresenter*> installedPresenter{nullptr};

} // namespace

// The default when no presenter is installed (a plain function, so nothing is constructed or
// destroyed with the process).
MessageAnswer PresentHeadless(const MessageRequest& request)
{
    // One call, so that lines of boxes shown on several threads do not interleave.
    const bool captioned = request.caption != nullptr && request.caption[0] != '\0';
    std::fprintf(stderr, "%s: %s\n", captioned ? request.caption : program_invocation_short_name,
                 request.text ? request.text : "");
    const MessageAnswer answer = ButtonAt(request.buttons, request.defaultButton);
    return answer == MessageAnswer::Failed ? ButtonAt(request.buttons, 0) : answer;
}

void ReportToUser(const char* text)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text != nullptr ? text : "");
}

MessageAnswer ButtonAt(MessageButtons buttons, int index)
{
    static constexpr MessageAnswer kOk[] = {MessageAnswer::Ok};
    static constexpr MessageAnswer kOkCancel[] = {MessageAnswer::Ok, MessageAnswer::Cancel};
    static constexpr MessageAnswer kYesNo[] = {MessageAnswer::Yes, MessageAnswer::No};
    static constexpr MessageAnswer kYesNoCancel[] = {MessageAnswer::Yes, MessageAnswer::No,
                                                     MessageAnswer::Cancel};
    static constexpr MessageAnswer kRetryCancel[] = {MessageAnswer::Retry, MessageAnswer::Cancel};
    static constexpr MessageAnswer kAbortRetryIgnore[] = {MessageAnswer::Abort, MessageAnswer::Retry,
                                                          MessageAnswer::Ignore};
    const MessageAnswer* set = kOk;
    int count = 1;
    switch (buttons) {
    case MessageButtons::Ok: break;
    case MessageButtons::OkCancel: set = kOkCancel; count = 2; break;
    case MessageButtons::YesNo: set = kYesNo; count = 2; break;
    case MessageButtons::YesNoCancel: set = kYesNoCancel; count = 3; break;
    case MessageButtons::RetryCancel: set = kRetryCancel; count = 2; break;
    case MessageButtons::AbortRetryIgnore: set = kAbortRetryIgnore; count = 3; break;
    }
    return index >= 0 && index < count ? set[index] : MessageAnswer::Failed;
}

MessagePresenter* SetMessagePresenter(MessagePresenter* presenter)
{
    return installedPresenter.exchange(presenter);
}

MessageAnswer PresentMessage(const MessageRequest& request)
{
    MessagePresenter* presenter = installedPresenter.load();
    return presenter ? presenter->Present(request) : PresentHeadless(request);
}

} // namespace os
