#include "patch/GroupPlaybackElements.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/NumberReader.h"
#include "patch/ModuleElementReaders.h"
#include "patch/ValuePairWalk.h"
#include "platform/files/StreamPrintf.h"

namespace {

constexpr int kOffsetVersion = 0x50;
constexpr int kGrainVersion = 0x70;
constexpr int kStartCriteriaVersion = 0x70;
// Grain elements before 0.60 held the grain length in samples; 0.50 start criteria a single key.
constexpr uint16_t kGrainLengthInMsVersion = 0x60;
constexpr uint16_t kKeyRangeVersion = 0x60;

constexpr float kDefaultGrainLength = 6.0f;
constexpr float kMinGrainLength = 0.3f;
constexpr float kMaxGrainLength = 100.0f;

bool Is(const char* name, const char* known)
{
    return std::strcmp(name, known) == 0;
}

const char* YesNo(uint8_t flag)
{
    return flag != 0 ? "yes" : "no";
}

void WriteReal(DiskFile* stream, int level, const char* name, float value)
{
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%.23g\"/>", name, static_cast<double>(value));
}

void WriteInteger(DiskFile* stream, int level, const char* name, int32_t value)
{
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%d\"/>", name, value);
}

void WriteFlag(DiskFile* stream, int level, const char* name, uint8_t flag)
{
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%s\"/>", name, YesNo(flag));
}

void WriteKeyword(DiskFile* stream, int level, const char* name, const char* keyword)
{
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%s\"/>", name, keyword);
}

void WriteNoteValue(DiskFile* stream, int level, const char* name, const NoteValueSync& sync)
{
    if (sync.enabled != 0)
        WriteReal(stream, level, name, sync.noteValue);
}

// A note-value line stores its value and enables the sync only above 1e-9.
void ReadNoteValue(NoteValueSync& sync, const char* value)
{
    sync.noteValue = NumberReader::ReadFloat(value);
    sync.enabled = sync.noteValue > 1e-9f ? 1 : 0;
}

// Negative offsets are valid (-1..1), so the empty form needs a magnitude below 1e-9.
bool IsZeroOffset(float offset)
{
    return std::fabs(offset) < 1e-9f;
}

} // namespace

int WritePlayPosOffsetXml(const PlayPosOffsetSettings& settings, DiskFile* stream, int level)
{
    if (IsZeroOffset(settings.offset) && settings.snapToZero == 0 && settings.noteValue_offset.enabled == 0) {
        StreamPrintf(stream, level, "<PlayPosOffset version=\"%x.%x\"/>", 0, kOffsetVersion);
        return 0;
    }
    StreamPrintf(stream, level, "<PlayPosOffset version=\"%x.%x\">", 0, kOffsetVersion);
    WriteReal(stream, level + 1, "offset", settings.offset);
    WriteFlag(stream, level + 1, "snapToZero", settings.snapToZero);
    WriteNoteValue(stream, level + 1, "noteValue_offset", settings.noteValue_offset);
    StreamPrintf(stream, level, "</PlayPosOffset>");
    return 1;
}

int ReadPlayPosOffsetValues(PlayPosOffsetSettings& settings, const NameValueList* list, uint16_t /*version*/)
{
    settings.noteValue_offset.Clear();
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (Is(name, "offset"))
            settings.offset = NumberReader::ReadFloat(value);
        else if (Is(name, "snapToZero"))
            settings.snapToZero = NumberReader::ReadFlag(value) ? 1 : 0;
        else if (Is(name, "noteValue_offset"))
            ReadNoteValue(settings.noteValue_offset, value);
        else
            return;
        ++recognised;
    });
    return recognised;
}

