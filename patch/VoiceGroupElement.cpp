#include "patch/VoiceGroupElement.h"

#include <cstring>

#include "model/NumberReader.h"
#include "patch/ValuePairWalk.h"
#include "platform/files/StreamPrintf.h"

namespace {

constexpr const char* kModeKeywords[] = {"kill_any", "kill_oldest", "kill_newest", "kill_highest",
                                         "kill_lowest"};
constexpr int kModeCount = 5;

} // namespace

int WriteVoiceGroupXml(const VoiceGroupSettings& settings, DiskFile* stream, int index, int level)
{
    StreamPrintf(stream, level, "<VoiceGroup index=\"%d\" version=\"%x.%x\">", index, 0, 0x60);
    if (settings.name.GetLength() > 0) {
        HeapString escaped(settings.name);
        escaped.EscapeXml();
        StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%s\"/>", "name", escaped.GetText());
    }
    // Modes outside 0..4 never come from the readers or the defaults; kill_oldest stands in.
    const char* mode = settings.mode < kModeCount ? kModeKeywords[settings.mode] : kModeKeywords[1];
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%s\"/>", "mode", mode);
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%s\"/>", "preferReleased",
                 settings.preferReleased != 0 ? "yes" : "no");
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%d\"/>", "maxNumVoices",
                 static_cast<int>(settings.maxNumVoices));
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%d\"/>", "msFadeTime",
                 settings.msFadeTime);
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%d\"/>", "exclusionGroup",
                 settings.exclusionGroup);
    StreamPrintf(stream, level, "</VoiceGroup>");
    return 1;
}

int ReadVoiceGroupValues(VoiceGroupSettings& settings, const NameValueList* list, uint16_t version)
{
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "maxNumVoices") == 0) {
            settings.maxNumVoices = NumberReader::ReadInteger<int16_t>(value);
            ++recognised;
        } else if (std::strcmp(name, "preferReleased") == 0) {
            settings.preferReleased = NumberReader::ReadFlag(value) ? 1 : 0;
            ++recognised;
        } else if (std::strcmp(name, "name") == 0) {
            settings.name = HeapString(value);
            ++recognised;
        } else if (std::strcmp(name, "msFadeTime") == 0) {
            settings.msFadeTime = NumberReader::ReadInt32(value);
            ++recognised;
        } else if (std::strcmp(name, "exclusionGroup") == 0) {
            settings.exclusionGroup = NumberReader::ReadInt32(value);
            ++recognised;
        } else if (std::strcmp(name, "mode") == 0) {
            for (int mode = 0; mode < kModeCount; ++mode) {
                if (std::strcmp(value, kModeKeywords[mode]) == 0) {
                    // Before 0.60 the writers wrote "kill_any" for what is kill_oldest now.
                    settings.mode = static_cast<uint16_t>(mode == 0 && version < 0x60 ? 1 : mode);
                    ++recognised;
                    break;
                }
            }
        }
    });
    return recognised;
}
