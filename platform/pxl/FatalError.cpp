#include "platform/pxl/FatalError.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "os/DebugOutput.h"
#include "os/MessagePresenter.h"
#include "os/Process.h"

namespace VT::PXL {
namespace {

// 1 while no fatal report is running; the thread that takes it to 0 shows its report.
constinit std::atomic<std::int32_t> fatalReportCounter{1};

constexpr int kChoiceOk = 0;
constexpr int kChoiceCancel = 1;
constexpr int kChoiceYes = 2;
constexpr int kChoiceNo = 3;
constexpr int kChoiceAbort = 4;
constexpr int kChoiceRetry = 5;
constexpr int kChoiceIgnore = 6;

// The buttons of a set and the button index that a default choice code selects.
os::MessageButtons ButtonsOfSet(int buttonSet, int defaultChoice, int* defaultButton)
{
    *defaultButton = 0;
    switch (buttonSet) {
    case 1:
        *defaultButton = defaultChoice == kChoiceCancel ? 1 : 0;
        return os::MessageButtons::OkCancel;
    case 2:
        *defaultButton = defaultChoice == kChoiceNo ? 1 : 0;
        return os::MessageButtons::YesNo;
    case 3:
        *defaultButton = defaultChoice == kChoiceNo ? 1 : defaultChoice == kChoiceCancel ? 2 : 0;
        return os::MessageButtons::YesNoCancel;
    case 4:
        *defaultButton = defaultChoice == kChoiceCancel ? 1 : 0;
        return os::MessageButtons::RetryCancel;
    case 5:
        *defaultButton = defaultChoice == kChoiceRetry ? 1 : defaultChoice == kChoiceIgnore ? 2 : 0;
        return os::MessageButtons::AbortRetryIgnore;
    default:
        return os::MessageButtons::Ok;
    }
}

int ChoiceCode(os::MessageAnswer answer)
{
    switch (answer) {
    case os::MessageAnswer::Cancel: return kChoiceCancel;
    case os::MessageAnswer::Yes: return kChoiceYes;
    case os::MessageAnswer::No: return kChoiceNo;
    case os::MessageAnswer::Abort: return kChoiceAbort;
    case os::MessageAnswer::Retry: return kChoiceRetry;
    case os::MessageAnswer::Ignore: return kChoiceIgnore;
    default: return kChoiceOk;
    }
}

} // namespace

int FatalError(const char* file, int line, const char* text)
{
    if (fatalReportCounter.fetch_sub(1) - 1 < 0) {
        // Another report is on screen (maybe on this very thread, from inside the box): this one
        // shows nothing and waits for that report to end the process.
        fatalReportCounter.fetch_add(1);
        os::ParkCurrentThread();
    }
    char message[1024];
    if (text != nullptr)
        std::snprintf(message, sizeof message, "Error %s:%d\n\n%s", file, line, text);
    else
        std::snprintf(message, sizeof message, "Error %s:%d", file, line);
    ShowMessageBox(message, 0, 7);
    os::ExitProcessNow(1);
}

int ShowMessageBox(const char* text, int buttonSet, int defaultChoice)
{
    os::MessageRequest request;
    request.text = text != nullptr ? text : "";
    request.caption = "";
    request.buttons = ButtonsOfSet(buttonSet, defaultChoice, &request.defaultButton);
    request.foreground = true;
    return ChoiceCode(os::PresentMessage(request));
}

void ReportOutOfMemory(const char* text)
{
    if (text == nullptr) {
        ShowMessageBox("Out of memory!", 0, 7);
        return;
    }
    char message[2048];
    std::snprintf(message, sizeof message, "Out of memory:\n%s\n", text);
    ShowMessageBox(message, 0, 7);
}

void DebugPrintf(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    os::WriteDebugOutput(text);
}

} // namespace VT::PXL
