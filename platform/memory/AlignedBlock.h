#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memory/MemoryBlock.h"

// A MemoryBlock with an aligned window, the view, for objects and buffers that the signal
// processing reads with aligned vector loads. The allocation carries alignment bytes of slack so
// that the view can start at the next multiple of alignment.
//
// While allocated: data <= view, view is a multiple of alignment, view - data < alignment, and
// view + viewSize <= data + size. Locking covers the whole raw allocation.
class AlignedBlock : public MemoryBlock
{
public:
    explicit AlignedBlock(bool owner);

    void Reset() override;
    // Tests the view, not the data.
    bool IsAllocated() const override;
    void* GetView() const override;
    std::size_t GetViewSize() const override;
    // Allocates bytes + alignment and places the view; viewSize = bytes.
    int Alloc(std::size_t bytes, bool zero) override;
    // Keeps the view's contents (up to the smaller size) even when the heap hands back memory of
    // a different misalignment; with zero, the grown part of the view is cleared. 0 bytes frees.
    int Realloc(std::size_t bytes, bool zero) override;
    void Free() override;
    void MoveFrom(MemoryBlock& source) override;
    // Copies min(this viewSize, source size) from the source's data into this view.
    bool CopyFrom(const MemoryBlock& source) override;
    // Copies min of the two view sizes, view to view.
    virtual bool CopyViewFrom(const AlignedBlock& source);

    // Exchanges data, size, view and viewSize with other; the locked and owner flags and the
    // alignments stay where they are. The double-buffered filter holder swaps its objects so.
    void Swap(AlignedBlock& other);

    std::uint16_t GetAlignment() const { return m_alignment; }
    // Set before the first allocation (32 and 4 are used besides the default 64).
    void SetAlignment(std::uint16_t alignment) { m_alignment = alignment; }

protected:
    std::size_t m_viewSize = 0;
    void* m_view = nullptr;
    std::uint16_t m_alignment = 64;
};
