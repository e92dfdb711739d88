// The body of the model's playback-engine hook: a group holds the prototype of its mode's
// playback object, and each voice copies it at its start.
//
// The object is replaced or released only while no voice can copy it: under the edit lock, or
// for an instrument that is not yet playable. On the audio thread (a tempo resync) the type
// stays the same, so only the settings change and nothing is allocated.
#include "model/Group.h"

#include <cmath>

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

void ApplyGrainSettings(PlaybackObject& object, const GrainSettings& grain, float sampleRate, float tempo)
{
    switch (object.typeCode) {
    case PlaybackObject::kPitchGrain:
    case PlaybackObject::kPitchGrainDc:
    case PlaybackObject::kTempoGrain: {
        // With the note-value sync the speed plays the sample in that many note values at the
        // tempo, within the parameter's bounds.
        const float speed = grain.noteValue_speed.ToTimeMsScaled(grain.speed, tempo, 0.125f, 8.0f);
        auto& engine = static_cast<PlaybackModeEngine&>(object);
        engine.ApplySettings(speed, grain.formantShift, grain.grainLength, sampleRate);
        engine.ApplyShape(grain.smooth, grain.hiQuality != 0);
        break;
    }
    case PlaybackObject::kSliceCursor: {
        auto& cursor = static_cast<SliceCursor&>(object);
        cursor.ApplySettings(grain.sliceAttack, grain.sliceRelease);
        // The slices are spaced by the inverse of the speed (output frames per source frame), with
        // the note-value sync as the grain engines take it; a speed without a usable inverse keeps
        // the cursor's rate.
        const double speed = grain.noteValue_speed.ToTimeMsScaled(grain.speed, tempo, 0.125f, 8.0f);
        if (SliceCursor::UsableRate(1.0 / speed))
            cursor.pendingRate = 1.0 / speed;
        break;
    }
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
        ApplyGrainSettings(*object, grain, sampleRate, tempo);
    return result.ok;
}

void Group::ModulatePlaybackEngine(int32_t code, const GrainSettings& modulated)
{
    auto* object = static_cast<PlaybackObject*>(playbackEngineSlot.GetObject());
    if (object == nullptr)
        return;
    const int32_t type = object->typeCode;
    if (code == 7) {
        // The slice cursor has no grain length, nor has the grain table.
        if (type != PlaybackObject::kPitchGrain && type != PlaybackObject::kPitchGrainDc &&
            type != PlaybackObject::kTempoGrain)
            return;
        // Clamped in floating point before the truncation (NaN gives 0).
        const double frames = std::trunc(double(modulated.grainLength) * 0.001 * double(sampleRate));
        const int32_t length = !(frames > 0.0) ? 0 : (frames >= 2147483647.0 ? INT32_MAX : int32_t(frames));
        static_cast<PlaybackModeEngine&>(*object).SetGrainLength(length);
        return;
    }
    if (code != 8)
        return;
    const double speed = modulated.speed;
    switch (type) {
    case PlaybackObject::kSliceCursor:
        // A speed of 0 has no inverse: the cursor keeps its factor.
        if (std::fabs(speed) >= 1e-9)
            static_cast<SliceCursor&>(*object).pendingRate = 1.0 / speed;
        break;
    case PlaybackObject::kGrainTable:
        static_cast<TSliceTable&>(*object).SetupFromGroup(modulated.speed);
        break;
    default: {
        auto& engine = static_cast<PlaybackModeEngine&>(*object);
        const double previous = engine.grainSpeedMod;
        engine.grainSpeedMod = speed;
        if (std::fabs(speed - previous) > 1e-9)
            engine.UpdateSpeed();
        break;
    }
    }
}
