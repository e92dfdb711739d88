#include "aio/setup/SoundCardPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/setup/AudioSetupShared.h"
#include "aio/setup/MidiPage.h"
#include "aio/setup/RoutingPage.h"
#include "wdg/Label.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"

namespace {

constexpr int32_t kValueChanged = 100001;

// Form 1001's controls.
constexpr int32_t kOutputLatency = 2;
constexpr int32_t kInputLatency = 3;
constexpr int32_t kDeviceName = 6;
constexpr int32_t kInterfaceName = 8;
constexpr int32_t kInputCaption = 9;
constexpr int32_t kInputName = 10;
constexpr int32_t kDeviceArrow = 14;
constexpr int32_t kInputArrow = 15;
constexpr int32_t kOutputLatencyCaption = 18;
constexpr int32_t kOutputLatencyText = 19;
constexpr int32_t kInputLatencyCaption = 20;
constexpr int32_t kRateName = 22;
constexpr int32_t kRateArrow = 23;
constexpr int32_t kInterfaceArrow = 24;
constexpr int32_t kInputLatencyText = 25;
constexpr int32_t kControlPanel = 103;

void SetLabel(VT::WDG::Form& form, int32_t id, const char* text)
{
    if (auto* label = dynamic_cast<VT::WDG::Label*>(form.FindControl(id)))
        label->SetText(text);
}

void SetMilliseconds(VT::WDG::Form& form, int32_t id, int32_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u ms", unsigned(ms));
    SetLabel(form, id, text);
}

void SetVisible(VT::WDG::Form& form, int32_t id, bool on)
{
    if (VT::WDG::Control* control = form.FindControl(id))
        control->SetVisible(on);
}

void SetSwitchState(VT::WDG::Form& form, int32_t id, int32_t state)
{
    if (auto* s = dynamic_cast<VT::WDG::Switch*>(form.FindControl(id)))
        s->SetState(state);
}

// Sets a latency selector's range from the device (0..400 when it reports none) and brings
// the stored latency into that range; true when the latency had to change.
bool FitLatency(VT::WDG::Selector* selector, bool hasRange, int32_t minimum, int32_t maximum,
                int32_t& latency)
{
    if (selector) {
        selector->SetMinimum(0.0f);
        selector->SetMaximum(400.0f);
    }
    if (!hasRange || minimum > maximum)
        return false;
    if (selector) {
        selector->SetMinimum(float(minimum));
        selector->SetMaximum(float(maximum));
    }
    const int32_t fitted = std::clamp(latency, minimum, maximum);
    const bool changed = fitted != latency;
    latency = fitted;
    return changed;
}

} // namespace

// ---- DeviceSelectionPage -------------------------------------------------------------------

DeviceSelectionPage::DeviceSelectionPage()
{
    menu.SetId(kDeviceMenu);
}

bool DeviceSelectionPage::SelectDevice(int32_t device)
{
    AudioSetupShared& shared = SetupShared();
    if (!manager)
        return false;
    if (shared.currentDevice != -1)
        manager->AcquireDevice(shared.currentDevice, false);
    shared.currentDevice = device;
    if (manager->AcquireDevice(device, true) == 0)
        return false;
    RememberDevice(device);
    if (shared.routingPage)
        shared.routingPage->SetDevice(device);
    return true;
}

void DeviceSelectionPage::RememberDevice(int32_t device)
{
    if (!manager || device < 0)
        return;
    for (const DeviceSettings& known : remembered)
        if (known.device == device)
            return;
    DeviceSettings settings;
    settings.device = device;
    settings.sampleRate = manager->GetDeviceSampleRate(device);
    settings.latency = manager->GetDeviceLatency(device);
    settings.inputLatency = manager->GetDeviceInputLatency(device);
    settings.hasInput = manager->GetActiveInputDevice(device, &settings.input) == 0;
    remembered.push_back(settings);
}

