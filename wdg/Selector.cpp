#include "wdg/Selector.h"

#include "afw/Picture.h"
#include "afw/Window.h"
#include "platform/pxl/DataStream.h"
#include "wdg/Form.h"
#include "wdg/StreamState.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace VT::WDG {
namespace {

constexpr int32_t kEventMouseMove = 1001;
constexpr int32_t kEventWheel = 1002;
constexpr int32_t kEventKeyDown = 1100;
constexpr int32_t kNotifyValue = 100001;
constexpr int32_t kShift = 0x10000000;
constexpr int32_t kControl = 0x20000000;
constexpr int32_t kWheelDeltaPerNotch = 120;
constexpr float kMinimumMove = 0.0001f;
// Rotary dragging turns around the point this far right of and below the corner, less the
// centre offsets.
constexpr int32_t kRotaryCentre = 16;

void WriteFloat(VT::PXL::DataStream& stream, float value)
{
    stream.WriteInt32(std::bit_cast<int32_t>(value));
}

uint8_t ReadFlag(VT::PXL::DataStream& stream)
{
    return stream.ReadByte() != 0 ? 1 : 0;
}

} // namespace

Selector::Selector()
{
    SetFocusable(true);
}

float Selector::GetValue() const
{
    const uint32_t steps = StepCount();
    return m_minimum + (m_maximum - m_minimum) * float(double(GetStepIndex()) / steps);
}

int32_t Selector::GetStepIndex() const
{
    if (!std::isfinite(m_position))
        return 0;
    return int32_t(int64_t(double(m_position) * StepCount() + 0.5));
}

void Selector::SetPosition(float position)
{
    if (!std::isfinite(position))
        return;
    m_position = std::clamp(position, 0.0f, 1.0f);
    Invalidate(0);
}

void Selector::SetValue(float value)
{
    float position = 0.0f;
    if (m_maximum != m_minimum) {
        position = (value - m_minimum) / (m_maximum - m_minimum);
        if (!std::isfinite(position))
            return;
        position = std::clamp(position, 0.0f, 1.0f);
    }
    if (std::fabs(position - m_position) > kMinimumMove) {
        m_position = position;
        Invalidate(0);
    }
}

void Selector::SetMinimum(float value)
{
    if (value == m_minimum)
        return;
    m_minimum = value;
    m_resetValue = std::max(m_resetValue, value);
    Invalidate(0);
}

void Selector::SetMaximum(float value)
{
    if (value == m_maximum)
        return;
    m_maximum = value;
    m_resetValue = std::min(m_resetValue, value);
    Invalidate(0);
}

void Selector::SetHandlePicture(int32_t id)
{
    if (id == m_handle.id)
        return;
    SetPictureRef(m_handle, id);
    FitRect();
    Invalidate(0);
}

void Selector::FitRect()
{
    const VT::AFW::Picture* handle = m_handle.object;
    if (!handle)
        return;
    VT::PXL::RegionRect rect = GetRect();
    if (m_framesMode || m_vertical)
        rect.right = rect.left + handle->FrameWidth();
    if (m_framesMode || !m_vertical)
        rect.bottom = rect.top + handle->FrameHeight();
    SetRect(rect);
}

bool Selector::IsTransparent() const
{
    if (!m_background.IsTransparent())
        return false;
    if (!m_framesMode)
        return true;
    return !m_handle.object || m_handle.object->IsTransparent();
}

bool Selector::GetOpaqueRegion(VT::PXL::RectRegion& region) const
{
    region.Clear();
    const VT::PXL::RegionRect& r = GetRect();
    if (!m_background.IsTransparent()) {
        region.extents = r;
        return !r.IsEmpty();
    }
    const VT::AFW::Picture* handle = m_handle.object;
    if (!handle || handle->IsTransparent())
        return false;
    if (m_framesMode) {
        region.extents = r;
    } else if (m_vertical) {
        const int32_t hh = handle->FrameHeight();
        const int32_t y = r.top + (r.bottom - r.top - hh) - int32_t(m_position * float(r.bottom - r.top - hh - 1));
        region.extents = {r.left, y, r.left + handle->FrameWidth(), y + hh};
    } else {
        const int32_t hw = handle->FrameWidth();
        const int32_t x = r.left + int32_t(m_position * float(r.right - r.left - hw - 1));
        region.extents = {x, r.top, x + hw, r.top + handle->FrameHeight()};
    }
    return !region.extents.IsEmpty();
}

