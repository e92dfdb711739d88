#include "os/MemoryServices.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>

namespace os {
namespace {

constinit MemoryServiceFaults g_faults{};
constinit std::mutex g_mutex;

// Lock counts per page, kept as runs: each key starts a run of pages that share the count stored
// with it, up to the next key. Sample buffers span thousands of pages, so a count per page
// would cost a map node per page. Built on first use and kept to the end of the process (no
// static destructor runs).
using PageRuns = std::map<std::uintptr_t, unsigned>;
constinit PageRuns* g_pageRuns = nullptr;

PageRuns& Runs()
{
    if (g_pageRuns == nullptr)
        g_pageRuns = new PageRuns;
    return *g_pageRuns;
}

std::uintptr_t PageSize()
{
    static const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

struct PageSpan {
    std::uintptr_t first;
    std::uintptr_t end;
};

// First and one-past-last page of a range; an empty range covers the page of its address.
PageSpan PageRange(const void* address, std::size_t bytes)
{
    const std::uintptr_t page = PageSize();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t last = bytes == 0 ? start : start + bytes - 1;
    return {start & ~(page - 1), (last & ~(page - 1)) + page};
}

unsigned CountAt(const PageRuns& runs, std::uintptr_t address)
{
    auto next = runs.upper_bound(address);
    if (next == runs.begin())
        return 0;
    return std::prev(next)->second;
}

// Makes a run start exactly at address, so that [first, end) can be changed run by run.
PageRuns::iterator SplitAt(PageRuns& runs, std::uintptr_t address)
{
    auto found = runs.find(address);
    if (found != runs.end())
        return found;
    return runs.emplace(address, CountAt(runs, address)).first;
}

// Drops keys that no longer start a different count, around [first, end].
void MergeRuns(PageRuns& runs, std::uintptr_t first, std::uintptr_t end)
{
    auto it = runs.lower_bound(first);
    if (it != runs.begin())
        it = std::prev(it);
    unsigned previous = it == runs.begin() ? 0 : std::prev(it)->second;
    while (it != runs.end() && it->first <= end) {
        if (it->second == previous) {
            it = runs.erase(it);
        } else {
            previous = it->second;
            ++it;
        }
    }
}

MemoryServiceFaults CurrentFaults()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_faults;
}

}  // namespace

void SetMemoryServiceFaults(const MemoryServiceFaults& faults)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_faults = faults;
}

void ClearMemoryServiceFaults()
{
    SetMemoryServiceFaults(MemoryServiceFaults{});
}

bool LockPages(const void* address, std::size_t bytes)
{
    if (address == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto [first, end] = PageRange(address, bytes);
    bool locked = false;
    if (g_faults.lockResult != nullptr)
        locked = g_faults.lockResult(g_faults.context, address, bytes);
    else
        locked = mlock(reinterpret_cast<const void*>(first), end - first) == 0;
    if (!locked)
        return false;
    PageRuns& runs = Runs();
    SplitAt(runs, end);
    for (auto it = SplitAt(runs, first); it->first < end; ++it)
        ++it->second;
    MergeRuns(runs, first, end);
    return true;
}

bool UnlockPages(const void* address, std::size_t bytes)
{
    if (address == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto [first, end] = PageRange(address, bytes);
    PageRuns& runs = Runs();
    SplitAt(runs, end);
    bool allCounted = true;
    for (auto it = SplitAt(runs, first); it->first < end; ++it) {
        if (it->second == 0) {
            allCounted = false;
            continue;
        }
        if (--it->second > 0)
            continue;
        // The last lock of this run went. A run that was never really locked (injected
        // result) unlocks without complaint.
        const std::uintptr_t runEnd = std::next(it)->first;
        munlock(reinterpret_cast<const void*>(it->first), runEnd - it->first);
    }
    MergeRuns(runs, first, end);
    return allCounted;
}

unsigned GetPageLockCount(const void* address)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return CountAt(Runs(), reinterpret_cast<std::uintptr_t>(address));
}

bool SetWorkingSetSize(std::uint64_t minimumBytes, std::uint64_t maximumBytes)
{
    const MemoryServiceFaults faults = CurrentFaults();
    if (faults.workingSetResult != nullptr)
        return faults.workingSetResult(faults.context, minimumBytes, maximumBytes);

    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0)
        return false;
    const auto enough = [maximumBytes](rlim_t value) {
        return value == RLIM_INFINITY || static_cast<std::uint64_t>(value) >= maximumBytes;
    };
    if (enough(limit.rlim_cur))
        return true;
    rlimit raised = limit;
    raised.rlim_cur = static_cast<rlim_t>(maximumBytes);
    if (!enough(raised.rlim_max))
        raised.rlim_max = raised.rlim_cur;  // only a privileged process may raise the hard limit
    if (setrlimit(RLIMIT_MEMLOCK, &raised) != 0)
        return false;
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0)
        return false;
    return enough(limit.rlim_cur);
}

std::uint64_t GetTotalPhysicalMemory()
{
    const MemoryServiceFaults faults = CurrentFaults();
    if (faults.totalPhysicalMemory != nullptr)
        return faults.totalPhysicalMemory(faults.context);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

int GetPlatformId()
{
    return kPlatformWin32Nt;
}

}  // namespace os
