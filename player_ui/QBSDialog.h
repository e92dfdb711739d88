#pragma once

#include "wdg/Control.h"
#include "wdg/Form.h"

#include <cstdint>
#include <string>

class SamplerEngine;

namespace VT::WDG {
class ButtonMenu;
class Label;
class Selector;
class Switch;
class ValueEdit;
}

// The memory text of a byte count: "%.2f kB" below 768 kB, else "%.2f MB" (C locale).
std::string StreamingMemoryText(int64_t bytes);

// The Settings dialog's streaming panel: enable switch, preload and voice buffer sizes, reserved
// voices, four presets, the memory they need, and an apply switch. Sizes are size indexes n for
// (n + 1) x 24576 bytes: the preload selector shows n / 35, the voice buffer selector n / 60.
class QBSDialog : public VT::WDG::Form, public VT::WDG::ControlListener
{
public:
    static constexpr int32_t kFormId = 3;

    QBSDialog() = default;

    // Binds the controls of each load; a missing control or one of another type is fatal.
    void OnLoaded() override;
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;

    void Refresh();
    void LoadControls();
    void UpdateDisplay();
    void ApplyPreset();
    void Apply();
    // Asks whether to apply pending edits (Yes applies); true.
    bool ConfirmApply();

    void SetEngine(SamplerEngine* engine) { m_engine = engine; }
    bool IsEdited() const { return m_edited; }
    bool IsChanged() const { return m_changed; }

private:
    // The size index a selector position stands for.
    static int32_t IndexOf(float position, int32_t last);
    int32_t VoiceFieldCount() const;

    bool m_edited = false;
    VT::WDG::Switch* m_enable = nullptr;
    VT::WDG::Switch* m_apply = nullptr;
    VT::WDG::Selector* m_voiceBuffer = nullptr;
    VT::WDG::Selector* m_preloadBuffer = nullptr;
    VT::WDG::Label* m_preloadText = nullptr;
    VT::WDG::Label* m_voiceBufferText = nullptr;
    VT::WDG::Label* m_totalText = nullptr;
    VT::WDG::ValueEdit* m_voices = nullptr;
    bool m_changed = false;
    VT::WDG::ButtonMenu* m_presets = nullptr;
    SamplerEngine* m_engine = nullptr;
};
