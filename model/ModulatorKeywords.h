#pragma once

#include <cstdint>
#include <cstring>

// The patch keywords of a modulator slot: the kind element names and the `type` keyword of
// each kind's settings record (see ModSlot.h). A table index is the value stored in the record.
// Lookups are bounds-checked: a value outside its table has no keyword (nullptr), and a text
// that is none of the keywords (compared exactly, case-sensitively) leaves the value alone.

namespace ModulatorKeywords {

// Kind element names by ModKind value; kind 0 has no element.
inline constexpr const char* kKindNames[] = {nullptr, "LFO", "Envelope", "Arpegg", "EnvFollow", "Glide",
                                             "XSync"};
inline constexpr const char* kLfoTypes[] = {"sine", "rectangle", "triangle", "sawtooth", "random", "multi"};
inline constexpr const char* kEnvelopeTypes[] = {"ahdsr", "ev8", "dbd"};
inline constexpr const char* kArpeggTypes[] = {"_32step"};
inline constexpr const char* kEnvFollowTypes[] = {"typeA", "typeB"};
inline constexpr const char* kGlideTypes[] = {"speed", "time"};

template <size_t N>
constexpr const char* NameOf(const char* const (&table)[N], int32_t value)
{
    return value >= 0 && static_cast<size_t>(value) < N ? table[value] : nullptr;
}

// Sets `value` to the index of `text` in the table and answers true; false, with `value`
// untouched, for any other text (a null text included).
template <size_t N>
bool ValueOf(const char* const (&table)[N], const char* text, int32_t& value)
{
    if (text == nullptr)
        return false;
    for (size_t i = 0; i < N; ++i) {
        if (table[i] != nullptr && std::strcmp(table[i], text) == 0) {
            value = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

inline const char* KindName(int32_t kind) { return NameOf(kKindNames, kind); }
inline const char* LfoTypeName(int32_t type) { return NameOf(kLfoTypes, type); }
inline const char* EnvelopeTypeName(int32_t type) { return NameOf(kEnvelopeTypes, type); }
inline const char* ArpeggTypeName(int32_t type) { return NameOf(kArpeggTypes, type); }
inline const char* EnvFollowTypeName(int32_t type) { return NameOf(kEnvFollowTypes, type); }
inline const char* GlideTypeName(int32_t type) { return NameOf(kGlideTypes, type); }

// The kind a kind element's name stands for; 0 (none) for any other name.
inline int32_t KindFromName(const char* text)
{
    int32_t kind = 0;
    ValueOf(kKindNames, text, kind);
    return kind;
}

} // namespace ModulatorKeywords
