#include "platform/text/StringList.h"

namespace {

StringList::Node* NewHead()
{
    auto* head = new StringList::Node;
    head->next = head;
    head->previous = head;
    return head;
}

} // namespace

StringList::StringList() : m_head(NewHead())
{
}

StringList::~StringList()
{
    Clear();
}

void StringList::Append(const HeapString& text)
{
    if (m_head == nullptr)
        m_head = NewHead();
    auto* node = new Node;
    node->text = text;
    node->previous = m_head->previous;
    node->next = m_head;
    m_head->previous->next = node;
    m_head->previous = node;
    ++m_count;
}

void StringList::Clear()
{
    if (m_head != nullptr)
    {
        for (Node* node = m_head->next; node != m_head;)
        {
            Node* next = node->next;
            delete node;
            node = next;
        }
        delete m_head;
        m_head = nullptr;
    }
    m_count = 0;
}
