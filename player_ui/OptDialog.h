#pragma once

#include "player_ui/PlayerLink.h"
#include "player_ui/QBSDialog.h"
#include "wdg/Control.h"
#include "wdg/Form.h"
#include "wdg/FormWindow.h"

#include <cstdint>

namespace VT::AFW {
class Window;
struct WindowDesc;
}
namespace VT::WDG {
class ResourceProvider;
class Selector;
class Switch;
class ValueEdit;
}

// The Settings dialog's general page: master tune slider and field, eco or full instrument set,
// keyboard animation and memory locking. Every change acts on the page's player at once.
class OptionsPage : public VT::WDG::Form, public VT::WDG::ControlListener
{
public:
    static constexpr int32_t kFormId = 11;

    explicit OptionsPage(PlayerLink& player) : m_player(player) {}
    void OnLoaded() override;
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;
    // Shows the master tune in the slider and the field, except in the control it came from.
    void ShowMasterTune(const VT::WDG::Control* source);

private:
    void SetInstrumentSet(bool eco);

    VT::WDG::Selector* m_tuneSlider = nullptr;
    VT::WDG::ValueEdit* m_tuneField = nullptr;
    VT::WDG::Switch* m_eco = nullptr;
    VT::WDG::Switch* m_full = nullptr;
    VT::WDG::Switch* m_animate = nullptr;
    VT::WDG::Switch* m_lockMemory = nullptr;
    PlayerLink& m_player;
};

// The modal Settings dialog: the general page, the streaming panel while streaming is available,
// and a bar whose switch 22 closes it (asking about unapplied streaming edits first).
class OptDialog : public VT::WDG::FormWindow, public VT::WDG::ControlListener
{
public:
    static constexpr int32_t kBarFormId = 2;

    // The dialog acts on the player given (its engine and its settings).
    OptDialog(VT::WDG::ResourceProvider* provider, PlayerLink& player);
    ~OptDialog() override;

    bool Run(const VT::AFW::WindowDesc& desc);
    // Escape and the window manager's close take the way of the Close switch (Close below).
    bool HandleEvent(int32_t code, void* data) override;
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;
    // Takes a value still being typed, confirms pending streaming edits, then closes; a request
    // that comes while it asks is not acted on.
    void Close();

    bool HasStreamingPanel() const { return m_streaming; }
    OptionsPage& GetOptionsPage() { return m_options; }
    QBSDialog& GetStreamingPanel() { return m_panel; }
    VT::WDG::Form& GetBar() { return m_bar; }

    // The rack's entry: the "Settings" dialog over parent for the player, run to its end.
    static void Show(VT::AFW::Window* parent, VT::WDG::ResourceProvider* provider, PlayerLink& player);

private:
    OptionsPage m_options;
    QBSDialog m_panel;
    VT::WDG::Form m_bar;
    bool m_streaming = false;
    bool m_closing = false;
};
