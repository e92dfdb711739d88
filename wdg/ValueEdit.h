#pragma once

#include "wdg/AreaElement.h"
#include "wdg/Control.h"

#include <cstdint>
#include <string>

namespace VT::WDG {

// What a value field tells its listeners with code 100001.
struct ValueEditNotice
{
    int32_t eventCode;
    void* eventData;
    float value;   // truncated to a whole number for display types 1 to 3
    uint8_t final; // 0 while the mouse drags, 1 for every other change
};

// One number shown as text: dragged up and down, stepped with keys, reset by a double click or
// typed in. Display types: 0 a decimal number in the field's printf format, 1 an integer in that
// format, 2 a MIDI note name ("C-2" to "G8"), 3 a MIDI channel with "omni" for 0. Numbers are
// formatted and read in the C locale whatever the host set.
//
// Record after the base record: int32 version 1-3 (written 3); the text element record; from
// version 2 float minimum, maximum, the format (int32 count and bytes), bytes click to edit and
// blank zero, uint32 drag mode, float drag step, byte keyboard stepping; in version 3 int32
// display type.
class ValueEdit : public Control
{
public:
    static const char* TypeName() { return "ValueEdit"; }
    static Control* Create() { return new ValueEdit(); }

    ValueEdit();
    ~ValueEdit() override = default;

    bool HandleEvent(int32_t code, void* data) override;
    bool IsTransparent() const override { return m_element.IsTransparent(); }
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    void OnFocusChanged() override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;
    // The text of a value for the display type.
    virtual void FormatValue(std::string& text, float value) const;

    // Clamps (a value that is not a number becomes the minimum), stores and shows the value;
    // with notify the listeners are told and their answer returned.
    bool SetValue(float value, bool notify = false, int32_t eventCode = 0, void* eventData = nullptr,
                  bool final = true);
    void SetUndefined(bool undefined);
    void SetDisplayType(int32_t type);
    void SetRange(float minimum, float maximum)
    {
        m_minimum = minimum;
        m_maximum = maximum;
    }
    void SetFormat(const std::string& format) { m_format = format; }
    void SetDragMode(uint32_t mode) { m_dragMode = mode; }
    void SetDragStep(float step) { m_dragStep = step; }
    void SetBlankZero(bool on) { m_blankZero = on ? 1 : 0; }
    void SetClickToEdit(bool on) { m_clickToEdit = on ? 1 : 0; }
    void SetKeyboardStepping(bool on) { m_keyboardStepping = on ? 1 : 0; }

    float GetValue() const { return m_value; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    int32_t GetDisplayType() const { return m_displayType; }
    const std::string& GetFormat() const { return m_format; }
    const std::string& GetText() const { return m_element.Text().GetText(); }
    int32_t GetEditState() const { return m_editState; }
    int32_t GetCaret() const { return m_caret; }
    bool HasSelection() const { return m_anchor >= 0 && m_anchor != m_selectionEnd; }
    bool IsUndefined() const { return m_undefined != 0; }
    uint32_t GetDragMode() const { return m_dragMode; }
    float GetDragStep() const { return m_dragStep; }
    const TextElement& GetTextElement() const { return m_element; }
    // The element itself, for a form being built (font, alignment, margins).
    TextElement& Element() { return m_element; }

private:
    void ShowText(const std::string& text);
    // By key: Tab's focus stays shown and the field only becomes the keyboard target.
    void StartTyping(bool byKey = false);
    void SelectAll();
    void Commit(int32_t eventCode, void* eventData);
    void Cancel();
    bool HandleMouse(int32_t code, void* data);
    bool HandleKey(void* data);
    bool HandleSteppingKey(int32_t key, void* data);
    void HandleCharacter(uint8_t character);
    // Ctrl+X, Ctrl+C and Ctrl+V while typing: cut, copy and paste through the text clipboard.
    void HandleClipboardKey(int32_t key);
    // Puts the clipboard's text (or the window system's selected text) at the caret, over a
    // selection, as one line without control characters.
    void Paste(bool selection);
    void DeleteSelection();
    int32_t CaretAtX(int32_t x) const;
    void BeginSelecting(int32_t x);
    // Keeps caret, first visible character and selection inside the text.
    void LimitIndices();
    // Reads the text as a number (C locale, leading blanks skipped, the longest prefix); false
    // when nothing could be read.
    bool ParseNumber(float& value) const;
    int32_t TextLeft() const;

    TextElement m_element;
    std::string m_format = "%3.0f";
    std::string m_savedText;
    int32_t m_editState = 0;
    int32_t m_caret = -1;
    int32_t m_firstVisible = 0;
    int32_t m_anchor = -1;
    int32_t m_selectionEnd = -1;
    uint8_t m_caretShown = 0;
    uint8_t m_timerStarted = 0;
    uint8_t m_keyboardStepping = 0;
    uint8_t m_clickToEdit = 0;
    int32_t m_displayType = 0;
    float m_value = 0.0f;
    float m_minimum = 0.0f;
    float m_maximum = 1.0f;
    uint8_t m_fineDrag = 0;
    uint8_t m_dragged = 0; // the press being dragged has moved the pointer up or down
    int32_t m_originX = 0;
    int32_t m_originY = 0;
    uint32_t m_dragMode = 1;
    uint8_t m_blankZero = 0;
    float m_dragStep = 0.2f;
    uint8_t m_undefined = 0;
};

} // namespace VT::WDG
