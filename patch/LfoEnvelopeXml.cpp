// The `LFO` and `Envelope` kind elements of a modulator slot.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/ModulatorKeywords.h"
#include "model/NumberReader.h"
#include "patch/IntModXml.h"
#include "patch/ModulatorXmlLines.h"
#include "patch/PatchValueTally.h"
#include "patch/ValuePairWalk.h"

using namespace ModulatorXmlLines;

namespace {

constexpr int kLfoVersionMinor = 0x50;
constexpr int kEnvelopeVersionMinor = 0x60;
constexpr int kLastStage = EnvelopeSettings::kPoints - 1;

constexpr int32_t kLfoMulti = 5;
constexpr int32_t kEnvelopeAhdsr = 0;
constexpr int32_t kEnvelopeEv8 = 1;
constexpr int32_t kEnvelopeDbd = 2;

// The ev8 indices address 32-entry arrays; -1 (no stage) is the lowest the playback accepts.
void ClampStageIndex(int32_t& value, const char* name)
{
    const int32_t clamped = std::clamp<int32_t>(value, -1, kLastStage);
    if (clamped != value) {
        value = clamped;
        TallyOutOfRange(name);
    }
}

bool ApplyAhdsrPair(EnvelopeSettings& s, const char* name, const char* value)
{
    struct RealField
    {
        const char* name;
        float EnvelopeSettings::* field;
    };
    static constexpr RealField kReals[] = {
        {"atkCurving", &EnvelopeSettings::atkCurving}, {"attack", &EnvelopeSettings::attack},
        {"decay", &EnvelopeSettings::decay},           {"hold", &EnvelopeSettings::hold},
        {"release", &EnvelopeSettings::release},       {"sustain", &EnvelopeSettings::sustain},
    };
    for (const RealField& r : kReals) {
        if (std::strcmp(name, r.name) == 0) {
            s.*r.field = NumberReader::ReadFloat(value);
            return true;
        }
    }
    if (std::strcmp(name, "noteOffLessMode") == 0) {
        s.noteOffLessMode = NumberReader::ReadFlag(value) ? 1 : 0;
        return true;
    }
    struct SyncField
    {
        const char* name;
        NoteValueSync EnvelopeSettings::* field;
    };
    static constexpr SyncField kSyncs[] = {
        {"notevalue_attack", &EnvelopeSettings::notevalue_attack},
        {"notevalue_decay", &EnvelopeSettings::notevalue_decay},
        {"notevalue_hold", &EnvelopeSettings::notevalue_hold},
        {"notevalue_release", &EnvelopeSettings::notevalue_release},
    };
    for (const SyncField& f : kSyncs) {
        if (std::strcmp(name, f.name) == 0) {
            ReadNoteValue(s.*f.field, value);
            return true;
        }
    }
    return false;
}

bool ApplyDbdPair(EnvelopeSettings& s, const char* name, const char* value)
{
    if (std::strcmp(name, "decay1") == 0)
        s.decay1 = NumberReader::ReadFloat(value);
    else if (std::strcmp(name, "break") == 0)
        s.breakLevel = NumberReader::ReadFloat(value);
    else if (std::strcmp(name, "decay2") == 0)
        s.decay2 = NumberReader::ReadFloat(value);
    else if (std::strcmp(name, "notevalue_decay1") == 0)
        ReadNoteValue(s.notevalue_decay1, value);
    else if (std::strcmp(name, "notevalue_decay2") == 0)
        ReadNoteValue(s.notevalue_decay2, value);
    else
        return false;
    return true;
}

bool ApplyEv8Pair(EnvelopeSettings& s, const char* name, const char* value)
{
    if (std::strcmp(name, "releaseEnd") == 0) {
        s.releaseEnd = NumberReader::ReadInteger<int32_t>(value);
        return true;
    }
    if (std::strcmp(name, "loopStart") == 0) {
        s.loopStart = NumberReader::ReadInteger<int32_t>(value);
        return true;
    }
    if (std::strcmp(name, "loopEnd") == 0) {
        s.loopEnd = NumberReader::ReadInteger<int32_t>(value);
        return true;
    }
    if (std::strcmp(name, "notevalue_grid") == 0) {
        ReadNoteValue(s.notevalue_grid, value);
        return true;
    }
    struct StageArray
    {
        const char* prefix;
        float (EnvelopeSettings::*array)[EnvelopeSettings::kPoints];
    };
    static constexpr StageArray kArrays[] = {
        {"time", &EnvelopeSettings::time},
        {"level", &EnvelopeSettings::level},
        {"slope", &EnvelopeSettings::slope},
    };
    for (const StageArray& a : kArrays) {
        const int stage = SuffixIndex(name, a.prefix, kLastStage);
        if (stage >= 0) {
            (s.*a.array)[stage] = NumberReader::ReadFloat(value);
            return true;
        }
    }
    return false;
}

} // namespace

int WriteLfoXml(const LfoSettings& s, DiskFile* stream, int level)
{
    const char* keyword = ModulatorKeywords::LfoTypeName(s.type);
    if (keyword == nullptr)
        return 0;
    StreamPrintf(stream, level, "<LFO type=\"%s\" version=\"%x.%x\">", keyword, 0, kLfoVersionMinor);
    const int v = level + 1;
    WriteReal(stream, v, "delay", s.delay);
    WriteNoteValue(stream, v, "noteValue_delay", s.noteValue_delay);
    if (s.type == kLfoMulti) {
        WriteReal(stream, v, "levelSine", s.levelSine);
        WriteReal(stream, v, "levelRectangle", s.levelRectangle);
        WriteReal(stream, v, "levelTriangle", s.levelTriangle);
        WriteReal(stream, v, "levelSawtooth", s.levelSawtooth);
        WriteReal(stream, v, "levelRandom", s.levelRandom);
    }
    StreamPrintf(stream, level, "</LFO>");
    return 1;
}

