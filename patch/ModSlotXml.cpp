#include "patch/ModSlotXml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "model/NumberReader.h"
#include "modulation/core/ModTargetNames.h"
#include "patch/PatchValueTally.h"
#include "patch/ValuePairWalk.h"
#include "platform/files/StreamPrintf.h"

namespace {

// Destinations that name a parameter of another modulator carry the modulator's index.
bool NamesModulator(int target)
{
    return (target >= ModTarget::kIntensity && target <= 14) || target > 41;
}

// The assignment a suffixed name addresses: the atoi value of the text after the prefix, or -1
// when it lies outside the sixteen assignments (which is tallied under `tallyName`).
int SuffixSlot(const char* suffix, const char* tallyName)
{
    const int32_t n = NumberReader::ReadInt32(suffix);
    if (n < 0 || n >= ModAssignmentList::kMaxTargets) {
        TallyOutOfRange(tallyName);
        return -1;
    }
    return n;
}

bool HasPrefix(const char* name, const char* prefix, size_t length)
{
    return strncasecmp(name, prefix, length) == 0;
}

} // namespace

void WriteModSlotsXml(const ModAssignmentList& list, DiskFile* stream, int level)
{
    const int count = std::clamp<int32_t>(list.targetCount, 0, ModAssignmentList::kMaxTargets);
    int written = 0;
    for (int e = 0; e < count; ++e) {
        const ModAssignment& slot = list.targets[e];
        const char* keyword = ModTargetName(slot.target);
        if (keyword == nullptr)
            continue;
        char target[32] = "target";
        char intensity[32] = "intensity";
        char modIdx[32] = "targetModIdx";
        char slotIdx[32] = "slotIdx";
        if (written > 0) {
            std::snprintf(target, sizeof target, "target_%d", written);
            std::snprintf(intensity, sizeof intensity, "intensity_%d", written);
            std::snprintf(modIdx, sizeof modIdx, "targetModIdx_%d", written);
            std::snprintf(slotIdx, sizeof slotIdx, "slotIdx_%d", written);
        }
        StreamPrintf(stream, level, "<V name=\"%s\" value=\"%s\"/>", target, keyword);
        StreamPrintf(stream, level, "<V name=\"%s\" value=\"%.23g\"/>", intensity,
                     static_cast<double>(slot.intensity));
        if (NamesModulator(slot.target))
            StreamPrintf(stream, level, "<V name=\"%s\" value=\"%d\"/>", modIdx, slot.targetModIdx);
        if (slot.slotIdx >= 0)
            StreamPrintf(stream, level, "<V name=\"%s\" value=\"%d\"/>", slotIdx, slot.slotIdx);
        ++written;
    }
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%s\"/>", "bypass", list.bypass != 0 ? "yes" : "no");
}

int ReadModSlotValues(ModAssignmentList& list, const NameValueList* values)
{
    list.bypass = 0;
    int highest = 0;
    int recognised = 0;
    ForEachValuePair(values, [&](const char* name, const char* value) {
        ModAssignment& first = list.targets[0];
        if (std::strcmp(name, "slotIdx") == 0) {
            first.slotIdx = NumberReader::ReadInteger<int16_t>(value);
            ++recognised;
        } else if (std::strcmp(name, "targetModIdx") == 0) {
            first.targetModIdx = NumberReader::ReadInteger<int16_t>(value);
            ++recognised;
        } else if (std::strcmp(name, "intensity") == 0) {
            first.intensity = NumberReader::ReadFloat(value);
            ++recognised;
        } else if (std::strcmp(name, "bypass") == 0) {
            list.bypass = NumberReader::ReadFlag(value) ? 1 : 0;
            ++recognised;
        } else if (std::strcmp(name, "target") == 0) {
            if (ModTargetFromName(value, &first.target))
                ++recognised;
        } else if (HasPrefix(name, "target_", 7)) {
            const int n = SuffixSlot(name + 7, "target_n");
            if (n >= 0 && ModTargetFromName(value, &list.targets[n].target)) {
                highest = std::max(highest, n);
                ++recognised;
            }
        } else if (HasPrefix(name, "intensity_", 10)) {
            const int n = SuffixSlot(name + 10, "intensity_n");
            if (n >= 0) {
                list.targets[n].intensity = NumberReader::ReadFloat(value);
                ++recognised;
            }
        } else if (HasPrefix(name, "targetModIdx_", 13)) {
            const int n = SuffixSlot(name + 13, "targetModIdx_n");
            if (n >= 0) {
                list.targets[n].targetModIdx = NumberReader::ReadInteger<int16_t>(value);
                ++recognised;
            }
        } else if (HasPrefix(name, "slotIdx_", 8)) {
            const int n = SuffixSlot(name + 8, "slotIdx_n");
            if (n >= 0) {
                list.targets[n].slotIdx = NumberReader::ReadInteger<int16_t>(value);
                ++recognised;
            }
        }
    });
    list.targetCount = highest + 1;
    return recognised;
}
