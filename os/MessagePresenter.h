#pragma once

namespace os {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageIcon { None, Error, Warning, Question, Information };
// Failed: the box could not be shown (or was closed without a button).
enum class MessageAnswer { Ok, Cancel, Yes, No, Abort, Retry, Ignore, Failed };

// One modal message box: the buttons are shown in the order their name gives.
struct MessageRequest {
    const char* text = "";
    const char* caption = "";
    MessageButtons buttons = MessageButtons::Ok;
    int defaultButton = 0;      // index into the buttons, 0 = first
    MessageIcon icon = MessageIcon::None;
    bool foreground = false;    // bring the box to the front of other applications
};

// Shows message boxes. Present blocks until the box is closed and answers the button pressed.
// It may be called from any thread, also while another box is up.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual MessageAnswer Present(const MessageRequest& request) = 0;
};

// The button at index within a button set; Failed when the index is outside the set.
MessageAnswer ButtonAt(MessageButtons buttons, int index);

// What Esc, the close box and the host's stop answer: Cancel, No, or the default button, the
// first that the set has.
MessageAnswer CancelAnswer(MessageButtons buttons, int defaultButton);

// Installs the presenter that every message box goes through and returns the previous one. Null
// restores the headless default, which writes "caption: text" and a line break to stderr, never
// blocks, and answers the default button. The caller keeps the presenter alive while installed.
MessagePresenter* SetMessagePresenter(MessagePresenter* presenter);

// The headless default: "caption: text" on stderr (without a caption, the program's name stands
// in its place), and the default button.
MessageAnswer PresentHeadless(const MessageRequest& request);

// One line for the user on stderr, "program: text", written in one call.
void ReportToUser(const char* text);

// Shows the request through the installed presenter; once the host has asked to stop
// (os/MessagePump.h), writes it to stderr as the headless default does and answers its
// CancelAnswer.
MessageAnswer PresentMessage(const MessageRequest& request);

} // namespace os
