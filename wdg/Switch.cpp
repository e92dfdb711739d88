#include "wdg/Switch.h"

#include "afw/Application.h"
#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MessageBox.h"
#include "wdg/Form.h"
#include "wdg/StreamState.h"

namespace VT::WDG {
namespace {

constexpr int32_t kEventTick = 2;
constexpr int32_t kEventMouseEnter = 1003;
constexpr int32_t kEventMouseLeave = 1004;
constexpr int32_t kNotifyValue = 100001;

uint8_t ReadFlag(VT::PXL::DataStream& stream)
{
    return stream.ReadByte() != 0 ? 1 : 0;
}

uint8_t ReadIntFlag(VT::PXL::DataStream& stream)
{
    return stream.ReadInt32() != 0 ? 1 : 0;
}

} // namespace

Switch::Switch()
{
    m_element.SetMode(1);
    m_element.SetColour(0xFFB0B0B0);
}

void Switch::SetOptions(bool hoverFrames, bool pressedFrames, bool disabledFrame, bool leftButtonOnly,
                        bool doubleClickAsPress)
{
    m_hoverFrames = hoverFrames ? 1 : 0;
    m_pressedFrames = pressedFrames ? 1 : 0;
    m_disabledFrame = disabledFrame ? 1 : 0;
    m_leftButtonOnly = leftButtonOnly ? 1 : 0;
    m_doubleClickAsPress = doubleClickAsPress ? 1 : 0;
    UpdateLayout();
}

void Switch::SetRepeat(int32_t period, int32_t delay)
{
    m_repeatPeriod = period;
    m_repeatDelay = delay;
}

bool Switch::HandleEvent(int32_t code, void* data)
{
    if (code == kEventCaptureLost) {
        Release(0, nullptr);
        return true;
    }
    const bool base = Control::HandleEvent(code, data);
    if (code == kEventTick) {
        if (m_mode == 2) {
            if (m_repeatCountdown > 0)
                --m_repeatCountdown;
            else
                NotifyClick(kEventTick, data);
        }
        return true;
    }
    if (code == kEventMouse)
        return HandleButton(data);
    if (code == kEventMouseEnter || code == kEventMouseLeave) {
        if (m_hoverFrames) {
            if (code == kEventMouseEnter)
                ++m_hoverCount;
            else if (m_hoverCount > 0)
                --m_hoverCount;
            Invalidate(0);
        }
        return true;
    }
    if (code >= 1000 && code < 1100)
        return false;
    return base;
}

bool Switch::PressByKey()
{
    const VT::PXL::RegionRect& r = GetRect();
    MouseEvent click{(r.left + r.right) / 2, (r.top + r.bottom) / 2, 0, 1, 1};
    SendEvent(kEventMouse, &click);
    click.action = 2;
    SendEvent(kEventMouse, &click);
    return true;
}

bool Switch::HandleButton(void* data)
{
    auto* mouse = static_cast<MouseEvent*>(data);
    if (!mouse)
        return false;
    // A switch gives a double click no meaning of its own: it is the second click of two, so a
    // quick second click on a check box toggles it again instead of being lost.
    if (mouse->action == 3) {
        MouseEvent press = *mouse;
        press.action = 1;
        return HandleButton(&press);
    }
    if (m_mode == 3)
        return NotifyClick(kEventMouse, data) || !m_muted;
    const bool press = mouse->action == 1 && (!m_leftButtonOnly || mouse->button == 1);
    if (press) {
        m_armed = 1;
        const bool captureWanted = m_mode == 1 || m_mode == 2 || m_mode == 4 || m_pressedFrames;
        if (m_mode == 2) {
            m_repeatCountdown = uint32_t(m_repeatDelay);
            AddTimer(0, m_repeatPeriod);
        }
        if (m_toggle && !(m_mode == 4 && m_pressedFrames))
            m_state = m_state == 0 ? 1 : 0;
        if (captureWanted && !HasMouseCapture()) {
            if (m_pressedFrames)
                ++m_pressedCount;
            CaptureMouse();
        }
        if (m_mode != 4)
            NotifyClick(kEventMouse, data);
        const bool releaseNow = captureWanted && !HasMouseCapture() && ReleaseOnCaptureFailure();
        Invalidate(0);
        return releaseNow ? Release(kEventMouse, data) : true;
    }
    if (mouse->action == 2)
        return Release(kEventMouse, data);
    return false;
}

bool Switch::Release(int32_t eventCode, void* eventData)
{
    if (!m_armed)
        return false;
    m_armed = 0;
    ReleaseMouse();
    if (m_pressedFrames) {
        if (m_toggle && m_mode != 0)
            m_state = m_state == 0 ? 1 : 0;
        if (m_pressedCount > 0)
            --m_pressedCount;
    }
    if (m_mode == 2)
        RemoveTimer(0);
    if ((m_mode == 1 || m_mode == 3 || m_mode == 4 || m_mode == 5) && !m_muted && eventData) {
        const bool handled = NotifyClick(eventCode, eventData);
        if (m_mode == 5 && !handled) {
            VT::AFW::Application* app = VT::AFW::Application::Instance();
            if (!app || !app->OpenUrl(m_link.c_str())) {
                VT::PXL::MessageBox box;
                box.Show("Problems while starting the Internet browser!", VT::PXL::MessageBox::kButtonsOk);
            }
        }
    }
    Invalidate(0);
    return true;
}

bool Switch::NotifyClick(int32_t eventCode, void* eventData)
{
    if (m_muted)
        return false;
    SwitchNotice notice{eventCode, eventData, m_state};
    return NotifyListeners(kNotifyValue, &notice, false);
}

void Switch::SetEnabled(bool enabled)
{
    Control::SetEnabled(enabled);
    Invalidate(0);
}

void Switch::AttachToForm(Form* form)
{
    Control::AttachToForm(form);
    AcquireTextElement(m_element);
    UpdateLayout();
}

void Switch::DetachFromForm()
{
    ReleaseTextElement(m_element);
    m_framesPerState = 1;
    Control::DetachFromForm();
}

void Switch::UpdateLayout()
{
    const VT::AFW::Picture* picture = m_element.GetPicture();
    if (picture) {
        VT::PXL::RegionRect rect = GetRect();
        m_element.AdjustSize(rect);
        SetRect(rect);
    }
    if (!picture || picture->FrameCount() <= 1) {
        m_framesPerState = 1;
        return;
    }
    const uint32_t frames = uint32_t(picture->FrameCount()) - (m_disabledFrame ? 1u : 0u);
    const uint32_t groups = 1u + (m_hoverFrames ? 1u : 0u) + (m_pressedFrames ? 1u : 0u);
    m_framesPerState = frames / groups;
}

int32_t Switch::FrameToDraw() const
{
    const VT::AFW::Picture* picture = m_element.GetPicture();
    if (!picture || picture->FrameCount() <= 1)
        return 0;
    const uint32_t c = m_framesPerState;
    const uint32_t s = uint32_t(m_state);
    auto capped = [](uint32_t frame, uint32_t limit) { return int32_t(frame < limit ? frame : limit); };
    if (!IsEnabled() && m_disabledFrame)
        return picture->FrameCount() - 1;
    if (m_pressedCount > 0 && m_pressedFrames)
        return capped(s + c, 2 * c - 1);
    if (m_hoverCount > 0 && m_hoverFrames)
        return m_pressedFrames ? capped(s + 2 * c, 3 * c - 1) : capped(s + c, 2 * c - 1);
    return capped(s, c - 1);
}

void Switch::Paint(VT::AFW::Picture& picture)
{
    const bool pressed = m_pressedCount > 0;
    if (pressed) {
        m_element.SetLeftMargin(m_element.GetLeftMargin() + m_pressedOffsetX);
        m_element.SetTopMargin(m_element.GetTopMargin() + m_pressedOffsetY);
        m_element.SetRightMargin(m_element.GetRightMargin() - m_pressedOffsetX);
        m_element.SetBottomMargin(m_element.GetBottomMargin() - m_pressedOffsetY);
    }
    m_element.Draw(picture, GetRect(), FrameToDraw(), GetRect(), nullptr, false);
    if (pressed) {
        m_element.SetLeftMargin(m_element.GetLeftMargin() - m_pressedOffsetX);
        m_element.SetTopMargin(m_element.GetTopMargin() - m_pressedOffsetY);
        m_element.SetRightMargin(m_element.GetRightMargin() + m_pressedOffsetX);
        m_element.SetBottomMargin(m_element.GetBottomMargin() + m_pressedOffsetY);
    }
}

bool Switch::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!Control::ReadRecord(stream))
        return false;
    const uint32_t version = stream.ReadUInt32();
    if (version < 5 || version > 10)
        return false;
    int32_t pictureId = 0;
    if (version >= 9) {
        if (!m_element.Read(stream))
            return false;
        m_state = stream.ReadInt32();
        m_toggle = ReadFlag(stream);
        m_hoverFrames = ReadFlag(stream);
        m_pressedFrames = ReadFlag(stream);
        m_disabledFrame = ReadFlag(stream);
        m_leftButtonOnly = ReadFlag(stream);
        m_mode = stream.ReadInt32();
        m_repeatPeriod = stream.ReadInt32();
        m_repeatDelay = stream.ReadInt32();
        m_doubleClickAsPress = ReadFlag(stream);
        if (version == 10 && !ReadStreamString(stream, m_link))
            return false;
        return IsStreamGood(stream);
    }
    if (version == 8) {
        m_state = stream.ReadInt32();
        pictureId = stream.ReadInt32();
        m_toggle = ReadFlag(stream);
        m_hoverFrames = ReadFlag(stream);
        m_pressedFrames = ReadFlag(stream);
        m_disabledFrame = ReadFlag(stream);
        m_leftButtonOnly = ReadFlag(stream);
        m_mode = stream.ReadInt32();
        m_repeatPeriod = stream.ReadInt32();
        m_repeatDelay = stream.ReadInt32();
        m_doubleClickAsPress = ReadFlag(stream);
    } else if (version == 7) {
        m_state = stream.ReadInt32();
        pictureId = stream.ReadInt32();
        for (int i = 0; i < 3; ++i)
            stream.ReadInt32();
        stream.ReadByte();
        m_toggle = ReadFlag(stream);
        m_hoverFrames = ReadFlag(stream);
        m_pressedFrames = ReadFlag(stream);
        m_disabledFrame = ReadFlag(stream);
        stream.ReadByte();
        m_leftButtonOnly = ReadFlag(stream);
        m_mode = stream.ReadInt32();
        m_repeatPeriod = stream.ReadInt32();
        m_repeatDelay = stream.ReadInt32();
        m_doubleClickAsPress = ReadFlag(stream);
    } else { // 5 and 6
        if (version == 5)
            stream.ReadInt32();
        m_state = stream.ReadInt32();
        pictureId = stream.ReadInt32();
        for (int i = 0; i < 4; ++i)
            stream.ReadInt32();
        m_toggle = ReadIntFlag(stream);
        m_hoverFrames = ReadIntFlag(stream);
        m_pressedFrames = ReadIntFlag(stream);
        m_disabledFrame = ReadIntFlag(stream);
        stream.ReadInt32();
        m_leftButtonOnly = ReadIntFlag(stream);
        m_mode = stream.ReadInt32();
        m_repeatPeriod = stream.ReadInt32();
        m_repeatDelay = stream.ReadInt32();
    }
    if (!IsStreamGood(stream))
        return false;
    m_element.SetMode(2);
    m_element.SetPicture(pictureId, nullptr, false);
    return true;
}

