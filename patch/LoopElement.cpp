#include "patch/LoopElement.h"

#include <cstring>

#include "model/NumberReader.h"
#include "patch/ValuePairWalk.h"
#include "platform/files/StreamPrintf.h"

namespace {

const char* LoopModeKeyword(int8_t mode)
{
    switch (mode) {
    case 1: return "oneshot";
    case 3: return "until_end";
    case 4: return "until_release";
    default: return nullptr;
    }
}

} // namespace

int WriteLoopsXml(const LoopRecord* loops, DiskFile* stream, int level)
{
    bool anyActive = false;
    for (int i = 0; i < kLoopSlots; ++i)
        anyActive = anyActive || loops[i].IsActive();
    if (!anyActive) {
        StreamPrintf(stream, level, "<Loops/>");
        return 0;
    }

    StreamPrintf(stream, level, "<Loops>");
    for (int i = 0; i < kLoopSlots; ++i) {
        const LoopRecord& loop = loops[i];
        if (!loop.IsActive())
            continue;
        StreamPrintf(stream, level + 1, "<Loop index=\"%d\" version=\"%x.%x\">", i, 0, 0x60);
        StreamPrintf(stream, level + 2, "<V name=\"%s\" value=\"%d\"/>", "loopStart", loop.start);
        StreamPrintf(stream, level + 2, "<V name=\"%s\" value=\"%d\"/>", "loopLength", loop.length);
        StreamPrintf(stream, level + 2, "<V name=\"%s\" value=\"%d\"/>", "loopCount", loop.count);
        // Active modes without a keyword (5 and above) keep no mode line and read back as
        // until_end.
        if (const char* keyword = LoopModeKeyword(loop.mode))
            StreamPrintf(stream, level + 2, "<V name=\"%s\" value=\"%s\"/>", "mode", keyword);
        StreamPrintf(stream, level + 2, "<V name=\"%s\" value=\"%s\"/>", "alternatingLoop",
                     loop.alternating != 0 ? "yes" : "no");
        StreamPrintf(stream, level + 2, "<V name=\"%s\" value=\"%.23g\"/>", "loopTuning",
                     static_cast<double>(loop.tuning));
        StreamPrintf(stream, level + 2, "<V name=\"%s\" value=\"%d\"/>", "xfadeLength",
                     loop.crossfade);
        StreamPrintf(stream, level + 1, "</Loop>");
    }
    StreamPrintf(stream, level, "</Loops>");
    return 1;
}

int ReadLoopValues(LoopRecord& loop, const NameValueList* list, uint16_t /*version*/)
{
    // A Loop element only exists for an active loop; one without a mode line was until_end.
    loop.mode = 3;
    if (CountValuePairs(list) > 0) {
        loop.crossfade = 0;
        ForEachValuePair(list, [&loop](const char* name, const char* value) {
            if (std::strcmp(name, "loopStart") == 0)
                loop.start = NumberReader::ReadInt32(value);
            else if (std::strcmp(name, "loopLength") == 0)
                loop.length = NumberReader::ReadInt32(value);
            else if (std::strcmp(name, "loopCount") == 0)
                loop.count = NumberReader::ReadInt32(value);
            else if (std::strcmp(name, "xfadeLength") == 0)
                loop.crossfade = NumberReader::ReadInt32(value);
            else if (std::strcmp(name, "alternatingLoop") == 0)
                loop.alternating = NumberReader::ReadFlag(value) ? 1 : 0;
            else if (std::strcmp(name, "loopTuning") == 0)
                loop.tuning = NumberReader::ReadFloat(value);
            else if (std::strcmp(name, "mode") == 0) {
                if (std::strcmp(value, "until_end") == 0)
                    loop.mode = 3;
                else if (std::strcmp(value, "until_release") == 0)
                    loop.mode = 4;
                else if (std::strcmp(value, "oneshot") == 0)
                    loop.mode = 1;
            }
        });
    }
    // The crossfade runs before the loop start, so it can never be longer than the start.
    if (loop.start < loop.crossfade)
        loop.crossfade = loop.start;
    return 0;
}
