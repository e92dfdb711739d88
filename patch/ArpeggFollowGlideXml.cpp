// The `Arpegg`, `EnvFollow` and `Glide` kind elements of a modulator slot.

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

constexpr int kArpeggVersionMinor = 0x70;
constexpr int kEnvFollowVersionMinor = 0x50;
constexpr int kGlideVersionMinor = 0x50;
constexpr int32_t kArpegg32Step = 0;
constexpr int32_t kEnvFollowTypeA = 0;

} // namespace

int WriteArpeggXml(const ArpeggSettings& s, DiskFile* stream, int level)
{
    const char* keyword = ModulatorKeywords::ArpeggTypeName(s.type);
    if (keyword == nullptr)
        return 0;
    StreamPrintf(stream, level, "<Arpegg type=\"%s\" version=\"%x.%x\">", keyword, 0, kArpeggVersionMinor);
    const int v = level + 1;
    WriteInteger(stream, v, "numSteps", s.numSteps);
    WriteFlag(stream, v, "singleTrigger", s.singleTrigger != 0);
    // All steps, whatever numSteps says: the unused ones keep their values for later edits.
    char name[24];
    for (int i = 0; i < ArpeggSettings::kSteps; ++i) {
        std::snprintf(name, sizeof name, "step_%d", i);
        WriteReal(stream, v, name, s.steps[i]);
    }
    StreamPrintf(stream, level, "</Arpegg>");
    return 1;
}

int ReadArpeggValues(ArpeggSettings& s, const NameValueList* list, const HeapString& type, uint16_t version)
{
    s.version = version;
    ValueOfKeyword(ModulatorKeywords::kArpeggTypes, type.GetText(), &s.type);
    int recognised = 0;
    if (s.type == kArpegg32Step) {
        ForEachValuePair(list, [&](const char* name, const char* value) {
            if (std::strcmp(name, "numSteps") == 0) {
                s.numSteps = NumberReader::ReadInteger<int32_t>(value);
                ++recognised;
            } else if (std::strcmp(name, "singleTrigger") == 0) {
                s.singleTrigger = NumberReader::ReadFlag(value) ? 1 : 0;
                ++recognised;
            } else if (const int step = SuffixIndex(name, "step_", ArpeggSettings::kSteps - 1); step >= 0) {
                s.steps[step] = NumberReader::ReadFloat(value);
                ++recognised;
            }
        });
    }
    // The sequence holds 32 steps and plays at least one.
    const int32_t clamped = std::clamp<int32_t>(s.numSteps, 1, ArpeggSettings::kSteps);
    if (clamped != s.numSteps) {
        s.numSteps = clamped;
        TallyOutOfRange("numSteps");
    }
    return recognised;
}

int WriteEnvFollowXml(const EnvFollowSettings& s, DiskFile* stream, int level)
{
    const char* keyword = ModulatorKeywords::EnvFollowTypeName(s.type);
    if (keyword == nullptr)
        return 0;
    StreamPrintf(stream, level, "<EnvFollow type=\"%s\" version=\"%x.%x\">", keyword, 0, kEnvFollowVersionMinor);
    const int v = level + 1;
    WriteReal(stream, v, "attack", s.attack);
    WriteReal(stream, v, "decay", s.decay);
    WriteReal(stream, v, "gain", s.gain);
    if (s.type == kEnvFollowTypeA)
        WriteReal(stream, v, "adaptionSpeed", s.adaptionSpeed);
    StreamPrintf(stream, level, "</EnvFollow>");
    return 1;
}

int ReadEnvFollowValues(EnvFollowSettings& s, const NameValueList* list, const HeapString& type, uint16_t)
{
    ValueOfKeyword(ModulatorKeywords::kEnvFollowTypes, type.GetText(), &s.type);
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        float* field = nullptr;
        if (std::strcmp(name, "attack") == 0)
            field = &s.attack;
        else if (std::strcmp(name, "decay") == 0)
            field = &s.decay;
        else if (std::strcmp(name, "gain") == 0)
            field = &s.gain;
        else if (std::strcmp(name, "adaptionSpeed") == 0 && s.type == kEnvFollowTypeA)
            field = &s.adaptionSpeed;
        if (field != nullptr) {
            *field = NumberReader::ReadFloat(value);
            ++recognised;
        }
    });
    return recognised;
}

int WriteGlideXml(const GlideSettings& s, DiskFile* stream, int level)
{
    const char* keyword = ModulatorKeywords::GlideTypeName(s.type);
    if (keyword == nullptr)
        return 0;
    StreamPrintf(stream, level, "<Glide type=\"%s\" version=\"%x.%x\">", keyword, 0, kGlideVersionMinor);
    WriteReal(stream, level + 1, "coef", s.coef);
    WriteNoteValue(stream, level + 1, "notevalue_coef", s.notevalue_coef);
    StreamPrintf(stream, level, "</Glide>");
    return 1;
}

int ReadGlideValues(GlideSettings& s, const NameValueList* list, const HeapString& type, uint16_t)
{
    ValueOfKeyword(ModulatorKeywords::kGlideTypes, type.GetText(), &s.type);
    s.notevalue_coef.Clear();
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "coef") == 0) {
            s.coef = NumberReader::ReadFloat(value);
            ++recognised;
        } else if (std::strcmp(name, "notevalue_coef") == 0) {
            ReadNoteValue(s.notevalue_coef, value);
            ++recognised;
        }
    });
    return recognised;
}
