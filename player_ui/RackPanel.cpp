#include "player_ui/RackPanel.h"

#include "afw/Window.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "player_ui/InfoDialog.h"
#include "player_ui/OptDialog.h"
#include "player_ui/PlayerFormIds.h"
#include "player_ui/PlayerLink.h"
#include "player_ui/PlayerWindow.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"
#include "settings/Preferences.h"
#include "wdg/ButtonMenu.h"
#include "wdg/Label.h"
#include "wdg/LevelMonitor.h"
#include "wdg/PopupMenu.h"
#include "wdg/Selector.h"
#include "wdg/ShadeArea.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace VT::WDG;

namespace {

constexpr int32_t kUserChange = 100001;
constexpr int32_t kFocusChange = 100002;

using PlayerFormIds::kCellNames;
using PlayerFormIds::kCellSelectors;
using PlayerFormIds::kCellShades;
constexpr int32_t kMainKnobs[3] = {2, 3, 4};
constexpr int32_t kMainTexts[3] = {72, 92, 91};
constexpr int32_t kMainParams[3] = {116, 117, 118};
constexpr int32_t kMainSlotParams[3] = {0, 9, 10};
constexpr int32_t kControllerKnobs[5] = {1, 8, 7, 6, 5};
constexpr int32_t kControllerNames[5] = {75, 76, 77, 78, 79};
constexpr int32_t kControllerValues[5] = {94, 93, 95, 96, 97};

template <typename T>
T* Find(Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.FindControl(id));
}

int32_t Percent(float position)
{
    ParamCurve curve;
    curve.SetCurve(9, 0.0f, 100.0f, 0.0f, 0.0f);
    curve.normalized = position;
    // Rounded: a knob set to 0.6 in single precision lies a hair below it and still reads 60.
    return int32_t(std::lround(curve.GetValue()));
}

// The zones of the instrument that have no sample (skipped or not found when it loaded).
// Zones without a sample, or with one that holds no data, and the samples the load skipped.
int32_t MissingSamples(const Instrument& instrument)
{
    int32_t missing = std::max(instrument.skippedSamples, 0);
    for (int32_t z = 0; z < instrument.zoneCount; ++z) {
        const Zone* zone = instrument.zones[z];
        if (zone != nullptr && (zone->sample == nullptr || !zone->sample->BuffersReady()))
            ++missing;
    }
    return missing;
}

