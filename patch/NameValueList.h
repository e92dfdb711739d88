#pragma once

#include <memory>

#include "platform/text/HeapString.h"

// The values of an element's `V` children, as the parser gathers them: one pair per
// <V name="..." value="..."/> line, in document order. Entities are already decoded.
struct NameValuePair
{
    HeapString name;
    HeapString value;
};

// A list is a singly linked chain of heap nodes that always ends in an empty node (pair and
// next both null); the pairs stand in the nodes before it. The pointer to the first node is the
// list; the first node also points at the end node, so that an append takes one step however
// long the list is (the other nodes leave that pointer null). A list owns its nodes and pairs; a
// null list pointer stands for an element written without value lines. Lists belong to whoever
// holds them until they are handed to PatchBuilder::SetElementParameter, which frees them;
// element readers only read them.
struct NameValueList
{
    NameValuePair* pair = nullptr;
    NameValueList* next = nullptr;
    NameValueList* end = nullptr; // in the first node: the end node
};

// A new list: one empty node, with `pair` appended when it is not null. Takes the pair.
NameValueList* NewNameValueList(NameValuePair* pair);

// Appends `pair` at the end of `list` and returns `list`. A null pair is dropped; with a null
// list the pair is freed (it was handed over) and null is returned.
NameValueList* AppendNameValuePair(NameValueList* list, NameValuePair* pair);

// Moves every pair of `second`, in order, to the end of `first`, frees the emptied `second` and
// returns `first`. With a null `first` the result is `second`, with a null `second` it is `first`.
NameValueList* ConcatNameValueLists(NameValueList* first, NameValueList* second);

// Frees every pair and every node. A null list is ignored.
void DeleteNameValueList(NameValueList* list);

// Frees a pair that never reached a list. Null is ignored.
void DeleteNameValuePair(NameValuePair* pair);

// The number of pairs (0 for a null list).
int CountNameValuePairs(const NameValueList* list);

// Owns a list and frees it once, on every return path of whoever took it over.
struct NameValueListDeleter
{
    void operator()(NameValueList* list) const { DeleteNameValueList(list); }
};
using NameValueListOwner = std::unique_ptr<NameValueList, NameValueListDeleter>;

// Walks the pairs of a list in document order: `for (const NameValuePair& p : Pairs(list))`.
// A null list has no pairs.
class NameValuePairRange
{
public:
    class Iterator
    {
    public:
        explicit Iterator(const NameValueList* node) : m_node(node) {}
        const NameValuePair& operator*() const { return *m_node->pair; }
        const NameValuePair* operator->() const { return m_node->pair; }
        Iterator& operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        // Every node that holds no pair is the end node.
        bool operator!=(const Iterator& other) const { return Current() != other.Current(); }

    private:
        const NameValueList* Current() const
        {
            return (m_node != nullptr && m_node->pair != nullptr) ? m_node : nullptr;
        }
        const NameValueList* m_node;
    };

    explicit NameValuePairRange(const NameValueList* list) : m_list(list) {}
    Iterator begin() const { return Iterator(m_list); }
    Iterator end() const { return Iterator(nullptr); }

private:
    const NameValueList* m_list;
};

inline NameValuePairRange Pairs(const NameValueList* list)
{
    return NameValuePairRange(list);
}
