#pragma once

#include "engine/core/ParamCurve.h"
#include "wdg/Control.h"
#include "wdg/Form.h"

#include <cstdint>
#include <memory>
#include <string>

namespace VT::WDG {
class ButtonMenu;
class Label;
class LevelMonitor;
class Selector;
class ShadeArea;
class Switch;
class ValueEdit;
}

class OptDialog;
class PlayerLink;
class PlayerWindow;

// The upper form of the player window (FRM 100): the 32 slot cells with names and activity, the
// selected slot's controls, meters and the global displays, refreshed on every tick.
class RackPanel : public VT::WDG::Form, public VT::WDG::ControlListener
{
public:
    static constexpr int32_t kFormId = 100;
    static constexpr int32_t kSlots = 32;
    static constexpr uint32_t kSelectedShade = 0xBF4775C6;
    static constexpr uint32_t kActiveShade = 0x9BFFFF;

    RackPanel();
    ~RackPanel() override;

    void OnLoaded() override;
    bool HandleEvent(int32_t code, void* data) override;
    bool HandleMouseEvent(int32_t code, void* data) override;
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;

    void SetWindow(PlayerWindow* window) { m_window = window; }
    void SetPlayer(PlayerLink* player) { m_player = player; }
    // Shows a slot's record after a load or an erase.
    void UpdateSlotRow(int32_t slot);
    // -1 selects none; a slot of 32 or more also.
    void SelectSlot(int32_t slot);
    void UpdateSelectedSlotControls();
    // This panel's selection, -1 for none.
    int32_t SelectedSlot() const { return m_selected; }
    // The output menu's items: the stereo pairs, then the mono outputs, of the current layout.
    void BuildOutputMenu();

    // The text of a byte count: "%lld B" below 5000, "%.2f kB" below 512000, else "%.2f MB".
    static std::string MemoryText(int64_t bytes);

    uint8_t ShadeIntensity(int32_t slot) const { return m_cells[slot].intensity; }

    // The modal "Settings" dialog for this panel's player, over the window; the panel keeps it
    // until the next opening or its own end.
    void OpenSettings();
    // The modal Info dialog over the window, run and deleted.
    void OpenInfo();
    OptDialog* GetLastOptions() const { return m_lastOptions.get(); }

private:
    struct Cell
    {
        uint8_t intensity = 0;
        uint8_t countdown = 0;
        VT::WDG::Selector* selector = nullptr;
        VT::WDG::ShadeArea* shade = nullptr;
        VT::WDG::Label* name = nullptr;
    };

    bool Occupied(int32_t slot) const;
    void SetText(VT::WDG::Label* label, const char* text);
    void UpdateGlobals();
    void UpdateMeters();
    void Tick();
    void OnKnob(int32_t index);
    void OnControllerKnob(int32_t index);
    void OnVoiceLimit();
    void OnOutput();
    // Shows the slot's output assignment (0..63 a stereo pair, 64 + k mono output k, -1 per
    // group) on the output button.
    void ShowOutput(int32_t output);
    // A cell's text: the instrument's name, marked when samples of it are missing.
    std::string CellName(int32_t slot, const char* name) const;
    void ShowEmpty();

    Cell m_cells[kSlots];
    ParamCurve m_volume;
    ParamCurve m_pan;
    ParamCurve m_tune;
    float m_heldLeft = 0.0f;
    float m_heldRight = 0.0f;
    float m_logoPhase = -0.075f;
    float m_logoStep = 0.075f;
    int32_t m_selected = -1;
    int32_t m_streamCountdown = 0;
    int32_t m_menuPairs = 0; // the stereo pairs the output menu was built with
    PlayerWindow* m_window = nullptr;
    PlayerLink* m_player = nullptr;
    std::unique_ptr<OptDialog> m_lastOptions;

    VT::WDG::Switch* m_audioSetup = nullptr;
    VT::WDG::Switch* m_settings = nullptr;
    VT::WDG::Label* m_cpu = nullptr;
    VT::WDG::Label* m_name = nullptr;
    VT::WDG::Label* m_memory = nullptr;
    VT::WDG::Selector* m_lamp = nullptr;
    VT::WDG::Label* m_totalMemory = nullptr;
    VT::WDG::ValueEdit* m_voiceLimit = nullptr;
    VT::WDG::Label* m_voices = nullptr;
    VT::WDG::LevelMonitor* m_meterLeft = nullptr;
    VT::WDG::LevelMonitor* m_meterRight = nullptr;
    VT::WDG::Selector* m_knobs[3] = {};
    VT::WDG::Label* m_knobTexts[3] = {};
    VT::WDG::Selector* m_logo = nullptr;
    VT::WDG::Label* m_slotCaption = nullptr;
    VT::WDG::Label* m_slotNumber = nullptr;
    VT::WDG::ButtonMenu* m_mode = nullptr;
    VT::WDG::Selector* m_amount = nullptr;
    VT::WDG::Label* m_amountText = nullptr;
    VT::WDG::Label* m_streamCaption = nullptr;
    VT::WDG::LevelMonitor* m_streamLamp = nullptr;
    VT::WDG::ButtonMenu* m_output = nullptr;
    VT::WDG::Label* m_panUnit = nullptr;
    VT::WDG::Selector* m_controllers[5] = {};
    VT::WDG::Label* m_controllerNames[5] = {};
    VT::WDG::Label* m_controllerValues[5] = {};
};
