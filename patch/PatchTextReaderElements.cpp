// The parser's actions of PatchTextReader: the begin and end of the container elements and the
// hand-over of every value-carrying element to its reader.
//
// Every action first pops exactly what its element's tag pushed and only then looks at whether
// its container exists; otherwise a missing group or zone would leave its attributes on the
// stack and every later element would pop the wrong strings.

#include <optional>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "patch/ContainerXml.h"
#include "patch/LoopElement.h"
#include "patch/ModuleElementReaders.h"
#include "patch/NameValueList.h"
#include "patch/PatchTextReader.h"
#include "patch/TypedElementDispatch.h"
#include "patch/VoiceGroupElement.h"
#include "settings/Preferences.h"

namespace {

using Code = int;

constexpr int kIntModSlots = GroupSettings::kModulators;   // VuRU_IntMod 0..15
constexpr int kRoutingEntries = GroupSettings::kRoutings;  // VuRU_ExtMod 0..31
constexpr uint16_t kLastInstrumentInsertVersion = 0x0050; // group inserts up to 0.50 were the instrument's
constexpr uint16_t kArpeggStepSignVersion = 0x0060;       // older arpeggiators on volume had inverted steps

bool InRange(int32_t value, int32_t count)
{
    return value >= 0 && value < count;
}

// Element names for the log of elements that were read but not applied.
const char* ModuleElementName(int code)
{
    switch (code) {
    case PatchParameterCode::SendLevels: return "SendLevels";
    case PatchParameterCode::PlayPosOffset: return "PlayPosOffset";
    case PatchParameterCode::LoopOffset: return "LoopOffset";
    case PatchParameterCode::Filter: return "Filter";
    case PatchParameterCode::Grain: return "Grain";
    case PatchParameterCode::StartCriteria: return "StartCriteria";
    case PatchParameterCode::FXCompressor: return "FXCompressor";
    case PatchParameterCode::FXInverter: return "FXInverter";
    case PatchParameterCode::FXLoFi: return "FXLoFi";
    case PatchParameterCode::FXShaper: return "FXShaper";
    case PatchParameterCode::FXStereo: return "FXStereo";
    case PatchParameterCode::FXDistortion: return "FXDistortion";
    case PatchParameterCode::FXFilter: return "FXFilter";
    case PatchParameterCode::FXDelay: return "FXDelay";
    case PatchParameterCode::FXChorus: return "FXChorus";
    case PatchParameterCode::FXFlanger: return "FXFlanger";
    case PatchParameterCode::FXPhaser: return "FXPhaser";
    case PatchParameterCode::FXReverb: return "FXReverb";
    case PatchParameterCode::IntMod: return "VuRU_IntMod";
    case PatchParameterCode::ExtMod:
    case PatchParameterCode::StatMod: return "VuRU_ExtMod";
    case PatchParameterCode::ModTable: return "ModTable";
    default: return "unknown";
    }
}

bool IsInsertCode(int code)
{
    return code >= PatchParameterCode::FXCompressor && code <= PatchParameterCode::FXFilter;
}

} // namespace

void PatchTextReader::BeginBankElement()
{
    const uint16_t version = PopVersion();
    HeapString name;
    PopString(name);
    if (Inert())
        return;
    loadingMulti = true;
    bankVersion = version;
    engine->multi.name = name;
}

void PatchTextReader::EndBankElement()
{
    loadingMulti = false;
    bankVersion = 0;
}

void PatchTextReader::BeginProgramElement()
{
    currentInstrument = nullptr;
    const uint16_t version = PopVersion();
    HeapString name;
    PopString(name);
    const int32_t index = PopInteger();
    if (Inert())
        return;
    programVersion = version;
    const int32_t slot = (targetSlot == -1 || loadingMulti) ? index : targetSlot;
    // A slot outside the 32 is never looked up: the whole program is skipped.
    if (!InRange(slot, Multi::kSlots)) {
        currentSlot = -1;
        ++ignoredElements;
        return;
    }
    currentSlot = slot;
    currentInstrument = TakeSlotInstrument(slot, name);
}

