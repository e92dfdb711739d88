#pragma once

#include <cstdint>
#include <string>

#include "aio/setup/MidiPage.h"
#include "aio/setup/RoutingPage.h"
#include "aio/setup/SoundCardPage.h"
#include "wdg/Control.h"
#include "wdg/Form.h"
#include "wdg/FormWindow.h"

class AudioDeviceManager;
class AudioHost;

namespace VT::AFW {
class Window;
}
namespace VT::WDG {
class ResourceProvider;
}

// The Audio Setup dialog: a form window of five forms stacked top to bottom (the tab bar 1007,
// the sound card 1001, routing 1006 and MIDI 1008 pages of which one is shown, the buttons 1002).
// Run publishes the shared setup state, copies the device manager's settings into the pages'
// working copies, runs the window modally, then either restores the saved device (Cancel) or
// applies the working copies and saves them (OK).
//
// Made without a resource provider (or when its forms cannot be loaded) it has no window: Run
// then asks the dialog presenter alone for OK or Cancel.
class AudioSetupDialog : public VT::WDG::FormWindow, private VT::WDG::ControlListener
{
public:
    static constexpr int kDriverTypes = 10;
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kCancel = 2;
    static constexpr int32_t kTabFormId = 1007;
    static constexpr int32_t kButtonFormId = 1002;
    static constexpr int32_t kSoundCardFormId = 1001;
    static constexpr int32_t kRoutingFormId = 1006;
    static constexpr int32_t kMidiFormId = 1008;

    explicit AudioSetupDialog(VT::WDG::ResourceProvider* provider = nullptr);
    ~AudioSetupDialog() override;

    // title: the window's title; parent: the window it opens over (may be null).
    int32_t Run(const char* title, VT::AFW::Window* parent = nullptr);
    // The entry point for windows outside the audio library: runs the setup of host's device
    // manager with the tab bar, over parent (may be null); 1 after OK, 0 after Cancel or
    // without a host.
    static int32_t Open(AudioHost* host, void* parent, const char* title = nullptr);
    void DisableInterfaceType(int32_t type);
    // Shows one page (1001, 1006 or 1008) and marks its tab.
    void ShowPage(int32_t formId);
    // The buttons' listener: OK (1) and Cancel (2) set the result on a value change and end the
    // dialog.
    bool OnButton(int32_t controlId, int32_t code);
    // Return that no control took reaches the dialog as the OK command: it presses the button Tab
    // brought the focus to (Cancel), else the default button, OK.
    bool HandleEvent(int32_t code, void* data) override;

    // True when the five forms were loaded (the dialog has a window to open).
    bool HasForms() const { return m_forms; }
    // The page shown (its form), null before the first.
    VT::WDG::Form* CurrentPage() const { return m_page; }
    VT::WDG::Form& TabBar() { return m_tabs; }
    VT::WDG::Form& ButtonBar() { return m_buttons; }

    AudioDeviceManager* manager = nullptr;
    AudioHost* host = nullptr;
    uint8_t showTabs = 1;
    bool interfaceTypeEnabled[kDriverTypes] = {true, true, true, true, true,
                                               true, true, true, true, true};
    // 1 after OK; anything else that ends the dialog (Esc, the close box) leaves 0, Cancel.
    int32_t result = 0;

    SoundCardPage soundCard;
    RoutingPage routing;
    MidiPage midi;

private:
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;
    VT::WDG::Form* PageForm(int32_t formId);

    VT::WDG::Form m_tabs;
    VT::WDG::Form m_buttons;
    VT::WDG::Form* m_page = nullptr;
    bool m_forms = false;
};
