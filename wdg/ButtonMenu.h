#pragma once

#include "wdg/PopupMenu.h"
#include "wdg/Switch.h"

#include <cstdint>

namespace VT::WDG {

// What a button menu tells its listeners: with code 100101 right before its menu opens (stop at
// the first listener that handles it), eventCode 1000 and the mouse event; with code 100001 when
// an item was chosen, eventCode 100001, the menu's own notice and the new state.
struct ButtonMenuNotice
{
    int32_t eventCode;
    void* eventData;
    PopupMenu* menu;   // 100101 only
    int32_t state;     // 100001 only: the chosen index
};

// A switch that opens its own pop-up menu over itself when pressed and shows the chosen item's
// caption: the library's drop-down choice box. Press, drag into the menu and release chooses too.
//
// Record after the base record: the switch record, int32 version (2, written 2), in version 2 a
// byte "caption follows selection" (version 1 keeps it on), then the menu's base record and menu
// record.
class ButtonMenu : public Switch
{
public:
    static const char* TypeName() { return "ButtonMenu"; }
    static Control* Create() { return new ButtonMenu(); }

    ButtonMenu();
    ~ButtonMenu() override = default;

    bool HandleEvent(int32_t code, void* data) override;
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;
    bool ReleaseOnCaptureFailure() override { return false; }

    // Sets the state and the menu's selected index as given, without notifying; the caption
    // follows only for an index inside the items.
    void Select(int32_t index);
    PopupMenu& Menu() { return m_menu; }
    bool CaptionFollowsSelection() const { return m_captionFollows != 0; }
    void SetCaptionFollowsSelection(bool on) { m_captionFollows = on ? 1 : 0; }

private:
    class MenuListener : public ControlListener
    {
    public:
        explicit MenuListener(ButtonMenu& owner) : m_owner(owner) {}
        bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;

    private:
        ButtonMenu& m_owner;
    };

    void UpdateCaption();

    PopupMenu m_menu;
    MenuListener m_listener{*this};
    uint8_t m_captionFollows = 1;
    uint8_t m_listenerRegistered = 0;
};

} // namespace VT::WDG
