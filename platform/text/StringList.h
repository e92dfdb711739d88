#pragma once

#include "platform/text/HeapString.h"

#include <cstdint>

// A list of texts, circular and doubly linked through a separate head node, with a count. A fresh
// head's links point to itself. Clear frees the head as well; the next Append makes a new one.
class StringList
{
public:
    struct Node
    {
        Node* next = nullptr;
        Node* previous = nullptr;
        HeapString text;
    };

    class Iterator
    {
    public:
        Iterator(const Node* node) : m_node(node) {}
        const HeapString& operator*() const { return m_node->text; }
        const HeapString* operator->() const { return &m_node->text; }
        Iterator& operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_node == other.m_node; }

    private:
        const Node* m_node;
    };

    // Allocates the head node.
    StringList();
    ~StringList();
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    // Adds a copy of the text at the tail.
    void Append(const HeapString& text);
    // Frees every node and the head; the count becomes 0.
    void Clear();

    int32_t GetCount() const { return m_count; }
    // Null after Clear until the next Append.
    const Node* GetHead() const { return m_head; }

    Iterator begin() const { return Iterator(m_head != nullptr ? m_head->next : nullptr); }
    Iterator end() const { return Iterator(m_head); }

private:
    Node* m_head = nullptr;
    int32_t m_count = 0;
};
