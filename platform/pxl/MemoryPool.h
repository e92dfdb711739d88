#pragma once
// Fixed-block pools: blocks of one size handed out from large chunks in
// constant time, with no heap call per block.
//
// Chunks are added on demand with a doubling block count, capped by the chunk
// block limit; a chunk that becomes empty goes back to the heap, except the
// first. A chunk starts with its ChunkHeader; its block slots follow (in aligned
// pools from the next 32-byte boundary). Slot i is at firstSlot + i * stride.
// A slot is a header of blockHeaderSize bytes, then the caller's block; the
// header's first word links the chunk's free list while the slot is free and
// names the owning chunk while the block is out.
//
// The pool takes no lock: every user of a shared pool holds the pool's lock
// (LockedMemoryPool::Lock) around Alloc and Free.

#include "os/RecursiveMutex.h"

#include <cstddef>
#include <cstdint>

namespace VT::PXL {

class MemoryPool {
public:
    enum Flags : int32_t {
        kSingleChunk = 1,  // never grow beyond the first chunk
        kAligned = 4,      // every block starts on a 32-byte boundary
    };

    struct ChunkHeader {
        ChunkHeader* previousChunk;
        ChunkHeader* nextChunk;
        ChunkHeader* olderAvailable;   // toward the oldest end of the available list
        ChunkHeader* newerAvailable;   // toward the newest end
        void* freeList;                // first free slot
        int32_t usedCount;
        int32_t capacity;
    };

    constexpr MemoryPool() = default;
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Sets the pool up and makes the first chunk; nothing when already
    // initialised. A chunk byte limit of 0 or less means 256 MiB. Always true:
    // a failed first chunk is retried by the first Alloc.
    bool Init(int32_t blockSize, int32_t firstChunkCount, int32_t chunkByteLimit, int32_t flags);

    // One block; throws std::bad_alloc when no chunk can be added.
    void* Alloc();

    // Takes a block back (null ignored); an emptied chunk other than the first
    // returns to the heap.
    void Free(void* block);

    // Adds one chunk; null when none can be made.
    ChunkHeader* Grow();

    // Returns every chunk to the heap; the pool may be initialised again.
    void FreeAll();

    bool IsInitialised() const { return initialised_; }
    int32_t Stride() const { return stride_; }
    int32_t NextChunkCount() const { return nextChunkCount_; }
    int32_t LargestChunkCount() const { return largestChunkCount_; }
    int32_t ChunkBlockLimit() const { return chunkBlockLimit_; }
    int32_t BlockHeaderSize() const { return blockHeaderSize_; }
    const ChunkHeader* FirstChunk() const { return firstChunk_; }
    const ChunkHeader* LastChunk() const { return lastChunk_; }
    const ChunkHeader* OldestAvailable() const { return oldestAvailable_; }
    const ChunkHeader* NewestAvailable() const { return newestAvailable_; }

protected:
    // Memory for one chunk, or null.
    virtual void* AllocChunk(size_t bytes) = 0;
    virtual void FreeChunk(void* memory) = 0;

    // Not virtual and protected: pools are never deleted through this base, and
    // the process-wide pools need trivial destruction to stay constinit
    // without running anything at load or exit. Releases nothing.
    ~MemoryPool() = default;

private:
    void AppendAvailable(ChunkHeader* chunk);
    void RemoveAvailable(ChunkHeader* chunk);
    void RemoveChunk(ChunkHeader* chunk);
    char* FirstSlot(ChunkHeader* chunk) const;

    int32_t stride_ = 0;
    int32_t nextChunkCount_ = 0;
    int32_t largestChunkCount_ = 0;
    int32_t chunkBlockLimit_ = 0;
    int32_t chunkHeaderSize_ = 0;
    int32_t blockHeaderSize_ = 0;
    int32_t flags_ = 0;
    bool initialised_ = false;
    ChunkHeader* firstChunk_ = nullptr;
    ChunkHeader* lastChunk_ = nullptr;
    ChunkHeader* oldestAvailable_ = nullptr;
    ChunkHeader* newestAvailable_ = nullptr;
};

// Chunks from the general heap.
class HeapMemoryPool : public MemoryPool {
public:
    constexpr HeapMemoryPool() = default;

protected:
    void* AllocChunk(size_t bytes) override;
    void FreeChunk(void* memory) override;
    ~HeapMemoryPool() = default;
};

// A heap pool with the lock its users share.
class LockedMemoryPool final : public HeapMemoryPool {
public:
    constexpr LockedMemoryPool() = default;
    ~LockedMemoryPool() = default;

    // Initialises the lock, then the pool.
    bool Init(int32_t blockSize, int32_t firstChunkCount, int32_t chunkByteLimit, int32_t flags);

    // FreeAll, then deletes the lock.
    void Shutdown();

    void Lock() { lock_.Enter(); }
    void Unlock() { lock_.Leave(); }

private:
    os::RecursiveMutex lock_;
    bool lockInitialised_ = false;
};

}  // namespace VT::PXL