void DeviceSelectionPage::RestoreRememberedDevices()
{
    if (manager)
        for (auto it = remembered.rbegin(); it != remembered.rend(); ++it) {
            if (manager->AcquireDevice(it->device, true) == 0)
                continue;
            // Only what differs is set, so an untouched device keeps its exact buffers.
            DeviceListEntry input{};
            if (it->hasInput && (manager->GetActiveInputDevice(it->device, &input) != 0 ||
                                 std::memcmp(&input, &it->input, sizeof input) != 0))
                manager->SetInputDevice(it->device, it->input);
            if (manager->GetDeviceSampleRate(it->device) != it->sampleRate)
                manager->SetDeviceSampleRate(it->device, it->sampleRate);
            if (it->latency > 0 && manager->GetDeviceLatency(it->device) != it->latency)
                manager->SetDeviceLatency(it->device, it->latency);
            if (it->inputLatency > 0 && manager->GetDeviceInputLatency(it->device) != it->inputLatency)
                manager->SetDeviceInputLatency(it->device, it->inputLatency);
            manager->AcquireDevice(it->device, false);
        }
    remembered.clear();
}

void DeviceSelectionPage::SetActive(bool active)
{
    if (!active)
        menu.CloseIfOpen();
    VT::WDG::Form::SetActive(active);
}

void DeviceSelectionPage::DisableType(int32_t type)
{
    if (type >= 0 && type < kDriverTypes)
        typeEnabled[type] = false;
}

std::string DeviceSelectionPage::TypeName(int32_t type)
{
    switch (type) {
    case 1: return "ASIO";
    case 2: return "MultiMedia";
    case 3: return "DirectSound";
    case 4: return "SoundManager";
    case 5: return "CoreAudio";
    case 9: return "Alsa";
    case 10: return "aRts";
    case 11: return "OSS";
    case 12: return "Jack";
    default: return "hu?";
    }
}

void DeviceSelectionPage::FillMenu(int32_t menuId)
{
    AudioSetupShared& shared = SetupShared();
    menu.SetId(menuId);
    menu.Clear();
    if (!manager)
        return;
    char text[32];
    std::string name;
    switch (menuId) {
    case kDeviceMenu:
        for (size_t i = 0; i < devices.size(); ++i) {
            if (manager->GetDeviceDescription(devices[i]) != shared.interfaceType)
                continue;
            manager->GetDeviceName(devices[i], name);
            menu.AppendItem(name.c_str(), nullptr, uint32_t(i));
        }
        break;
    case kRateMenu:
        manager->GetSampleRateList(shared.currentDevice, rates);
        // Drivers list their rates in their own order; the menu lists them rising, once each.
        std::sort(rates.begin(), rates.end());
        rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
        for (int32_t rate : rates) {
            std::snprintf(text, sizeof text, "%d", rate);
            menu.AppendItem(text, nullptr, uint32_t(rate));
        }
        break;
    case kInterfaceMenu:
        for (int32_t device : devices) {
            const int32_t type = manager->GetDeviceDescription(device);
            if (type < 0 || type >= kDriverTypes || !typeEnabled[type])
                continue;
            bool listed = false;
            for (int32_t k = 0; k < menu.ItemCount(); ++k)
                listed = listed || menu.Item(k).value == uint32_t(type);
            if (!listed)
                menu.AppendItem(TypeName(type).c_str(), nullptr, uint32_t(type));
        }
        break;
    case kInputMenu:
        // The value is the entry's place in the list (the "no device" entry included).
        for (size_t i = 0; i < inputDevices.size(); ++i) {
            char entry[sizeof inputDevices[i].name + 1] = {};
            std::copy(std::begin(inputDevices[i].name), std::end(inputDevices[i].name), entry);
            menu.AppendItem(entry, nullptr, uint32_t(i));
        }
        break;
    default:
        break;
    }
    // The menu opens on the entry in use, however it was opened, so that Return keeps it.
    DeviceListEntry active{};
    const bool hasActive = menuId == kInputMenu && manager->GetActiveInputDevice(shared.currentDevice, &active) == 0;
    for (int32_t k = 0; k < menu.ItemCount(); ++k) {
        const uint32_t value = menu.Item(k).value;
        const bool current = menuId == kDeviceMenu      ? value < devices.size() && devices[value] == shared.currentDevice
                             : menuId == kRateMenu      ? int32_t(value) == int32_t(shared.sampleRate)
                             : menuId == kInterfaceMenu ? int32_t(value) == shared.interfaceType
                                                        : hasActive && value < inputDevices.size() &&
                                                              inputDevices[value].index == active.index;
        if (current) {
            menu.SetSelectedIndex(k);
            break;
        }
    }
}