std::string Format(const char* format, int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

RackPanel::RackPanel()
{
    m_volume.InitFromDescriptor(116);
    m_pan.InitFromDescriptor(117);
    m_tune.InitFromDescriptor(118);
}

RackPanel::~RackPanel() = default;

std::string RackPanel::MemoryText(int64_t bytes)
{
    char text[64];
    if (bytes < 5000)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    else if (bytes < 512000)
        std::snprintf(text, sizeof text, "%.2f kB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / 1048576.0);
    return text;
}

bool RackPanel::Occupied(int32_t slot) const
{
    SamplerEngine* engine = m_player ? m_player->GetEngine() : nullptr;
    return engine && slot >= 0 && slot < kSlots && engine->IsSlotOccupied(slot) && engine->GetInstrument(slot);
}

void RackPanel::SetText(Label* label, const char* text)
{
    if (label)
        label->SetText(text);
}

void RackPanel::OnLoaded()
{
    Form::OnLoaded();
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        Cell& cell = m_cells[slot];
        cell.name = Find<Label>(*this, kCellNames[slot]);
        cell.selector = Find<Selector>(*this, kCellSelectors[slot]);
        cell.shade = Find<ShadeArea>(*this, kCellShades[slot]);
        SetText(cell.name, "");
        if (cell.selector)
            cell.selector->AddListener(this);
        if (cell.shade)
            cell.shade->SetActive(false);
        cell.countdown = 0;
    }
    m_audioSetup = Find<Switch>(*this, 11);
    m_settings = Find<Switch>(*this, 10);
    m_cpu = Find<Label>(*this, 74);
    m_name = Find<Label>(*this, 13);
    m_memory = Find<Label>(*this, 103);
    m_lamp = Find<Selector>(*this, 84);
    m_totalMemory = Find<Label>(*this, 104);
    m_voiceLimit = Find<ValueEdit>(*this, 150);
    m_voices = Find<Label>(*this, 98);
    m_meterLeft = Find<LevelMonitor>(*this, 85);
    m_meterRight = Find<LevelMonitor>(*this, 86);
    for (int32_t i = 0; i < 3; ++i) {
        m_knobs[i] = Find<Selector>(*this, kMainKnobs[i]);
        m_knobTexts[i] = Find<Label>(*this, kMainTexts[i]);
    }
    m_logo = Find<Selector>(*this, 153);
    m_slotCaption = Find<Label>(*this, 148);
    m_slotNumber = Find<Label>(*this, 151);
    m_mode = Find<ButtonMenu>(*this, 80);
    m_amount = Find<Selector>(*this, 9);
    m_amountText = Find<Label>(*this, 115);
    m_streamCaption = Find<Label>(*this, 107);
    m_streamLamp = Find<LevelMonitor>(*this, 105);
    m_output = Find<ButtonMenu>(*this, 99);
    m_panUnit = Find<Label>(*this, 100);
    for (int32_t i = 0; i < 5; ++i) {
        m_controllers[i] = Find<Selector>(*this, kControllerKnobs[i]);
        m_controllerNames[i] = Find<Label>(*this, kControllerNames[i]);
        m_controllerValues[i] = Find<Label>(*this, kControllerValues[i]);
    }
    Control* listened[] = {m_audioSetup, m_settings, m_voiceLimit, m_knobs[0], m_knobs[1], m_knobs[2],
                           m_logo,       m_mode,     m_amount,     m_output};
    for (Control* control : listened)
        if (control)
            control->AddListener(this);
    for (Selector* knob : m_controllers)
        if (knob)
            knob->AddListener(this);
    if (qbsUnavailable) {
        for (Control* control : {static_cast<Control*>(m_streamCaption), static_cast<Control*>(m_streamLamp)})
            if (control) {
                control->SetEnabled(false);
                control->SetVisible(false);
            }
    }
    SetText(m_slotCaption, "");
    SetText(m_slotNumber, "");
    SetText(m_name, "");
    SetText(m_totalMemory, "N/A");
    if (m_voiceLimit)
        m_voiceLimit->SetValue(float(std::min(globalVoiceLimit, 256)));
    BuildOutputMenu();
}

void RackPanel::BuildOutputMenu()
{
    if (!m_output)
        return;
    PopupMenu& menu = m_output->Menu();
    menu.Clear();
    const int32_t stereo = std::max(0, numOutStereo.load());
    const int32_t mono = std::max(0, numOutMono.load());
    char text[32];
    for (int32_t i = 0; i < stereo; ++i) {
        std::snprintf(text, sizeof text, "%d / %d", 2 * i + 1, 2 * i + 2);
        menu.AppendItem(text, nullptr, uint32_t(i));
    }
    for (int32_t j = 0; j < mono; ++j) {
        std::snprintf(text, sizeof text, "%d", 2 * stereo + 1 + j);
        menu.AppendItem(text, nullptr, uint32_t(stereo + j));
    }
    m_menuPairs = stereo;
}

void RackPanel::UpdateSlotRow(int32_t slot)
{
    if (slot < 0 || slot >= kSlots || !m_player)
        return;
    const PlayerLink::SlotRecord record = m_player->GetSlot(slot);
    if (record.instrument < 0) {
        SetText(m_cells[slot].name, "");
        if (slot == m_selected)
            SelectSlot(-1);
        return;
    }
    SetText(m_cells[slot].name, CellName(slot, record.name).c_str());
    SamplerEngine* engine = m_player->GetEngine();
    if (auto* pool = engine ? dynamic_cast<SamplePool*>(engine->samplePool) : nullptr)
        SetText(m_totalMemory, MemoryText(pool->GetMemoryUsage()).c_str());
    if (slot == m_selected)
        SelectSlot(slot);
}

void RackPanel::ShowEmpty()
{
    SetText(m_slotCaption, "");
    SetText(m_slotNumber, "");
    SetText(m_name, "");
    for (int32_t i = 0; i < 3; ++i) {
        SetText(m_knobTexts[i], "00");
        if (m_knobs[i]) {
            m_knobs[i]->SetPosition(0.0f);
            m_knobs[i]->SetEnabled(false);
        }
    }
    if (m_mode) {
        m_mode->Select(0);
        m_mode->SetEnabled(false);
    }
    if (m_amount) {
        m_amount->SetValue(0.0f);
        m_amount->SetEnabled(false);
    }
    SetText(m_amountText, "0 %");
    SetText(m_panUnit, "%");
    if (m_output)
        m_output->SetText("");
    for (int32_t i = 0; i < 5; ++i) {
        SetText(m_controllerNames[i], "");
        SetText(m_controllerValues[i], "00");
        if (m_controllers[i]) {
            m_controllers[i]->SetPosition(0.0f);
            m_controllers[i]->SetEnabled(false);
        }
    }
}

void RackPanel::SelectSlot(int32_t slot)
{
    if (m_player)
        std::memset(m_player->KeyFlags(), 0, 61);
    if (slot >= kSlots)
        slot = -1;
    if (m_selected >= 0 && m_selected != slot) {
        Cell& old = m_cells[m_selected];
        if (old.shade)
            old.shade->SetActive(false);
        old.intensity = 0;
    }
    m_selected = slot;
    if (slot < 0 || !Occupied(slot)) {
        ShowEmpty();
        return;
    }
    const PlayerLink::SlotRecord record = m_player->GetSlot(slot);
    SetText(m_slotCaption, "Slot");
    SetText(m_slotNumber, Format("%02d", slot + 1).c_str());
    SetText(m_name, record.name);
    SetText(m_cells[slot].name, CellName(slot, record.name).c_str());
    if (Instrument* loaded = m_player->GetEngine()->GetInstrument(slot)) {
        // Samples skipped or not found while loading play as silence: the name says so.
        const int32_t missing = MissingSamples(*loaded);
        if (missing > 0) {
            char text[300];
            std::snprintf(text, sizeof text, "%s (%d sample%s missing)", record.name, int(missing),
                          missing == 1 ? "" : "s");
            SetText(m_name, text);
        }
    }
    if (ShadeArea* shade = m_cells[slot].shade) {
        shade->SetShade(kSelectedShade);
        shade->SetActive(true);
    }
    Instrument* instrument = m_player->GetEngine()->GetInstrument(slot);
    SetText(m_memory, MemoryText(instrument->GetSampleMemory(false, false)).c_str());
    UpdateGlobals();
    UpdateMeters();
    UpdateSelectedSlotControls();
}

void RackPanel::UpdateSelectedSlotControls()
{
    if (!Occupied(m_selected))
        return;
    Instrument* instrument = m_player->GetEngine()->GetInstrument(m_selected);
    const PlayerLink::SlotRecord record = m_player->GetSlot(m_selected);
    ParamCurve* curves[3] = {&m_volume, &m_pan, &m_tune};
    const float values[3] = {instrument->masterVolume, instrument->masterPan, instrument->masterTune};
    for (int32_t i = 0; i < 3; ++i) {
        curves[i]->SetValue(values[i], false);
        char text[64] = {};
        curves[i]->FormatValue(text, sizeof text);
        SetText(m_knobTexts[i], text);
        // The pan's unit reads "%" beside a side's share; the centre "[c]" has none.
        if (i == 1)
            SetText(m_panUnit, std::strcmp(text, "[c]") == 0 ? "" : "%");
        if (m_knobs[i]) {
            m_knobs[i]->SetPosition(curves[i]->normalized);
            m_knobs[i]->SetEnabled(true);
        }
    }
    if (m_mode) {
        m_mode->Select(record.controllerMode);
        m_mode->SetEnabled(true);
    }
    if (m_amount) {
        m_amount->SetValue(float(record.controllerDepth));
        m_amount->SetEnabled(true);
    }
    SetText(m_amountText, Format("%d %%", record.controllerDepth).c_str());
    ShowOutput(instrument->output);
    for (int32_t i = 0; i < 5; ++i) {
        SetText(m_controllerNames[i], record.labels[i]);
        if (m_controllers[i]) {
            m_controllers[i]->SetPosition(float(record.values[i]) * 0.0001f);
            SetText(m_controllerValues[i], Format("%d", Percent(m_controllers[i]->GetPosition())).c_str());
            m_controllers[i]->SetEnabled(record.labels[i][0] != '\0');
        }
    }
}

void RackPanel::UpdateGlobals()
{
    SamplerEngine* engine = m_player ? m_player->GetEngine() : nullptr;
    if (!engine)
        return;
    SetText(m_cpu, Format("%d", engine->GetCpuLoad()).c_str());
    if (engine->diskActivity.exchange(0) != 0)
        m_streamCountdown = 2;
    if (m_streamLamp)
        m_streamLamp->SetLevel(m_streamCountdown > 0 ? 1 : 0);
    if (m_streamCountdown > 0)
        --m_streamCountdown;
    int32_t voices = 0;
    for (int32_t slot = 0; slot < kSlots; ++slot)
        if (Occupied(slot))
            voices += engine->CountVoices(slot);
    SetText(m_voices, Format("%d", voices).c_str());
    if (m_lamp)
        m_lamp->SetValue(Occupied(m_selected) && m_cells[m_selected].countdown != 0 ? 1.0f : 0.0f);
}

void RackPanel::UpdateMeters()
{
    float peaks[2] = {0.0f, 0.0f};
    int32_t levels[2] = {0, 0};
    SamplerEngine* engine = m_player ? m_player->GetEngine() : nullptr;
    if (engine && m_selected >= 0) {
        uint8_t clips[2] = {};
        engine->GetBusPeak(m_selected, peaks, clips);
        float* held[2] = {&m_heldLeft, &m_heldRight};
        for (int32_t side = 0; side < 2; ++side) {
            *held[side] = peaks[side] > *held[side] ? peaks[side] : *held[side] * 0.75f;
            levels[side] = int32_t(std::cbrt(*held[side]) * 256.0f);
        }
    }
    if (m_meterLeft)
        m_meterLeft->SetLevel(levels[0]);
    if (m_meterRight)
        m_meterRight->SetLevel(levels[1]);
}

void RackPanel::Tick()
{
    SamplerEngine* engine = m_player ? m_player->GetEngine() : nullptr;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        Cell& cell = m_cells[slot];
        const bool selected = slot == m_selected;
        Instrument* instrument = Occupied(slot) ? engine->GetInstrument(slot) : nullptr;
        if (instrument && instrument->activity.exchange(0) != 0) {
            cell.countdown = 2;
            if (!selected) {
                cell.intensity = 0xA0;
                if (cell.shade)
                    cell.shade->SetActive(true);
            }
        } else {
            if (cell.countdown > 0)
                --cell.countdown;
            if (!selected)
                cell.intensity = uint8_t(std::max(int32_t(cell.intensity) - 20, 0));
        }
        if (!selected && cell.shade)
            cell.shade->SetShade((uint32_t(cell.intensity) << 24) + kActiveShade);
    }
    UpdateMeters();
    UpdateGlobals();
    if (m_logoPhase >= 0.0f && m_logo) {
        if (m_logoPhase <= 1.0f)
            m_logo->SetValue(m_logoPhase);
        m_logoPhase += m_logoStep;
        if (m_logoPhase > 1.2f) {
            m_logoPhase = 1.2f;
            m_logo->SetValue(1.0f);
            m_logoStep = -0.075f;
        }
        if (m_logoPhase < 0.0f) {
            m_logo->SetValue(0.0f);
            m_logoStep = 0.075f;
        }
    }
    if (Occupied(m_selected)) {
        Instrument* instrument = engine->GetInstrument(m_selected);
        if (m_volume.GetValue() != instrument->masterVolume || m_pan.GetValue() != instrument->masterPan ||
            m_tune.GetValue() != instrument->masterTune)
            UpdateSelectedSlotControls();
    }
}

