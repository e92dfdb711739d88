#include "tests/common/PrivateHeapScope.h"

namespace notara::test {

PrivateHeapScope::PrivateHeapScope(bool create, bool paging) : m_savedPaging(disableMemoryPaging)
{
    Install(true);
    disableMemoryPaging = paging;
    if (create)
        createResult = PrivateHeap::Create();
}

PrivateHeapScope::~PrivateHeapScope()
{
    PrivateHeap::Destroy();
    os::ClearHeapFaults();
    os::ClearMemoryServiceFaults();
    disableMemoryPaging = m_savedPaging;
}

void PrivateHeapScope::UseRealLocks()
{
    Install(false);
}

void PrivateHeapScope::Install(bool fakeLocks)
{
    os::HeapFaults heap;
    heap.context = this;
    heap.failCreate = [](void* context) { return static_cast<PrivateHeapScope*>(context)->failCreate; };
    heap.failRequest = [](void* context, std::size_t bytes) {
        auto* self = static_cast<PrivateHeapScope*>(context);
        return self->failRequests || (self->failRequestSize != 0 && bytes == self->failRequestSize);
    };
    heap.misalignment = [](void* context) -> unsigned {
        auto* self = static_cast<PrivateHeapScope*>(context);
        if (self->misalignments.empty())
            return 0;
        const unsigned next = self->misalignments.front();
        self->misalignments.pop_front();
        return next;
    };
    os::SetHeapFaults(heap);

    os::MemoryServiceFaults services;
    services.context = this;
    services.totalPhysicalMemory = [](void* context) {
        return static_cast<PrivateHeapScope*>(context)->totalMemory;
    };
    services.workingSetResult = [](void* context, std::uint64_t minimum, std::uint64_t maximum) {
        auto* self = static_cast<PrivateHeapScope*>(context);
        self->workingSetMinimum = minimum;
        self->workingSetMaximum = maximum;
        return self->workingSetResult;
    };
    if (fakeLocks) {
        services.lockResult = [](void* context, const void*, std::size_t) {
            auto* self = static_cast<PrivateHeapScope*>(context);
            ++self->lockCalls;
            return self->lockResult;
        };
    }
    os::SetMemoryServiceFaults(services);
}

}  // namespace notara::test