void Selector::AttachToForm(Form* form)
{
    Control::AttachToForm(form);
    AcquirePictureRef(m_handle);
    m_background.AcquirePicture(form ? form->GetPictureCache() : nullptr, false);
    FitRect();
}

void Selector::DetachFromForm()
{
    ReleasePicture(m_handle);
    if (Form* form = GetForm())
        m_background.ReleasePicture(form->GetPictureCache());
    Control::DetachFromForm();
}

int32_t Selector::FrameToDraw() const
{
    const VT::AFW::Picture* handle = m_handle.object;
    const int32_t frames = handle ? std::max(handle->FrameCount(), 1) : 1;
    if (!IsEnabled() && m_disabledFrame)
        return frames - 1;
    const int32_t last = std::max(frames - 1 - (m_disabledFrame ? 1 : 0), 0);
    return int32_t(m_position * float(last) + 0.5f);
}

void Selector::Paint(VT::AFW::Picture& picture)
{
    const VT::PXL::RegionRect& r = GetRect();
    m_background.Draw(picture, r, 0, r);
    const VT::AFW::Picture* handle = m_handle.object;
    if (!handle)
        return;
    if (m_framesMode) {
        picture.DrawFrame(r.left, r.top, *handle, FrameToDraw(), nullptr);
        return;
    }
    const int32_t frame = !IsEnabled() && m_disabledFrame ? 1 : 0;
    if (m_vertical) {
        const int32_t hh = handle->FrameHeight();
        const int32_t y = r.top + (r.bottom - r.top - hh) - int32_t(m_position * float(r.bottom - r.top - hh - 1));
        picture.DrawFrame(r.left, y, *handle, frame, nullptr);
    } else {
        const int32_t x = r.left + int32_t(m_position * float(r.right - r.left - handle->FrameWidth() - 1));
        picture.DrawFrame(x, r.top, *handle, frame, nullptr);
    }
}

float Selector::AbsolutePosition(int32_t x, int32_t y) const
{
    const VT::PXL::RegionRect& r = GetRect();
    float position = m_vertical ? 1.0f - float(y - r.top - m_margin) / float(r.bottom - r.top - 2 * m_margin - 1)
                                : float(x - r.left - m_margin) / float(r.right - r.left - 2 * m_margin - 1);
    if (!std::isfinite(position))
        return m_position;
    return std::clamp(position, 0.0f, 1.0f);
}

float Selector::RotaryPosition(int32_t x, int32_t y) const
{
    const VT::PXL::RegionRect& r = GetRect();
    int64_t dx = int64_t(x) - (int64_t(r.left) - int64_t(m_centreX));
    int64_t dy = int64_t(y) - (int64_t(r.top) - int64_t(m_centreY));
    const bool leftOfControl = dx < 0;
    const bool aboveControl = dy < 0;
    if (leftOfControl)
        dx = (r.right - r.left) - dx;
    if (aboveControl)
        dy = (r.bottom - r.top) - dy;
    const double cx = double(dx - kRotaryCentre);
    const double cy = double(dy - kRotaryCentre);
    double a = 0.0;
    if (cx != 0.0 || cy != 0.0) {
        a = std::acos(cy / std::sqrt(cx * cx + cy * cy)) / (2.0 * std::numbers::pi);
        if (!leftOfControl && cx > 0.0)
            a = 1.0 - a;
        if (aboveControl) {
            a = 0.5 - a;
            if (a < 0.0)
                a += 1.0;
        }
    }
    const float position = a >= 0.0 && a < 1.0 ? float(a) : 0.0f;
    if (!m_freeRotation &&
        ((position <= 0.25f && m_position >= 0.75f) || (position >= 0.75f && m_position <= 0.25f)))
        return m_position;
    return position;
}

float Selector::PressPosition(int32_t x, int32_t y)
{
    switch (m_dragMode) {
    case 1:
        return AbsolutePosition(x, y);
    case 2:
        return RotaryPosition(x, y);
    default:
        m_anchorPosition = m_position;
        m_anchorCoordinate = m_vertical ? y : x;
        return m_position;
    }
}

