#pragma once

#include <cstdint>

#include "model/Group.h"

// The working copies of one note-time modulation pass (Group::UpdateModulation): the first
// routing entry that modulates a setting copies its record here, later entries of the same pass
// go on from the copy, and the group's records stay as stored. The engine owns one area; passes
// never overlap, and nothing in it is allocated.
struct ModulationScratch
{
    ModSlot slots[GroupSettings::kModulators];
    uint8_t taken[GroupSettings::kModulators] = {};

    // The group filter: cutoff and resonance (codes 4, 5), the versatile stage values (24..26)
    // and the EQ bands (15..23) each have their own copy.
    FilterSettings filterValues;
    FilterSettings versatileValues;
    FilterSettings filterRecord;
    GrainSettings grain;
    DistortionSettings distortion;
    ShaperSettings shaper;
    StereoSettings stereo;
    LoFiSettings lofi;
    uint8_t filterValuesTaken = 0;
    uint8_t versatileValuesTaken = 0;
    uint8_t filterRecordTaken = 0;
    uint8_t grainTaken = 0;
    uint8_t distortionTaken = 0;
    uint8_t shaperTaken = 0;
    uint8_t stereoTaken = 0;
    uint8_t lofiTaken = 0;

    // Clears every taken flag: the start of a pass.
    void Clear()
    {
        for (uint8_t& flag : taken)
            flag = 0;
        filterValuesTaken = versatileValuesTaken = filterRecordTaken = grainTaken = 0;
        distortionTaken = shaperTaken = stereoTaken = lofiTaken = 0;
    }
};
