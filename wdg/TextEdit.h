#pragma once

#include "wdg/AreaElement.h"
#include "wdg/ScrollView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VT::WDG {

class Font;

// What a text field tells its listeners: 100004 (an edit began), 100001 (text committed, text
// set) and 100005 (an edit ended).
struct TextEditNotice
{
    int32_t eventCode = 0;
    void* eventData = nullptr;
    const std::string* text = nullptr;
};

// A text entry field: one line that scrolls sideways under the caret, or word-wrapped lines with
// a vertical scroll bar. Caret, selection by mouse or Shift and the cursor keys, cut, copy and
// paste through the clipboard, a password mode drawn as '*' (copy and cut do nothing there, so
// the secret never reaches the clipboard) and a read-only mode.
//
// Record after the base record: int32 version, then
//   1: font id, text, byte horizontal flag, byte vertical flag
//   2: font id, selection picture id, highlight colour, caret picture id, text, two flag bytes
//   3: an ignored word, font id, text, two flag bytes
//   4: the text element record
//   5 (written): the text element record, bytes multi-line, read-only, password, trim wrapped
// Any other version fails the read.
class TextEdit : public ScrollView
{
public:
    static const char* TypeName() { return "TextEdit"; }
    static Control* Create() { return new TextEdit(); }

    // One wrapped line: its first character, its characters (a line feed included) and width.
    struct Line
    {
        int32_t start = 0;
        int32_t count = 0;
        int32_t width = 0;
        int32_t next = -1; // -1: the last line
    };

    TextEdit();
    ~TextEdit() override;

    void SetText(const std::string& text);
    const std::string& GetText() const;
    void SetFontId(int32_t id);
    bool BeginEdit(int32_t x, int32_t y);
    void CommitEdit(int32_t eventCode, void* eventData);
    void CancelEdit();
    void Paste();

    void SetMultiLine(bool on) { m_multiLine = on; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    void SetPassword(bool on) { m_password = on; }
    void SetTrimWrappedLines(bool on) { m_trim = on; }
    bool IsMultiLine() const { return m_multiLine; }
    bool IsReadOnly() const { return m_readOnly; }
    bool IsPassword() const { return m_password; }
    bool TrimsWrappedLines() const { return m_trim; }
    TextElement& Element() { return m_element; }
    int32_t GetState() const { return m_state; }
    int32_t GetCaret() const { return m_caret; }
    bool IsCaretAtLineEnd() const { return m_atLineEnd; }
    int32_t GetFirstVisible() const { return m_firstVisible; }
    int32_t GetSelectionAnchor() const { return m_selAnchor; }
    int32_t GetSelectionEnd() const { return m_selEnd; }
    bool HasFontOverridesPending() const { return m_overridesPending; }
    // The wrapped lines of the text (one line in single-line mode).
    std::vector<Line> Lines() const;
    Line NextLine(int32_t start) const;

    void GetContentSize(int32_t& width, int32_t& height) const override;
    int32_t GetLineStep() const override;
    bool HandleEvent(int32_t code, void* data) override;
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;

private:
    Font* GetFont() const;
    int32_t CharWidth(char c) const;
    int32_t TextWidth(const std::string& text, int32_t from, int32_t count) const;
    VT::PXL::RegionRect TextArea() const;
    int32_t AlignOffset(int32_t areaWidth, int32_t lineWidth) const;
    std::string Shown() const;
    void FitRect();
    void LimitPositions();
    bool HasSelection() const { return m_selAnchor >= 0 && m_selEnd >= 0 && m_selAnchor != m_selEnd; }
    void ClearSelection() { m_selAnchor = m_selEnd = -1; }
    void DeleteSelection();
    void Replace(int32_t from, int32_t to, const std::string& with);
    void SelectAll();
    void StartKeyboardEditing();
    void SaveText();
    int32_t CaretLine(const std::vector<Line>& lines) const;
    int32_t LineEnd(const Line& line) const;
    void ScrollToCaret();
    int32_t CaretFromPoint(int32_t x, int32_t y);
    bool HandleKey(int32_t key, bool firstPress);
    bool HandleChar(char c);
    bool HandleMouse(MouseEvent& mouse);
    void MoveCaret(int32_t caret, bool shift);
    void Notify(int32_t code, int32_t eventCode, void* eventData, bool withText);
    void PaintLine(VT::AFW::Picture& picture, const Font& font, const std::string& shown, int32_t from,
                   int32_t count, int32_t x, int32_t y, int32_t width, int32_t height);

    TextElement m_element;
    bool m_multiLine = false;
    bool m_readOnly = false;
    bool m_password = false;
    bool m_trim = false;
    std::string m_saved;
    int32_t m_state = 0;
    int32_t m_caret = -1;
    bool m_atLineEnd = false;
    int32_t m_firstVisible = 0;
    int32_t m_selAnchor = -1;
    int32_t m_selEnd = -1;
    bool m_caretPhase = false;
    bool m_overridesPending = false;
    int32_t m_selectionPictureId = 0;
    uint32_t m_highlightColour = 0;
    int32_t m_caretPictureId = 0;
};

} // namespace VT::WDG
