#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The exception of a walk to an element that a chain does not hold: code 55 past the end of the
// chain, 57 at a place without an element. The AKAI access functions catch it and answer 7.
struct ChainedListExeption {
    int32_t kind = 1;
    int32_t code = 0;
};

constexpr int32_t kChainPastEnd = 55;
constexpr int32_t kChainEmptyElement = 57;

// An owning list. Its count is the number of elements before the first empty place; At walks
// to an index and raises ChainedListExeption for a bad one.
template <typename T>
class ChainedList {
public:
    int32_t Count() const
    {
        int32_t count = 0;
        while (static_cast<size_t>(count) < items_.size() && items_[static_cast<size_t>(count)] != nullptr)
            ++count;
        return count;
    }

    T& At(int32_t index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= items_.size())
            throw ChainedListExeption{1, kChainPastEnd};
        T* item = items_[static_cast<size_t>(index)].get();
        if (item == nullptr)
            throw ChainedListExeption{1, kChainEmptyElement};
        return *item;
    }

    T& Append(std::unique_ptr<T> item)
    {
        items_.push_back(std::move(item));
        return *items_.back();
    }

    void Clear() { items_.clear(); }
    bool Empty() const { return Count() == 0; }

    // Element i in order, for walks that need no index check.
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.begin() + Count(); }

    // For tests of the walks: an empty place at the end of the chain.
    void AppendEmptyPlace() { items_.push_back(nullptr); }

private:
    std::vector<std::unique_ptr<T>> items_;
};
