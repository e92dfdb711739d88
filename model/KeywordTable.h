#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Lookups in the keyword tables of the model's records. A table lists the keywords by value;
// a null entry is a value without a keyword. Both directions check their bounds, so a value
// that code or an importer stored outside the table, or a text that matches nothing, simply
// has no keyword.

// The keyword of `value`, or null when it lies outside the table or has none.
template <size_t N>
constexpr const char* KeywordOf(const char* const (&table)[N], int32_t value)
{
    if (value < 0 || static_cast<size_t>(value) >= N)
        return nullptr;
    return table[value];
}

// The value whose keyword equals `text` byte for byte; false, with *value untouched, when none
// does (also for a null text).
template <size_t N>
bool ValueOfKeyword(const char* const (&table)[N], const char* text, int32_t* value)
{
    if (text == nullptr)
        return false;
    for (size_t i = 0; i < N; ++i) {
        if (table[i] != nullptr && std::strcmp(table[i], text) == 0) {
            *value = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}