bool Switch::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!Control::WriteRecord(stream))
        return false;
    stream.WriteInt32(10);
    if (!m_element.Write(stream))
        return false;
    stream.WriteInt32(m_state);
    stream.WriteByte(m_toggle);
    stream.WriteByte(m_hoverFrames);
    stream.WriteByte(m_pressedFrames);
    stream.WriteByte(m_disabledFrame);
    stream.WriteByte(m_leftButtonOnly);
    stream.WriteInt32(m_mode);
    stream.WriteInt32(m_repeatPeriod);
    stream.WriteInt32(m_repeatDelay);
    stream.WriteByte(m_doubleClickAsPress);
    WriteStreamString(stream, m_link);
    return IsStreamGood(stream);
}

void Switch::SetText(const char* text)
{
    if (!m_element.Text().SetText(text))
        return;
    UpdateLayout();
    Invalidate(0);
}

void Switch::SetBackgroundMode(int32_t mode)
{
    if (!m_element.SetMode(mode))
        return;
    UpdateLayout();
    Invalidate(0);
}

void Switch::SetBackgroundPicture(int32_t id)
{
    if (id == m_element.GetPictureId())
        return;
    m_element.SetPicture(id, GetForm() ? GetForm()->GetPictureCache() : nullptr, false);
    UpdateLayout();
    Invalidate(0);
}

void Switch::SetBackgroundColour(uint32_t colour)
{
    if (!m_element.SetColour(colour))
        return;
    UpdateLayout();
    Invalidate(0);
}

void Switch::SetState(int32_t value)
{
    if (value == m_state)
        return;
    m_state = value;
    Invalidate(0);
}

void Switch::AdjustCounter(bool raise)
{
    if (raise)
        ++m_pressedCount;
    else if (m_pressedCount > 0)
        --m_pressedCount;
    Invalidate(0);
}

} // namespace VT::WDG
