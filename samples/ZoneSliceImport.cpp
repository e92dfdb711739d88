#include "model/ZoneSliceImport.h"

#include <algorithm>
#include <cmath>

#include "model/SampleProvider.h"
#include "model/Zone.h"
#include "samples/SampleData.h"

bool ImportZoneSlices(Zone& zone, const SampleData& sample, const std::vector<uint32_t>& lengths)
{
    const int64_t frames = sample.frames > 0 ? sample.frames : 0;
    const double ratio = sample.rateRatio > 0.0 && std::isfinite(sample.rateRatio) ? sample.rateRatio : 1.0;
    std::vector<int32_t> positions{0};
    double fileEnd = 0.0;
    for (const uint32_t length : lengths) {
        if (positions.back() >= frames)
            break;
        if (length == 0)
            continue;
        fileEnd += double(length);
        const int64_t end = std::min<int64_t>(int64_t(fileEnd / ratio), frames);
        if (end > positions.back())
            positions.push_back(int32_t(end));
    }
    if (positions.size() < 2)
        return false;
    SliceList& slices = zone.slices;
    if (!slices.Resize(int32_t(positions.size()), int32_t(frames)))
        return false;
    for (std::size_t k = 0; k < positions.size(); ++k)
        slices.SetPosition(int32_t(k), positions[k]);
    return true;
}

bool ImportZoneSlicesFromSampleFile(Zone& zone, const SampleData& sample, const ContentPath& location,
                                    SampleProvider& provider)
{
    if (zone.slices.IsAllocated() || sample.rexSlices.Count() >= 2)
        return false;
    std::vector<uint32_t> lengths;
    if (!provider.ReadSampleFileSlices(sample, location, lengths))
        return false;
    return ImportZoneSlices(zone, sample, lengths);
}
