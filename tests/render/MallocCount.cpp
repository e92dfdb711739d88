#include "tests/render/MallocCount.h"

#include <cstddef>

namespace {

// Static TLS of the executable: reading it never allocates.
constinit thread_local bool tArmed = false;
constinit thread_local int64_t tCount = 0;

} // namespace

extern "C" void* __real_malloc(std::size_t size);

extern "C" void* __wrap_malloc(std::size_t size)
{
    if (tArmed)
        ++tCount;
    return __real_malloc(size);
}

namespace notara::test {

void MallocCount::Arm()
{
    tCount = 0;
    tArmed = true;
}

int64_t MallocCount::Disarm()
{
    tArmed = false;
    return tCount;
}

} // namespace notara::test