bool RackPanel::HandleEvent(int32_t code, void* data)
{
    if (code == kEventFormTick)
        Tick();
    return Form::HandleEvent(code, data);
}

bool RackPanel::HandleMouseEvent(int32_t code, void* data)
{
    if (code == 1001 && data && m_logo && m_logoPhase < 0.0f) {
        const auto* move = static_cast<const int32_t*>(data);
        const VT::PXL::RegionRect& r = m_logo->GetRect();
        if (move[0] >= r.left && move[0] < r.right && move[1] >= r.top && move[1] < r.bottom)
            m_logoPhase = 0.0f;
    }
    return Form::HandleMouseEvent(code, data);
}

void RackPanel::OnKnob(int32_t index)
{
    ParamCurve* curves[3] = {&m_volume, &m_pan, &m_tune};
    ParamCurve& curve = *curves[index];
    Selector* knob = m_knobs[index];
    const float position = knob->GetValue();
    if (position == curve.normalized || m_selected < 0 || !m_player)
        return;
    SamplerEngine* engine = m_player->GetEngine();
    engine->SetParameter(m_selected, 279, ParamValue::Float(position), -1, -1, kMainParams[index]);
    curve.normalized = position;
    curve.target = position;
    const float real = curve.GetValue();
    engine->SetParameter(m_selected, kMainParams[index], ParamValue::Float(real), -1, -1, 0);
    UpdateSelectedSlotControls();
    int32_t change[3] = {m_selected, kMainSlotParams[index], int32_t(real * 10000.0f)};
    m_player->Notify(3, reinterpret_cast<intptr_t>(change));
}