void DeviceSelectionPage::OnMenuChoice()
{
    AudioSetupShared& shared = SetupShared();
    const int32_t position = menu.GetSelectedIndex();
    const bool chosen = position >= 0 && position < menu.ItemCount();
    const int32_t value = chosen ? int32_t(menu.Item(position).value) : -1;
    switch (menu.GetId()) {
    case kDeviceMenu:
        if (value >= 0 && size_t(value) < devices.size() && devices[size_t(value)] != shared.currentDevice)
            SelectDevice(devices[size_t(value)]);
        Refresh();
        break;
    case kRateMenu:
        if (chosen && size_t(position) < rates.size() && manager) {
            // The latencies stay in milliseconds across the change, as a start at the new rate
            // sets them: a device that keeps its buffers in frames would otherwise play (and
            // show) another latency than the one stored.
            const int32_t device = shared.currentDevice;
            const int32_t latency = manager->GetLatency();
            const int32_t inputLatency = manager->GetDeviceInputLatency(device);
            shared.sampleRate = float(rates[size_t(position)]);
            manager->SetDeviceSampleRate(device, rates[size_t(position)]);
            manager->SetDeviceLatency(device, latency);
            if (inputLatency > 0)
                manager->SetDeviceInputLatency(device, inputLatency);
        }
        ShowSampleRate();
        break;
    case kInterfaceMenu:
        if (chosen && value != shared.interfaceType && manager) {
            shared.interfaceType = value;
            // Every device of the type in turn, so the last one stays open.
            for (int32_t device : std::vector<int32_t>(devices))
                if (manager->GetDeviceDescription(device) == value)
                    SelectDevice(device);
            Refresh();
        }
        break;
    case kInputMenu:
        if (chosen && size_t(value) < inputDevices.size() && manager) {
            manager->SetInputDevice(shared.currentDevice, inputDevices[size_t(value)]);
            SelectDevice(shared.currentDevice);
        }
        Refresh();
        break;
    default:
        break;
    }
}

// ---- SoundCardPage -------------------------------------------------------------------------

SoundCardPage::SoundCardPage()
{
    AudioSetupShared& shared = SetupShared();
    shared.outputLatency = 10;
    shared.inputLatency = 10;
}

void SoundCardPage::Prepare()
{
    for (int32_t id : {kDeviceArrow, kDeviceName, kOutputLatency, kRateArrow, kRateName, kControlPanel,
                       kInterfaceArrow, kInterfaceName, kInputArrow, kInputName, kInputLatency})
        if (VT::WDG::Control* control = FindControl(id))
            ListenOnce(*control, *this);
    ListenOnce(menu, *this);
    // A click on a drop-down's shown choice opens it as a click on its arrow does.
    for (const auto& [name, arrow] : {std::pair{kDeviceName, kDeviceArrow}, std::pair{kInterfaceName, kInterfaceArrow},
                                      std::pair{kInputName, kInputArrow}, std::pair{kRateName, kRateArrow}})
        VT::WDG::Label::MakeCaption(*this, name, arrow);
    SetLabel(*this, kInterfaceName, "--");
    AudioSetupShared& shared = SetupShared();
    if (shared.currentDevice == -1 && manager) {
        shared.currentDevice = manager->GetDefaultDevice();
        if (shared.currentDevice >= 0)
            SelectDevice(shared.currentDevice);
    }
    Refresh();
    ShowSampleRate();
    UpdateControls(false);
}