float Selector::MovePosition(int32_t x, int32_t y, bool shift)
{
    if (m_dragMode == 1)
        return AbsolutePosition(x, y);
    if (m_dragMode == 2)
        return RotaryPosition(x, y);
    const VT::PXL::RegionRect& r = GetRect();
    const float factor = m_dragSpeed * (shift ? m_fineFactor : 1.0f);
    const int32_t coordinate = m_vertical ? y : x;
    const float moved = factor * float(coordinate - m_anchorCoordinate);
    float position = m_vertical ? m_anchorPosition - moved / float(r.bottom - r.top - 1)
                                : m_anchorPosition + moved / float(r.right - r.left - 1);
    if (!std::isfinite(position))
        return m_position;
    if (position > 1.0f)
        return 1.0f;
    if (position < 0.0f)
        return 0.0f;
    m_anchorPosition = position;
    m_anchorCoordinate = coordinate;
    return position;
}

bool Selector::Notify(int32_t eventCode, void* eventData)
{
    SelectorNotice notice{eventCode, eventData, GetStepIndex(), GetValue()};
    return NotifyListeners(kNotifyValue, &notice, false);
}

bool Selector::HandleEvent(int32_t code, void* data)
{
    if (code == kEventCaptureLost) {
        ReleaseMouse();
        return true;
    }
    const bool base = Control::HandleEvent(code, data);
    if (code == kEventMouse && data) {
        auto* mouse = static_cast<MouseEvent*>(data);
        const bool left = mouse->button == 1;
        switch (m_resetMode) {
        case 0:
            if (left && mouse->action == 3 && ZeroInsideRange())
                SetValue(0.0f);
            break;
        case 2:
            if (left && mouse->action == 3)
                SetValue(m_resetValue);
            break;
        case 3:
            if (mouse->modifiers & kControl)
                SetValue(m_resetValue);
            break;
        case 4:
            if (mouse->button == 2 && mouse->action != 2)
                SetValue(m_resetValue);
            break;
        default:
            break;
        }
        if (mouse->action == 1) {
            SetPosition(PressPosition(mouse->x, mouse->y));
            Notify(kEventMouse, data);
            CaptureMouse();
        } else {
            SetValue(GetValue());
            Notify(kEventMouse, data);
            ReleaseMouse();
        }
        return true;
    }
    if (code == kEventMouseMove && data) {
        if (!HasMouseCapture())
            return base;
        const auto* move = static_cast<const VT::AFW::MouseMoveInfo*>(data);
        const float position = MovePosition(move->x, move->y, (move->modifiers & kShift) != 0);
        if (position != m_position) {
            m_position = position;
            Notify(kEventMouseMove, data);
            Invalidate(0);
        }
        return true;
    }
    if (code == kEventWheel && data) {
        const auto* wheel = static_cast<const VT::AFW::MouseWheelInfo*>(data);
        float d = float(wheel->delta) / float(kWheelDeltaPerNotch);
        if (!(wheel->modifiers & kShift))
            d *= 0.1f;
        const float position = std::clamp(m_position + d, 0.0f, 1.0f);
        if (std::fabs(position - m_position) > kMinimumMove)
            m_position = position;
        Notify(kEventWheel, data);
        Invalidate(0);
        return true;
    }
    if (code == kEventKeyDown && data && HandleKey(data))
        return true;
    return base;
}

