#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/memory/MemoryBlock.h"

// A typed dynamic array in one MemoryBlock: count = size / sizeof(T), no separate count and no
// spare capacity. Every change of count reallocates to exactly count * sizeof(T) bytes, and new
// memory is zero-filled before elements are constructed in it, so element types whose empty state
// is all zero need no construction at all.
//
// Elements are relocated by copying their bytes (by the heap on reallocation, and down one place
// by RemoveAt): element types must not point into themselves.
template <class T>
class VirtualArray : public MemoryBlock
{
public:
    explicit VirtualArray(bool owner) : MemoryBlock(owner) {}

    ~VirtualArray() override
    {
        if (m_owner && m_data != nullptr) {
            DestroyRange(0, GetCount());
            MemoryBlock::Free();
        }
    }

    // Arrays allocate only through Create and SetCount.
    int Alloc(std::size_t, bool) override { return kMemoryOk; }
    int Realloc(std::size_t, bool) override { return kMemoryOk; }
    // The inherited Free releases the memory without destroying elements: it serves arrays whose
    // elements need no destruction or are already destroyed.

    virtual std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_size / sizeof(T)); }
    // No bounds check.
    virtual T* At(std::uint32_t index) const { return static_cast<T*>(m_data) + index; }

    // Allocates count zero-filled elements and constructs them in index order. 2 when the array
    // already holds memory (use SetCount to resize).
    virtual int Create(std::uint32_t count)
    {
        const int code = MemoryBlock::Alloc(static_cast<std::size_t>(count) * sizeof(T), true);
        if (code != kMemoryOk)
            return code;
        ConstructRange(0, count);
        return kMemoryOk;
    }

    // Destroys the element and moves the ones above it down by one place. An index outside the
    // array removes nothing and answers 3.
    virtual int RemoveAt(std::uint32_t index)
    {
        const std::uint32_t count = GetCount();
        if (m_data == nullptr || index >= count)
            return kMemoryNotAllocated;
        DestroyRange(index, index + 1);
        if (index < count - 1) {
            std::memmove(static_cast<void*>(At(index)), static_cast<const void*>(At(index + 1)),
                         static_cast<std::size_t>(count - index - 1) * sizeof(T));
        }
        return Shrink(count - 1);
    }

    // Grows (zero-filled, new elements constructed in index order) or shrinks (elements above
    // count destroyed in index order). Growing that fails answers 1 with the array unchanged.
    virtual int SetCount(std::uint32_t count)
    {
        const std::uint32_t current = GetCount();
        if (count == current)
            return kMemoryOk;
        // An array allocated with no elements (Create(0)) grows by reallocation below, as Create
        // would refuse it.
        if (m_data == nullptr)
            return Create(count);
        if (count == 0) {
            Clear();
            return kMemoryOk;
        }
        if (count < current) {
            DestroyRange(count, current);
            return Shrink(count);
        }
        const int code = MemoryBlock::Realloc(static_cast<std::size_t>(count) * sizeof(T), true);
        if (code != kMemoryOk)
            return code;
        ConstructRange(current, count);
        return kMemoryOk;
    }

    // Destroys every element in index order and releases the memory, whatever the owner flag.
    virtual void Clear()
    {
        if (m_data != nullptr)
            DestroyRange(0, GetCount());
        MemoryBlock::Free();
    }

private:
    void ConstructRange(std::uint32_t first, std::uint32_t end)
    {
        // The memory is already zero: that is the constructed state of a trivial element.
        if constexpr (!std::is_trivially_default_constructible_v<T>) {
            for (std::uint32_t i = first; i < end; ++i)
                new (static_cast<void*>(At(i))) T;
        }
    }

    void DestroyRange(std::uint32_t first, std::uint32_t end)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (std::uint32_t i = first; i < end; ++i)
                At(i)->~T();
        }
    }

    // Reallocates to count elements whose places above count hold nothing live any more. A
    // shrinking reallocation never fails: when the heap cannot shrink, the block keeps its memory
    // at the smaller size, so destroyed elements are never seen (or destroyed) again.
    int Shrink(std::uint32_t count)
    {
        const bool wasLocked = m_locked;
        const int code = MemoryBlock::Realloc(static_cast<std::size_t>(count) * sizeof(T), true);
        if (code != kMemoryOk && m_data != nullptr) {
            m_size = static_cast<std::size_t>(count) * sizeof(T);
            if (wasLocked)
                Lock();
        }
        return kMemoryOk;
    }
};

// One instantiation per element shape: the byte buffers of sample reading and WAV writing, and
// the 32-bit value arrays of sample loading and export.
using ByteArray = VirtualArray<std::uint8_t>;
using UInt32Array = VirtualArray<std::uint32_t>;

extern template class VirtualArray<std::uint8_t>;
extern template class VirtualArray<std::uint32_t>;
