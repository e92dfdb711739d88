#pragma once

#include <cstdint>

#include "model/Group.h"

// The working copies of one note-time modulation pass (Group::UpdateModulation): the first
// routing entry that modulates a slot's setting copies the slot's record here, later entries of
// the same pass go on from the copy, and the group's records stay as stored. The engine owns one
// area; passes never overlap, and nothing in it is allocated.
struct ModulationScratch
{
    ModSlot slots[GroupSettings::kModulators];
    uint8_t taken[GroupSettings::kModulators] = {};
};
