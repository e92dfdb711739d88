#include "aio/setup/RoutingPage.h"

#include <algorithm>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/setup/MidiPage.h"
#include "wdg/List.h"
#include "wdg/Switch.h"

namespace {

constexpr int32_t kValueChanged = 100001;
constexpr int32_t kInputsSwitch = 116;
constexpr int32_t kOutputsSwitch = 117;
constexpr const char* kNotConnected = "- not connected -";

} // namespace

RoutingPage::RoutingPage()
{
    std::fill(std::begin(inputChannels), std::end(inputChannels), -1);
    std::fill(std::begin(outputChannels), std::end(outputChannels), -1);
    menu.SetId(kPortMenu);
}

int32_t RoutingPage::HostChannels(bool inputs) const
{
    if (!host)
        return 0;
    return inputs ? host->GetNumInputs() : host->GetNumOutputs();
}

void RoutingPage::Prepare()
{
    for (int32_t id : {1, kOutputsSwitch, kInputsSwitch})
        if (VT::WDG::Control* control = FindControl(id))
            ListenOnce(*control, *this);
    ListenOnce(menu, *this);
    VT::WDG::Control* inputs = FindControl(kInputsSwitch);
    VT::WDG::Control* outputs = FindControl(kOutputsSwitch);
    if (HostChannels(true) == 0 && inputs) {
        inputs->SetEnabled(false);
        inputs->SetVisible(false);
        if (outputs) {
            const VT::PXL::RegionRect to = inputs->GetRect();
            const VT::PXL::RegionRect from = outputs->GetRect();
            outputs->SetRect({to.left, to.top, to.left + (from.right - from.left),
                              to.top + (from.bottom - from.top)});
        }
    }
    if (HostChannels(false) == 0 && outputs)
        outputs->SetEnabled(false);
    FillList();
    ShowDirection(kOutputsSwitch);
}

void RoutingPage::SetDevice(int32_t id)
{
    device = id;
    const int32_t devOut = manager ? manager->GetPortCount(id, true) : 0;
    const int32_t devIn = manager ? manager->GetPortCount(id, false) : 0;
    const int32_t hostOut = HostChannels(false);
    const int32_t hostIn = HostChannels(true);
    for (int32_t i = 0; i < kChannels; ++i) {
        outputChannels[i] = i < devOut && i < hostOut ? i : -1;
        inputChannels[i] = i < devIn && i < hostIn ? i : -1;
    }
    FillList();
}

void RoutingPage::SetActive(bool active)
{
    if (!active)
        menu.CloseIfOpen();
    VT::WDG::Form::SetActive(active);
}

void RoutingPage::ShowDirection(int32_t switchId)
{
    const bool inputs = switchId == kInputsSwitch;
    auto setState = [this](int32_t id, int32_t state) {
        if (auto* s = dynamic_cast<VT::WDG::Switch*>(FindControl(id)))
            s->SetState(state);
    };
    setState(kOutputsSwitch, inputs ? 0 : 1);
    setState(kInputsSwitch, inputs ? 1 : 0);
    showInputs = inputs;
}

std::vector<std::string> RoutingPage::PortNames() const
{
    std::vector<std::string> names{kNotConnected};
    const int32_t count = manager ? manager->GetPortCount(device, !showInputs) : 0;
    std::string name;
    for (int32_t k = 1; k <= count; ++k) {
        if (!manager->GetPortName(device, !showInputs, k - 1, name))
            name = kNotConnected;
        names.push_back(std::to_string(k) + ": " + name);
    }
    return names;
}

