#pragma once

#include <cstdint>

#include "wdg/Control.h"
#include "wdg/Form.h"

class AudioDeviceManager;

// The MIDI tab: list 1 shows the MIDI device's input ports, list 2 its output ports, each with
// "on"/"off"; a click on a row toggles that port's flag. At most 32 rows per list, as there are
// 32 flags per direction.
class MidiPage : public VT::WDG::Form, private VT::WDG::ControlListener
{
public:
    static constexpr int32_t kPorts = 32;
    // The one row of a list without ports.
    static constexpr const char* kNoInputPorts = "- no MIDI input ports -";
    static constexpr const char* kNoOutputPorts = "- no MIDI output ports -";

    void Prepare();
    void FillLists();

    AudioDeviceManager* manager = nullptr;
    int32_t midiDevice = -1;
    int32_t inputFlags[kPorts] = {};
    int32_t outputFlags[kPorts] = {};

private:
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;

    // The ports each list shows (its rows, but for the row that says there are none).
    int32_t m_inputRows = 0;
    int32_t m_outputRows = 0;
};

// Registers listener with control once, however often a page is prepared (a dialog may run
// more than once).
void ListenOnce(VT::WDG::Control& control, VT::WDG::ControlListener& listener);

// True when a list's notice is a click on a cell of row 0 or more (the row in row).
bool IsListRowClick(int32_t code, void* data, int32_t& row);
