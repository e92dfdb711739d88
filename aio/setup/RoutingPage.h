#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wdg/Control.h"
#include "wdg/Form.h"
#include "wdg/PopupMenu.h"

class AudioDeviceManager;
class AudioHost;

// The routing tab: list 1 has one row per host channel of the shown direction (outputs at
// first) with the device port it plays to; a click on a row opens the port menu (pop-up 5556).
// Rows show host channels 0..31, as there are 32 channel numbers per direction.
class RoutingPage : public VT::WDG::Form, private VT::WDG::ControlListener
{
public:
    static constexpr int32_t kChannels = 32;
    static constexpr int32_t kPortMenu = 5556;

    void Prepare();
    // Opens on a new device: identity maps as far as both the device and the host have ports.
    void SetDevice(int32_t device);
    void ShowDirection(int32_t switchId);
    void FillList();
    void OpenPortMenu(int32_t row);
    // A port menu choice: -1 nothing, 0 not connected, k port k - 1.
    void ChoosePort(int32_t position);
    // Entry 0 "- not connected -", entry k "k: <name of port k - 1>".
    std::vector<std::string> PortNames() const;
    // Hidden (another tab chosen), the page closes its open port menu.
    void SetActive(bool active) override;

    AudioDeviceManager* manager = nullptr;
    AudioHost* host = nullptr;
    int32_t device = -1;
    int32_t inputChannels[kChannels];
    int32_t outputChannels[kChannels];
    bool showInputs = false;
    int32_t menuRow = -1;
    VT::WDG::PopupMenu menu;

    RoutingPage();

private:
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;
    int32_t HostChannels(bool inputs) const;
};
