#include "player_ui/QBSDialog.h"

#include "engine/core/SamplerEngine.h"
#include "platform/files/DiskFile.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/MessageBox.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"
#include "wdg/ButtonMenu.h"
#include "wdg/Label.h"
#include "wdg/PopupMenu.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int32_t kNotifyValue = 100001;
constexpr int32_t kLastPreloadIndex = 35;
constexpr int32_t kLastVoiceBufferIndex = 60;

struct Preset
{
    const char* text;
    const char* shortText;
    int32_t voiceBufferUnits;
    int32_t preloadUnits;
    int32_t voices;
};

constexpr Preset kPresets[] = {
    {"normal (medium polyphony / medium memory)", "normal", 16, 8, 64},
    {"high performance (medium polyphony / high memory)", "high perf.", 32, 16, 64},
    {"large instruments (low polyphony / high memory)", "large inst.", 16, 4, 64},
    {"small instruments (high polyphony / medium memory)", "small inst.", 16, 8, 128},
};

// The control of the id when it has the type name; a fatal error naming the line otherwise.
template <typename T> T* Bound(VT::WDG::Form& form, int32_t id, int line)
{
    VT::WDG::Control* control = form.FindControl(id);
    if (!control || control->GetTypeName() != T::TypeName())
        VT::PXL::FatalError("QBSDialog", line, nullptr);
    return static_cast<T*>(control);
}

} // namespace

