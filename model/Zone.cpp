#include "model/Zone.h"

#include "model/Group.h"
#include "model/ZoneSampleBinding.h"
#include "samples/SampleData.h"

Zone::Zone() = default;

void Zone::ClampRanges()
{
    uint8_t* bytes[] = {&lowVelocity, &highVelocity, &lowKey, &highKey, &rootKey};
    for (uint8_t* b : bytes)
        if (*b > 127)
            *b = 127;
    if (lowVelocity == 0)
        lowVelocity = 1;
    if (highVelocity == 0)
        highVelocity = 1;
    if (lowKey > highKey) {
        const uint8_t k = lowKey;
        lowKey = highKey;
        highKey = k;
    }
    if (lowVelocity > highVelocity) {
        const uint8_t v = lowVelocity;
        lowVelocity = highVelocity;
        highVelocity = v;
    }
}

void Zone::ReportLengthToGroup(bool useOffsets, bool force, bool rebuild)
{
    if (group == nullptr || sample == nullptr || !(sample->fileRate > 0))
        return;
    const double frames = double(sample->frames) - (useOffsets ? double(sampleStart) - double(sampleEnd) : 0.0);
    const double seconds = frames / double(sample->fileRate);
    if (seconds > 0.0)
        group->UpdateSyncLengths(static_cast<float>(seconds), force, rebuild);
}

void Zone::SyncWithSample(float)
{
    FitZoneToSample(*this);
}
