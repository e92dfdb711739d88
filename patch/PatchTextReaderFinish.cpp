// The end of a VuRU_Program element: the read settings become a playable instrument.

#include <cstring>

#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "patch/KeptNotPlayed.h"
#include "patch/PatchTextReader.h"
#include "platform/pxl/MessageBox.h"
#include "platform/text/FormatString.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"

const char* const kNoQbsNonFileSamples = " (no QBS <= non-filesystem samples)";
const char* const kNoQbsLoopModulation = " (no QBS <= loop modulation)";
const char* const kNoQbsLoopCrossfades = " (no QBS <= loop crossfades)";

namespace {

constexpr int16_t kTargetLoopStart = 9;
constexpr int16_t kTargetLoopLength = 10;
constexpr int16_t kTargetPlayPos = 39;

void ShowMessage(const char* text, int style)
{
    VT::PXL::MessageBox box;
    box.Show(text, style);
}

constexpr int kErrorOk = VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconError;
constexpr int kInfoOk = VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconInformation;

bool HasNonFileSample(const Instrument& instrument, const Group* group)
{
    for (int32_t i = 0; i < instrument.zoneCount; ++i) {
        const Zone* zone = instrument.zones[i];
        if (zone->group != group || zone->sample == nullptr)
            continue;
        const ContentLocationKind kind = zone->sample->location.GetLocationKind();
        if (kind != kFileSystemLocation && kind != kMonolithLocation)
            return true;
    }
    return false;
}

bool HasLoopCrossfade(const Instrument& instrument, const Group* group)
{
    for (int32_t i = 0; i < instrument.zoneCount; ++i) {
        const Zone* zone = instrument.zones[i];
        if (zone->group != group)
            continue;
        for (int loop = 0; loop < kLoopSlots; ++loop) {
            // Modes above 2 loop until the end or until the release.
            if (zone->loops[loop].mode > 2 && zone->loops[loop].crossfade > 0)
                return true;
        }
    }
    return false;
}

// Appends the reason once, however often the patch is loaded and saved again.
void AppendReason(Group& group, const char* reason)
{
    const char* name = group.name.GetText();
    if (name != nullptr && std::strstr(name, reason) != nullptr)
        return;
    group.name.AppendText(reason);
}

} // namespace

bool HasLoopModulation(const Group& group)
{
    for (const ModSlot& slot : group.modulators) {
        if (slot.kind == ModKind::kNone)
            continue;
        for (int t = 0; t < slot.UsedCount(); ++t) {
            const int16_t target = slot.targets[t].target;
            if (target == kTargetLoopStart || target == kTargetLoopLength || target == kTargetPlayPos)
                return true;
        }
    }
    return false;
}

void PatchTextReader::LeaveStreaming(Instrument& instrument, int32_t groupIndex)
{
    Group& group = *instrument.groups[groupIndex];
    const bool tests[] = {HasNonFileSample(instrument, &group), HasLoopModulation(group),
                          HasLoopCrossfade(instrument, &group)};
    const char* const reasons[] = {kNoQbsNonFileSamples, kNoQbsLoopModulation, kNoQbsLoopCrossfades};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!tests[i])
            continue;
        group.grain.type = PlaybackMode::kSampler;
        AppendReason(group, reasons[i]);
        any = true;
    }
    if (any)
        ReloadSamples(engine, currentSlot, groupIndex, true);
}

void PatchTextReader::FinishGroups(Instrument& instrument)
{
    for (int32_t i = 0; i < instrument.groupCount; ++i) {
        Group& group = *instrument.groups[i];
        group.NumberInsertEffects();
        group.RebuildPlaybackEngine();
        group.BuildAllModulators();
        group.BuildAllRoutingSources();
        bool changed = false;
        SetFilterType(group.filter, group.filterSlot, group.sampleRate, &changed);
        group.BuildInsertEffects();
        group.RebuildModulationRouting();
        instrument.RefreshSlicesOfGroup(i);
        if (group.grain.type == PlaybackMode::kStreaming)
            LeaveStreaming(instrument, i);
    }
}

void PatchTextReader::FinishLoadedInstrument()
{
    if (aborted && currentInstrument != nullptr)
        RemoveAbortedInstrument();
    if (Instrument* instrument = currentInstrument) {
        if (skipBypassedModules)
            instrument->RemoveBypassedInserts();
        if (instrument->groupCount == 0) {
            // Shown whatever the caller asked about parse errors.
            ShowMessage("ERROR: the loaded instrument contains no groups!\ncreating default group", kErrorOk);
            instrument->ResetGroups(engine->sampleRate, engine->tempo);
        } else {
            FinishGroups(*instrument);
        }
        instrument->CompactInsertOrder();
        const int32_t failedSends = engine->UpdateInstrumentSends(currentSlot, false);
        if (failedSends != 0) {
            uint8_t* present[] = {&instrument->delay.present, &instrument->chorus.present,
                                  &instrument->flanger.present, &instrument->phaser.present,
                                  &instrument->reverb.present};
            for (int bit = 0; bit < Instrument::kSends; ++bit) {
                if ((failedSends & (1 << bit)) != 0)
                    *present[bit] = 0;
            }
            ShowMessage("Could not create effects processor(s): too short on memory!", kErrorOk);
        }
        engine->UpdateInstrumentInserts(currentSlot);
        // Every object this build can make exists now: what stayed without one is logged.
        TallyModulesKeptNotPlayed(*instrument);
        if (fileName.GetLength() > 0) {
            if (loadingMulti)
                engine->multi.name = fileName;
            else
                instrument->name = fileName;
        }
        instrument->PrepareGroupSampleMarkers();
        instrument->MarkZonesChanged();
        if (filterModWarnings > 0) {
            HeapString text;
            FormatString(text,
                         "this patch was created with a previous version\nof Plexon. %d groups contain "
                         "filter modulations\nwhich might sound slightly different with this "
                         "version!\nPlease check and re-save the patch!",
                         static_cast<int>(filterModWarnings));
            ShowMessage(text.GetText(), kInfoOk);
        }
        // The output rate may have changed while the instrument was loading.
        if (const float rate = engine->instrumentRate.load(std::memory_order_acquire); rate > 0.0f)
            instrument->SetSampleRate(rate);
        // Last: from here on the audio thread may walk everything built above.
        instrument->playable.store(1, std::memory_order_release);
    }
    currentInstrument = nullptr;
    programVersion = 0;
    currentSlot = -1;
}
