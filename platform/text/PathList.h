#pragma once

#include <cstdint>

#include "platform/text/ContentPath.h"

// A singly linked list of owned locations. The caller owns the head node; every further node is
// allocated. A list always ends with an empty node (no element, no next); an empty list is a
// head with neither.
class PathList
{
public:
    PathList() = default;
    ~PathList() { Clear(); }
    PathList(const PathList&) = delete;
    PathList& operator=(const PathList&) = delete;

    // Stores the location in the end node and adds a new empty end node.
    void Append(const ContentPath& location);
    // The nodes from this one up to the first without an element.
    int32_t Count() const;
    // Deletes this node's element and the whole chain after it. Iterative, so a long list
    // cannot exhaust the stack.
    void Clear();
    // Clears the node and frees it.
    static void FreeNode(PathList* node);
    // Destroys and frees the element.
    static void FreeElement(ContentPath* element);

    const ContentPath* Element() const { return element_; }
    const PathList* Next() const { return next_; }

private:
    ContentPath* element_ = nullptr;
    PathList* next_ = nullptr;
    PathList* tail_ = nullptr; // a node at or before the end node, so appends stay cheap
};
