#include "os/MessagePresenter.h"

#include "os/MessagePump.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace os {
namespace {

constinit std::atomic<MessagePresenter*> installedPresenter{nullptr};

} // namespace

// The default when no presenter is installed (a plain function, so nothing is constructed or
// destroyed with the process).
namespace {

void WriteMessageLine(const MessageRequest& request)
{
    // One call, so that lines of boxes shown on several threads do not interleave.
    const bool captioned = request.caption != nullptr && request.caption[0] != '\0';
    std::fprintf(stderr, "%s: %s\n", captioned ? request.caption : program_invocation_short_name,
                 request.text ? request.text : "");
}

} // namespace

MessageAnswer PresentHeadless(const MessageRequest& request)
{
    WriteMessageLine(request);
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

MessageAnswer CancelAnswer(MessageButtons buttons, int defaultButton)
{
    for (int i = 0; ButtonAt(buttons, i) != MessageAnswer::Failed; ++i)
        if (ButtonAt(buttons, i) == MessageAnswer::Cancel)
            return MessageAnswer::Cancel;
    for (int i = 0; ButtonAt(buttons, i) != MessageAnswer::Failed; ++i)
        if (ButtonAt(buttons, i) == MessageAnswer::No)
            return MessageAnswer::No;
    const MessageAnswer answer = ButtonAt(buttons, defaultButton);
    return answer == MessageAnswer::Failed ? ButtonAt(buttons, 0) : answer;
}

MessagePresenter* SetMessagePresenter(MessagePresenter* presenter)
{
    return installedPresenter.exchange(presenter);
}

MessageAnswer PresentMessage(const MessageRequest& request)
{
    if (StopRequested()) {
        // Not shown, but not lost either: a fatal error's text still reaches the user.
        WriteMessageLine(request);
        return CancelAnswer(request.buttons, request.defaultButton);
    }
    MessagePresenter* presenter = installedPresenter.load();
    return presenter ? presenter->Present(request) : PresentHeadless(request);
}

} // namespace os
