// The body of the model's playback-engine hook: a group holds the prototype of its mode's
// playback object, and each voice copies it at its start.
//
// The object is replaced or released only while no voice can copy it: under the edit lock, or
// for an instrument that is not yet playable. On the audio thread (a tempo resync) the type
// stays the same, so only the settings change and nothing is allocated.
#include "model/Group.h"

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/PlaybackObject.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"

namespace {

// The object type of a playback mode: 0 none; -1 for a mode that does not exist.
int32_t TypeForMode(const GrainSettings& grain)
{
    switch (grain.type) {
    case PlaybackMode::kSampler:
    case PlaybackMode::kStreaming:
        return 0;
    case PlaybackMode::kPitchGrain:
        return grain.dcFilter ? PlaybackObject::kPitchGrainDc : PlaybackObject::kPitchGrain;
    case PlaybackMode::kTempoGrain:
        return PlaybackObject::kTempoGrain;
    case PlaybackMode::kSliceGrain:
        return PlaybackObject::kSliceCursor;
    case PlaybackMode::kTempoGrain2:
        return PlaybackObject::kGrainTable;
    default:
        return -1;
    }
}

void ApplyGrainSettings(PlaybackObject& object, const GrainSettings& grain, float sampleRate)
{
    switch (object.typeCode) {
    case PlaybackObject::kPitchGrain:
    case PlaybackObject::kPitchGrainDc:
    case PlaybackObject::kTempoGrain:
        static_cast<PlaybackModeEngine&>(object).ApplySettings(grain.speed, grain.formantShift,
                                                                grain.grainLength, sampleRate);
        break;
    case PlaybackObject::kSliceCursor:
        static_cast<SliceCursor&>(object).ApplySettings(grain.sliceAttack, grain.sliceRelease);
        break;
    case PlaybackObject::kGrainTable:
        static_cast<TSliceTable&>(object).SetupFromGroup(grain.speed);
        break;
    default:
        break;
    }
}

} // namespace

bool Group::RebuildPlaybackEngine(bool* changed)
{
    if (changed != nullptr)
        *changed = false;
    const int32_t type = TypeForMode(grain);
    if (type < 0)
        return false;
    const ModuleSwitchResult result = playbackEngineSlot.Switch(type, [type](ModuleSlot& slot) {
        switch (type) {
        case PlaybackObject::kSliceCursor:
            return slot.block.Create<SliceCursor>();
        case PlaybackObject::kGrainTable:
            return slot.block.Create<TSliceTable>();
        default:
            return slot.block.Create<PlaybackModeEngine>(type);
        }
    });
    if (changed != nullptr)
        *changed = result.changed;
    if (auto* object = static_cast<PlaybackObject*>(playbackEngineSlot.GetObject()))
        ApplyGrainSettings(*object, grain, sampleRate);
    return result.ok;
}
