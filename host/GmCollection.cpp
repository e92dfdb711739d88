#include "host/GmCollection.h"

#include <cmath>

#include "engine/core/SamplerEngine.h"
#include "importers/framework/ImportNotices.h"
#include "model/AutObj.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/ModSlot.h"
#include "model/RoutingEntry.h"

namespace notara::host {
namespace {

constexpr int32_t kPanId = 117;
constexpr int32_t kVolumeController = 7;
constexpr int32_t kPanController = 10;
constexpr int32_t kExpressionController = 11;
constexpr int32_t kWheelController = 1;
// A controller change glides over this time, as the engine's standard controllers do.
constexpr float kControllerMs = 10.0f;
// An LFO on pitch of intensity 1 swings 1200 cents each way.
constexpr float kWheelVibrato = 50.0f / 1200.0f;
// The default vibrato LFO of a SoundFont preset: 8.176 Hz, no delay.
constexpr float kVibratoHz = 8.176f;
constexpr int kTriangle = 2;

// A free routing entry of the group, or null.
RoutingEntry* FreeRouting(Group& group)
{
    for (RoutingEntry& entry : group.routings)
        if (entry.active == 0)
            return &entry;
    return nullptr;
}

// A level controller: with intensity -1 the gain is 1 - t[value], so a channel that has not
// sent the controller plays at full level, and t[value] = 1 - (value / 127)^2 follows the law.
void AddLevelController(Group& group, int32_t controller)
{
    RoutingEntry* entry = FreeRouting(group);
    if (entry == nullptr)
        return;
    entry->Clear();
    SetSingleRouting(*entry, RoutingSource::kMidiCC, ModTarget::kVolume, -1.0f);
    entry->ccNumber = uint8_t(controller);
    entry->delay = kControllerMs;
    entry->hasTable = 1;
    entry->tableBuilt = 1;
    for (int i = 0; i < RoutingEntry::kTableSize; ++i) {
        const double x = double(i) / 127.0;
        entry->table[i] = float(1.0 - x * x);
    }
    // Every point is written to the patch.
    for (uint32_t& word : entry->tableMask)
        word = 0xFFFFFFFFu;
}

// A triangle LFO on pitch of 50 cents in a free slot, for the wheel; -1 when no slot is free.
int32_t AddVibratoLfo(Group& group)
{
    for (int32_t k = 0; k < Group::kModulators; ++k) {
        ModSlot& slot = group.modulators[k];
        if (slot.kind != ModKind::kNone)
            continue;
        slot.Clear();
        SetSingleTarget(slot, ModTarget::kPitch, kWheelVibrato);
        slot.kind = ModKind::kLfo;
        slot.retrigger = 0;
        slot.LFO.type = kTriangle;
        slot.frequency = kVibratoHz;
        return k;
    }
    return -1;
}

// The wheel scales the depth of an LFO of its own (a preset's vibrato stays as it is): its upper
// intensity is the LFO's intensity times the wheel's value.
void AddWheelVibrato(Group& group)
{
    RoutingEntry* entry = FreeRouting(group);
    if (entry == nullptr)
        return;
    const int32_t lfo = AddVibratoLfo(group);
    if (lfo < 0)
        return;
    entry->Clear();
    SetSingleRouting(*entry, RoutingSource::kMidiCC, ModTarget::kIntensityUpper, 1.0f);
    entry->targets[0].targetModIdx = int16_t(lfo);
    entry->ccNumber = uint8_t(kWheelController);
    entry->delay = kControllerMs;
}

} // namespace

void PrepareGmInstrument(SamplerEngine& engine, int32_t slot)
{
    Instrument* instrument = engine.GetInstrument(slot);
    if (instrument == nullptr)
        return;
    for (int32_t g = 0; g < instrument->groupCount; ++g) {
        Group* group = instrument->groups[g];
        if (group == nullptr)
            continue;
        AddLevelController(*group, kVolumeController);
        AddLevelController(*group, kExpressionController);
        AddWheelVibrato(*group);
    }
    if (AutObj* pan = instrument->automation.Add(&engine, kPanId, AutObj::kTypeMidiController, slot, -1, -1)) {
        pan->SetDelayMs(kControllerMs);
        pan->midiCC = kPanController;
        pan->softTakeOver = 0;
    }
    instrument->voiceGroups[0].maxNumVoices = int16_t(kVoiceCount);
    instrument->masterVolume = float(kGmCollectionLevel);
}

} // namespace notara::host
