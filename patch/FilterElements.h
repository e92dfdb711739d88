#pragma once

#include "model/EffectSettings.h"

class DiskFile;

// `Filter` 0.70: the group's filter (withOrderAndBypass set) or the one inside `FXFilter`. Type 0,
// and any type without a keyword, writes the empty form. 1 for the full element, else 0.
int WriteFilterXml(const FilterSettings& settings, DiskFile* stream, int level, bool withOrderAndBypass);

// `FXFilter` 0.60, the instrument's filter insert with its filter nested one level deeper. An
// insert out of the chain, or over a filter without a type keyword, writes the empty form.
int WriteFxFilterXml(const FilterInsertSettings& settings, DiskFile* stream, int level);
