#pragma once

#include "patch/NameValueList.h"

// Calls visit(name, value) for each pair of the list in document order, with an absent text
// read as "" so that readers compare names and read numbers without null checks.
template <class Visit>
void ForEachValuePair(const NameValueList* list, Visit&& visit)
{
    for (const NameValuePair& pair : Pairs(list)) {
        const char* name = pair.name.GetText();
        const char* value = pair.value.GetText();
        visit(name != nullptr ? name : "", value != nullptr ? value : "");
    }
}

inline int CountValuePairs(const NameValueList* list)
{
    int count = 0;
    for (const NameValuePair& pair : Pairs(list)) {
        (void)pair;
        ++count;
    }
    return count;
}
