#pragma once

#include "wdg/AreaElement.h"
#include "wdg/Control.h"

#include <cstdint>

namespace VT::WDG {

// What a selector tells its listeners with code 100001.
struct SelectorNotice
{
    int32_t eventCode; // 1000, 1001, 1002 or 1100
    void* eventData;
    int32_t stepIndex;
    float value;
};

// The continuous control: a slider with a handle picture, a knob or wheel drawn as one frame of a
// strip (frames mode), or an invisible area. It holds a position in [0, 1] and reports a value
// between its minimum and maximum quantised into steps; it is dragged (relative, absolute or
// rotary), turned with the wheel, stepped with keys and reset by clicks as its reset mode says.
//
// Record after the base record, int32 version 7-12 (written 12); version 12:
//   int (1, ignored); int handle picture id; area element record; float minimum, maximum; int
//   steps; bytes frames mode, vertical, keyboard stepping, disabled frame; int drag mode; float
//   drag speed; int margin; uint centre offset x, y; byte free rotation; float fine factor; float
//   reset value; int reset mode
// 11 lacks the last three fields, 10 also the area record; 9, 8 and 7 are older layouts (see
// ReadRecord).
class Selector : public Control
{
public:
    static const char* TypeName() { return "Selector"; }
    static Control* Create() { return new Selector(); }

    Selector();
    ~Selector() override = default;

    bool HandleEvent(int32_t code, void* data) override;
    bool IsTransparent() const override;
    bool GetOpaqueRegion(VT::PXL::RectRegion& region) const override;
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;

    // minimum + (maximum - minimum) x k / steps, k the position x steps rounded half up.
    float GetValue() const;
    int32_t GetStepIndex() const;
    // No notification; moves only by more than 0.0001. Equal minimum and maximum give position 0.
    void SetValue(float value);
    void SetMinimum(float value);
    void SetMaximum(float value);
    void SetHandlePicture(int32_t id);
    void SetSteps(int32_t steps) { m_steps = steps; }
    void SetFramesMode(bool on) { m_framesMode = on ? 1 : 0; }
    void SetVertical(bool on) { m_vertical = on ? 1 : 0; }
    void SetKeyboardStepping(bool on) { m_keyboardStepping = on ? 1 : 0; }
    void SetDisabledFrame(bool on) { m_disabledFrame = on ? 1 : 0; }
    void SetDragMode(int32_t mode) { m_dragMode = mode; }
    void SetDragSpeed(float speed) { m_dragSpeed = speed; }
    void SetMargin(int32_t margin) { m_margin = margin; }
    void SetFreeRotation(bool on) { m_freeRotation = on ? 1 : 0; }
    void SetReset(int32_t mode, float value) { m_resetMode = mode; m_resetValue = value; }
    void SetPosition(float position);

    float GetPosition() const { return m_position; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    int32_t GetSteps() const { return m_steps; }
    int32_t GetDragMode() const { return m_dragMode; }
    bool IsVertical() const { return m_vertical != 0; }
    bool IsFramesMode() const { return m_framesMode != 0; }
    int32_t GetHandlePictureId() const { return m_handle.id; }
    int32_t GetResetMode() const { return m_resetMode; }
    float GetResetValue() const { return m_resetValue; }
    float GetFineFactor() const { return m_fineFactor; }
    // The strip frame drawn in frames mode.
    int32_t FrameToDraw() const;

private:
    uint32_t StepCount() const { return m_steps == 0 ? 1u : uint32_t(m_steps); }
    void FitRect();
    // The position the pointer asks for; the current one when it cannot be computed.
    float PressPosition(int32_t x, int32_t y);
    float MovePosition(int32_t x, int32_t y, bool shift);
    float AbsolutePosition(int32_t x, int32_t y) const;
    float RotaryPosition(int32_t x, int32_t y) const;
    bool Notify(int32_t eventCode, void* eventData);
    bool HandleKey(void* data);
    bool ZeroInsideRange() const { return m_minimum < 0.0f && 0.0f < m_maximum; }

    AreaElement m_background;
    ResourceRef<VT::AFW::Picture> m_handle;
    float m_position = 0.0f;
    float m_minimum = 0.0f;
    float m_maximum = 1.0f;
    int32_t m_steps = 1;
    uint8_t m_framesMode = 0;
    uint8_t m_vertical = 1;
    uint8_t m_keyboardStepping = 0;
    uint8_t m_disabledFrame = 0;
    int32_t m_dragMode = 0;
    float m_dragSpeed = 1.0f;
    int32_t m_margin = 8;
    uint32_t m_centreX = 2;
    uint32_t m_centreY = 2;
    uint8_t m_freeRotation = 0;
    float m_fineFactor = 0.2f;
    int32_t m_resetMode = 0;
    float m_resetValue = 0.0f;
    float m_anchorPosition = 0.0f;
    int32_t m_anchorCoordinate = 0;
};

} // namespace VT::WDG
