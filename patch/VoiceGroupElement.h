#pragma once

#include <cstdint>

#include "model/VoiceGroupSettings.h"

class DiskFile;
struct NameValueList;

// One `VoiceGroup` element (version 0.60) of a program's `Polyphony`: name (escaped, only when
// not empty), mode keyword, preferReleased, maxNumVoices, msFadeTime, exclusionGroup. Always 1.
int WriteVoiceGroupXml(const VoiceGroupSettings& settings, DiskFile* stream, int index, int level);

// Applies a `VoiceGroup` element's values. "kill_any" means kill_any (0) only in elements of
// version 0.60 and later; older elements meant kill_oldest (1) by it. The number of recognised
// pairs, not counting a `mode` pair with an unknown keyword (which leaves the mode as it was).
int ReadVoiceGroupValues(VoiceGroupSettings& settings, const NameValueList* list, uint16_t version);
