#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "platform/text/HeapString.h"

// How the items of a chain are deleted: ordinary objects with delete (the default), raw memory
// blocks with the global operator delete.
struct RawBlockDelete {
    void operator()(void* item) const { ::operator delete(item); }
};

template <class Item>
struct ItemDelete {
    void operator()(Item* item) const { delete item; }
};

// A singly linked owning chain: each node owns its item and the rest of the chain. A chain is
// usually held by value as its head node; an empty chain is a head with a null item, and a filled
// chain ends in one empty node (appending fills that node and hangs a new empty one behind it).
//
// Destruction deletes the items from the head to the tail. It walks the chain instead of
// recursing, so chains of any length end without exhausting the stack.
template <class Item, class Delete = ItemDelete<Item>>
struct ChainNode {
    ChainNode() = default;
    ~ChainNode() { Destroy(); }

    ChainNode(const ChainNode&) = delete;
    ChainNode& operator=(const ChainNode&) = delete;

    // Deletes the item and the rest of the chain; the node itself stays, empty.
    void Destroy()
    {
        DeleteItem();
        ChainNode* rest = next;
        next = nullptr;
        while (rest != nullptr) {
            ChainNode* following = rest->next;
            rest->next = nullptr;
            delete rest;  // deletes only its own item now
            rest = following;
        }
    }

    // Stores the item in the last node (the one with no item) and hangs a new empty node behind
    // it. Answers the node that took the item.
    ChainNode* Append(Item* newItem)
    {
        ChainNode* node = this;
        while (node->item != nullptr && node->next != nullptr)
            node = node->next;
        if (node->item != nullptr) {
            // A chain whose last node is filled: hang one more node to take the item.
            node->next = new ChainNode;
            node = node->next;
        }
        node->item = newItem;
        node->next = new ChainNode;
        return node;
    }

    Item* item = nullptr;
    ChainNode* next = nullptr;

private:
    void DeleteItem()
    {
        Item* old = item;
        item = nullptr;
        if (old != nullptr)
            Delete()(old);
    }
};

// An item of a name/value chain. Deleting it destroys the text, then the name.
struct StringPairItem {
    HeapString name;
    std::int32_t value = 0;
    std::string text;
};

using RawBlockChainNode = ChainNode<void, RawBlockDelete>;
using HeapStringChainNode = ChainNode<HeapString>;
using StringPairChainNode = ChainNode<StringPairItem>;
