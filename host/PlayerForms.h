#pragma once

#include <cstdint>
#include <vector>

// The FRM bytes of the player window's two forms: the rack (100) and the keyboard (1).
std::vector<uint8_t> RackFormBytes();
std::vector<uint8_t> KeyboardFormBytes();
