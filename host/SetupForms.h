#pragma once

#include "host/GeneratedPicture.h"

#include <cstdint>
#include <vector>

// The Audio Setup dialog's forms and pictures, as notara-resgen writes them: the tab bar (1007),
// the buttons (1002), the sound card page (1001), the routing page (1006) and the MIDI page
// (1008), every one on picture map 1000 and font map 1000.

// The FRM bytes of one of the five forms; no bytes for any other id.
std::vector<uint8_t> SetupFormBytes(int32_t formId);
// The ids of the five forms, in the order the dialog stacks them.
std::vector<int32_t> SetupFormIds();

// Pictures 1001-1007, 1010 and 1011 (the glyph strips 1008 and 1009 are drawn with the fonts).
std::vector<GeneratedPicture> SetupPictures();
