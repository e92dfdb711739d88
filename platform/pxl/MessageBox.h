#pragma once

#include <atomic>
#include <cstdint>

#include "platform/text/HeapString.h"

namespace VT::PXL {

// 1 while a box shown by MessageBox::Show is up, 0 otherwise. Other threads read it to know that a
// modal box is on screen; only MessageBox::Show writes it.
extern std::atomic<std::uint8_t> messageBoxOpen;

// A modal message box request of the engine and the memory layer. Build it, optionally set a
// caption, and call Show.
class MessageBox
{
public:
    // Style codes: the high nibble of the low byte picks the buttons, the low nibble the icon.
    static constexpr int kButtonsOk = 0x00;
    static constexpr int kButtonsOkCancel = 0x20;
    static constexpr int kButtonsYesNo = 0x30;
    static constexpr int kButtonsYesNoCancel = 0x40;
    static constexpr int kButtonsRetryCancel = 0x50;
    static constexpr int kButtonsAbortRetryIgnore = 0x60;
    static constexpr int kIconError = 0x2;
    static constexpr int kIconWarning = 0x3;
    static constexpr int kIconQuestion = 0x4;
    static constexpr int kIconInformation = 0x5;

    // Answer codes.
    static constexpr int kAnswerFailed = 0; // also Abort
    static constexpr int kAnswerOk = 1;
    static constexpr int kAnswerCancel = 2;
    static constexpr int kAnswerYes = 3;
    static constexpr int kAnswerNo = 4;
    static constexpr int kAnswerRetry = 5;
    static constexpr int kAnswerIgnore = 6;

    // Blocks until the box is closed and returns the answer code. An empty or null caption shows
    // "Veltrane".
    int Show(const char* text, int style);

    HeapString caption;
};

} // namespace VT::PXL
