#include "player_ui/KeyboardPanel.h"

#include "afw/Window.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "player_ui/PlayerFormIds.h"
#include "player_ui/PlayerLink.h"
#include "player_ui/RackPanel.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"

#include <algorithm>

using namespace VT::WDG;

namespace {

constexpr int32_t kUserChange = 100001;

constexpr const int32_t (&kKeyIds)[KeyboardPanel::kKeys] = PlayerFormIds::kKeys;

} // namespace

void KeyboardPanel::OnLoaded()
{
    Form::OnLoaded();
    for (int32_t i = 0; i < kKeys; ++i) {
        m_keys[i] = dynamic_cast<Switch*>(FindControl(kKeyIds[i]));
        if (m_keys[i])
            m_keys[i]->AddListener(this);
    }
    m_pitchBend = dynamic_cast<Selector*>(FindControl(2));
    m_modulation = dynamic_cast<Selector*>(FindControl(3));
    if (m_pitchBend)
        m_pitchBend->AddListener(this);
    if (m_modulation)
        m_modulation->AddListener(this);
    if (m_pitchBend)
        m_pitchBend->SetValue(0.0f);
}

int32_t KeyboardPanel::KeyIndex(const Control* control) const
{
    for (int32_t i = 0; i < kKeys; ++i)
        if (control && m_keys[i] == control)
            return i;
    return -1;
}

int32_t KeyboardPanel::KeyAt(int32_t x, int32_t y) const
{
    // The topmost control at the point: a black key where it covers a white one.
    const std::vector<Control*>& controls = Controls();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        const VT::PXL::RegionRect& r = (*it)->GetRect();
        if ((*it)->IsEnabled() && (*it)->IsVisible() && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return KeyIndex(*it);
    }
    return -1;
}

bool KeyboardPanel::SlideToKeyAt(const VT::AFW::MouseMoveInfo& move)
{
    // A key holds the mouse only while the button that pressed it is down.
    const int32_t from = KeyIndex(GetCaptureControl());
    if (from < 0)
        return false;
    const int32_t to = KeyAt(move.x, move.y);
    if (to < 0 || to == from)
        return false;
    MouseEvent release{move.x, move.y, move.modifiers, 1, 2};
    m_keys[from]->SendEvent(kEventMouse, &release);
    MouseEvent press{move.x, move.y, move.modifiers, 1, 1};
    m_keys[to]->SendEvent(kEventMouse, &press);
    return true;
}

bool KeyboardPanel::HandleEvent(int32_t code, void* data)
{
    // Dragging across the keys with the button held plays the key under the mouse and lets go
    // of the one before, as on a piano played with one finger.
    if (code == VT::AFW::kEventMouseMove && data && SlideToKeyAt(*static_cast<const VT::AFW::MouseMoveInfo*>(data)))
        return true;
    if (code == kEventFormTick && m_player) {
        uint8_t* flags = m_player->KeyFlags();
        for (int32_t i = 0; i < kKeys; ++i) {
            const uint8_t flag = flags[i];
            if ((flag & 0xF0) != 0 || !m_keys[i])
                continue;
            if ((flag & 0x0F) != 0) {
                m_keys[i]->AdjustCounter(true);
            } else {
                while (m_keys[i]->GetPressedCount() > 0)
                    m_keys[i]->AdjustCounter(false);
            }
            flags[i] = uint8_t(flag | 0xF0);
        }
        if (m_modulation)
            m_modulation->SetValue(m_player->ModWheel());
        if (m_pitchBend)
            m_pitchBend->SetValue(m_player->PitchBend());
    }
    return Form::HandleEvent(code, data);
}

int32_t KeyboardPanel::SelectedChannel() const
{
    const int32_t slot = m_rack ? m_rack->SelectedSlot() : -1;
    SamplerEngine* engine = m_player ? m_player->GetEngine() : nullptr;
    if (slot < 0 || !engine || !engine->IsSlotOccupied(slot) || !engine->GetInstrument(slot))
        return 0;
    const int32_t channel = engine->GetInstrument(slot)->midiChannel;
    return channel >= 1 && channel <= 32 ? channel : 0;
}

void KeyboardPanel::SendPitchBend()
{
    const int32_t slot = m_rack ? m_rack->SelectedSlot() : -1;
    SamplerEngine* engine = m_player ? m_player->GetEngine() : nullptr;
    if (slot < 0 || !engine || !engine->IsSlotOccupied(slot) || !engine->GetInstrument(slot) || !m_pitchBend)
        return;
    int32_t channel = SelectedChannel();
    if (channel == 0)
        channel = 1;
    const float position = m_pitchBend->GetValue();
    const int32_t value = std::min(int32_t((position + 1.0f) * 8192.0f), 16383);
    m_player->PitchBend() = position;
    engine->PostMidi(0xE0, uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F), uint8_t(channel));
}

bool KeyboardPanel::OnControlEvent(int32_t controlId, int32_t code, void* data)
{
    if (code != kUserChange || !m_player)
        return false;
    const int32_t slot = m_rack ? m_rack->SelectedSlot() : -1;
    if (slot < 0)
        return false;
    SamplerEngine* engine = m_player->GetEngine();
    if (!engine || !engine->IsSlotOccupied(slot) || !engine->GetInstrument(slot))
        return true;
    const int32_t channel = SelectedChannel();
    if (channel == 0)
        return false;
    if (controlId == 2) {
        const auto* notice = static_cast<const SelectorNotice*>(data);
        if (notice && notice->eventCode == VT::AFW::kEventMouseButton && notice->eventData &&
            static_cast<const MouseEvent*>(notice->eventData)->action == 2 && m_pitchBend)
            m_pitchBend->SetValue(0.0f);
        SendPitchBend();
        return true;
    }
    if (controlId == 3) {
        const float position = m_modulation ? m_modulation->GetValue() : 0.0f;
        int32_t change[3] = {slot, 18, int32_t(position * 127.0f)};
        m_player->Notify(3, reinterpret_cast<intptr_t>(change));
        m_player->ModWheel() = position;
        return true;
    }
    for (int32_t i = 0; i < kKeys; ++i) {
        if (kKeyIds[i] != controlId || !m_keys[i])
            continue;
        const uint8_t status = m_keys[i]->GetPressedCount() > 0 ? 0x90 : 0x80;
        m_player->SendMidi(status, uint8_t(kLowestNote + i), 100, channel - 1, true);
        break;
    }
    return true;
}