void RackPanel::OnControllerKnob(int32_t index)
{
    if (m_selected < 0 || !m_player || !m_controllers[index])
        return;
    const float position = m_controllers[index]->GetValue();
    const int32_t value = int32_t(position * 10000.0f);
    if (value == m_player->GetSlot(m_selected).values[index])
        return;
    SetText(m_controllerValues[index], Format("%d", Percent(position)).c_str());
    int32_t change[3] = {m_selected, 13 + index, value};
    m_player->Notify(3, reinterpret_cast<intptr_t>(change));
}

void RackPanel::OnVoiceLimit()
{
    const float value = m_voiceLimit->GetValue();
    int32_t limit = 256;
    if (std::isfinite(value) && value != 0.0f && value <= 256.0f)
        limit = int32_t(value);
    if (limit <= 0)
        limit = 256;
    if (SamplerEngine* engine = m_player ? m_player->GetEngine() : nullptr)
        engine->GetMulti()->engineVoiceLimit.maxNumVoices = uint16_t(limit);
    globalVoiceLimit = limit;
}

std::string RackPanel::CellName(int32_t slot, const char* name) const
{
    Instrument* instrument = Occupied(slot) ? m_player->GetEngine()->GetInstrument(slot) : nullptr;
    if (instrument && MissingSamples(*instrument) > 0)
        return std::string("! ") + name;
    return name;
}

