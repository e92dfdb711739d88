// Runs on the audio thread: no allocation, no lock.
#include "engine/core/PlaybackSource.h"

#include "engine/core/PlaybackObject.h"
#include "model/Zone.h"
#include "samples/SampleData.h"

void BindPlaybackSource(PlaybackObject& object, const Zone* zone, const SampleData* sample)
{
    switch (object.typeCode) {
    case PlaybackObject::kPitchGrain:
    case PlaybackObject::kPitchGrainDc:
    case PlaybackObject::kTempoGrain:
        object.SetSliceSource(sample != nullptr ? &sample->analysisSlices : nullptr);
        break;
    case PlaybackObject::kSliceCursor:
        object.SetSliceSource(zone != nullptr ? &zone->slices : nullptr);
        break;
    case PlaybackObject::kGrainTable:
        object.SetSliceSource(sample != nullptr ? &sample->transientSlices : nullptr);
        break;
    default:
        break;
    }
}
