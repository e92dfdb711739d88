#pragma once
// Resource dialogs with standard controls: templates of type "DIALOG" in a text format of our
// own, created modeless or run modal on the window layer (os/gui/Gui.h), with push buttons,
// check boxes, radio buttons, group boxes, static texts, edits and progress bars.
//
// Template format (resources/DIALOG/<id>.dlg), one statement a line; blank lines and lines
// starting with '#' are skipped; words are separated by blanks, texts are in double quotes
// ("" inside a text stands for one quote):
//   dialog <width> <height>                    size in dialog units (first statement)
//   style <word>...                            popup child visible centre modalframe nocaption
//   title "<text>"                             optional
//   <kind> <id|none> "<text>" <x> <y> <w> <h> [<flag>...]
// kinds: button, defbutton, radio, check, group, static, edit, progress;
// flags: disabled, readonly, autoscroll, border. Dialog units become pixels with the dialog base
// units (x * horizontal / 4, y * vertical / 8).
//
// Dialog procedures get kWmInitDialog (lParam: the parameter) once the controls exist, kWmCommand
// (low word: the control id, high word: the notification, lParam: the control), kWmTimer and
// kWmNotify (lParam: a DialogNotify*); a non-zero answer means handled. Keys: Enter sends the
// default push button's command (1 without one), Escape and a close request send command 2, Tab
// moves the focus; edits take characters, Backspace, Delete, Left, Right, Home and End, Ctrl+A,
// and paste one line (newlines dropped) with Ctrl+V, Shift+Insert (the clipboard) and a middle
// click (the selected text, os/Clipboard.h).
//
// Without a person (the headless backend, or a test's presenter on X11) each manager dialog goes
// through the dialog presenter (os/DialogPresenter.h) with its template id in the request: when
// it is created and, while it exists, on every modal iteration and every PumpDialog. The default
// answer for a modal one clicks its default push button when that is enabled, else ends it with
// -1, and writes "dialog <id>" to stderr; a modeless one is left open (Continue, silently).

#include "os/DialogPresenter.h"
#include "os/Resource.h"
#include "os/gui/Gui.h"

#include <cstdint>
#include <string>
#include <vector>

namespace os {

enum class ControlKind : int32_t
{
    kPushButton,
    kDefPushButton,
    kRadioButton,
    kCheckBox,
    kGroupBox,
    kStatic,
    kEdit,
    kProgressBar,
};

inline constexpr uint32_t kControlDisabled = 1;
inline constexpr uint32_t kControlReadOnly = 2;
inline constexpr uint32_t kControlAutoScroll = 4;
inline constexpr uint32_t kControlBorder = 8;

struct DialogControlTemplate
{
    ControlKind kind = ControlKind::kStatic;
    int32_t id = -1; // -1: none
    std::string text;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t flags = 0;
};

struct DialogTextTemplate
{
    int32_t width = 0;
    int32_t height = 0;
    uint32_t style = 0; // kWsPopup, kWsChild, kWsVisible, kDsCenter, kDsModalFrame, kWsCaption
    std::string title;
    std::vector<DialogControlTemplate> controls;
};

// False for text that breaks the format (any statement; nothing is half-read).
bool ParseDialogText(const char* text, size_t size, DialogTextTemplate& out);

// The notification of kWmNotify.
inline constexpr uint32_t kWmNotify = kWmUser - 1;
inline constexpr uint32_t kNotifyFileOk = 1;
struct DialogNotify
{
    uint32_t code = 0;
    Hwnd from = 0;
};

// Button notification in the high word of kWmCommand's wParam.
inline constexpr uint32_t kButtonClicked = 0;

// Creates the dialog of the module's "DIALOG" resource: a pop-up owned by parent, or a child of
// parent with the child style. 0 when it cannot be made.
Hwnd CreateManagerDialog(const ResourceTable* module, int32_t templateId, Hwnd parent, DialogProc proc,
                         LParam parameter);
// Runs it modally: the value given to EndDialog, -1 when it cannot be made.
int64_t RunManagerDialog(const ResourceTable* module, int32_t templateId, Hwnd parent, DialogProc proc,
                         LParam parameter);
// The same from a parsed template (templateId only names it to the presenter).
Hwnd CreateManagerDialogFrom(const DialogTextTemplate& dialogTemplate, int32_t templateId, Hwnd parent,
                             DialogProc proc, LParam parameter);
int64_t RunManagerDialogFrom(const DialogTextTemplate& dialogTemplate, int32_t templateId, Hwnd parent,
                             DialogProc proc, LParam parameter);

// The template id of a manager dialog, 0 for any other window.
int32_t ManagerDialogId(Hwnd dialog);

// Control operations; false (or empty, 0) when the dialog or control does not exist.
bool SetDlgItemText(Hwnd dialog, int32_t id, const char* text);
std::string GetDlgItemText(Hwnd dialog, int32_t id);
bool EnableDlgItem(Hwnd dialog, int32_t id, bool enable);
bool IsDlgItemEnabled(Hwnd dialog, int32_t id);
bool CheckDlgButton(Hwnd dialog, int32_t id, bool checked);
bool IsDlgButtonChecked(Hwnd dialog, int32_t id);
// An edit's caret and first character in view (the text scrolls so that the caret stays in view);
// false when the control is no edit.
struct EditView
{
    size_t caret = 0;
    size_t firstVisible = 0;
};
bool GetEditView(Hwnd dialog, int32_t id, EditView& view);
// Range 0..100; values outside are clamped.
bool SetProgressPosition(Hwnd dialog, int32_t id, int32_t position);
int32_t GetProgressPosition(Hwnd dialog, int32_t id);
// A person's click: nothing on a disabled control or dialog; a check box toggles, a radio button
// becomes the checked one of its dialog's radio buttons, then the dialog gets the command.
bool ClickDlgItem(Hwnd dialog, int32_t id);
// The id of the default push button, -1 when there is none.
int32_t DefaultButtonId(Hwnd dialog);

// The filtered pump of a long operation: asks the presenter (modeless manager dialogs), then
// dispatches everything queued for the dialog and its controls (due timers included) without the
// dialog keys, then the paint messages of every window. Other windows' input stays queued.
void PumpDialog(Hwnd dialog);

// For the filtered pump (defined with the window layer): reads one waiting native input event
// into the queue (X11; false when none was waiting), and puts what was drawn on the screen.
bool ReadNativeEvent();
void FlushWindowPixels();

// The width in pixels of a text in the dialogs' font (6 pixels a character).
int32_t MeasureDialogText(const char* text);
inline constexpr int32_t kDialogFontWidth = 6;
inline constexpr int32_t kDialogFontHeight = 13;

// The default presenter's answer for a manager dialog (DialogPresenter.cpp asks it).
int ManagerDialogDefaultAnswer(const DialogRequest& request);

// The dialog manager's key handling for a message of the pump; true when it took the key.
bool HandleManagerDialogKey(const Message& message);

} // namespace os