int WriteLoopOffsetXml(const LoopOffsetSettings& settings, DiskFile* stream, int level)
{
    if (IsZeroOffset(settings.offsetLoopStart) && IsZeroOffset(settings.offsetLoopLength) &&
        settings.snapToZero == 0 && settings.noteValue_offsetLoopStart.enabled == 0 &&
        settings.noteValue_offsetLoopLength.enabled == 0) {
        StreamPrintf(stream, level, "<LoopOffset version=\"%x.%x\"/>", 0, kOffsetVersion);
        return 0;
    }
    StreamPrintf(stream, level, "<LoopOffset version=\"%x.%x\">", 0, kOffsetVersion);
    WriteReal(stream, level + 1, "offsetLoopStart", settings.offsetLoopStart);
    WriteReal(stream, level + 1, "offsetLoopLength", settings.offsetLoopLength);
    WriteFlag(stream, level + 1, "snapToZero", settings.snapToZero);
    WriteNoteValue(stream, level + 1, "noteValue_offsetLoopStart", settings.noteValue_offsetLoopStart);
    WriteNoteValue(stream, level + 1, "noteValue_offsetLoopLength", settings.noteValue_offsetLoopLength);
    StreamPrintf(stream, level, "</LoopOffset>");
    return 1;
}

int ReadLoopOffsetValues(LoopOffsetSettings& settings, const NameValueList* list, uint16_t /*version*/)
{
    settings.noteValue_offsetLoopStart.Clear();
    settings.noteValue_offsetLoopLength.Clear();
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (Is(name, "offsetLoopStart"))
            settings.offsetLoopStart = NumberReader::ReadFloat(value);
        else if (Is(name, "offsetLoopLength"))
            settings.offsetLoopLength = NumberReader::ReadFloat(value);
        else if (Is(name, "snapToZero"))
            settings.snapToZero = NumberReader::ReadFlag(value) ? 1 : 0;
        else if (Is(name, "noteValue_offsetLoopStart"))
            ReadNoteValue(settings.noteValue_offsetLoopStart, value);
        else if (Is(name, "noteValue_offsetLoopLength"))
            ReadNoteValue(settings.noteValue_offsetLoopLength, value);
        else
            return;
        ++recognised;
    });
    return recognised;
}

int WriteGrainXml(const GrainSettings& settings, DiskFile* stream, int level)
{
    const char* type = PlaybackModeName(settings.type);
    if (type == nullptr) {
        StreamPrintf(stream, level, "<Grain version=\"%x.%x\"/>", 0, kGrainVersion);
        return 0;
    }
    const int inner = level + 1;
    StreamPrintf(stream, level, "<Grain version=\"%x.%x\">", 0, kGrainVersion);
    WriteKeyword(stream, inner, "type", type);
    WriteReal(stream, inner, "speed", settings.speed);
    WriteFlag(stream, inner, "retrigger", settings.retrigger);
    WriteNoteValue(stream, inner, "noteValue_speed", settings.noteValue_speed);
    switch (settings.type) {
    case PlaybackMode::kPitchGrain:
        WriteReal(stream, inner, "smooth", settings.smooth);
        WriteReal(stream, inner, "formantShift", settings.formantShift);
        WriteFlag(stream, inner, "dcFilter", settings.dcFilter);
        break;
    case PlaybackMode::kTempoGrain:
        WriteReal(stream, inner, "smooth", settings.smooth);
        WriteReal(stream, inner, "grainLength", settings.grainLength);
        WriteFlag(stream, inner, "hiQuality", settings.hiQuality);
        break;
    case PlaybackMode::kSliceGrain:
        WriteReal(stream, inner, "sliceAttack", settings.sliceAttack);
        WriteReal(stream, inner, "sliceRelease", settings.sliceRelease);
        WriteFlag(stream, inner, "sliceAutoPlay", settings.sliceAutoPlay);
        break;
    case PlaybackMode::kTempoGrain2:
        WriteFlag(stream, inner, "transientCopy", settings.transientCopy);
        WriteInteger(stream, inner, "transientSize", settings.transientSize);
        WriteInteger(stream, inner, "analysisGrainSize", settings.analysisGrainSize);
        break;
    default: // streaming carries only the common lines
        break;
    }
    StreamPrintf(stream, level, "</Grain>");
    return 1;
}