void RackPanel::ShowOutput(int32_t output)
{
    if (!m_output)
        return;
    // The menu's item of the assignment: the stereo pairs first, then the mono outputs.
    int32_t index = -1;
    if (output >= 0 && output < 64)
        index = output < m_menuPairs ? output : -1;
    else if (output >= 64)
        index = m_menuPairs + output - 64;
    if (index >= 0 && index < m_output->Menu().ItemCount())
        m_output->Select(index);
    else
        m_output->SetText(output < 0 ? "--" : "");
}

void RackPanel::OnOutput()
{
    if (m_selected < 0 || !m_player)
        return;
    const int32_t k = m_output->Menu().GetSelectedIndex();
    if (k < 0)
        return;
    // The menu's items were counted with the pairs of its own build, not of the current layout.
    const int32_t value = k >= m_menuPairs ? k - m_menuPairs + 64 : k;
    m_player->GetEngine()->SetParameter(m_selected, 167, ParamValue::Int(value), -1, -1, 0);
}

void RackPanel::OpenSettings()
{
    if (!m_player)
        return;
    m_lastOptions.reset();
    m_lastOptions = std::make_unique<OptDialog>(GetResourceProvider(), *m_player);
    VT::AFW::WindowDesc desc;
    desc.flags = 0x20;
    desc.SetTitle("Settings");
    if (m_window) {
        desc.flags |= VT::AFW::WindowDesc::kParentGiven;
        desc.parent = m_window->GetWindowPart();
    }
    m_lastOptions->Run(desc);
}

