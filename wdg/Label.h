#pragma once

#include "wdg/AreaElement.h"
#include "wdg/Control.h"

#include <cstdint>
#include <string>

namespace VT::WDG {

// The static text of a form: a text element (background and text) that takes no input, unless
// its form makes it the caption of another control (SetClickTarget): a click on it then clicks
// that control, as a click on a check box's text or a drop-down's shown choice is expected to.
//
// Record after the base record: int32 version (1 or 2, written 2; compared unsigned, anything
// above 1 reads as 2), the text element record, and in version 2 the int32 background frame.
class Label : public Control
{
public:
    static const char* TypeName() { return "Label"; }
    static Control* Create() { return new Label(); }

    Label();
    ~Label() override = default;

    bool HandleEvent(int32_t code, void* data) override;
    bool IsTransparent() const override { return m_element.IsTransparent(); }
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;

    // A changed text refits the rectangle and repaints; an equal one changes nothing.
    void SetText(const char* text);
    void SetTextString(const std::string& text) { SetText(text.c_str()); }
    void SetBackgroundMode(int32_t mode);
    void SetBackgroundColour(uint32_t colour);
    // The control of the form (by id, 0 for none) a left click on the label clicks.
    void SetClickTarget(int32_t controlId) { m_clickTarget = controlId; }
    // Makes the form's label of the id the caption of the control of the other id; false when
    // the first is no label.
    static bool MakeCaption(Form& form, int32_t labelId, int32_t targetId);
    int32_t GetClickTarget() const { return m_clickTarget; }

    const TextElement& GetTextElement() const { return m_element; }
    // The element itself, for a form being built (font, alignment, margins).
    TextElement& Element() { return m_element; }
    int32_t GetBackgroundFrame() const { return m_backgroundFrame; }

private:
    // A picture background sizes the rectangle to its frame (or its fixed directions).
    void FitRect();

    TextElement m_element;
    int32_t m_backgroundFrame = 0;
    int32_t m_clickTarget = 0;
    bool m_pressed = false; // a left press on the label waits for its release
};

} // namespace VT::WDG
