#include "platform/memory/PrivateHeap.h"

#include <atomic>

#include "os/Heap.h"
#include "os/MemoryServices.h"

constinit bool disableMemoryPaging = true;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::size_t kInitialHeapSize = 32 * kMiB;

// The heap pointer and the flags are read by other threads (the disk-streaming client asks
// whether locking is allowed), so they are atomics; they change only at creation, destruction
// and arming.
constinit std::atomic<os::Heap*> g_heap{nullptr};
constinit std::atomic<bool> g_pageLockingAllowed{false};
constinit std::atomic<bool> g_lowMemoryWarningArmed{false};

}  // namespace

bool PrivateHeap::ComputeWorkingSet(std::uint64_t totalBytes, std::uint64_t& minimum, std::uint64_t& maximum)
{
    if (totalBytes <= 256 * kMiB)
        return false;
    // Leave the system 128 MiB on small machines, 256 MiB otherwise.
    maximum = totalBytes <= 384 * kMiB ? totalBytes - 128 * kMiB : totalBytes - 256 * kMiB;
    minimum = totalBytes / 2 < maximum ? totalBytes / 2 : maximum;
    return true;
}

int PrivateHeap::Create()
{
    g_lowMemoryWarningArmed.store(true);
    if (g_heap.load() != nullptr)
        return 5;
    os::Heap* heap = os::Heap::Create(kInitialHeapSize);
    if (heap == nullptr)
        return 6;
    g_heap.store(heap);

    g_pageLockingAllowed.store(false);
    if (!disableMemoryPaging)
        return 0;
    if (os::GetPlatformId() != os::kPlatformWin32Nt)
        return 0;
    std::uint64_t minimum = 0;
    std::uint64_t maximum = 0;
    if (!ComputeWorkingSet(os::GetTotalPhysicalMemory(), minimum, maximum))
        return 0;
    if (os::SetWorkingSetSize(minimum, maximum))
        g_pageLockingAllowed.store(true);
    return 0;
}

int PrivateHeap::Destroy()
{
    os::Heap* heap = g_heap.exchange(nullptr);
    if (heap == nullptr)
        return 4;
    os::Heap::Destroy(heap);
    return 0;
}

bool PrivateHeap::Exists()
{
    return g_heap.load() != nullptr;
}

bool PrivateHeap::IsPageLockingAllowed()
{
    return g_pageLockingAllowed.load(std::memory_order_relaxed);
}

void PrivateHeap::ArmLowMemoryWarning()
{
    g_lowMemoryWarningArmed.store(true);
}

bool PrivateHeap::IsLowMemoryWarningArmed()
{
    return g_lowMemoryWarningArmed.load();
}

os::Heap* PrivateHeap::GetHeap()
{
    return g_heap.load(std::memory_order_acquire);
}

bool PrivateHeap::TakeLowMemoryWarning()
{
    return g_lowMemoryWarningArmed.exchange(false);
}
