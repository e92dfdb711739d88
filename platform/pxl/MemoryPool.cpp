#include "platform/pxl/MemoryPool.h"

#include <algorithm>
#include <new>

namespace VT::PXL {

namespace {

constexpr int64_t kDefaultChunkByteLimit = 256 * 1024 * 1024;
constexpr int32_t kBlockAlignment = 32;
constexpr int32_t kWordAlignment = static_cast<int32_t>(sizeof(void*));

constexpr int32_t RoundUp(int32_t value, int32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// A slot's header word: the next free slot while free, the owning chunk while out.
void*& HeaderWord(void* slot) {
    return *static_cast<void**>(slot);
}

}  // namespace

bool MemoryPool::Init(int32_t blockSize, int32_t firstChunkCount, int32_t chunkByteLimit, int32_t flags) {
    if (initialised_) {
        return true;
    }
    flags_ = flags;
    const bool aligned = (flags & kAligned) != 0;
    chunkHeaderSize_ = aligned ? RoundUp(static_cast<int32_t>(sizeof(ChunkHeader)), kBlockAlignment)
                               : static_cast<int32_t>(sizeof(ChunkHeader));
    blockHeaderSize_ = aligned ? kBlockAlignment : kWordAlignment;
    const int32_t rawSlotSize = std::max(blockSize, 0) + blockHeaderSize_;
    stride_ = RoundUp(rawSlotSize, aligned ? kBlockAlignment : kWordAlignment);
    const int64_t byteLimit = chunkByteLimit <= 0 ? kDefaultChunkByteLimit : chunkByteLimit;
    // The limit counts raw slots, not strides.
    chunkBlockLimit_ = static_cast<int32_t>(std::max<int64_t>(1, byteLimit / rawSlotSize));
    // The first chunk is not capped by the limit; a chunk of no blocks would be
    // an available chunk with nothing to hand out.
    nextChunkCount_ = largestChunkCount_ = std::max(firstChunkCount, 1);
    initialised_ = true;
    Grow();
    return true;
}

char* MemoryPool::FirstSlot(ChunkHeader* chunk) const {
    auto address = reinterpret_cast<uintptr_t>(chunk) + static_cast<uintptr_t>(chunkHeaderSize_);
    if ((flags_ & kAligned) != 0) {
        address = (address + kBlockAlignment - 1) & ~static_cast<uintptr_t>(kBlockAlignment - 1);
    }
    return reinterpret_cast<char*>(address);
}

MemoryPool::ChunkHeader* MemoryPool::Grow() {
    if (!initialised_ || ((flags_ & kSingleChunk) != 0 && firstChunk_ != nullptr)) {
        return nullptr;
    }
    const int32_t count = nextChunkCount_;
    size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(stride_) + static_cast<size_t>(chunkHeaderSize_);
    if ((flags_ & kAligned) != 0) {
        bytes += kBlockAlignment - 1;  // room to move the first slot to a 32-byte boundary
    }
    void* memory = nullptr;
    try {
        memory = AllocChunk(bytes);
    } catch (const std::bad_alloc&) {
        memory = nullptr;
    }
    if (memory == nullptr) {
        return nullptr;
    }
    auto* chunk = static_cast<ChunkHeader*>(memory);
    chunk->freeList = nullptr;
    chunk->usedCount = 0;
    chunk->capacity = count;
    chunk->previousChunk = lastChunk_;
    chunk->nextChunk = nullptr;
    if (lastChunk_ != nullptr) {
        lastChunk_->nextChunk = chunk;
    } else {
        firstChunk_ = chunk;
    }
    lastChunk_ = chunk;
    chunk->olderAvailable = chunk->newerAvailable = nullptr;
    AppendAvailable(chunk);

    // Each slot links to the one below it, and the list starts at the top, so
    // a fresh chunk hands out blocks from its highest address downwards.
    char* slot = FirstSlot(chunk);
    void* below = nullptr;
    for (int32_t i = 0; i < count; ++i, slot += stride_) {
        HeaderWord(slot) = below;
        below = slot;
    }
    chunk->freeList = below;

    largestChunkCount_ = std::max(largestChunkCount_, count);
    if (nextChunkCount_ >= largestChunkCount_) {
        nextChunkCount_ = static_cast<int32_t>(std::min<int64_t>(int64_t{nextChunkCount_} * 2, chunkBlockLimit_));
    }
    return chunk;
}

void* MemoryPool::Alloc() {
    if (oldestAvailable_ == nullptr && Grow() == nullptr) {
        throw std::bad_alloc();
    }
    ChunkHeader* chunk = oldestAvailable_;
    void* slot = chunk->freeList;
    chunk->freeList = HeaderWord(slot);
    HeaderWord(slot) = chunk;
    if (++chunk->usedCount >= chunk->capacity) {
        RemoveAvailable(chunk);
    }
    return static_cast<char*>(slot) + blockHeaderSize_;
}

void MemoryPool::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    void* slot = static_cast<char*>(block) - blockHeaderSize_;
    auto* chunk = static_cast<ChunkHeader*>(HeaderWord(slot));
    HeaderWord(slot) = chunk->freeList;
    chunk->freeList = slot;
    if (chunk->usedCount >= chunk->capacity) {
        AppendAvailable(chunk);  // after every chunk that already has room
    }
    if (--chunk->usedCount > 0 || chunk == firstChunk_) {
        return;
    }
    // The next chunk made takes the released chunk's size rather than a doubled one.
    if (largestChunkCount_ <= chunk->capacity) {
        nextChunkCount_ = largestChunkCount_;
    }
    RemoveChunk(chunk);
    RemoveAvailable(chunk);
    FreeChunk(chunk);
}

void MemoryPool::FreeAll() {
    if (!initialised_) {
        return;
    }
    ChunkHeader* chunk = firstChunk_;
    while (chunk != nullptr) {
        ChunkHeader* next = chunk->nextChunk;
        FreeChunk(chunk);
        chunk = next;
    }
    firstChunk_ = lastChunk_ = nullptr;
    oldestAvailable_ = newestAvailable_ = nullptr;
    initialised_ = false;
}

void MemoryPool::AppendAvailable(ChunkHeader* chunk) {
    chunk->olderAvailable = newestAvailable_;
    chunk->newerAvailable = nullptr;
    if (newestAvailable_ != nullptr) {
        newestAvailable_->newerAvailable = chunk;
    } else {
        oldestAvailable_ = chunk;
    }
    newestAvailable_ = chunk;
}

void MemoryPool::RemoveAvailable(ChunkHeader* chunk) {
    if (chunk->olderAvailable != nullptr) {
        chunk->olderAvailable->newerAvailable = chunk->newerAvailable;
    } else if (oldestAvailable_ == chunk) {
        oldestAvailable_ = chunk->newerAvailable;
    }
    if (chunk->newerAvailable != nullptr) {
        chunk->newerAvailable->olderAvailable = chunk->olderAvailable;
    } else if (newestAvailable_ == chunk) {
        newestAvailable_ = chunk->olderAvailable;
    }
    chunk->olderAvailable = chunk->newerAvailable = nullptr;
}

void MemoryPool::RemoveChunk(ChunkHeader* chunk) {
    if (chunk->previousChunk != nullptr) {
        chunk->previousChunk->nextChunk = chunk->nextChunk;
    } else {
        firstChunk_ = chunk->nextChunk;
    }
    if (chunk->nextChunk != nullptr) {
        chunk->nextChunk->previousChunk = chunk->previousChunk;
    } else {
        lastChunk_ = chunk->previousChunk;
    }
    chunk->previousChunk = chunk->nextChunk = nullptr;
}

void* HeapMemoryPool::AllocChunk(size_t bytes) {
    return ::operator new(bytes, std::nothrow);
}

void HeapMemoryPool::FreeChunk(void* memory) {
    ::operator delete(memory);
}

bool LockedMemoryPool::Init(int32_t blockSize, int32_t firstChunkCount, int32_t chunkByteLimit, int32_t flags) {
    if (!lockInitialised_) {
        lock_.Initialize();
        lockInitialised_ = true;
    }
    return MemoryPool::Init(blockSize, firstChunkCount, chunkByteLimit, flags);
}

void LockedMemoryPool::Shutdown() {
    FreeAll();
    if (lockInitialised_) {
        lock_.Delete();
        lockInitialised_ = false;
    }
}

}  // namespace VT::PXL
