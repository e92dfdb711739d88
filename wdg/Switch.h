#pragma once

#include "wdg/AreaElement.h"
#include "wdg/Control.h"

#include <cstdint>
#include <string>

namespace VT::WDG {

// What a switch tells its listeners with code 100001.
struct SwitchNotice
{
    int32_t eventCode; // 1000 for the mouse, 2 for a repeat tick
    void* eventData;
    int32_t state;     // the state value after the change
};

// The button of the library: a push button, a toggle, an auto-repeating button or a link, drawn
// as one frame of a picture whose frame groups show the normal, pressed and hover states (one
// frame per state value each) and an optional disabled frame last.
//
// Modes: 0 acts on the press; 1 captures and notifies on press and release; 2 repeats on control
// timer 0 after a delay; 3 notifies every button event raw; 4 notifies (and with pressed frames
// flips) on release only; 5 is 1 plus opening the link on release when no listener takes it.
//
// Record after the base record, int32 version 5-10 (written 10):
//   10: text element; int state; bytes toggle, hover frames, pressed frames, disabled frame, left
//       button only; int mode, repeat period, repeat delay; byte double click as press; string link
//    9: 10 without the link
//    8: int state, background picture id; the five bytes; int mode, period, delay; byte double
//       click as press
//    7: int state, picture id; three int and a byte ignored; bytes toggle, hover, pressed,
//       disabled; byte ignored; byte left button only; int mode, period, delay; byte double click
//    6: int state, picture id; four int ignored; int toggle, hover, pressed, disabled (non-zero =
//       on); int ignored; int left button only; int mode, period, delay
//    5: one int ignored, then as 6
// Versions 5-8 show the picture as a frame background.
class Switch : public Control
{
public:
    static const char* TypeName() { return "Switch"; }
    static Control* Create() { return new Switch(); }

    Switch();
    ~Switch() override = default;

    bool HandleEvent(int32_t code, void* data) override;
    bool IsTabStop() const override { return true; }
    // A click at the switch's centre.
    bool PressByKey() override;
    bool IsTransparent() const override { return m_element.IsTransparent(); }
    void SetEnabled(bool enabled) override;
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;
    // Asked when a press could not take the mouse capture: release at once.
    virtual bool ReleaseOnCaptureFailure() { return true; }

    void SetText(const char* text);
    void SetBackgroundMode(int32_t mode);
    void SetBackgroundPicture(int32_t id);
    void SetBackgroundColour(uint32_t colour);
    // Neither notifies.
    void SetState(int32_t value);
    void Select(int32_t value) { SetState(value); }
    // True raises the pressed count, false lowers it (not below 0).
    void AdjustCounter(bool raise);
    void SetToggle(bool on) { m_toggle = on ? 1 : 0; }

    void SetMuted(bool on) { m_muted = on ? 1 : 0; }
    void SetMode(int32_t mode) { m_mode = mode; }
    void SetOptions(bool hoverFrames, bool pressedFrames, bool disabledFrame, bool leftButtonOnly, bool doubleClickAsPress);
    void SetRepeat(int32_t period, int32_t delay);
    void SetLink(const std::string& link) { m_link = link; }

    int32_t GetState() const { return m_state; }
    int32_t GetMode() const { return m_mode; }
    bool IsToggle() const { return m_toggle != 0; }
    uint32_t GetPressedCount() const { return m_pressedCount; }
    uint32_t GetHoverCount() const { return m_hoverCount; }
    uint32_t GetFramesPerState() const { return m_framesPerState; }
    const std::string& GetLink() const { return m_link; }
    const TextElement& GetTextElement() const { return m_element; }
    // The element itself, for a form being built and for derived switches.
    TextElement& Element() { return m_element; }
    // The frame of the background picture drawn now.
    int32_t FrameToDraw() const;

protected:
    // Notifies the listeners (unless muted) with the event code and data; the listeners' answer.
    bool NotifyClick(int32_t eventCode, void* eventData);
    // Ends a press; nothing and false unless armed.
    bool Release(int32_t eventCode, void* eventData);

private:
    bool HandleButton(void* data);
    void UpdateLayout();

    TextElement m_element;
    uint8_t m_toggle = 1;
    uint8_t m_hoverFrames = 0;
    uint8_t m_pressedFrames = 0;
    uint8_t m_disabledFrame = 0;
    uint8_t m_leftButtonOnly = 0;
    uint8_t m_doubleClickAsPress = 0;
    uint8_t m_muted = 0;
    std::string m_link;
    int32_t m_mode = 0;
    int32_t m_repeatDelay = 1;
    int32_t m_repeatPeriod = 0;
    int32_t m_pressedOffsetX = 1;
    int32_t m_pressedOffsetY = 1;
    int32_t m_state = 0;
    uint32_t m_framesPerState = 1;
    uint32_t m_pressedCount = 0;
    uint32_t m_hoverCount = 0;
    uint32_t m_repeatCountdown = 0;
    uint8_t m_armed = 0;
};

} // namespace VT::WDG
