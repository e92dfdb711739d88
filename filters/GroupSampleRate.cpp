// The instrument's and the group's sample rate as the engine changes it (GUI thread, under the
// edit lock). It lives with the filters because it builds the filter template and the effects
// again.
#include "filters/Filters.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "modulation/core/Modulator.h"
#include "samples/SampleData.h"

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

void Instrument::SetSampleRate(float rate)
{
    const int32_t outputRate = static_cast<int32_t>(rate);
    for (int32_t z = 0; z < zoneCount; ++z) {
        SampleData* s = zones[z]->sample;
        if (s == nullptr)
            continue;
        s->outputRate = outputRate;
        // A reader's tuning stays in tuningRatio; the rate ratio is rebuilt
        // on top of it and never divides by a zero rate.
        const double rateRatio = (s->fileRate == 0 || outputRate == 0) ? 1.0 : double(s->fileRate) / outputRate;
        s->pitchRatio = rateRatio * s->tuningRatio;
    }
    for (int32_t g = 0; g < groupCount; ++g)
        groups[g]->SetSampleRate(rate);
    UpdateEffectSampleRate(rate);
}
