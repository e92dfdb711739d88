#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// Page locking, the locking budget and the machine's memory size: the services the private heap
// needs to keep real-time buffers resident.

// Locks the pages that cover [address, address + bytes). Linux locks do not nest, so each page
// carries a reference count: a page is unlocked only when the last lock covering it goes.
// False when the system refuses; no count changes then.
bool LockPages(const void* address, std::size_t bytes);
// Drops one reference from each page of the range; pages that reach 0 are unlocked. Pages not
// counted as locked are left alone. False when any page of the range was not counted as locked.
bool UnlockPages(const void* address, std::size_t bytes);
// Number of locks that currently cover the page holding address.
unsigned GetPageLockCount(const void* address);

// Raises the lockable-memory limit (RLIMIT_MEMLOCK) to maximumBytes, the stand-in for enlarging
// the process working set. True when the soft limit ends at least that high, or unlimited.
bool SetWorkingSetSize(std::uint64_t minimumBytes, std::uint64_t maximumBytes);

// Total physical memory in bytes.
std::uint64_t GetTotalPhysicalMemory();

// The platform id the version query reports. This layer always stands in for an NT system.
inline constexpr int kPlatformWin32Nt = 2;
int GetPlatformId();

// Test seams: root may lock anything and machines differ in memory size. Null members leave the
// real behaviour. Install before use from one thread.
struct MemoryServiceFaults {
    void* context = nullptr;
    // Replaces the system's answer to a lock request (the system is then not asked; reference
    // counts are still kept).
    bool (*lockResult)(void* context, const void* address, std::size_t bytes) = nullptr;
    // Replaces the result of SetWorkingSetSize (the limit is then not touched).
    bool (*workingSetResult)(void* context, std::uint64_t minimumBytes, std::uint64_t maximumBytes) = nullptr;
    // Replaces the physical memory size.
    std::uint64_t (*totalPhysicalMemory)(void* context) = nullptr;
};

void SetMemoryServiceFaults(const MemoryServiceFaults& faults);
void ClearMemoryServiceFaults();

}  // namespace os