int ReadGrainValues(GrainSettings& settings, const NameValueList* list, uint16_t version, float sampleRate)
{
    // The speed sync's factor is the group's sample length, which the element never carries.
    const float lengthFactor = settings.noteValue_speed.factor;
    settings.noteValue_speed.Clear();
    settings.noteValue_speed.factor = lengthFactor;

    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (Is(name, "type")) {
            if (!PlaybackModeFromName(value, &settings.type))
                return;
        } else if (Is(name, "speed")) {
            settings.speed = NumberReader::ReadFloat(value);
        } else if (Is(name, "retrigger")) {
            settings.retrigger = NumberReader::ReadFlag(value) ? 1 : 0;
        } else if (Is(name, "noteValue_speed")) {
            ReadNoteValue(settings.noteValue_speed, value);
        } else if (Is(name, "smooth")) {
            settings.smooth = NumberReader::ReadFloat(value);
        } else if (Is(name, "formantShift")) {
            settings.formantShift = NumberReader::ReadFloat(value);
        } else if (Is(name, "dcFilter")) {
            settings.dcFilter = NumberReader::ReadFlag(value) ? 1 : 0;
        } else if (Is(name, "grainLength")) {
            settings.grainLength = NumberReader::ReadFloat(value);
        } else if (Is(name, "hiQuality")) {
            settings.hiQuality = NumberReader::ReadFlag(value) ? 1 : 0;
        } else if (Is(name, "sliceAttack")) {
            settings.sliceAttack = NumberReader::ReadFloat(value);
        } else if (Is(name, "sliceRelease")) {
            settings.sliceRelease = NumberReader::ReadFloat(value);
        } else if (Is(name, "sliceAutoPlay")) {
            settings.sliceAutoPlay = NumberReader::ReadFlag(value) ? 1 : 0;
        } else if (Is(name, "transientCopy")) {
            settings.transientCopy = NumberReader::ReadFlag(value) ? 1 : 0;
        } else if (Is(name, "transientSize")) {
            settings.transientSize = NumberReader::ReadInteger<int32_t>(value);
        } else if (Is(name, "analysisGrainSize")) {
            settings.analysisGrainSize = NumberReader::ReadInteger<int32_t>(value);
        } else {
            return;
        }
        ++recognised;
    });

    // Without a usable sample rate the old length in samples cannot be converted; the range
    // test below still replaces it when it is no length in ms.
    if (version < kGrainLengthInMsVersion && sampleRate > 0.0f)
        settings.grainLength = settings.grainLength * 1000.0f / sampleRate;
    // Written so that a NaN fails the test too.
    if (!(settings.grainLength >= kMinGrainLength && settings.grainLength <= kMaxGrainLength))
        settings.grainLength = kDefaultGrainLength;
    return recognised;
}

