#include "model/ParameterValues.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "model/GainLimits.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Multi.h"
#include "model/NumberReader.h"
#include "model/Zone.h"

namespace {

enum class FieldType { Int8, UInt8, Int16Keyword, Int32, Int32Keyword, Float, Gain, Flag, VoiceGroup };

template <class T>
struct ParameterField
{
    const char* key;
    FieldType type;
    void* (*get)(T&);
    const char* const* keywords = nullptr;
    int keywordCount = 0;
};

const char* const kMuteModes[] = {"none", "mute", "solo", "solo_above_mute", "mute_above_mute"};
const char* const kQuantizeModes[] = {"off", "note_on", "note_on_off"};

#define FIELD(T, key, type, member) ParameterField<T>{key, FieldType::type, [](T& o) -> void* { return &o.member; }}
#define KEYWORD_FIELD(T, key, type, member, words)                                                                     \
    ParameterField<T>{key, FieldType::type, [](T& o) -> void* { return &o.member; }, words,                           \
                      int(sizeof(words) / sizeof(words[0]))}

const ParameterField<Multi> kBankFields[] = {
    FIELD(Multi, "numOutStereo", Int32, numOutStereo),
    FIELD(Multi, "numOutMono", Int32, numOutMono),
};

const ParameterField<Instrument> kProgramFields[] = {
    FIELD(Instrument, "midiChannel", Int8, midiChannel),
    FIELD(Instrument, "transpose", Int8, transpose),
    FIELD(Instrument, "lowKey", UInt8, lowKey),
    FIELD(Instrument, "highKey", UInt8, highKey),
    FIELD(Instrument, "lowVelocity", UInt8, lowVelocity),
    FIELD(Instrument, "highVelocity", UInt8, highVelocity),
    KEYWORD_FIELD(Instrument, "muteMode", Int16Keyword, muteMode, kMuteModes),
    FIELD(Instrument, "output", Int8, output),
    FIELD(Instrument, "masterVolume", Gain, masterVolume),
    FIELD(Instrument, "masterPan", Float, masterPan),
    FIELD(Instrument, "masterTune", Float, masterTune),
    FIELD(Instrument, "songTempo", Float, songTempo),
    KEYWORD_FIELD(Instrument, "inputQuantizeMode", Int32Keyword, inputQuantizeMode, kQuantizeModes),
    FIELD(Instrument, "inputQuantizeNoteValue", Float, inputQuantizeNoteValue),
};

const ParameterField<Group> kGroupFields[] = {
    FIELD(Group, "volume", Gain, volume),
    FIELD(Group, "pan", Float, pan),
    FIELD(Group, "tune", Float, tune),
    FIELD(Group, "midiChannel", Int8, midiChannel),
    FIELD(Group, "output", Int8, output),
    FIELD(Group, "voiceGroup", VoiceGroup, voiceGroup),
    FIELD(Group, "keyTracking", Flag, keyTracking),
    FIELD(Group, "reverse", Flag, reverse),
    FIELD(Group, "releaseTrigger", Flag, releaseTrigger),
    FIELD(Group, "releaseTriggerNoteMonophonic", Flag, releaseTriggerNoteMonophonic),
    FIELD(Group, "m_bMuted", Flag, m_bMuted),
    FIELD(Group, "rlsTrigCounter", Int32, rlsTrigCounter),
    FIELD(Group, "snapStartToSlice", Flag, snapStartToSlice),
    FIELD(Group, "snapLoopToSlices", Flag, snapLoopToSlices),
    FIELD(Group, "selectedForEdit", Flag, selectedForEdit),
    FIELD(Group, "m_iRow", Int32, m_iRow),
    FIELD(Group, "m_iCol", Int32, m_iCol),
};

const ParameterField<Zone> kZoneFields[] = {
    FIELD(Zone, "lowKey", UInt8, lowKey),
    FIELD(Zone, "highKey", UInt8, highKey),
    FIELD(Zone, "lowVelocity", UInt8, lowVelocity),
    FIELD(Zone, "highVelocity", UInt8, highVelocity),
    FIELD(Zone, "rootKey", UInt8, rootKey),
    FIELD(Zone, "fadeLowKey", UInt8, fadeLowKey),
    FIELD(Zone, "fadeHighKey", UInt8, fadeHighKey),
    FIELD(Zone, "fadeLowVelo", UInt8, fadeLowVelo),
    FIELD(Zone, "fadeHighVelo", UInt8, fadeHighVelo),
    FIELD(Zone, "zoneVolume", Gain, zoneVolume),
    FIELD(Zone, "zonePan", Float, zonePan),
    FIELD(Zone, "zoneTune", Float, zoneTune),
    FIELD(Zone, "sampleStart", Int32, sampleStart),
    FIELD(Zone, "sampleEnd", Int32, sampleEnd),
};

#undef FIELD
#undef KEYWORD_FIELD

// The voice groups of an instrument are 0..63; -1 is none.
constexpr int32_t kLastVoiceGroup = Instrument::kVoiceGroups - 1;

template <class T, std::size_t N>
void WriteFields(const T& object, const ParameterField<T> (&fields)[N], const ParameterSink& sink)
{
    char text[64];
    for (const ParameterField<T>& f : fields) {
        void* p = f.get(const_cast<T&>(object));
        int keyword = -1;
        switch (f.type) {
        case FieldType::Int8: std::snprintf(text, sizeof text, "%d", int(*static_cast<int8_t*>(p))); break;
        case FieldType::UInt8: std::snprintf(text, sizeof text, "%d", int(*static_cast<uint8_t*>(p))); break;
        case FieldType::Int32:
        case FieldType::VoiceGroup: std::snprintf(text, sizeof text, "%d", int(*static_cast<int32_t*>(p))); break;
        case FieldType::Float:
        case FieldType::Gain: std::snprintf(text, sizeof text, "%.23g", double(*static_cast<float*>(p))); break;
        case FieldType::Flag: std::snprintf(text, sizeof text, "%s", *static_cast<uint8_t*>(p) ? "yes" : "no"); break;
        case FieldType::Int16Keyword: keyword = *static_cast<int16_t*>(p); break;
        case FieldType::Int32Keyword: keyword = *static_cast<int32_t*>(p); break;
        }
        if (f.type == FieldType::Int16Keyword || f.type == FieldType::Int32Keyword) {
            if (keyword >= 0 && keyword < f.keywordCount)
                std::snprintf(text, sizeof text, "%s", f.keywords[keyword]);
            else
                std::snprintf(text, sizeof text, "%d", keyword);
        }
        sink(f.key, text);
    }
}

int FindKeyword(const char* const* keywords, int count, const char* text)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(keywords[i], text) == 0)
            return i;
    return -1;
}

