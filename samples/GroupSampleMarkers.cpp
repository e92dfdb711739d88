// The group's preparation of sample marker data for its snap settings.
#include "model/Group.h"

#include "samples/SampleData.h"

namespace {

// Rising zero crossings of channel 0 in the sample's own format, kept as the
// sample's marker list.
bool BuildMarkers(SampleData& s)
{
    SliceList& list = s.markerSlices;
    if (!list.IsAllocated()) {
        list.index1 = -1;
        list.index2 = -1;
        for (LoopRecord& loop : list.loops)
            loop = LoopRecord{};
        switch (s.formatCode) {
        case kSampleFormat16: list.BuildFromZeroCrossings(s.buffers16[0], s.frames); break;
        case kSampleFormat24: list.BuildFromZeroCrossings(s.buffers24[0], s.frames); break;
        case kSampleFormatFloat: list.BuildFromZeroCrossings(s.buffersFloat[0], s.frames); break;
        default: break;
        }
    }
    return list.Count() > 0;
}

// A cleared flag turns the snap off; otherwise a present sample's markers decide it, and with no
// sample the setting stays as it is.
void UpdateSnapToZero(uint8_t& snapToZero, bool flag, SampleData* sample)
{
    if (!flag) {
        snapToZero = 0;
        return;
    }
    if (sample != nullptr)
        snapToZero = BuildMarkers(*sample) ? 1 : 0;
}

} // namespace

void Group::EnsureSampleMarkers(bool flag, SampleData* sample)
{
    UpdateSnapToZero(playPosOffset.snapToZero, flag, sample);
}

void Group::EnsureSampleMarkers2(bool flag, SampleData* sample)
{
    UpdateSnapToZero(loopOffset.snapToZero, flag, sample);
}
