#pragma once

#include <cstdint>

#include "model/EffectSettings.h"

class DiskFile;
struct NameValueList;

// A group's `SendLevels` element, version 0.50. Only levels that differ from 1.0 are written
// (1.0 is every group's initial level, so omitted levels read back as 1.0);
// "<SendLevels version="0.50"/>" when none does. 0 for the empty form, else 1.
int WriteSendLevelsXml(const SendLevels& levels, DiskFile* stream, int level);

// Applies the pairs named delay, chorus, flanger, phaser and reverb; a later pair wins. The
// version is unused. The number of recognised pairs.
int ReadSendLevelsValues(SendLevels& levels, const NameValueList* list, uint16_t version);
