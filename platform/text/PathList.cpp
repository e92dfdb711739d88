#include "platform/text/PathList.h"

void PathList::Append(const ContentPath& location)
{
    PathList* node = tail_ != nullptr ? tail_ : this;
    while (node->next_ != nullptr)
        node = node->next_;
    auto* element = new ContentPath(location);
    node->next_ = new PathList;
    node->element_ = element;
    tail_ = node->next_;
}

int32_t PathList::Count() const
{
    int32_t count = 0;
    for (const PathList* node = this; node != nullptr && node->element_ != nullptr; node = node->next_)
        ++count;
    return count;
}

void PathList::Clear()
{
    FreeElement(element_);
    element_ = nullptr;
    tail_ = nullptr;
    PathList* node = next_;
    next_ = nullptr;
    while (node != nullptr) {
        PathList* following = node->next_;
        node->next_ = nullptr; // so its destructor frees only itself
        delete node;
        node = following;
    }
}

void PathList::FreeNode(PathList* node)
{
    delete node; // the destructor clears it
}

void PathList::FreeElement(ContentPath* element)
{
    delete element;
}
