#pragma once

#include <cstdint>

#include "model/KeywordTable.h"
#include "model/ModSlot.h"

// The patch keywords of a modulator slot: the kind element names and the `type` keyword of
// each kind's settings record (see ModSlot.h). A table index is the value stored in the record.
// Lookups go through KeywordTable.h, bounds-checked: a value outside its table has no keyword,
// and a text that is none of the keywords (compared exactly) leaves the value alone.

namespace ModulatorKeywords {

// Kind element names by ModKind value; kind 0 has no element.
inline constexpr const char* kKindNames[] = {nullptr, "LFO", "Envelope", "Arpegg", "EnvFollow", "Glide",
                                             "XSync"};
inline constexpr const char* kLfoTypes[] = {"sine", "rectangle", "triangle", "sawtooth", "random", "multi"};
inline constexpr const char* kEnvelopeTypes[] = {"ahdsr", "ev8", "dbd"};
inline constexpr const char* kArpeggTypes[] = {"_32step"};
inline constexpr const char* kEnvFollowTypes[] = {"typeA", "typeB"};
inline constexpr const char* kGlideTypes[] = {"speed", "time"};

// Table lookups by value and by keyword, as the tables of the other records use them.
template <size_t N>
constexpr const char* NameOf(const char* const (&table)[N], int32_t value)
{
    return KeywordOf(table, value);
}

// Sets `value` and answers true when `text` is one of the table's keywords.
template <size_t N>
bool ValueOf(const char* const (&table)[N], const char* text, int32_t& value)
{
    return ValueOfKeyword(table, text, &value);
}

inline const char* KindName(int32_t kind) { return NameOf(kKindNames, kind); }
inline const char* LfoTypeName(int32_t type) { return NameOf(kLfoTypes, type); }
inline const char* EnvelopeTypeName(int32_t type) { return NameOf(kEnvelopeTypes, type); }
inline const char* ArpeggTypeName(int32_t type) { return NameOf(kArpeggTypes, type); }
inline const char* EnvFollowTypeName(int32_t type) { return NameOf(kEnvFollowTypes, type); }
inline const char* GlideTypeName(int32_t type) { return NameOf(kGlideTypes, type); }

// The `type` keyword of the slot's kind element; null for a kind without a sub-type table (0,
// XSync and above) and for a sub-type outside its table.
inline const char* SubTypeName(const ModSlot& slot)
{
    switch (slot.kind) {
    case ModKind::kLfo: return LfoTypeName(slot.LFO.type);
    case ModKind::kEnvelope: return EnvelopeTypeName(slot.Envelope.type);
    case ModKind::kArpegg: return ArpeggTypeName(slot.Arpegg.type);
    case ModKind::kEnvFollow: return EnvFollowTypeName(slot.EnvFollow.type);
    case ModKind::kGlide: return GlideTypeName(slot.Glide.type);
    default: return nullptr;
    }
}

// The kind a kind element's name stands for; 0 (none) for any other name.
inline int32_t KindFromName(const char* text)
{
    int32_t kind = 0;
    ValueOfKeyword(kKindNames, text, &kind);
    return kind;
}

} // namespace ModulatorKeywords
