// The instrument's operations on the samples its zones hold.
#include "model/Instrument.h"

#include <cctype>
#include <cstring>
#include <unordered_set>

#include "model/Group.h"
#include "model/SampleProvider.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "samples/SampleData.h"

int32_t Instrument::GetSampleMemory(bool, bool) const
{
    std::unordered_set<const SampleData*> seen;
    int64_t total = 0;
    for (int32_t z = 0; z < zoneCount; ++z) {
        const SampleData* s = zones[z]->sample;
        if (s == nullptr || !seen.insert(s).second)
            continue;
        total += s->GetMemorySize(false);
        if (total >= INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(total);
}

void Instrument::PrepareGroupSampleMarkers()
{
    for (int32_t z = 0; z < zoneCount; ++z) {
        Zone& zone = *zones[z];
        if (zone.sample == nullptr || zone.group == nullptr)
            continue;
        Group& g = *zone.group;
        g.EnsureSampleMarkers(g.playPosOffset.snapToZero != 0, zone.sample);
        g.EnsureSampleMarkers2(g.loopOffset.snapToZero != 0, zone.sample);
    }
}

uint8_t Instrument::ClassifyZoneSample(const Zone* zone) const
{
    if (zone == nullptr || zone->sample == nullptr)
        return 0;
    const ContentPath& location = zone->sample->location;
    const ContentLocationKind kind = location.GetLocationKind();
    if (kind >= kSoundFontLocation && kind <= kAkaiLocation)
        return 2;
    if (kind != kFileSystemLocation)
        return 0;
    const HeapString extension = location.GetExtension();
    const char* text = extension.GetText();
    if (text == nullptr)
        return 0;
    static const char* const kSampleExtensions[] = {"wav", "wave", "aif", "aiff", "aifc", "snd", "rex", "rx2"};
    for (const char* candidate : kSampleExtensions) {
        if (std::strlen(candidate) != std::strlen(text))
            continue;
        bool same = true;
        for (std::size_t i = 0; candidate[i] != 0 && same; ++i)
            same = std::tolower(static_cast<unsigned char>(text[i])) == candidate[i];
        if (same)
            return 1;
    }
    return 0;
}

void Instrument::RefreshZoneLoopsOfGroup(int32_t groupIndex)
{
    if (!IsValid() || groupIndex < 0 || groupIndex >= groupCount)
        return;
    const Group* group = groups[groupIndex];
    if (group->grain.type != PlaybackMode::kSliceGrain)
        return;
    for (int32_t z = 0; z < zoneCount; ++z) {
        Zone& zone = *zones[z];
        if (zone.group != group || !zone.slices.IsAllocated())
            continue;
        const int32_t last = zone.slices.Count() - 1;
        if (last < 0)
            continue;
        auto clampIndex = [last](int64_t i) { return static_cast<int32_t>(i < 0 ? 0 : (i > last ? last : i)); };
        for (int k = 0; k < kLoopSlots; ++k) {
            const LoopRecord& sliceLoop = zone.slices.loops[k];
            const int32_t first = clampIndex(sliceLoop.start);
            const int32_t end = clampIndex(int64_t(first) + sliceLoop.length);
            LoopRecord& loop = zone.loops[k];
            loop.start = zone.slices.Position(first);
            loop.length = zone.slices.Position(end) - loop.start;
            loop.changed = 1;
            // A slice loop of no slices gives a loop of no frames: fitted as every loop of a
            // zone bound to its sample is, so that an active loop holds 4 frames at least.
            if (loop.mode != 0 && zone.sample != nullptr)
                FitLoopToFrames(loop, zone.sample->frames);
        }
    }
}

void Instrument::RefreshSlicesOfGroup(int32_t groupIndex)
{
    if (!IsValid() || groupIndex < 0 || groupIndex >= groupCount)
        return;
    const Group* group = groups[groupIndex];
    for (int32_t z = 0; z < zoneCount; ++z) {
        Zone& zone = *zones[z];
        if (zone.group == group && zone.sample != nullptr)
            FitZoneSlices(zone, zone.sample->frames, &zone.sample->rexSlices);
    }
    RefreshZoneLoopsOfGroup(groupIndex);
}
