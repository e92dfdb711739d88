#pragma once

#include <cstdint>

namespace notara::test {

// Counts the calling thread's calls of malloc made from code linked into render_tests (our
// static libraries included: the private heap's blocks come from there), through the linker's
// --wrap=malloc. Operator new is counted by AllocationAudit; between them both doors to the heap
// are watched. Works under ASan, whose malloc the wrapper forwards to.
class MallocCount
{
public:
    static void Arm();
    static int64_t Disarm();
};

} // namespace notara::test
