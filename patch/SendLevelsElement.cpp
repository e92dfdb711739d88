#include "patch/SendLevelsElement.h"

#include <cmath>
#include <cstring>

#include "model/NumberReader.h"
#include "patch/ValuePairWalk.h"
#include "platform/files/StreamPrintf.h"

namespace {

struct SendLevelField
{
    const char* name;
    float SendLevels::*level;
};

constexpr SendLevelField kSendLevelFields[] = {
    {"delay", &SendLevels::delay},     {"chorus", &SendLevels::chorus},
    {"flanger", &SendLevels::flanger}, {"phaser", &SendLevels::phaser},
    {"reverb", &SendLevels::reverb},
};

// 1e-9 as a float: for float levels, anything but exactly 1.0.
bool IsSet(float level)
{
    return std::fabs(level - 1.0f) >= 1e-9f;
}

} // namespace

int WriteSendLevelsXml(const SendLevels& levels, DiskFile* stream, int level)
{
    bool anySet = false;
    for (const SendLevelField& field : kSendLevelFields)
        anySet = anySet || IsSet(levels.*field.level);
    if (!anySet) {
        StreamPrintf(stream, level, "<SendLevels version=\"%x.%x\"/>", 0, 0x50);
        return 0;
    }
    StreamPrintf(stream, level, "<SendLevels version=\"%x.%x\">", 0, 0x50);
    for (const SendLevelField& field : kSendLevelFields) {
        if (IsSet(levels.*field.level))
            StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%.23g\"/>", field.name,
                         static_cast<double>(levels.*field.level));
    }
    StreamPrintf(stream, level, "</SendLevels>");
    return 1;
}

int ReadSendLevelsValues(SendLevels& levels, const NameValueList* list, uint16_t /*version*/)
{
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        for (const SendLevelField& field : kSendLevelFields) {
            if (std::strcmp(name, field.name) == 0) {
                levels.*field.level = NumberReader::ReadFloat(value);
                ++recognised;
            }
        }
    });
    return recognised;
}
