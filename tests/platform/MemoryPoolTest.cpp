#include "platform/pxl/MemoryPool.h"
#include "platform/pxl/PxlPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace {

using namespace VT::PXL;

// A pool whose chunk allocator can fail on request, can hand out chunks that
// are only 8-byte aligned, and records what it allocates and frees.
class TestPool final : public MemoryPool {
public:
    ~TestPool() { FreeAll(); }

    bool failAllocations = false;
    bool misalign = false;
    std::vector<size_t> allocatedBytes;
    std::vector<void*> freedChunks;

protected:
    void* AllocChunk(size_t bytes) override {
        if (failAllocations) {
            return nullptr;
        }
        allocatedBytes.push_back(bytes);
        char* raw = static_cast<char*>(std::malloc(bytes + 64));
        // malloc gives 16-byte alignment; an offset of 8 gives the worst start
        // an 8-byte-aligned heap could give.
        char* chunk = misalign ? raw + 8 : raw;
        raws_[chunk] = raw;
        return chunk;
    }
    void FreeChunk(void* memory) override {
        freedChunks.push_back(memory);
        std::free(raws_.at(memory));
        raws_.erase(memory);
    }

private:
    std::map<void*, char*> raws_;
};

std::vector<int32_t> ChunkCapacities(const MemoryPool& pool) {
    std::vector<int32_t> capacities;
    for (const MemoryPool::ChunkHeader* chunk = pool.FirstChunk(); chunk != nullptr; chunk = chunk->nextChunk) {
        capacities.push_back(chunk->capacity);
    }
    return capacities;
}

TEST(MemoryPoolTest, PxlPoolChunksDoubleUpTo640Blocks) {
    if (pxlPool.IsInitialised()) {
        GTEST_SKIP() << "the platform library's pool is in use";
    }
    ASSERT_TRUE(InitPxlPool());
    EXPECT_EQ(ChunkCapacities(pxlPool), std::vector<int32_t>({40}));
    std::vector<void*> blocks;
    for (int i = 0; i < 40 + 80 + 160 + 320 + 640 + 1; ++i) {
        blocks.push_back(pxlPool.Alloc());
    }
    EXPECT_EQ(ChunkCapacities(pxlPool), std::vector<int32_t>({40, 80, 160, 320, 640, 640}));
    for (void* block : blocks) {
        pxlPool.Free(block);
    }
    EXPECT_EQ(ChunkCapacities(pxlPool), std::vector<int32_t>({40}));
    ShutdownPxlPool();
    EXPECT_FALSE(pxlPool.IsInitialised());
    EXPECT_EQ(pxlPool.FirstChunk(), nullptr);
    ShutdownPxlPool();  // a second shutdown is harmless
}

TEST(MemoryPoolTest, StrideIsBlockPlusHeaderRoundedUp) {
    struct Case {
        int32_t blockSize;
        int32_t flags;
        int32_t stride;
    };
    for (const Case& c : {Case{0, 0, 8}, Case{1, 0, 16}, Case{24, 0, 32}, Case{48, 0, 56}, Case{-5, 0, 8},
                          Case{0, MemoryPool::kAligned, 32}, Case{20, MemoryPool::kAligned, 64},
                          Case{32, MemoryPool::kAligned, 64}}) {
        TestPool pool;
        pool.Init(c.blockSize, 4, 0, c.flags);
        EXPECT_EQ(pool.Stride(), c.stride) << "block size " << c.blockSize << " flags " << c.flags;
    }
}

TEST(MemoryPoolTest, FreshChunkHandsOutDescendingAddresses) {
    TestPool pool;
    pool.Init(16, 8, 0, 0);
    char* previous = static_cast<char*>(pool.Alloc());
    for (int i = 1; i < 8; ++i) {
        char* block = static_cast<char*>(pool.Alloc());
        EXPECT_EQ(previous - block, pool.Stride());
        previous = block;
    }
    // The lowest block sits right after the chunk header and its block header.
    EXPECT_EQ(previous, reinterpret_cast<const char*>(pool.FirstChunk()) + sizeof(MemoryPool::ChunkHeader) +
                            pool.BlockHeaderSize());
}

TEST(MemoryPoolTest, FirstChunkStaysAndAnEmptiedLaterChunkReturnsWithItsCount) {
    TestPool pool;
    pool.Init(16, 4, 16 * 1024, 0);
    const MemoryPool::ChunkHeader* first = pool.FirstChunk();
    std::vector<void*> firstBlocks, secondBlocks;
    for (int i = 0; i < 4; ++i) firstBlocks.push_back(pool.Alloc());
    for (int i = 0; i < 8; ++i) secondBlocks.push_back(pool.Alloc());
    EXPECT_EQ(ChunkCapacities(pool), std::vector<int32_t>({4, 8}));
    EXPECT_EQ(pool.NextChunkCount(), 16);

    for (void* block : firstBlocks) pool.Free(block);
    EXPECT_EQ(pool.FirstChunk(), first);
    EXPECT_TRUE(pool.freedChunks.empty());

    const MemoryPool::ChunkHeader* second = pool.LastChunk();
    for (void* block : secondBlocks) pool.Free(block);
    ASSERT_EQ(pool.freedChunks.size(), 1u);
    EXPECT_EQ(pool.freedChunks[0], second);
    EXPECT_EQ(ChunkCapacities(pool), std::vector<int32_t>({4}));
    // The next chunk takes the released chunk's size, not a doubled one.
    EXPECT_EQ(pool.NextChunkCount(), 8);
    for (int i = 0; i < 5; ++i) pool.Alloc();
    EXPECT_EQ(ChunkCapacities(pool), std::vector<int32_t>({4, 8}));
}