Instrument* PatchTextReader::TakeSlotInstrument(int32_t slot, const HeapString& name)
{
    const bool occupied = engine->multi.GetInstrument(slot) != nullptr;
    if (occupied)
        SuspendAudio(engine);
    Instrument* instrument = nullptr;
    {
        // An occupied slot's instrument is cleared in place while it stays published: no audio
        // entry may be between reading the slot and using what the clear deletes.
        std::optional<EditGateHold> hold;
        if (occupied)
            hold.emplace(engine->renderGate);
        instrument = engine->multi.GetOrCreateInstrument(slot, engine->samplePool, keepOldInstrumentSettings);
        if (instrument != nullptr) {
            // Not played until the end of its element has built it completely.
            instrument->playable.store(0, std::memory_order_release);
            instrument->name = name;
        }
    }
    if (occupied)
        ResumeAudio(engine);
    return instrument;
}

void PatchTextReader::RemoveAbortedInstrument()
{
    SuspendAudio(engine);
    {
        EditGateHold hold(engine->renderGate);
        engine->multi.RemoveInstrument(currentSlot);
    }
    ResumeAudio(engine);
    currentInstrument = nullptr;
}

void PatchTextReader::BeginGroupElement()
{
    currentGroup = nullptr;
    const uint16_t version = PopVersion();
    HeapString name;
    PopString(name);
    const int32_t index = PopInteger();
    if (Inert() || currentInstrument == nullptr)
        return;
    groupVersion = version;
    currentGroupIndex = index;
    currentGroup = currentInstrument->AddGroup(-1, engine->sampleRate, engine->tempo);
    if (currentGroup != nullptr)
        currentGroup->name = name;
}

void PatchTextReader::EndGroupElement()
{
    if (Group* group = currentGroup) {
        if (!group->FixupLoadedModulation())
            ++filterModWarnings;
        group->ConvertLegacyRoutings();
        group->ConvertLegacyArpeggRoutings();
        for (RoutingEntry& entry : group->routings)
            entry.ConvertLegacyTable();
        if (skipBypassedModules)
            group->RemoveBypassedInserts();
        // A streaming group with loop modulation goes back to sampler mode when the instrument
        // is finished, and plays its assignments there: route them as that mode offers them,
        // or the routing would drop them first and the group would stream without them.
        const bool leavesStreaming = group->grain.type == PlaybackMode::kStreaming &&
                                     HasLoopModulation(*group);
        if (leavesStreaming)
            group->grain.type = PlaybackMode::kSampler;
        group->RouteModulation(true, true, true, true, true);
        if (leavesStreaming)
            group->grain.type = PlaybackMode::kStreaming;
    }
    currentGroup = nullptr;
    groupVersion = 0;
    currentGroupIndex = -1;
}

void PatchTextReader::BeginZoneElement()
{
    currentZone = nullptr;
    const uint16_t version = PopVersion();
    const int32_t groupIndex = PopInteger();
    const int32_t index = PopInteger();
    if (Inert() || currentInstrument == nullptr)
        return;
    zoneVersion = version;
    currentZoneIndex = index;
    currentZone = currentInstrument->AddZone(groupIndex);
    // A group index that names no group (or a full instrument) leaves the zone out.
    if (currentZone == nullptr)
        ++ignoredElements;
}

void PatchTextReader::EndZoneElement()
{
    currentZone = nullptr;
    zoneVersion = 0;
    currentZoneIndex = -1;
}

void PatchTextReader::BeginPreset()
{
    PopVersion();
}

void PatchTextReader::EndPreset() {}