int WriteStartCriteriaXml(const StartCriteria& criteria, DiskFile* stream, int index, int level)
{
    const char* mode = StartModeName(criteria.mode);
    char head[48];
    if (index >= 0)
        std::snprintf(head, sizeof head, "StartCriteria index=\"%d\"", index);
    else
        std::snprintf(head, sizeof head, "StartCriteria");
    if (mode == nullptr) {
        StreamPrintf(stream, level, "<%s version=\"%x.%x\"/>", head, 0, kStartCriteriaVersion);
        return 0;
    }
    const int inner = level + 1;
    StreamPrintf(stream, level, "<%s version=\"%x.%x\">", head, 0, kStartCriteriaVersion);
    WriteKeyword(stream, inner, "mode", mode);
    switch (criteria.mode) {
    case StartCriteria::kOnKey:
        WriteInteger(stream, inner, "key_min", criteria.key_min);
        WriteInteger(stream, inner, "key_max", criteria.key_max);
        break;
    case StartCriteria::kOnController:
        WriteInteger(stream, inner, "controller", criteria.controller);
        WriteInteger(stream, inner, "cc_min", criteria.cc_min);
        WriteInteger(stream, inner, "cc_max", criteria.cc_max);
        break;
    case StartCriteria::kCycleRoundRobin:
        WriteInteger(stream, inner, "cycleClass", criteria.cycleClass);
        break;
    case StartCriteria::kSliceTrigger:
        WriteInteger(stream, inner, "sliceZoneIdx", criteria.sliceZoneIdx);
        WriteInteger(stream, inner, "sliceZoneSliceIdx", criteria.sliceZoneSliceIdx);
        WriteFlag(stream, inner, "sequencerOnly", criteria.sequencerOnly);
        break;
    default: // cycle_random carries only the mode and the link
        break;
    }
    const char* link = StartLinkName(criteria.nextCriteria);
    WriteKeyword(stream, inner, "nextCriteria", link != nullptr ? link : StartLinkName(StartCriteria::kAnd));
    StreamPrintf(stream, level, "</StartCriteria>");
    return 1;
}

int WriteGroupStartCriteriaXml(const StartCriteria (&criteria)[StartCriteria::kPerGroup], DiskFile* stream,
                               int level)
{
    bool laterInUse = false;
    for (int i = 1; i < StartCriteria::kPerGroup; ++i)
        laterInUse = laterInUse || StartModeName(criteria[i].mode) != nullptr;
    if (!laterInUse)
        return WriteStartCriteriaXml(criteria[0], stream, -1, level);

    int written = 0;
    StreamPrintf(stream, level, "<GroupStart>");
    for (int i = 0; i < StartCriteria::kPerGroup; ++i)
        written |= WriteStartCriteriaXml(criteria[i], stream, i, level + 1);
    StreamPrintf(stream, level, "</GroupStart>");
    return written;
}

int ReadStartCriteriaValues(StartCriteria& criteria, const NameValueList* list, uint16_t version)
{
    const bool keyRange = version >= kKeyRangeVersion;
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        bool known = true;
        if (Is(name, "mode")) {
            known = StartModeFromName(value, &criteria.mode);
        } else if (keyRange && Is(name, "key_min")) {
            criteria.key_min = NumberReader::ReadInteger<int32_t>(value);
        } else if (keyRange && Is(name, "key_max")) {
            criteria.key_max = NumberReader::ReadInteger<int32_t>(value);
        } else if (!keyRange && Is(name, "key")) {
            criteria.key_min = NumberReader::ReadInteger<int32_t>(value);
        } else if (Is(name, "controller")) {
            criteria.controller = NumberReader::ReadInteger<int32_t>(value);
        } else if (Is(name, "cc_min")) {
            criteria.cc_min = NumberReader::ReadInteger<int32_t>(value);
        } else if (Is(name, "cc_max")) {
            criteria.cc_max = NumberReader::ReadInteger<int32_t>(value);
        } else if (Is(name, "cycleClass")) {
            criteria.cycleClass = NumberReader::ReadInteger<int32_t>(value);
        } else if (Is(name, "sliceZoneIdx")) {
            criteria.sliceZoneIdx = NumberReader::ReadInteger<int32_t>(value);
        } else if (Is(name, "sliceZoneSliceIdx")) {
            criteria.sliceZoneSliceIdx = NumberReader::ReadInteger<int32_t>(value);
        } else if (Is(name, "sequencerOnly")) {
            criteria.sequencerOnly = NumberReader::ReadFlag(value) ? 1 : 0;
        } else if (Is(name, "nextCriteria")) {
            // An unknown link keeps the old one but still counts.
            StartLinkFromName(value, &criteria.nextCriteria);
        } else {
            known = false;
        }
        // Elements before 0.60 describe a single key.
        if (!keyRange)
            criteria.key_max = criteria.key_min;
        if (known)
            ++recognised;
    });
    return recognised;
}
