// The group's sample rate as the engine changes it (GUI thread, under the edit lock). It lives with
// the filters because it builds the filter template again.
#include "filters/Filters.h"
#include "model/Group.h"
#include "modulation/core/Modulator.h"

void Group::SetSampleRate(float rate)
{
    sampleRate = rate;
    // Only the rate is stored: the objects' increments and coefficients keep the values of their
    // last build, which runs again when the settings next change.
    for (ModuleSlot& holder : moduleSlots) {
        if (Modulator* modulator = static_cast<Modulator*>(holder.GetObject()))
            modulator->StoreSampleRate(rate);
    }
    // The filter template is the exception: voices copy its coefficients, so they are computed
    // again for the new rate (computation only: no reset, no allocation).
    if (FilterProcessor* tmpl = filterSlot.Get<FilterProcessor>()) {
        tmpl->SetGlobalSampleRate(rate);
        ApplyFilterParams(filter, *tmpl);
    }
    // So are the insert templates: their conversions depend on the rate.
    UpdateInsertSampleRate(rate);
}