void PatchTextReader::PopPresetElement(int code)
{
    switch (code) {
    case PatchParameterCode::StartCriteria:
    case PatchParameterCode::FXFilter:
    case PatchParameterCode::ExtMod:
    case PatchParameterCode::StatMod:
    case PatchParameterCode::Loop:
    case PatchParameterCode::VoiceGroup:
        PopVersion();
        PopInteger();
        break;
    case PatchParameterCode::IntMod: {
        HeapString ignored;
        PopVersion();
        PopString(ignored);
        PopString(ignored);
        PopVersion();
        PopInteger();
        break;
    }
    case PatchParameterCode::OwnValues:
    case PatchParameterCode::Sample:
        break;
    default:
        PopVersion();
        break;
    }
}

void PatchTextReader::SetElementParameter(int kind, int code, NameValueList* list)
{
    // Frees the list on every way out unless a row takes it over.
    NameValueListOwner owner(list);
    if (Inert())
        return;
    NameValueList* held = list;
    switch (kind) {
    case PatchElementKind::Group:
        SetGroupElement(code, held);
        break;
    case PatchElementKind::Zone:
        SetZoneElement(code, held);
        break;
    case PatchElementKind::Program:
        SetProgramElement(code, held);
        break;
    case PatchElementKind::Bank:
        if (code == PatchParameterCode::OwnValues && loadingMulti && held != nullptr)
            ReadBankParameters(engine->multi, held, static_cast<uint16_t>(bankVersion));
        break;
    case PatchElementKind::Preset:
        // Module presets are parsed for their structure only; nothing reads them.
        PopPresetElement(code);
        break;
    case PatchElementKind::Automation: {
        if (code != PatchParameterCode::OwnValues)
            break;
        const uint16_t version = PopVersion();
        int result = 0;
        if (currentGroup != nullptr && currentInstrument != nullptr) {
            // The group's place in its instrument, whatever index attribute its element carried.
            result = ReadAutObj(currentGroup->automation, held, version, engine,
                                currentInstrument->IndexOfGroup(currentGroup), currentSlot);
        } else if (currentInstrument != nullptr)
            result = ReadAutObj(currentInstrument->automation, held, version, engine, -1, currentSlot);
        else
            break;
        if (result < 0)
            CountSkipped("AutObj");
        break;
    }
    default:
        break;
    }
    // A row that kept the list (a pending ModTable) cleared `held`.
    if (held == nullptr)
        owner.release();
}

