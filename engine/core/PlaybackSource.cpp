// Runs on the audio thread: no allocation, no lock.
#include "engine/core/PlaybackSource.h"

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "model/Zone.h"
#include "samples/SampleData.h"

void BindPlaybackSource(PlaybackObject& object, const Zone* zone, const SampleData* sample)
{
    switch (object.typeCode) {
    case PlaybackObject::kPitchGrain:
    case PlaybackObject::kTempoGrain:
    case PlaybackObject::kTempoGrain2:
        static_cast<PlaybackModeEngine&>(object).sliceSource =
            sample != nullptr ? &sample->analysisSlices : nullptr;
        break;
    case PlaybackObject::kSliceCursor:
        static_cast<SliceCursor&>(object).SetSource(zone != nullptr ? &zone->slices : nullptr);
        break;
    case PlaybackObject::kGrainTable:
        static_cast<TSliceTable&>(object).sliceSource =
            sample != nullptr ? &sample->transientSlices : nullptr;
        break;
    default:
        break;
    }
}
