#pragma once

#include <cstdint>
#include <vector>

// The FRM bytes of the player window's two forms: the rack (100) and the keyboard (1).
std::vector<uint8_t> RackFormBytes();
std::vector<uint8_t> KeyboardFormBytes();

// The Settings dialog's forms: the bottom bar (2), the streaming panel (3), the general page (11).
std::vector<uint8_t> SettingsBarFormBytes();
std::vector<uint8_t> StreamingPanelFormBytes();
std::vector<uint8_t> GeneralOptionsFormBytes();

// One page of the Info dialog, by its form id: 5 and 6 (the main page's two layouts), 9, 7, 10
// (the link pages). Any other id gives no bytes.
std::vector<uint8_t> InfoPageFormBytes(int32_t formId);