void PatchTextReader::SetGroupElement(int code, NameValueList*& list)
{
    Group* group = currentGroup;
    auto skipped = [&](int result, const char* suffix) {
        if (result < 0)
            CountSkipped((std::string(ModuleElementName(code)) + suffix).c_str());
    };
    switch (code) {
    case PatchParameterCode::OwnValues:
        if (group != nullptr && list != nullptr)
            ReadGroupParameters(*group, list, 0);
        break;
    case PatchParameterCode::SendLevels:
    case PatchParameterCode::PlayPosOffset:
    case PatchParameterCode::LoopOffset:
    case PatchParameterCode::Filter: {
        const uint16_t version = PopVersion();
        if (group != nullptr && list != nullptr)
            skipped(SetGroupTypedValue(*group, list, code, 0, version, 0, false), "");
        break;
    }
    case PatchParameterCode::Grain: {
        const uint16_t version = PopVersion();
        if (group == nullptr)
            break;
        if (list != nullptr)
            skipped(SetGroupTypedValue(*group, list, code, 0, version, 0, false), "");
        ApplyStreamingAdjustment(*group);
        break;
    }
    case PatchParameterCode::StartCriteria: {
        const uint16_t version = PopVersion();
        const int32_t index = PopInteger();
        if (group != nullptr && list != nullptr)
            skipped(SetGroupTypedValue(*group, list, code, 0, version, static_cast<uint16_t>(index), false), "");
        break;
    }
    case PatchParameterCode::FXCompressor:
    case PatchParameterCode::FXInverter:
    case PatchParameterCode::FXLoFi:
    case PatchParameterCode::FXShaper:
    case PatchParameterCode::FXStereo:
    case PatchParameterCode::FXDistortion: {
        const uint16_t version = PopVersion();
        if (group == nullptr || list == nullptr)
            break;
        // Elements up to 0.50 written inside a group described the instrument's insert.
        if (version <= kLastInstrumentInsertVersion) {
            if (currentInstrument != nullptr)
                skipped(SetTypedParameterValue(*currentInstrument, list, code, 0, version, 0, false),
                        " (instrument)");
        } else {
            skipped(SetGroupTypedValue(*group, list, code, 0, version, 0, false), " (group)");
        }
        break;
    }
    case PatchParameterCode::FXFilter:
        // A filter insert inside a group has no record to go to: it is read and dropped.
        PopVersion();
        PopVersion();
        break;
    case PatchParameterCode::IntMod: {
        const uint16_t kindVersion = PopVersion();
        HeapString kindType;
        HeapString kindName;
        PopString(kindType);
        PopString(kindName);
        const uint16_t version = PopVersion();
        const int32_t index = PopInteger();
        if (group == nullptr)
            break;
        if (!InRange(index, kIntModSlots)) {
            ++ignoredElements;
            break;
        }
        if (list != nullptr)
            skipped(group->ReadModulatorRouting(list, index, kindName, kindType, version, kindVersion), "");
        ConvertLegacyArpeggiator(*group, index, kindVersion);
        break;
    }
    case PatchParameterCode::ExtMod:
    case PatchParameterCode::StatMod: {
        const uint16_t version = PopVersion();
        const int32_t index = PopInteger();
        if (group == nullptr || list == nullptr)
            break;
        if (!InRange(index, kRoutingEntries)) {
            // The ModTable inside this element belongs to it and goes with it.
            DeleteNameValueList(pendingModTable);
            pendingModTable = nullptr;
            ++ignoredElements;
            break;
        }
        skipped(group->ReadRoutingEntry(list, index, version), "");
        if (pendingModTable != nullptr) {
            const int result = group->ReadRoutingValue(pendingModTable, index, pendingModTableVersion);
            if (result < 0)
                CountSkipped("ModTable");
            DeleteNameValueList(pendingModTable);
            pendingModTable = nullptr;
        }
        break;
    }
    case PatchParameterCode::ModTable: {
        const uint16_t version = PopVersion();
        if (group == nullptr)
            break;
        // Only the latest table waits for its entry; an earlier one was never applied.
        DeleteNameValueList(pendingModTable);
        pendingModTable = list;
        pendingModTableVersion = version;
        list = nullptr;
        break;
    }
    default:
        break;
    }
}

void PatchTextReader::SetZoneElement(int code, NameValueList*& list)
{
    switch (code) {
    case PatchParameterCode::OwnValues:
        if (currentZone != nullptr && list != nullptr)
            ReadZoneParameters(*currentZone, list, static_cast<uint16_t>(zoneVersion));
        break;
    case PatchParameterCode::Sample:
        if (currentZone != nullptr && list != nullptr)
            LoadZoneSampleStep(list);
        break;
    case PatchParameterCode::Loop: {
        const uint16_t version = PopVersion();
        const int32_t index = PopInteger();
        if (currentZone == nullptr || list == nullptr)
            break;
        if (!InRange(index, kLoopSlots)) {
            ++ignoredElements;
            break;
        }
        ReadLoopValues(currentZone->loops[index], list, version);
        break;
    }
    default:
        break;
    }
}

