#include "player_ui/OptDialog.h"

#include "afw/Window.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/MessageBox.h"
#include "settings/Preferences.h"
#include "wdg/FormStack.h"
#include "wdg/Label.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// The control of the id when it has the type; null otherwise.
template <typename T> T* Find(VT::WDG::Form& form, int32_t id)
{
    VT::WDG::Control* control = form.FindControl(id);
    return control && control->GetTypeName() == T::TypeName() ? static_cast<T*>(control) : nullptr;
}

// A field's value as a number: its integer part for the integer display types, 0 when none.
float FieldNumber(const VT::WDG::ValueEdit& field)
{
    float value = field.GetValue();
    if (!std::isfinite(value))
        return 0.0f;
    if (field.GetDisplayType() != 0)
        value = std::trunc(value);
    return value;
}

void SetTuningCents(float cents)
{
    masterTuningFactor.store(std::exp2(cents / 1200.0f));
}

} // namespace

void OptionsPage::OnLoaded()
{
    VT::WDG::Form::OnLoaded();
    m_tuneSlider = Find<VT::WDG::Selector>(*this, 13);
    m_tuneField = Find<VT::WDG::ValueEdit>(*this, 25);
    m_eco = Find<VT::WDG::Switch>(*this, 22);
    m_full = Find<VT::WDG::Switch>(*this, 19);
    m_animate = Find<VT::WDG::Switch>(*this, 18);
    for (VT::WDG::Control* control : std::initializer_list<VT::WDG::Control*>{m_tuneSlider, m_tuneField, m_eco,
                                                                             m_full, m_animate})
        if (control)
            control->AddListener(this);
    if (m_eco)
        m_eco->SetState(m_player.UsesEcoSet() ? 1 : 0);
    if (m_full)
        m_full->SetState(m_player.UsesEcoSet() ? 0 : 1);
    if (m_animate)
        m_animate->SetState(m_player.AnimatesKeyboard() ? 1 : 0);
    m_lockMemory = Find<VT::WDG::Switch>(*this, 27);
    if (!m_lockMemory)
        VT::PXL::FatalError("OptDialog", 101, nullptr);
    m_lockMemory->AddListener(this);
    m_lockMemory->SetState(disableMemoryPaging ? 1 : 0);
    // The text beside each check box ticks it too.
    for (const auto& [label, box] : {std::pair{26, 22}, std::pair{21, 19}, std::pair{20, 18}, std::pair{28, 27}})
        VT::WDG::Label::MakeCaption(*this, label, box);
    ShowMasterTune(nullptr);
}

void OptionsPage::SetInstrumentSet(bool eco)
{
    if (m_eco)
        m_eco->SetState(eco ? 1 : 0);
    if (m_full)
        m_full->SetState(eco ? 0 : 1);
    m_player.Notify(6, eco ? 1 : 0);
}

bool OptionsPage::OnControlEvent(int32_t controlId, int32_t, void*)
{
    switch (controlId) {
    case 13:
        if (m_tuneSlider) {
            SetTuningCents(m_tuneSlider->GetValue());
            ShowMasterTune(m_tuneSlider);
        }
        break;
    case 25:
        if (m_tuneField) {
            SetTuningCents(FieldNumber(*m_tuneField));
            ShowMasterTune(m_tuneField);
        }
        break;
    case 22:
        SetInstrumentSet(true);
        break;
    case 19:
        SetInstrumentSet(false);
        break;
    case 18:
        if (m_animate)
            m_player.Notify(7, m_animate->GetState());
        break;
    case 27: {
        const bool on = m_lockMemory->GetState() == 1;
        if (!disableMemoryPaging && on) {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "WARNING: activating this option can slow down\nthe system and / or other "
                          "applications.\n\nBe sure to restart %s!!",
                          "PlexonPlayer");
            VT::PXL::MessageBox box;
            box.Show(text, VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconQuestion);
        }
        disableMemoryPaging = on;
        break;
    }
    default:
        break;
    }
    return true;
}

void OptionsPage::ShowMasterTune(const VT::WDG::Control* source)
{
    const float cents = 1200.0f * std::log2(masterTuningFactor.load());
    if (m_tuneField && source != m_tuneField)
        m_tuneField->SetValue(cents);
    if (m_tuneSlider && source != m_tuneSlider)
        m_tuneSlider->SetValue(cents);
}

OptDialog::OptDialog(VT::WDG::ResourceProvider* provider, PlayerLink& player)
    : VT::WDG::FormWindow(nullptr, nullptr, true), m_options(player)
{
    GetHost().SetProvider(provider);
    m_options.SetResourceProvider(provider);
    m_panel.SetResourceProvider(provider);
    m_bar.SetResourceProvider(provider);
    VT::WDG::FormStack* stack = GetStack();
    stack->LoadLayerBelow(&m_options, OptionsPage::kFormId, true);
    m_streaming = qbsUnavailable == 0;
    if (m_streaming) {
        m_panel.SetEngine(player.GetEngine());
        stack->LoadLayerBelow(&m_panel, QBSDialog::kFormId, true);
    }
    stack->LoadLayerBelow(&m_bar, kBarFormId, true);
    if (VT::WDG::Control* close = m_bar.FindControl(22))
        close->AddListener(this);
}

OptDialog::~OptDialog()
{
    GetStack()->RemoveAllLayers();
}

bool OptDialog::Run(const VT::AFW::WindowDesc& desc)
{
    return Open(desc, 0);
}

void OptDialog::Close()
{
    if (m_closing)
        return;
    m_closing = true;
    // A number typed and not yet entered counts as entered: it is asked about, not dropped.
    GetStack()->ReleaseKeyboardTarget();
    if (m_streaming)
        m_panel.ConfirmApply();
    CloseDialog();
    m_closing = false;
}

bool OptDialog::HandleEvent(int32_t code, void* data)
{
    if ((code == VT::AFW::kEventCloseQuery || code == VT::AFW::kEventCancelQuery) && data) {
        // Answered "do not close": Close has closed the dialog itself, or it is asking already.
        *static_cast<uint8_t*>(data) = 0;
        Close();
        return true;
    }
    return VT::WDG::FormWindow::HandleEvent(code, data);
}

bool OptDialog::OnControlEvent(int32_t controlId, int32_t, void*)
{
    if (controlId != 22)
        return false;
    Close();
    return true;
}

void OptDialog::Show(VT::AFW::Window* parent, VT::WDG::ResourceProvider* provider, PlayerLink& player)
{
    OptDialog dialog(provider, player);
    VT::AFW::WindowDesc desc;
    desc.SetTitle("Settings");
    if (parent) {
        desc.flags |= VT::AFW::WindowDesc::kParentGiven;
        desc.parent = parent;
    }
    dialog.Run(desc);
}
