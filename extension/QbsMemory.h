#pragma once

#include <cstddef>

// How the extension maps and page-locks its client buffers. Tests and benchmarks replace it (a
// build running as root may lock any amount, so a refused lock cannot be provoked otherwise).
struct QbsMemoryOps
{
    // Page-aligned read/write memory of bytes bytes, or null.
    void* (*map)(std::size_t bytes);
    void (*unmap)(void* memory, std::size_t bytes);
    // True when the range is now locked into physical memory.
    bool (*lock)(void* memory, std::size_t bytes);
    void (*unlock)(void* memory, std::size_t bytes);
};

// The system's mmap/munmap/mlock/munlock.
const QbsMemoryOps& SystemQbsMemoryOps();

// Installs ops for every later mapping, locking and release; null restores the system's. A
// buffer is released by the ops installed at that time, so tests restore the system's only
// after terminating the clients they served.
void SetQbsMemoryOps(const QbsMemoryOps* ops);