void SoundCardPage::Refresh()
{
    AudioSetupShared& shared = SetupShared();
    if (!manager)
        return;
    for (int32_t device : devices) {
        if (device != shared.currentDevice)
            continue;
        std::string name;
        manager->GetDeviceName(device, name);
        SetLabel(*this, kDeviceName, name.c_str());
        shared.interfaceType = manager->GetDeviceDescription(device);
        SetLabel(*this, kInterfaceName, TypeName(shared.interfaceType).c_str());
        shared.outputLatency = manager->GetLatency();
        break;
    }
    if (shared.currentDevice != -1) {
        const int32_t r = manager->GetInputDeviceList(shared.currentDevice, inputDevices);
        hasInputDevices = r == 0;
        DeviceListEntry entry{};
        if (r == 0 && manager->GetActiveInputDevice(shared.currentDevice, &entry) == 0) {
            entry.name[sizeof entry.name - 1] = 0;
            SetLabel(*this, kInputName, entry.name);
        }
        shared.inputLatency = manager->GetDeviceInputLatency(manager->GetAudioDevice());
    }
    UpdateControls(false);
}

void SoundCardPage::ShowSampleRate()
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", int32_t(SetupShared().sampleRate));
    SetLabel(*this, kRateName, text);
    UpdateControls(false);
}

void SoundCardPage::UpdateControls(bool apply)
{
    AudioSetupShared& shared = SetupShared();
    if (!manager)
        return;
    const int32_t device = shared.currentDevice;
    if (apply) {
        manager->SetDeviceLatency(device, shared.outputLatency);
        manager->SetDeviceInputLatency(device, shared.inputLatency);
    }
    SetVisible(*this, kControlPanel, manager->SupportsControlPanel(device));

    bool adjustable = false;
    const bool hasLatency = manager->IsLatencyWritable(device, &adjustable) != 0;
    auto* output = dynamic_cast<VT::WDG::Selector*>(FindControl(kOutputLatency));
    auto* input = dynamic_cast<VT::WDG::Selector*>(FindControl(kInputLatency));
    if (hasLatency && adjustable) {
        // A stored latency outside the device's range takes the nearest end, on the device too.
        int32_t lo = 0, hi = 0;
        bool hasRange = manager->GetLatencyRange(device, &lo, &hi) != 0;
        if (FitLatency(output, hasRange, lo, hi, shared.outputLatency) && apply)
            manager->SetDeviceLatency(device, shared.outputLatency);
        hasRange = manager->GetInputLatencyRange(device, &lo, &hi) != 0;
        if (FitLatency(input, hasRange, lo, hi, shared.inputLatency) && apply)
            manager->SetDeviceInputLatency(device, shared.inputLatency);
        if (output)
            output->SetValue(float(shared.outputLatency));
        if (input)
            input->SetValue(float(shared.inputLatency));
        SetMilliseconds(*this, kOutputLatencyText, manager->GetDeviceLatency(device));
        SetMilliseconds(*this, kInputLatencyText, manager->GetDeviceInputLatency(device));
        SetVisible(*this, kOutputLatency, true);
        DeviceListEntry entry{};
        const bool inputRow = manager->IsInputLatencyWritable(device, nullptr) != 0
                              && manager->GetActiveInputDevice(device, &entry) == 0 && entry.index >= 0;
        for (int32_t id : {kInputLatency, kInputLatencyText, kInputLatencyCaption})
            SetVisible(*this, id, inputRow);
    } else {
        if (hasLatency) {
            SetMilliseconds(*this, kOutputLatencyText, manager->GetDeviceLatency(device));
        } else if (manager->SupportsBufferSize(device)) {
            const int32_t frames = manager->GetDeviceBufferSize(device);
            if (frames > 0 && shared.sampleRate > 0.0f)
                SetMilliseconds(*this, kOutputLatencyText,
                                int32_t(std::trunc(double(frames) * 1000.0 / double(shared.sampleRate))));
            else
                SetLabel(*this, kOutputLatencyText, "--");
        } else {
            SetLabel(*this, kOutputLatencyText, "--");
        }
        for (int32_t id : {kOutputLatency, kInputLatency, kInputLatencyText, kInputLatencyCaption})
            SetVisible(*this, id, false);
    }

    if (host && host->GetNumInputs() != 0) {
        for (int32_t id : {kInputCaption, kInputName, kInputArrow})
            SetVisible(*this, id, hasInputDevices);
    } else {
        // No inputs: the output latency row takes the input device row's place.
        VT::WDG::Control* caption = FindControl(kOutputLatencyCaption);
        VT::WDG::Control* inputCaption = FindControl(kInputCaption);
        if (caption && inputCaption) {
            const int32_t dy = inputCaption->GetRect().top - caption->GetRect().top;
            for (int32_t id : {kOutputLatencyCaption, kOutputLatency, kOutputLatencyText})
                if (VT::WDG::Control* control = FindControl(id)) {
                    const VT::PXL::RegionRect r = control->GetRect();
                    control->SetRect({r.left, r.top + dy, r.right, r.bottom + dy});
                }
        }
        for (int32_t id : {kInputCaption, kInputName, kInputArrow, kInputLatencyCaption, kInputLatency,
                           kInputLatencyText})
            if (VT::WDG::Control* control = FindControl(id)) {
                control->SetVisible(false);
                control->SetEnabled(false);
            }
    }
    MarkFullRepaint();
}