std::string StreamingMemoryText(int64_t bytes)
{
    char text[64];
    if (bytes < 786432)
        std::snprintf(text, sizeof(text), "%.2f kB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof(text), "%.2f MB", double(bytes) / 1048576.0);
    return text;
}

void QBSDialog::OnLoaded()
{
    // A load makes new controls: bind them every time, so no pointer outlives its control.
    VT::WDG::Form::OnLoaded();
    m_edited = false;
    m_preloadText = Bound<VT::WDG::Label>(*this, 26, 165);
    m_voiceBufferText = Bound<VT::WDG::Label>(*this, 31, 166);
    m_totalText = Bound<VT::WDG::Label>(*this, 35, 167);
    m_voices = Bound<VT::WDG::ValueEdit>(*this, 1, 168);
    m_preloadBuffer = Bound<VT::WDG::Selector>(*this, 10, 169);
    m_voiceBuffer = Bound<VT::WDG::Selector>(*this, 12, 170);
    m_preloadBuffer->AddListener(this);
    m_voiceBuffer->AddListener(this);
    m_voices->AddListener(this);
    // The count is typed after one click and stepped with the arrow keys, not only dragged.
    m_voices->SetClickToEdit(true);
    m_voices->SetKeyboardStepping(true);
    m_changed = false;
    m_enable = Bound<VT::WDG::Switch>(*this, 6, 205);
    m_apply = Bound<VT::WDG::Switch>(*this, 5, 206);
    m_presets = Bound<VT::WDG::ButtonMenu>(*this, 9, 232);
    for (const Preset& preset : kPresets)
        m_presets->Menu().AppendItem(preset.text, preset.shortText, uint32_t(&preset - kPresets));
    m_enable->AddListener(this);
    // The text left of the enable check box ticks it too.
    VT::WDG::Label::MakeCaption(*this, 7, 6);
    m_apply->AddListener(this);
    m_presets->AddListener(this);
    Refresh();
}

int32_t QBSDialog::IndexOf(float position, int32_t last)
{
    return int32_t(position * float(last) + 0.5f);
}

int32_t QBSDialog::VoiceFieldCount() const
{
    const float value = m_voices->GetValue();
    if (!std::isfinite(value))
        return 0;
    return int32_t(value);
}

void QBSDialog::Refresh()
{
    const bool enabled = GetQbsBufferSize() > 0;
    m_enable->SetState(enabled ? 1 : 0);
    if (enabled) {
        LoadControls();
        return;
    }
    m_voices->SetValue(0.0f);
    m_preloadBuffer->SetValue(0.0f);
    m_voiceBuffer->SetValue(0.0f);
    UpdateDisplay();
}

void QBSDialog::LoadControls()
{
    m_preloadBuffer->SetValue(float(GetQbsBufferSizeIndex()) / float(kLastPreloadIndex));
    m_voices->SetValue(float(GetQbsVoiceCount()));
    m_voiceBuffer->SetValue(float(GetQbsVoiceBufferSizeIndex()) / float(kLastVoiceBufferIndex));
    UpdateDisplay();
}

void QBSDialog::UpdateDisplay()
{
    if (GetQbsBufferSize() <= 0) {
        m_voices->SetUndefined(true);
        m_preloadText->SetText("n/a");
        m_voiceBufferText->SetText("n/a");
        m_totalText->SetText("n/a");
        return;
    }
    m_voices->SetUndefined(false);
    const int32_t preloadIndex = IndexOf(m_preloadBuffer->GetValue(), kLastPreloadIndex);
    int32_t voiceBufferIndex = IndexOf(m_voiceBuffer->GetValue(), kLastVoiceBufferIndex);
    // A voice buffer is never smaller than the preload it starts with (the stored settings raise
    // it to the preload): the selector moves up with the preload, so that the panel shows what
    // Apply stores.
    if (voiceBufferIndex < preloadIndex) {
        voiceBufferIndex = preloadIndex;
        m_voiceBuffer->SetValue(float(voiceBufferIndex) / float(kLastVoiceBufferIndex));
    }
    const int64_t preload = int64_t(preloadIndex + 1) * kQbsSizeUnit;
    const int64_t voiceBuffer = int64_t(voiceBufferIndex + 1) * kQbsSizeUnit;
    const int64_t total = voiceBuffer * VoiceFieldCount();
    m_voiceBufferText->SetTextString(StreamingMemoryText(voiceBuffer));
    m_preloadText->SetTextString(StreamingMemoryText(preload));
    m_totalText->SetTextString(StreamingMemoryText(total));
    m_changed = total != int64_t(GetQbsVoiceBufferSize()) * GetQbsVoiceCount() || preload != GetQbsBufferSize();
}

bool QBSDialog::OnControlEvent(int32_t controlId, int32_t code, void*)
{
    if (code != kNotifyValue)
        return false;
    switch (controlId) {
    case 1:
    case 10:
    case 12:
        m_edited = true;
        UpdateDisplay();
        return true;
    case 9:
        ApplyPreset();
        return true;
    case 5:
        Apply();
        return true;
    case 6:
        SuspendAudio(m_engine);
        enableQBS = m_enable->GetState() == 1;
        if (m_engine)
            m_engine->ConfigureStreaming(-1, -1, -1);
        ResumeAudio(m_engine);
        Refresh();
        return true;
    default:
        return false;
    }
}

void QBSDialog::ApplyPreset()
{
    VT::WDG::PopupMenu& menu = m_presets->Menu();
    const int32_t selected = menu.GetSelectedIndex();
    if (selected < 0 || selected >= menu.ItemCount())
        return;
    const uint32_t value = menu.Item(selected).value;
    if (value >= std::size(kPresets))
        return;
    const Preset& preset = kPresets[value];
    m_voices->SetValue(float(preset.voices));
    m_preloadBuffer->SetValue(float(preset.preloadUnits - 1) / float(kLastPreloadIndex));
    m_voiceBuffer->SetValue(float(preset.voiceBufferUnits - 1) / float(kLastVoiceBufferIndex));
    UpdateDisplay();
    m_edited = true;
}

void QBSDialog::Apply()
{
    m_edited = false;
    if (!m_engine || !m_changed)
        return;
    disableOSDiskCache = false;
    const int32_t voices = VoiceFieldCount();
    SetQbsVoiceCount(voices);
    m_engine->ConfigureStreaming(IndexOf(m_preloadBuffer->GetValue(), kLastPreloadIndex),
                                 IndexOf(m_voiceBuffer->GetValue(), kLastVoiceBufferIndex), voices);
    m_changed = false;
}

bool QBSDialog::ConfirmApply()
{
    if (!m_edited)
        return true;
    VT::PXL::MessageBox box;
    const int answer = box.Show("Apply QBS changes?\n(settings will be lost otherwise)",
                                VT::PXL::MessageBox::kButtonsYesNo | VT::PXL::MessageBox::kIconWarning);
    if (answer == VT::PXL::MessageBox::kAnswerYes)
        Apply();
    return true;
}
