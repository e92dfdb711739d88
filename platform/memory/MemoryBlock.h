#pragma once

#include <cstddef>
#include <cstdint>

// One contiguous allocation from the private heap, optionally page-locked so that the audio
// thread never waits for a page fault. The typed containers (VirtualArray, ObjectBlock) derive
// from it and call the MemoryBlock versions of Alloc, Realloc and Free directly.
//
// Allocation result codes, the same in every derived class.
enum MemoryBlockResult : int {
    kMemoryOk = 0,
    kMemoryOutOfMemory = 1,
    kMemoryAlreadyAllocated = 2,
    kMemoryNotAllocated = 3,
    kMemoryNoHeap = 4,
};

class MemoryBlock
{
public:
    // owner: the destructor releases the memory (a non-owning block's user calls Free first).
    explicit MemoryBlock(bool owner);
    virtual ~MemoryBlock();

    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    // Forgets the memory without releasing it; serves MoveFrom only.
    virtual void Reset();
    virtual bool IsAllocated() const;
    virtual void* GetView() const;
    virtual void* GetData() const;
    virtual std::size_t GetViewSize() const;
    virtual std::size_t GetSize() const;
    // 2 when the block already holds memory. A 0-byte request succeeds with an allocated block of
    // size 0. Does not lock.
    virtual int Alloc(std::size_t bytes, bool zero);
    // 3 on an empty block; 0 bytes frees the block. On failure the block keeps its memory and
    // size, unlocked; on success a block that was locked is locked again at its new place.
    virtual int Realloc(std::size_t bytes, bool zero);
    virtual void Free();
    // Releases this block's memory and takes over the source's; the source forgets it.
    // The locked and owner flags stay with their blocks.
    virtual void MoveFrom(MemoryBlock& source);
    // Copies min of the two sizes; false when either block is empty.
    virtual bool CopyFrom(const MemoryBlock& source);

    // Page-locks the whole allocation when the private heap allows locking; answers true without
    // locking otherwise. The first refusal after arming shows the low-memory warning (a modal box:
    // never call this from the audio thread).
    bool Lock();
    void Unlock();

    bool IsLocked() const { return m_locked; }
    bool IsOwner() const { return m_owner; }

protected:
    // The serial of the heap the memory came from. After PrivateHeap::Destroy the memory is gone
    // and a new heap may hand out the same addresses, so only memory of the current heap is
    // released or reallocated.
    static std::uint64_t HeapSerialOf(const MemoryBlock& block) { return block.m_heapSerial; }
    bool FromCurrentHeap() const;

    bool m_locked = false;
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_owner;
    std::uint64_t m_heapSerial = 0;
};