void SoundCardPage::OpenMenu(int32_t menuId)
{
    FillMenu(menuId);
    const int32_t labelId = menuId == kDeviceMenu ? kDeviceName
                            : menuId == kRateMenu ? kRateName
                            : menuId == kInterfaceMenu ? kInterfaceName
                                                       : kInputName;
    VT::WDG::Control* label = FindControl(labelId);
    // Only a page shown in a window opens the menu; the choice logic needs none.
    if (!label || !GetHost())
        return;
    const VT::PXL::RegionRect r = label->GetRect();
    menu.SetFixedWidth(r.right - r.left);
    menu.Open(r.left, r.bottom, this, true, false);
}

bool SoundCardPage::OnControlEvent(int32_t controlId, int32_t code, void* data)
{
    (void)data;
    if (controlId == menu.GetId() && code == kValueChanged) {
        OnMenuChoice();
        return true;
    }
    if (code != kValueChanged)
        return false;
    AudioSetupShared& shared = SetupShared();
    switch (controlId) {
    case kOutputLatency:
    case kInputLatency:
        if (auto* selector = dynamic_cast<VT::WDG::Selector*>(FindControl(controlId))) {
            const int32_t ms = int32_t(std::trunc(selector->GetValue()));
            (controlId == kOutputLatency ? shared.outputLatency : shared.inputLatency) = ms;
        }
        UpdateControls(true);
        break;
    case kDeviceName:
    case kDeviceArrow:
        OpenMenu(kDeviceMenu);
        break;
    case kInterfaceName:
    case kInterfaceArrow:
        OpenMenu(kInterfaceMenu);
        break;
    case kInputName:
    case kInputArrow:
        OpenMenu(kInputMenu);
        break;
    case kRateName:
    case kRateArrow:
        OpenMenu(kRateMenu);
        break;
    case kControlPanel:
        SetSwitchState(*this, kControlPanel, 1);
        if (manager)
            manager->HasControlPanel(shared.currentDevice);
        SetSwitchState(*this, kControlPanel, 0);
        UpdateControls(false);
        break;
    default:
        break;
    }
    return true;
}
