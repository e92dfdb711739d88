#pragma once

#include <cstddef>
#include <cstdint>

namespace notara::test {

// Counts calls of the global operator new (every form: plain, array, nothrow, aligned) made by
// the calling thread while it is armed. Code that must not allocate (what runs on the audio
// thread) is called between Arm and Disarm; the count must stay 0. The replacement operators
// live in AllocationAudit.cpp and serve every test program; disarmed they only test one
// thread-local flag.
//
// Only operator new is seen: allocations of the private heap (MemoryBlock and the containers on
// it) go to malloc through os::Heap and are not counted.
class AllocationAudit
{
public:
    // Starts counting on this thread from 0.
    static void Arm();
    // Arm, and the n-th allocation counted (from 1) fails: the throwing forms throw
    // std::bad_alloc, the nothrow forms answer null. Disarm ends it.
    static void ArmFailure(std::int64_t n);
    // Stops counting on this thread and answers the count.
    static std::int64_t Disarm();
    static bool IsArmed();
    // Allocations counted so far on this thread (armed or not since the last Arm).
    static std::int64_t Count();
    // Size in bytes of the last counted allocation (0 when none), for failure messages.
    static std::size_t LastSize();
};

// Arms the audit for the lifetime of the scope; Count() may be read inside, Stop() ends it early.
// Expectations must be checked after the scope (or after Stop): GoogleTest itself allocates.
class AllocationAuditScope
{
public:
    AllocationAuditScope() { AllocationAudit::Arm(); }
    // Armed to fail the n-th allocation (AllocationAudit::ArmFailure).
    explicit AllocationAuditScope(std::int64_t failAt) { AllocationAudit::ArmFailure(failAt); }
    ~AllocationAuditScope()
    {
        if (!m_stopped)
            AllocationAudit::Disarm();
    }
    AllocationAuditScope(const AllocationAuditScope&) = delete;
    AllocationAuditScope& operator=(const AllocationAuditScope&) = delete;

    std::int64_t Stop()
    {
        if (!m_stopped) {
            m_stopped = true;
            m_count = AllocationAudit::Disarm();
        }
        return m_count;
    }

private:
    bool m_stopped = false;
    std::int64_t m_count = 0;
};

} // namespace notara::test
