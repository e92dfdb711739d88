#include "wdg/ButtonMenu.h"

#include "afw/Window.h"
#include "platform/pxl/DataStream.h"
#include "wdg/Form.h"
#include "wdg/StreamState.h"

namespace VT::WDG {
namespace {

constexpr int32_t kEventMouseMove = 1001;
constexpr int32_t kEventKeyDown = 1100;
constexpr int32_t kNotifyChosen = 100001;
constexpr int32_t kNotifyOpening = 100101;
constexpr int32_t kKeyEscape = 1;

} // namespace

ButtonMenu::ButtonMenu()
{
    SetToggle(false);
    SetMuted(true);
    m_menu.SetOpenTrigger(0);
}

bool ButtonMenu::HandleEvent(int32_t code, void* data)
{
    if (code == kEventMouse && data) {
        auto* mouse = static_cast<MouseEvent*>(data);
        // A double click opens the menu as a press does (a quick click again after a pick).
        if ((mouse->action == 1 || mouse->action == 3) && mouse->button == 1) {
            ButtonMenuNotice notice{kEventMouse, data, &m_menu, 0};
            NotifyListeners(kNotifyOpening, &notice, true);
            m_menu.Open(GetRect().left, GetRect().top, GetForm(), true, false);
            os::Point pointer{mouse->x, mouse->y};
            if (Form* form = GetForm(); form && m_menu.GetForm() != form)
                form->PointToStack(pointer);
            m_menu.SetOpeningPointer(pointer.x, pointer.y);
        } else if (mouse->action == 2 && m_menu.IsOpen()) {
            m_menu.CaptureMouse();
        }
        return Switch::HandleEvent(code, data);
    }
    if (code == kEventMouseMove && data && m_menu.IsOpen()) {
        Release(0, nullptr);
        m_menu.CaptureMouse();
        // The menu lies in its own form (the stack's overlay while it grabs).
        VT::AFW::MouseMoveInfo move = *static_cast<const VT::AFW::MouseMoveInfo*>(data);
        if (Form* form = GetForm(); form && m_menu.GetForm() != form) {
            os::Point point{move.x, move.y};
            form->PointToStack(point);
            move.x = point.x;
            move.y = point.y;
        }
        m_menu.HandleEvent(code, &move);
        return true;
    }
    if (code == kEventKeyDown && data && m_menu.IsOpen() && static_cast<const VT::AFW::KeyDownInfo*>(data)->key == kKeyEscape) {
        PopupMenu::CloseAll();
        return true;
    }
    return Switch::HandleEvent(code, data);
}

bool ButtonMenu::MenuListener::OnControlEvent(int32_t controlId, int32_t code, void* data)
{
    if (controlId != m_owner.GetId())
        return false;
    if (code == kNotifyChosen && data) {
        auto* chosen = static_cast<MenuNotice*>(data);
        if (chosen->index >= 0) {
            m_owner.SetState(chosen->index);
            ButtonMenuNotice notice{kNotifyChosen, chosen, nullptr, chosen->index};
            m_owner.NotifyListeners(kNotifyChosen, &notice, false);
            m_owner.UpdateCaption();
        }
    }
    if ((code == kNotifyChosen || code == kNotifyOpening) && m_owner.GetMode() == 0) {
        m_owner.AdjustCounter(false);
        m_owner.ReleaseMouse();
    }
    return true;
}

void ButtonMenu::AttachToForm(Form* form)
{
    Switch::AttachToForm(form);
    m_menu.SetId(GetId());
    if (!m_listenerRegistered) {
        m_menu.AddListener(&m_listener);
        m_listenerRegistered = 1;
    }
    UpdateCaption();
}

void ButtonMenu::DetachFromForm()
{
    if (PopupMenu::GetOpenMenu() == &m_menu)
        PopupMenu::CloseAll();
    Switch::DetachFromForm();
}

void ButtonMenu::Select(int32_t index)
{
    SetState(index);
    m_menu.SetSelectedIndex(index);
    UpdateCaption();
}

void ButtonMenu::UpdateCaption()
{
    const int32_t index = m_menu.GetSelectedIndex();
    if (m_captionFollows && index >= 0 && index < m_menu.ItemCount())
        SetText(m_menu.Item(index).caption.c_str());
}

bool ButtonMenu::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!Switch::ReadRecord(stream))
        return false;
    const uint32_t version = stream.ReadUInt32();
    m_captionFollows = version > 1 ? (stream.ReadByte() != 0 ? 1 : 0) : 1;
    return IsStreamGood(stream) && m_menu.ReadRecord(stream);
}

bool ButtonMenu::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!Switch::WriteRecord(stream))
        return false;
    stream.WriteInt32(2);
    stream.WriteByte(m_captionFollows);
    return m_menu.WriteRecord(stream);
}

} // namespace VT::WDG