void RackPanel::OpenInfo()
{
    InfoDialog::Show(m_window ? m_window->GetWindowPart() : nullptr, GetResourceProvider());
}

bool RackPanel::OnControlEvent(int32_t controlId, int32_t code, void* data)
{
    if (code == kFocusChange) {
        const auto* words = static_cast<const int32_t*>(data);
        if (!words || (words[2] & 0xFF) == 0)
            return true;
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            if (kCellSelectors[slot] != controlId)
                continue;
            const bool occupied = m_player && m_player->GetSlot(slot).instrument >= 0 && Occupied(slot);
            if (occupied)
                SelectSlot(slot);
            // Tab passing over an empty cell chooses nothing; a click on one tells the host.
            const VT::WDG::Control* cell = FindControl(controlId);
            if (m_player && (occupied || !cell || !cell->HasShownFocus()))
                m_player->Notify(4, slot);
            break;
        }
        return true;
    }
    if (code != kUserChange)
        return true;
    for (int32_t i = 0; i < 3; ++i)
        if (controlId == kMainKnobs[i] && m_knobs[i]) {
            OnKnob(i);
            return true;
        }
    for (int32_t i = 0; i < 5; ++i)
        if (controlId == kControllerKnobs[i]) {
            OnControllerKnob(i);
            return true;
        }
    switch (controlId) {
    case 150:
        if (m_voiceLimit)
            OnVoiceLimit();
        break;
    case 11:
        if (m_player && !m_player->InPlaybackMode()) {
            m_player->Notify(0, 0);
            m_player->ShowAudioSetup(m_window ? m_window->GetWindowPart() : nullptr);
            m_player->Notify(1, 0);
        }
        break;
    case 10:
        if (m_player && !m_player->InPlaybackMode())
            OpenSettings();
        break;
    case 153: {
        const auto* notice = static_cast<const SelectorNotice*>(data);
        const auto* mouse = notice && notice->eventCode == 1000 ? static_cast<const MouseEvent*>(notice->eventData)
                                                                : nullptr;
        if (mouse && mouse->action == 2)
            OpenInfo();
        break;
    }
    case 80:
        if (m_player && m_mode) {
            int32_t change[3] = {m_selected, 19, m_mode->Menu().GetSelectedIndex()};
            m_player->Notify(3, reinterpret_cast<intptr_t>(change));
        }
        break;
    case 9:
        if (m_player && m_amount) {
            const int32_t amount = int32_t(m_amount->GetValue());
            SetText(m_amountText, Format("%d %%", amount).c_str());
            int32_t change[3] = {m_selected, 20, amount};
            m_player->Notify(3, reinterpret_cast<intptr_t>(change));
        }
        break;
    case 99:
        if (m_output)
            OnOutput();
        break;
    default:
        break;
    }
    return true;
}
