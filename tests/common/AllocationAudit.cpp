#include "tests/common/AllocationAudit.h"

#include <cstdlib>
#include <new>

// Replacements of the global allocation functions. They allocate with malloc (aligned forms
// with aligned_alloc) and free with free, so the sanitizers still see every block.

namespace {

constinit thread_local bool t_armed = false;
constinit thread_local std::int64_t t_count = 0;
constinit thread_local std::size_t t_lastSize = 0;
constinit thread_local std::int64_t t_failAt = 0;

// Counts the allocation; true when it is the one to fail.
inline bool Note(std::size_t bytes)
{
    if (t_armed) {
        ++t_count;
        t_lastSize = bytes;
        return t_count == t_failAt;
    }
    return false;
}

void* Allocate(std::size_t bytes)
{
    if (Note(bytes))
        return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* AllocateAligned(std::size_t bytes, std::align_val_t alignment)
{
    if (Note(bytes))
        return nullptr;
    std::size_t align = static_cast<std::size_t>(alignment);
    if (align < sizeof(void*))
        align = sizeof(void*);
    // aligned_alloc wants a size that is a multiple of the alignment.
    std::size_t size = bytes == 0 ? align : (bytes + align - 1) / align * align;
    return std::aligned_alloc(align, size);
}

} // namespace

namespace notara::test {

void AllocationAudit::Arm()
{
    t_count = 0;
    t_lastSize = 0;
    t_failAt = 0;
    t_armed = true;
}

void AllocationAudit::ArmFailure(std::int64_t n)
{
    Arm();
    t_failAt = n;
}

std::int64_t AllocationAudit::Disarm()
{
    t_armed = false;
    return t_count;
}

bool AllocationAudit::IsArmed()
{
    return t_armed;
}

std::int64_t AllocationAudit::Count()
{
    return t_count;
}

std::size_t AllocationAudit::LastSize()
{
    return t_lastSize;
}

} // namespace notara::test

void* operator new(std::size_t bytes)
{
    if (void* p = Allocate(bytes))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t bytes)
{
    if (void* p = Allocate(bytes))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    return Allocate(bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    return Allocate(bytes);
}

void* operator new(std::size_t bytes, std::align_val_t alignment)
{
    if (void* p = AllocateAligned(bytes, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t bytes, std::align_val_t alignment)
{
    if (void* p = AllocateAligned(bytes, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(bytes, alignment);
}

void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(bytes, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