bool Selector::HandleKey(void* data)
{
    // The record's stepping flag lets a clicked slider take the keys; one Tab brought the focus
    // to takes them always, or a keyboard user could reach it and not move it.
    if (!(m_keyboardStepping && IsFocused()) && !HasShownFocus())
        return false;
    const auto* key = static_cast<const VT::AFW::KeyDownInfo*>(data);
    const float b = GetValue();
    const float s = (m_maximum - m_minimum) / float(StepCount());
    float result = b;
    switch (key->key) {
    case 129:
    case 132: result = b + s; break;
    case 130:
    case 131: result = b - s; break;
    case 24: result = b + 10 * s; break;
    case 25: result = b - 10 * s; break;
    case 22: result = m_maximum; break;
    case 23: result = m_minimum; break;
    case 149:
        if (m_resetMode == 0)
            result = ZeroInsideRange() ? 0.0f : b;
        else if (m_resetMode != 1)
            result = m_resetValue;
        break;
    default:
        return false;
    }
    result = std::clamp(result, std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
    if (result != b) {
        SetValue(result);
        Notify(kEventKeyDown, data);
    }
    return true;
}

bool Selector::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!Control::ReadRecord(stream))
        return false;
    m_vertical = 1;
    m_dragMode = 0;
    m_resetMode = 0;
    const uint32_t version = stream.ReadUInt32();
    int32_t handleId = 0;
    if (version >= 10 && version <= 12) {
        stream.ReadInt32();
        handleId = stream.ReadInt32();
        if (version >= 11 && !m_background.Read(stream))
            return false;
        m_minimum = stream.ReadFloat();
        m_maximum = stream.ReadFloat();
        m_steps = stream.ReadInt32();
        m_framesMode = ReadFlag(stream);
        m_vertical = ReadFlag(stream);
        m_keyboardStepping = ReadFlag(stream);
        m_disabledFrame = ReadFlag(stream);
        m_dragMode = stream.ReadInt32();
        m_dragSpeed = stream.ReadFloat();
        m_margin = stream.ReadInt32();
        m_centreX = stream.ReadUInt32();
        m_centreY = stream.ReadUInt32();
        m_freeRotation = ReadFlag(stream);
        if (version == 12) {
            m_fineFactor = stream.ReadFloat();
            m_resetValue = stream.ReadFloat();
            m_resetMode = stream.ReadInt32();
        }
        if (!IsStreamGood(stream))
            return false;
        m_handle.id = handleId;
        FitRect();
        return true;
    }
    if (version == 9 || version == 8) {
        m_minimum = stream.ReadFloat();
        m_maximum = stream.ReadFloat();
        m_steps = stream.ReadInt32();
        handleId = stream.ReadInt32();
        m_framesMode = ReadFlag(stream);
        stream.ReadInt32();
        m_centreX = stream.ReadUInt32();
        m_centreY = stream.ReadUInt32();
        int32_t kind = 0;
        uint8_t rotary = 0;
        if (version == 9)
            kind = stream.ReadInt32();
        else
            rotary = ReadFlag(stream);
        m_freeRotation = ReadFlag(stream);
        m_vertical = ReadFlag(stream);
        m_disabledFrame = ReadFlag(stream);
        stream.ReadInt32();
        m_margin = stream.ReadInt32();
        if (version == 9) {
            m_dragSpeed = stream.ReadFloat();
            if (kind < 0 || kind > 4)
                return false;
            if (kind == 4) {
                m_dragMode = 2;
            } else {
                m_dragMode = kind >= 2 ? 0 : 1;
                m_vertical = kind % 2 == 0 ? 1 : 0;
            }
        } else {
            const uint8_t relative = ReadFlag(stream);
            if (m_framesMode)
                m_vertical = 1;
            m_dragMode = rotary ? 2 : (relative ? 0 : 1);
        }
    } else if (version == 7) {
        int32_t words[26] = {};
        for (int32_t i = 1; i <= 25; ++i)
            words[i] = stream.ReadInt32();
        m_framesMode = words[1] != 0 ? 1 : 0;
        m_centreX = uint32_t(words[9]);
        m_centreY = uint32_t(words[10]);
        m_freeRotation = words[17] != 0 ? 1 : 0;
        m_disabledFrame = words[21] != 0 ? 1 : 0;
        m_margin = words[23];
        if (m_framesMode) {
            handleId = words[3];
            m_steps = words[5];
            m_vertical = 1;
            m_dragMode = words[16] != 0 ? 2 : 1;
        } else {
            handleId = words[18];
            m_steps = words[22];
            m_vertical = words[20] != 0 ? 1 : 0;
            m_dragMode = words[25] != 0 ? 0 : 1;
        }
    } else {
        return false;
    }
    if (!IsStreamGood(stream))
        return false;
    SetHandlePicture(handleId);
    FitRect();
    return true;
}

bool Selector::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!Control::WriteRecord(stream))
        return false;
    stream.WriteInt32(12);
    stream.WriteInt32(1);
    stream.WriteInt32(m_handle.id);
    if (!m_background.Write(stream))
        return false;
    WriteFloat(stream, m_minimum);
    WriteFloat(stream, m_maximum);
    stream.WriteInt32(m_steps);
    stream.WriteByte(m_framesMode);
    stream.WriteByte(m_vertical);
    stream.WriteByte(m_keyboardStepping);
    stream.WriteByte(m_disabledFrame);
    stream.WriteInt32(m_dragMode);
    WriteFloat(stream, m_dragSpeed);
    stream.WriteInt32(m_margin);
    stream.WriteInt32(int32_t(m_centreX));
    stream.WriteInt32(int32_t(m_centreY));
    stream.WriteByte(m_freeRotation);
    WriteFloat(stream, m_fineFactor);
    WriteFloat(stream, m_resetValue);
    stream.WriteInt32(m_resetMode);
    return IsStreamGood(stream);
}

} // namespace VT::WDG
