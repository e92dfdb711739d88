#include "aio/setup/MidiPage.h"

#include <algorithm>
#include <string>

#include "aio/AudioDeviceManager.h"
#include "wdg/List.h"

namespace {

constexpr int32_t kListMouse = 100101;
constexpr int32_t kMouseDown = 1000;

VT::WDG::List* FindList(const VT::WDG::Form& form, int32_t id)
{
    return dynamic_cast<VT::WDG::List*>(form.FindControl(id));
}

// The state column ("on", "off") is this wide; the port name takes the rest of the list's view
// (a list shows no column until its widths are set).
constexpr int32_t kStateColumnWidth = 30;

void SetPortColumns(VT::WDG::List& list)
{
    const VT::PXL::RegionRect& view = list.GetView();
    const VT::PXL::RegionRect& rect = list.GetRect();
    const int32_t width = view.right > view.left ? view.right - view.left : rect.right - rect.left;
    const int32_t gap = int32_t(list.GetColumnGap());
    list.SetColumnWidth(0, std::max(0, width - kStateColumnWidth - 2 * gap));
    list.SetColumnWidth(1, kStateColumnWidth);
}

// Fills a list with the ports and their flags; the number of ports listed. A list without ports
// says so in a row of its own, which no click toggles.
int32_t FillPortList(VT::WDG::List* list, AudioDeviceManager* manager, int32_t device, bool isOutput,
                     const int32_t* flags)
{
    if (!list)
        return 0;
    list->Clear();
    SetPortColumns(*list);
    const int32_t count = manager ? std::clamp(manager->GetPortCount(device, isOutput), 0, MidiPage::kPorts) : 0;
    std::string name;
    for (int32_t r = 0; r < count; ++r) {
        manager->GetPortName(device, isOutput, r, name);
        const int32_t row = list->AddRow();
        list->SetCell(row, 0, name.c_str(), nullptr);
        list->SetCell(row, 1, flags[r] ? "on" : "off", nullptr);
    }
    if (count == 0) {
        const int32_t row = list->AddRow();
        list->SetCell(row, 0, isOutput ? MidiPage::kNoOutputPorts : MidiPage::kNoInputPorts, nullptr);
        list->SetCell(row, 1, "", nullptr);
    }
    return count;
}

} // namespace

bool IsListRowClick(int32_t code, void* data, int32_t& row)
{
    if (code != kListMouse || !data)
        return false;
    const auto* event = static_cast<const VT::WDG::ListEvent*>(data);
    if (event->eventCode != kMouseDown || event->onHeader || event->row < 0 || event->column < 0)
        return false;
    row = event->row;
    return true;
}

void ListenOnce(VT::WDG::Control& control, VT::WDG::ControlListener& listener)
{
    control.RemoveListener(&listener);
    control.AddListener(&listener);
}

void MidiPage::Prepare()
{
    for (int32_t id : {1, 2})
        if (VT::WDG::Control* list = FindControl(id))
            ListenOnce(*list, *this);
    FillLists();
}

void MidiPage::FillLists()
{
    m_inputRows = FillPortList(FindList(*this, 1), manager, midiDevice, false, inputFlags);
    m_outputRows = FillPortList(FindList(*this, 2), manager, midiDevice, true, outputFlags);
    MarkFullRepaint();
}

bool MidiPage::OnControlEvent(int32_t controlId, int32_t code, void* data)
{
    int32_t row = -1;
    if ((controlId == 1 || controlId == 2) && IsListRowClick(code, data, row) &&
        row < (controlId == 1 ? m_inputRows : m_outputRows)) {
        int32_t* flags = controlId == 1 ? inputFlags : outputFlags;
        flags[row] = flags[row] ? 0 : 1;
        FillLists();
    }
    return true;
}
