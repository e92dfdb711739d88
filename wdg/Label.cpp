#include "wdg/Label.h"

#include "platform/pxl/DataStream.h"
#include "wdg/Form.h"
#include "wdg/StreamState.h"

namespace VT::WDG {

Label::Label()
{
    SetLayer(0);
    m_element.SetMode(1);
    m_element.SetColour(0xFFB0B0B0);
}

void Label::AttachToForm(Form* form)
{
    Control::AttachToForm(form);
    AcquireTextElement(m_element);
    FitRect();
}

void Label::DetachFromForm()
{
    ReleaseTextElement(m_element);
    Control::DetachFromForm();
}

bool Label::MakeCaption(Form& form, int32_t labelId, int32_t targetId)
{
    auto* label = dynamic_cast<Label*>(form.FindControl(labelId));
    if (!label)
        return false;
    label->SetClickTarget(targetId);
    return true;
}

bool Label::HandleEvent(int32_t code, void* data)
{
    if (code != kEventMouse || !data || m_clickTarget == 0)
        return Control::HandleEvent(code, data);
    const auto* mouse = static_cast<const MouseEvent*>(data);
    if (mouse->button != 1)
        return false;
    if (mouse->action == 1 || mouse->action == 3) {
        m_pressed = true;
        return true;
    }
    const VT::PXL::RegionRect& r = GetRect();
    const bool inside = mouse->x >= r.left && mouse->x < r.right && mouse->y >= r.top && mouse->y < r.bottom;
    const bool clicked = m_pressed && inside;
    m_pressed = false;
    Control* target = clicked && GetForm() ? GetForm()->FindControl(m_clickTarget) : nullptr;
    if (target && target->IsEnabled() && target->IsVisible())
        target->PressByKey();
    return true;
}

void Label::Paint(VT::AFW::Picture& picture)
{
    m_element.Draw(picture, GetRect(), m_backgroundFrame, GetRect(), nullptr, false);
}

bool Label::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!Control::ReadRecord(stream))
        return false;
    const uint32_t version = stream.ReadUInt32();
    if (!m_element.Read(stream))
        return false;
    m_backgroundFrame = version > 1 ? stream.ReadInt32() : 0;
    return IsStreamGood(stream);
}

bool Label::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!Control::WriteRecord(stream))
        return false;
    stream.WriteInt32(2);
    if (!m_element.Write(stream))
        return false;
    stream.WriteInt32(m_backgroundFrame);
    return IsStreamGood(stream);
}

void Label::SetText(const char* text)
{
    if (!m_element.Text().SetText(text))
        return;
    FitRect();
    Invalidate(0);
}

void Label::SetBackgroundMode(int32_t mode)
{
    if (!m_element.SetMode(mode))
        return;
    FitRect();
    Invalidate(0);
}

void Label::SetBackgroundColour(uint32_t colour)
{
    if (!m_element.SetColour(colour))
        return;
    FitRect();
    Invalidate(0);
}

void Label::FitRect()
{
    VT::PXL::RegionRect rect = GetRect();
    m_element.AdjustSize(rect);
    SetRect(rect);
}

} // namespace VT::WDG
