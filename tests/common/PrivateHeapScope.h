#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "os/Heap.h"
#include "os/MemoryServices.h"
#include "platform/memory/PrivateHeap.h"

namespace notara::test {

// Creates the private heap for one test with the machine faked: physical memory, the working-set
// answer, the page-lock answer, heap failures and allocation misalignment. Members may be changed
// while the scope lives. Destroys the heap and restores the real services at the end.
class PrivateHeapScope
{
public:
    static constexpr std::uint64_t kMiB = 1024 * 1024;

    // create false: only the fakes are installed (for tests of PrivateHeap::Create itself).
    explicit PrivateHeapScope(bool create = true, bool paging = true);
    ~PrivateHeapScope();

    PrivateHeapScope(const PrivateHeapScope&) = delete;
    PrivateHeapScope& operator=(const PrivateHeapScope&) = delete;

    std::uint64_t totalMemory = 1024 * kMiB;
    bool workingSetResult = true;
    bool lockResult = true;
    bool failCreate = false;
    // Heap requests fail while this is set.
    bool failRequests = false;
    // Heap requests of exactly this size fail (0: none).
    std::size_t failRequestSize = 0;
    // Misalignments (address modulo 64) for the next allocations, in order; once used up every
    // allocation is 64-aligned. Reallocations always move.
    std::deque<unsigned> misalignments;

    int lockCalls = 0;
    std::uint64_t workingSetMinimum = 0;
    std::uint64_t workingSetMaximum = 0;
    int createResult = -1;

    // Lets mlock answer page locks from now on, in place of lockResult.
    void UseRealLocks();

private:
    void Install(bool fakeLocks);
    bool m_savedPaging;
};

}  // namespace notara::test
