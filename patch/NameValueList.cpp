#include "patch/NameValueList.h"

namespace {

// The end node of the list whose first node is `list`: the node it keeps, else (a list that
// does not keep it) the one found by walking.
NameValueList* EndNode(NameValueList* list)
{
    NameValueList* end = list->end != nullptr ? list->end : list;
    while (end->next != nullptr)
        end = end->next;
    return end;
}

} // namespace

NameValueList* NewNameValueList(NameValuePair* pair)
{
    return AppendNameValuePair(new NameValueList, pair);
}

NameValueList* AppendNameValuePair(NameValueList* list, NameValuePair* pair)
{
    if (pair == nullptr)
        return list;
    if (list == nullptr) {
        // The pair was handed over; dropping it must not leak it.
        DeleteNameValuePair(pair);
        return nullptr;
    }
    NameValueList* end = EndNode(list);
    end->pair = pair;
    end->next = new NameValueList;
    list->end = end->next;
    return list;
}

NameValueList* ConcatNameValueLists(NameValueList* first, NameValueList* second)
{
    if (first == nullptr)
        return second;
    if (second == nullptr)
        return first;
    // The pairs move by relinking: first's empty end node takes second's first pair and the
    // rest of second's chain, and second's head node, now empty, is freed.
    NameValueList* end = EndNode(first);
    NameValueList* secondEnd = EndNode(second);
    end->pair = second->pair;
    end->next = second->next;
    // An empty second list is its own end node: first's end node stays where it is.
    first->end = secondEnd == second ? end : secondEnd;
    delete second;
    return first;
}

void DeleteNameValueList(NameValueList* list)
{
    while (list != nullptr) {
        NameValueList* next = list->next;
        delete list->pair;
        delete list;
        list = next;
    }
}

void DeleteNameValuePair(NameValuePair* pair)
{
    delete pair;
}

int CountNameValuePairs(const NameValueList* list)
{
    int count = 0;
    for (const NameValuePair& pair : Pairs(list)) {
        (void)pair;
        ++count;
    }
    return count;
}
