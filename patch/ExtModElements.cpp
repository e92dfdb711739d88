#include "patch/ExtModElements.h"

#include <cstring>

#include "model/NumberReader.h"
#include "model/RoutingSourceKeywords.h"
#include "patch/ModSlotXml.h"
#include "patch/ModuleElementReaders.h"
#include "patch/ValuePairWalk.h"
#include "platform/files/StreamPrintf.h"

namespace {

constexpr unsigned kExtModMajor = 0;
constexpr unsigned kExtModMinor = 0x80;

bool PointGiven(const RoutingEntry& entry, int i)
{
    return (entry.tableMask[i / 32] & (1u << (i % 32))) != 0;
}

void WritePoint(DiskFile* stream, int level, int i, float value)
{
    StreamPrintf(stream, level, "<V name=\"t%d\" value=\"%.23g\"/>", i, static_cast<double>(value));
}

// A ModTable needs at least one point line to parse. A table that was never built is written
// as the two ends of the default line its first build fills (the steps 1/64 and 1/128 make the
// read-back interpolation exact); a built table without marked points is written whole.
void WriteModTable(const RoutingEntry& entry, DiskFile* stream, int level)
{
    StreamPrintf(stream, level, "<ModTable version=\"%x.%x\">", 0, 0);
    if (entry.tableBuilt == 0) {
        const bool bipolar = RoutingSourceKeywords::IsBipolar(entry.source);
        WritePoint(stream, level + 1, 0, bipolar ? -1.0f : 0.0f);
        WritePoint(stream, level + 1, 127, bipolar ? -1.0f + 127.0f / 64.0f : 127.0f / 128.0f);
    } else {
        const bool anyGiven = (entry.tableMask[0] | entry.tableMask[1] | entry.tableMask[2] | entry.tableMask[3]) != 0;
        for (int i = 0; i < RoutingEntry::kTableSize; ++i)
            if (!anyGiven || PointGiven(entry, i))
                WritePoint(stream, level + 1, i, entry.table[i]);
    }
    StreamPrintf(stream, level, "</ModTable>");
}

// The point index of a name "t<integer>": white space and a sign may stand before the digits,
// text after them is ignored. -1 when the name is not of that form.
int PointIndex(const char* name)
{
    if (name[0] != 't')
        return -1;
    const char* p = name + 1;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p < '0' || *p > '9')
        return -1;
    const int32_t i = NumberReader::ReadInt32(name + 1);
    return i < 0 ? 0 : (i > RoutingEntry::kTableSize - 1 ? RoutingEntry::kTableSize - 1 : i);
}

} // namespace

bool IsExtModWritten(const RoutingEntry& entry)
{
    return entry.active == 1 && RoutingSourceKeywords::NameOf(entry.source) != nullptr && entry.HasTarget();
}

int WriteExtModXml(const RoutingEntry& entry, DiskFile* stream, int32_t index, int level)
{
    if (entry.active != 1 || entry.source >= RoutingSourceKeywords::kCount)
        return 0;
    StreamPrintf(stream, level, "<VuRU_ExtMod index=\"%d\" version=\"%x.%x\">", index, kExtModMajor, kExtModMinor);
    WriteModSlotsXml(entry, stream, level + 1);
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%.23g\"/>", "delay", static_cast<double>(entry.delay));
    const char* source = RoutingSourceKeywords::NameOf(entry.source);
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%s\"/>", "source", source != nullptr ? source : "");
    if (entry.source == RoutingSource::kMidiCC) {
        StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%d\"/>", "ccNumber", entry.ccNumber);
        StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%d\"/>", "ccIndex", entry.ccIndex);
    }
    if (entry.hasTable != 0)
        WriteModTable(entry, stream, level + 1);
    StreamPrintf(stream, level, "</VuRU_ExtMod>");
    return 1;
}

void WriteExtModulatorsXml(const RoutingEntry* entries, int count, DiskFile* stream, int level)
{
    bool open = false;
    for (int k = 0; k < count; ++k) {
        if (!IsExtModWritten(entries[k]))
            continue;
        if (!open) {
            StreamPrintf(stream, level, "<ExtModulators>");
            open = true;
        }
        WriteExtModXml(entries[k], stream, k, level + 1);
    }
    StreamPrintf(stream, level, open ? "</ExtModulators>" : "<ExtModulators/>");
}

int ReadExtModValues(RoutingEntry& entry, const NameValueList* list, uint16_t version)
{
    entry.version = version;
    entry.active = 1;
    int count = ReadModSlotValues(entry, list);
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "delay") == 0) {
            entry.delay = NumberReader::ReadFloat(value);
            ++count;
        } else if (std::strcmp(name, "ccNumber") == 0) {
            entry.ccNumber = NumberReader::ReadInteger<uint8_t>(value);
            ++count;
        } else if (std::strcmp(name, "ccIndex") == 0) {
            entry.ccIndex = NumberReader::ReadInteger<uint8_t>(value);
            ++count;
        } else if (std::strcmp(name, "source") == 0) {
            if (RoutingSourceKeywords::ValueOf(value, entry.source))
                ++count;
        }
    });
    return count;
}

int ReadModTableValues(RoutingEntry& entry, const NameValueList* list)
{
    entry.hasTable = 1;
    entry.tableBuilt = 1;
    for (uint32_t& word : entry.tableMask)
        word = 0;
    int previous = -1;
    int count = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        const int i = PointIndex(name);
        if (i < 0)
            return;
        entry.table[i] = NumberReader::ReadFloat(value);
        entry.tableMask[i / 32] |= 1u << (i % 32);
        ++count;
        // Points between two given ones in rising order are filled along the straight line by
        // repeated addition, as the curve editor fills them.
        if (previous >= 0 && previous < i && i != previous + 1) {
            const float step = (entry.table[i] - entry.table[previous]) / static_cast<float>(i - previous);
            float x = entry.table[previous];
            for (int j = previous; j < i; ++j) {
                entry.table[j] = x;
                x += step;
            }
        }
        previous = i;
    });
    if (!RoutingSourceKeywords::IsBipolar(entry.source)) {
        for (float& v : entry.table)
            if (v < 0.0f)
                v = 0.0f;
    }
    return count;
}