void RoutingPage::FillList()
{
    auto* list = dynamic_cast<VT::WDG::List*>(FindControl(1));
    if (!list)
        return;
    list->Clear();
    const int32_t widths[3] = {150, 150, 18};
    const int32_t minimums[3] = {130, 150, 18};
    for (int32_t c = 0; c < 3; ++c) {
        list->SetColumnWidth(c, widths[c]);
        list->SetColumnMinimumWidth(c, minimums[c]);
    }
    const int32_t rows = std::min(HostChannels(showInputs), kChannels);
    const int32_t* map = showInputs ? inputChannels : outputChannels;
    const std::vector<std::string> names = PortNames();
    char text[256];
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t row = list->AddRow();
        text[0] = 0;
        if (showInputs)
            host->GetInputPortName(i, text, int32_t(sizeof text));
        else
            host->GetOutputPortName(i, text, int32_t(sizeof text));
        text[sizeof text - 1] = 0;
        list->SetCell(row, 0, text, nullptr);
        // A stored channel outside the device's ports shows as not connected.
        const int32_t k = map[i] + 1;
        const std::string& port = k > 0 && k < int32_t(names.size()) ? names[size_t(k)] : names[0];
        list->SetCell(row, 1, (" " + port).c_str(), nullptr);
    }
    MarkFullRepaint();
}

void RoutingPage::OpenPortMenu(int32_t row)
{
    menuRow = row;
    const std::vector<std::string> names = PortNames();
    if (names.size() <= 1)
        return;
    menu.Clear();
    // A port another channel uses names that channel: choosing it takes the port from there.
    const int32_t* map = showInputs ? inputChannels : outputChannels;
    const int32_t rows = std::min(HostChannels(showInputs), kChannels);
    for (size_t k = 0; k < names.size(); ++k) {
        std::string entry = names[k];
        for (int32_t i = 0; i < rows && k > 0; ++i) {
            if (i == row || map[i] != int32_t(k) - 1)
                continue;
            char channel[256] = {};
            if (showInputs)
                host->GetInputPortName(i, channel, int32_t(sizeof channel));
            else
                host->GetOutputPortName(i, channel, int32_t(sizeof channel));
            channel[sizeof channel - 1] = 0;
            entry += std::string("  (") + channel + ")";
        }
        menu.AppendItem(entry.c_str(), nullptr, uint32_t(int32_t(k) - 1));
    }
    // The menu opens on the row's port now ("- not connected -" for none), as Return would keep it.
    const int32_t current = map[row] + 1;
    menu.SetSelectedIndex(current > 0 && current < menu.ItemCount() ? current : 0);
    // Under the row's port cell: the list's left edge plus the channel column's width. Only a page
    // shown in a window opens the menu; the choice logic needs none.
    auto* list = dynamic_cast<VT::WDG::List*>(FindControl(1));
    if (!list || !GetHost())
        return;
    const VT::PXL::RegionRect cell = list->CellRect(row, 0);
    menu.Open(list->GetRect().left + list->GetColumnWidth(0), cell.bottom, this, true, false);
}

void RoutingPage::ChoosePort(int32_t position)
{
    if (position != -1 && menuRow >= 0 && menuRow < kChannels) {
        int32_t* map = showInputs ? inputChannels : outputChannels;
        for (int32_t i = 0; i < kChannels; ++i)
            if (map[i] == position - 1)
                map[i] = -1;
        map[menuRow] = position - 1;
    }
    FillList();
}

bool RoutingPage::OnControlEvent(int32_t controlId, int32_t code, void* data)
{
    if (controlId == kOutputsSwitch || controlId == kInputsSwitch) {
        // A click on a direction switch is a click beside the port menu, whose rows and ports
        // may be the other direction's now: it closes, as a drop-down's menu does.
        menu.CloseIfOpen();
        ShowDirection(controlId);
        FillList();
        return code == kValueChanged;
    }
    int32_t row = -1;
    if (controlId == 1 && IsListRowClick(code, data, row)) {
        OpenPortMenu(row);
        return false;
    }
    if (controlId == kPortMenu && code == kValueChanged) {
        ChoosePort(menu.GetSelectedIndex());
        return true;
    }
    return code == kValueChanged;
}
