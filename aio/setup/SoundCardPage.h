#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aio/AudioDriver.h"
#include "wdg/Control.h"
#include "wdg/Form.h"
#include "wdg/PopupMenu.h"

class AudioDeviceManager;
class AudioHost;

// The device lists of the sound card tab, its one pop-up menu (opened under the id of each
// choice) and the ten driver-type flags; choices act on the device manager at once.
class DeviceSelectionPage : public VT::WDG::Form
{
public:
    static constexpr int32_t kDriverTypes = 10;
    static constexpr int32_t kDeviceMenu = 5555;
    static constexpr int32_t kRateMenu = 5557;
    static constexpr int32_t kInterfaceMenu = 5558;
    static constexpr int32_t kInputMenu = 5559;

    DeviceSelectionPage();

    // Closes the current device, makes the argument current and opens it; the routing tab is
    // told only when it opens.
    bool SelectDevice(int32_t device);
    void DisableType(int32_t type);
    static std::string TypeName(int32_t type);

    virtual void Refresh() = 0;
    virtual void ShowSampleRate() = 0;

    // What a device was set to when this opening of the dialog first opened it: Cancel puts
    // every device the dialog touched back as it was (its driver keeps rate and latencies).
    struct DeviceSettings
    {
        int32_t device = -1;
        int32_t sampleRate = 0;
        int32_t latency = 0;
        int32_t inputLatency = 0;
        bool hasInput = false;
        DeviceListEntry input{};
    };
    // Records the open device's settings unless this opening recorded them already.
    void RememberDevice(int32_t device);
    // Puts every recorded device back, the first recorded last, and forgets them.
    void RestoreRememberedDevices();
    void ForgetDevices() { remembered.clear(); }

    // Fills the menu for one of the four choices (items cleared first).
    void FillMenu(int32_t menuId);
    // The menu's choice of the current position and item.
    void OnMenuChoice();
    // A page hidden (another tab chosen) closes its open menu.
    void SetActive(bool active) override;

    AudioDeviceManager* manager = nullptr;
    std::vector<int32_t> devices;
    std::vector<int32_t> rates;
    std::vector<DeviceListEntry> inputDevices;
    std::vector<DeviceSettings> remembered;
    VT::WDG::PopupMenu menu;
    bool typeEnabled[kDriverTypes] = {true, true, true, true, true, true, true, true, true, true};
};

// The sound card tab on form 1001: interface type, device, sample rate, latencies, input
// device and the driver's control panel button.
class SoundCardPage : public DeviceSelectionPage, private VT::WDG::ControlListener
{
public:
    SoundCardPage();

    void Prepare();
    void Refresh() override;
    void ShowSampleRate() override;
    void UpdateControls(bool apply);
    void OpenMenu(int32_t menuId);

    AudioHost* host = nullptr;
    bool hasInputDevices = false;

private:
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;
};