void PatchTextReader::SetProgramElement(int code, NameValueList*& list)
{
    Instrument* instrument = currentInstrument;
    switch (code) {
    case PatchParameterCode::OwnValues:
        if (instrument != nullptr && list != nullptr)
            ReadProgramParameters(*instrument, list, 0);
        break;
    case PatchParameterCode::FXCompressor:
    case PatchParameterCode::FXInverter:
    case PatchParameterCode::FXLoFi:
    case PatchParameterCode::FXShaper:
    case PatchParameterCode::FXStereo:
    case PatchParameterCode::FXDistortion:
    case PatchParameterCode::FXDelay:
    case PatchParameterCode::FXChorus:
    case PatchParameterCode::FXFlanger:
    case PatchParameterCode::FXPhaser:
    case PatchParameterCode::FXReverb: {
        const uint16_t version = PopVersion();
        if (instrument != nullptr && list != nullptr &&
            SetTypedParameterValue(*instrument, list, code, 0, version, 0, false) < 0)
            CountSkipped(IsInsertCode(code) ? (std::string(ModuleElementName(code)) + " (instrument)").c_str()
                                            : ModuleElementName(code));
        break;
    }
    case PatchParameterCode::FXFilter: {
        const uint16_t filterVersion = PopVersion();
        const uint16_t fxVersion = PopVersion();
        if (instrument != nullptr && list != nullptr &&
            SetTypedParameterValue(*instrument, list, code, 0, fxVersion, filterVersion, false) < 0)
            CountSkipped("FXFilter (instrument)");
        break;
    }
    case PatchParameterCode::VoiceGroup: {
        const uint16_t version = PopVersion();
        const int32_t index = PopInteger();
        if (instrument == nullptr || list == nullptr)
            break;
        if (!InRange(index, Instrument::kVoiceGroups)) {
            ++ignoredElements;
            break;
        }
        // The element's own version decides what "kill_any" meant when it was written.
        ReadVoiceGroupValues(instrument->voiceGroups[index], list, version);
        break;
    }
    default:
        break;
    }
}

void PatchTextReader::ApplyStreamingAdjustment(Group& group)
{
    if (GetQbsActivateOnLoad(0) && !fromMemory && group.grain.type == PlaybackMode::kSampler)
        group.grain.type = PlaybackMode::kStreaming;
    if (GetQbsBufferSize() == 0 && group.grain.type == PlaybackMode::kStreaming)
        group.grain.type = PlaybackMode::kSampler;
}

void PatchTextReader::ConvertLegacyArpeggiator(Group& group, int32_t slotIndex, uint16_t kindVersion)
{
    ModSlot& slot = group.modulators[slotIndex];
    if (slot.kind != ModKind::kArpegg || kindVersion >= kArpeggStepSignVersion)
        return;
    if (slot.targetCount != 1 || slot.targets[0].target != ModTarget::kVolume)
        return;
    for (float& step : slot.Arpegg.steps)
        step = -step;
}

void PatchTextReader::LoadZoneSampleStep(const NameValueList* list)
{
    Zone* zone = currentZone;
    ContentPath tried;
    const int result = ReadZoneSample(*zone, list, static_cast<uint16_t>(zoneVersion), engine->samplePool,
                                      folder, byteOrder, GetInflateSamplesTo32Bit(true),
                                      GetQbsBufferSize(), 0, firstSample, progress, &tried);
    if (result == 0) {
        firstSample = false;
        zone->sampleFileFlag = currentInstrument->ClassifyZoneSample(zone);
        return;
    }
    if (result == 4) {
        SetAborted();
    } else {
        // The file the sample was to come from: a bank's or container's sample names its file.
        const ContentPath file = tried.IsEmpty() || tried.GetLocationKind() == kFileSystemLocation
                                     ? tried
                                     : tried.GetContainerFile();
        // 1: not found (the search was ignored or found nothing); else the file was refused, in
        // the reader's words where it had any.
        const bool found = result != 1 && !file.IsEmpty();
        currentInstrument->NoteSkippedSample(file, found,
                                             found && engine->samplePool != nullptr
                                                 ? engine->samplePool->LastLoadRefusal()
                                                 : std::string());
    }
    currentInstrument->RemoveZone(currentInstrument->IndexOfZone(zone));
    currentZone = nullptr;
}