TEST(MemoryPoolTest, ChunkThatGetsRoomBackIsUsedAfterTheOthers) {
    TestPool pool;
    pool.Init(16, 2, 0, 0);
    void* a = pool.Alloc();
    pool.Alloc();                // first chunk full
    void* c = pool.Alloc();      // second chunk (4 blocks), 3 left
    const MemoryPool::ChunkHeader* first = pool.FirstChunk();
    const MemoryPool::ChunkHeader* second = pool.LastChunk();
    EXPECT_EQ(pool.OldestAvailable(), second);

    pool.Free(a);  // the full first chunk joins the newest end
    EXPECT_EQ(pool.OldestAvailable(), second);
    EXPECT_EQ(pool.NewestAvailable(), first);
    EXPECT_EQ(second->newerAvailable, first);

    // The second chunk's three free blocks go first, then the first chunk's.
    auto inChunk = [&pool](void* block, const MemoryPool::ChunkHeader* chunk) {
        const char* start = reinterpret_cast<const char*>(chunk);
        const char* end = start + sizeof(MemoryPool::ChunkHeader) + chunk->capacity * pool.Stride();
        return static_cast<char*>(block) > start && static_cast<char*>(block) < end;
    };
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(inChunk(pool.Alloc(), second));
    EXPECT_EQ(pool.Alloc(), a);
    EXPECT_EQ(pool.OldestAvailable(), nullptr);
    pool.Free(c);
    EXPECT_EQ(pool.OldestAvailable(), second);
}

TEST(MemoryPoolTest, SingleChunkPoolThrowsBeyondItsFirstChunkAndStaysUsable) {
    TestPool pool;
    pool.Init(16, 3, 0, MemoryPool::kSingleChunk);
    void* blocks[3] = {pool.Alloc(), pool.Alloc(), pool.Alloc()};
    EXPECT_THROW(pool.Alloc(), std::bad_alloc);
    EXPECT_EQ(pool.allocatedBytes.size(), 1u);
    pool.Free(blocks[1]);
    EXPECT_EQ(pool.Alloc(), blocks[1]);
    EXPECT_THROW(pool.Alloc(), std::bad_alloc);
}

TEST(MemoryPoolTest, FailedChunkAllocationThrowsAndIsRetriedLater) {
    TestPool pool;
    pool.failAllocations = true;
    EXPECT_TRUE(pool.Init(16, 4, 0, 0));  // the first chunk failed, the pool is still set up
    EXPECT_TRUE(pool.IsInitialised());
    EXPECT_EQ(pool.FirstChunk(), nullptr);
    EXPECT_THROW(pool.Alloc(), std::bad_alloc);
    pool.failAllocations = false;
    void* block = pool.Alloc();
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(ChunkCapacities(pool), std::vector<int32_t>({4}));
    pool.Free(block);
}

TEST(MemoryPoolTest, AlignedPoolBlocksStartOn32ByteBoundaries) {
    TestPool pool;
    pool.misalign = true;
    pool.Init(20, 3, 0, MemoryPool::kAligned);
    std::vector<void*> blocks;
    for (int i = 0; i < 3 + 6 + 12; ++i) {  // three chunks
        void* block = pool.Alloc();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u) << "block " << i;
        blocks.push_back(block);
    }
    EXPECT_EQ(ChunkCapacities(pool), std::vector<int32_t>({3, 6, 12}));
    // Each block is fully writable without touching its neighbours' headers.
    for (void* block : blocks) std::memset(block, 0xA5, 20);
    for (void* block : blocks) pool.Free(block);
    EXPECT_EQ(ChunkCapacities(pool), std::vector<int32_t>({3}));
}

TEST(MemoryPoolTest, SecondInitKeepsTheBlocks) {
    TestPool pool;
    pool.Init(16, 4, 0, 0);
    void* block = pool.Alloc();
    const int32_t stride = pool.Stride();
    EXPECT_TRUE(pool.Init(100, 50, 0, MemoryPool::kAligned));
    EXPECT_EQ(pool.Stride(), stride);
    EXPECT_EQ(pool.allocatedBytes.size(), 1u);
    EXPECT_EQ(pool.FirstChunk()->usedCount, 1);
    pool.Free(block);
}

TEST(MemoryPoolTest, FreeAllReturnsEveryChunkAndAllowsANewInit) {
    TestPool pool;
    pool.Init(16, 2, 0, 0);
    for (int i = 0; i < 2 + 4 + 8; ++i) pool.Alloc();
    pool.FreeAll();
    EXPECT_EQ(pool.freedChunks.size(), 3u);
    EXPECT_FALSE(pool.IsInitialised());
    EXPECT_EQ(pool.FirstChunk(), nullptr);
    EXPECT_EQ(pool.OldestAvailable(), nullptr);
    pool.FreeAll();  // nothing more to free
    EXPECT_EQ(pool.freedChunks.size(), 3u);

    pool.Init(16, 2, 0, 0);
    pool.Free(nullptr);
    EXPECT_EQ(ChunkCapacities(pool), std::vector<int32_t>({2}));
}

}  // namespace