template <class T, std::size_t N>
bool ApplyField(T& object, const ParameterField<T> (&fields)[N], const char* key, const char* text)
{
    if (key == nullptr)
        return false;
    if (text == nullptr)
        text = "";
    for (const ParameterField<T>& f : fields) {
        if (std::strcmp(f.key, key) != 0)
            continue;
        void* p = f.get(object);
        switch (f.type) {
        case FieldType::Int8: *static_cast<int8_t*>(p) = NumberReader::ReadInteger<int8_t>(text); break;
        case FieldType::UInt8: *static_cast<uint8_t*>(p) = NumberReader::ReadInteger<uint8_t>(text); break;
        case FieldType::Int32: *static_cast<int32_t*>(p) = NumberReader::ReadInt32(text); break;
        case FieldType::VoiceGroup: {
            const int32_t v = NumberReader::ReadInt32(text);
            *static_cast<int32_t*>(p) = (v < -1 || v > kLastVoiceGroup) ? -1 : v;
            break;
        }
        case FieldType::Float: *static_cast<float*>(p) = NumberReader::ReadFloat(text); break;
        case FieldType::Gain: {
            float& gain = *static_cast<float*>(p);
            gain = HoldStoredGain(NumberReader::ReadReal(text), gain);
            break;
        }
        case FieldType::Flag: *static_cast<uint8_t*>(p) = NumberReader::ReadFlag(text) ? 1 : 0; break;
        case FieldType::Int16Keyword: {
            const int k = FindKeyword(f.keywords, f.keywordCount, text);
            if (k >= 0)
                *static_cast<int16_t*>(p) = static_cast<int16_t>(k);
            break;
        }
        case FieldType::Int32Keyword: {
            const int k = FindKeyword(f.keywords, f.keywordCount, text);
            if (k >= 0)
                *static_cast<int32_t*>(p) = k;
            break;
        }
        }
        return true;
    }
    return false;
}

} // namespace

void WriteParameterValues(const Multi& multi, const ParameterSink& sink) { WriteFields(multi, kBankFields, sink); }
void WriteParameterValues(const Instrument& instrument, const ParameterSink& sink)
{
    WriteFields(instrument, kProgramFields, sink);
}
void WriteParameterValues(const Group& group, const ParameterSink& sink) { WriteFields(group, kGroupFields, sink); }
void WriteParameterValues(const Zone& zone, const ParameterSink& sink) { WriteFields(zone, kZoneFields, sink); }

bool ApplyParameterValue(Multi& multi, const char* key, const char* text)
{
    return ApplyField(multi, kBankFields, key, text);
}
bool ApplyParameterValue(Instrument& instrument, const char* key, const char* text)
{
    return ApplyField(instrument, kProgramFields, key, text);
}
bool ApplyParameterValue(Group& group, const char* key, const char* text)
{
    return ApplyField(group, kGroupFields, key, text);
}
bool ApplyParameterValue(Zone& zone, const char* key, const char* text)
{
    return ApplyField(zone, kZoneFields, key, text);
}
