#pragma once

#include <cstdint>
#include <cstring>

// The patch keywords of a routing entry's source (RoutingSource values). Source 0 has none:
// an entry without a source writes an empty value, and no text reads as 0. Both directions are
// bounds-checked, so a value that code or an importer stored outside 1..8 has no keyword.
namespace RoutingSourceKeywords {

inline constexpr const char* kNames[] = {nullptr,    "pitchBend",       "polyAfterTouch", "monoAfterTouch",
                                         "midiCC",   "keyPos",          "velocity",       "releaseVelocity",
                                         "rlsTrigCounter"};
inline constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);

// The keyword of `source`, or null for 0 and values outside the table.
constexpr const char* NameOf(int32_t source)
{
    return source >= 0 && source < kCount ? kNames[source] : nullptr;
}

// Sets `source` to the value whose keyword equals `text` byte for byte and answers true; false,
// with `source` untouched, for any other text (empty and null included).
inline bool ValueOf(const char* text, uint8_t& source)
{
    if (text == nullptr)
        return false;
    for (int i = 1; i < kCount; ++i) {
        if (std::strcmp(kNames[i], text) == 0) {
            source = static_cast<uint8_t>(i);
            return true;
        }
    }
    return false;
}

// Sources whose table runs from -1 to 1 (pitch bend, key position); the others run from 0.
constexpr bool IsBipolar(int32_t source)
{
    return source == 1 || source == 5;
}

} // namespace RoutingSourceKeywords
