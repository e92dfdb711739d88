#pragma once

#include "afw/Window.h"
#include "wdg/Control.h"
#include "wdg/Form.h"

#include <cstdint>

namespace VT::WDG {
class Selector;
class Switch;
}

class PlayerLink;
class RackPanel;

// The lower form of the player window (FRM 1): 61 keys (notes 36 to 96) that play the selected
// slot of the window's own rack, a pitch-bend and a modulation wheel; it shows the keys and wheel
// positions the host plays.
class KeyboardPanel : public VT::WDG::Form, public VT::WDG::ControlListener
{
public:
    static constexpr int32_t kFormId = 1;
    static constexpr int32_t kKeys = 61;
    static constexpr int32_t kLowestNote = 36;

    void OnLoaded() override;
    bool HandleEvent(int32_t code, void* data) override;
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;

    void SetPlayer(PlayerLink* player) { m_player = player; }
    void SetRack(RackPanel* rack) { m_rack = rack; }
    void SendPitchBend();

    VT::WDG::Switch* Key(int32_t index) const { return m_keys[index]; }

private:
    // The index of the key control, or -1.
    int32_t KeyIndex(const VT::WDG::Control* control) const;
    // The key drawn at a point of the form, or -1.
    int32_t KeyAt(int32_t x, int32_t y) const;
    bool SlideToKeyAt(const VT::AFW::MouseMoveInfo& move);

    // The MIDI channel (1..32) of the selected slot's instrument, 0 when it has none of its own.
    int32_t SelectedChannel() const;

    VT::WDG::Switch* m_keys[kKeys] = {};
    VT::WDG::Selector* m_pitchBend = nullptr;
    VT::WDG::Selector* m_modulation = nullptr;
    PlayerLink* m_player = nullptr;
    RackPanel* m_rack = nullptr;
};