int ReadLfoValues(LfoSettings& s, const NameValueList* list, const HeapString& type, uint16_t)
{
    ValueOfKeyword(ModulatorKeywords::kLfoTypes, type.GetText(), &s.type);
    s.noteValue_delay.Clear();
    struct LevelField
    {
        const char* name;
        float LfoSettings::* field;
    };
    static constexpr LevelField kLevels[] = {
        {"levelSine", &LfoSettings::levelSine},         {"levelRectangle", &LfoSettings::levelRectangle},
        {"levelTriangle", &LfoSettings::levelTriangle}, {"levelSawtooth", &LfoSettings::levelSawtooth},
        {"levelRandom", &LfoSettings::levelRandom},
    };
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "noteValue_delay") == 0) {
            ReadNoteValue(s.noteValue_delay, value);
            ++recognised;
        } else if (std::strcmp(name, "delay") == 0) {
            s.delay = NumberReader::ReadFloat(value);
            ++recognised;
        } else if (s.type == kLfoMulti) {
            for (const LevelField& l : kLevels) {
                if (std::strcmp(name, l.name) == 0) {
                    s.*l.field = NumberReader::ReadFloat(value);
                    ++recognised;
                    break;
                }
            }
        }
    });
    return recognised;
}

int WriteEnvelopeXml(const EnvelopeSettings& s, DiskFile* stream, int level)
{
    const char* keyword = ModulatorKeywords::EnvelopeTypeName(s.type);
    if (keyword == nullptr)
        return 0;
    StreamPrintf(stream, level, "<Envelope type=\"%s\" version=\"%x.%x\">", keyword, 0, kEnvelopeVersionMinor);
    const int v = level + 1;
    switch (s.type) {
    case kEnvelopeAhdsr:
        WriteReal(stream, v, "atkCurving", s.atkCurving);
        WriteReal(stream, v, "attack", s.attack);
        WriteReal(stream, v, "decay", s.decay);
        WriteReal(stream, v, "hold", s.hold);
        WriteReal(stream, v, "release", s.release);
        WriteReal(stream, v, "sustain", s.sustain);
        WriteFlag(stream, v, "noteOffLessMode", s.noteOffLessMode != 0);
        WriteNoteValue(stream, v, "notevalue_attack", s.notevalue_attack);
        WriteNoteValue(stream, v, "notevalue_decay", s.notevalue_decay);
        WriteNoteValue(stream, v, "notevalue_hold", s.notevalue_hold);
        WriteNoteValue(stream, v, "notevalue_release", s.notevalue_release);
        break;
    case kEnvelopeEv8: {
        WriteInteger(stream, v, "releaseEnd", s.releaseEnd);
        WriteInteger(stream, v, "loopStart", s.loopStart);
        WriteInteger(stream, v, "loopEnd", s.loopEnd);
        // The arrays end at stage 31 whatever releaseEnd says.
        const int last = std::min<int32_t>(s.releaseEnd, kLastStage);
        char name[24];
        for (int i = 0; i <= last; ++i) {
            std::snprintf(name, sizeof name, "time%d", i);
            WriteReal(stream, v, name, s.time[i]);
            std::snprintf(name, sizeof name, "level%d", i);
            WriteReal(stream, v, name, s.level[i]);
            std::snprintf(name, sizeof name, "slope%d", i);
            WriteReal(stream, v, name, s.slope[i]);
        }
        WriteNoteValue(stream, v, "notevalue_grid", s.notevalue_grid);
        break;
    }
    case kEnvelopeDbd:
        WriteReal(stream, v, "decay1", s.decay1);
        WriteReal(stream, v, "break", s.breakLevel);
        WriteReal(stream, v, "decay2", s.decay2);
        WriteNoteValue(stream, v, "notevalue_decay1", s.notevalue_decay1);
        WriteNoteValue(stream, v, "notevalue_decay2", s.notevalue_decay2);
        break;
    }
    StreamPrintf(stream, level, "</Envelope>");
    return 1;
}

int ReadEnvelopeValues(EnvelopeSettings& s, const NameValueList* list, const HeapString& type, uint16_t)
{
    ValueOfKeyword(ModulatorKeywords::kEnvelopeTypes, type.GetText(), &s.type);
    // Every type's syncs start cleared, so those of the types not carried end disabled.
    s.notevalue_attack.Clear();
    s.notevalue_decay.Clear();
    s.notevalue_hold.Clear();
    s.notevalue_release.Clear();
    s.notevalue_decay1.Clear();
    s.notevalue_decay2.Clear();
    s.notevalue_grid.Clear();
    s.notevalue_grid.rounding = 0;

    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        bool matched = false;
        switch (s.type) {
        case kEnvelopeAhdsr: matched = ApplyAhdsrPair(s, name, value); break;
        case kEnvelopeEv8: matched = ApplyEv8Pair(s, name, value); break;
        case kEnvelopeDbd: matched = ApplyDbdPair(s, name, value); break;
        default: break;
        }
        if (matched)
            ++recognised;
    });
    ClampStageIndex(s.releaseEnd, "releaseEnd");
    ClampStageIndex(s.loopStart, "loopStart");
    ClampStageIndex(s.loopEnd, "loopEnd");
    return recognised;
}
