#include "patch/KeptNotPlayed.h"

#include <string>

#include "model/Group.h"
#include "model/EffectSettings.h"
#include "model/Instrument.h"
#include "model/ModulatorKeywords.h"
#include "model/PlaybackSettings.h"
#include "model/RoutingSourceKeywords.h"
#include "patch/PatchValueTally.h"

namespace {

bool Empty(const ModuleSlot& holder)
{
    return !holder.IsAllocated();
}

bool IsFilterType(int32_t type)
{
    return type >= 1 && type <= 18;
}

std::string Qualified(const char* kind, const char* type)
{
    return std::string(kind) + "(" + (type != nullptr ? type : "?") + ")";
}

// An insert record with an order is in the chain; it plays only through an object in its holder.
void CountInsert(const InsertSettingsHead& insert, const ModuleSlot& holder, const char* name)
{
    if (insert.executionOrder > 0 && Empty(holder))
        TallyKeptNotPlayed(name);
}

// Whether an entry in use gets a routing source object when its classes exist: not for the
// per-note sources (fixed at the note start), and not for one assignment to a group setting
// or to the intensity of a modulator other than an LFO or arpeggiator.
bool NeedsSourceObject(const Group& group, const RoutingEntry& entry)
{
    if (entry.source >= RoutingSource::kKeyPos)
        return false;
    const ModAssignment& first = entry.targets[0];
    bool low = first.target < 38;
    if (first.target == ModTarget::kIntensity || first.target == ModTarget::kIntensityUpper)
        low = group.GetModulatorSource(first) == 2;
    return !(entry.targetCount == 1 && !low);
}

void CountGroup(const Group& group)
{
    if (IsFilterType(group.filter.type) && Empty(group.filterSlot))
        TallyKeptNotPlayed(Qualified("Filter", FilterTypeName(group.filter.type)).c_str());
    const InsertSettingsHead* inserts[Group::kInsertSlots] = {&group.compressor, &group.inverter, &group.lofi,
                                                              &group.shaper,     &group.stereo,   nullptr,
                                                              &group.distortion};
    const char* names[Group::kInsertSlots] = {"FXCompressor", "FXInverter", "FXLoFi", "FXShaper",
                                              "FXStereo",     nullptr,      "FXDistortion"};
    for (int k = 0; k < Group::kInsertSlots; ++k)
        if (inserts[k] != nullptr)
            CountInsert(*inserts[k], group.insertSlots[k], names[k]);

    for (int i = 0; i < Group::kModulators; ++i) {
        const ModSlot& slot = group.modulators[i];
        if (slot.kind < ModKind::kLfo || slot.kind > ModKind::kGlide || !slot.HasTarget())
            continue;
        if (Empty(group.moduleSlots[i]))
            TallyKeptNotPlayed(Qualified(ModulatorKeywords::kKindNames[slot.kind], ModulatorKeywords::SubTypeName(slot)).c_str());
    }
    for (int j = 0; j < Group::kRoutings; ++j) {
        const RoutingEntry& entry = group.routings[j];
        if (entry.active != 1 || entry.source == RoutingSource::kNone || !entry.HasTarget() ||
            !NeedsSourceObject(group, entry))
            continue;
        if (Empty(group.moduleSlots[Group::kModulators + j]))
            TallyKeptNotPlayed(Qualified("VuRU_ExtMod", RoutingSourceKeywords::NameOf(entry.source)).c_str());
    }
}

} // namespace

void TallyModulesKeptNotPlayed(const Instrument& instrument)
{
    const uint8_t present[Instrument::kSends] = {instrument.delay.present, instrument.chorus.present,
                                                 instrument.flanger.present, instrument.phaser.present,
                                                 instrument.reverb.present};
    const char* sends[Instrument::kSends] = {"FXDelay", "FXChorus", "FXFlanger", "FXPhaser", "FXReverb"};
    for (int i = 0; i < Instrument::kSends; ++i)
        if (present[i] != 0 && Empty(instrument.sendSlots[i]))
            TallyKeptNotPlayed(sends[i]);

    const InsertSettingsHead* inserts[Instrument::kInserts] = {
        &instrument.compressor, &instrument.inverter, &instrument.lofi,      &instrument.shaper,
        &instrument.stereo,     &instrument.fxFilter, &instrument.distortion};
    const char* names[Instrument::kInserts] = {"FXCompressor", "FXInverter", "FXLoFi",      "FXShaper",
                                               "FXStereo",     "FXFilter",   "FXDistortion"};
    for (int k = 0; k < Instrument::kInserts; ++k) {
        // The filter insert is in use only over a filter type.
        if (inserts[k] == &instrument.fxFilter && !IsFilterType(instrument.fxFilter.filter.type))
            continue;
        CountInsert(*inserts[k], instrument.insertSlots[k], names[k]);
    }

    for (int32_t g = 0; g < instrument.groupCount; ++g)
        if (instrument.groups[g] != nullptr)
            CountGroup(*instrument.groups[g]);
}
