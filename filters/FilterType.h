#pragma once

#include "model/EffectSettings.h"
#include "platform/memory/ModuleSlot.h"

// (Re)creates the filter processor for the record's type 0..18 in the holder at the owner's
// sample rate and hands it the record's values; 1 when an object was created, else 0. *changed
// reports whether the object was replaced.
//
// No filter processor exists yet: nothing is created.
inline int SetFilterType(FilterSettings&, ModuleSlot&, float, bool* changed)
{
    if (changed != nullptr)
        *changed = false;
    return 0;
}
