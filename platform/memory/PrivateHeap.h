#pragma once

#include <cstdint>

namespace os {
class Heap;
}

// The memory-locking preference: when true the private heap enlarges the lockable budget at
// creation, and blocks that hold real-time data may be page-locked. The player sets it from the
// stored preference before PrivateHeap::Create; a change takes effect at the next creation.
extern bool disableMemoryPaging;

// The one private heap that every MemoryBlock draws from. Created once at library start-up, after
// the preferences have been read, and destroyed at shut-down after everything holding blocks.
class PrivateHeap
{
public:
    // 0 created, 5 already exists, 6 the heap could not be made. Re-arms the low-memory warning
    // in every case.
    static int Create();
    // 0 destroyed, 4 there was no heap. Memory still held by blocks goes with the heap; a later
    // Free of such a block does nothing.
    static int Destroy();

    static bool Exists();
    // True only when Create enlarged the lockable budget; MemoryBlock::Lock does nothing otherwise.
    static bool IsPageLockingAllowed();
    // Lets the next refused page lock show the low-memory warning again (each patch load).
    static void ArmLowMemoryWarning();
    static bool IsLowMemoryWarningArmed();

    // The minimum and maximum working set for a machine of totalBytes of physical memory, as
    // Create computes them; false when the machine is too small to lock anything (256 MiB or less).
    static bool ComputeWorkingSet(std::uint64_t totalBytes, std::uint64_t& minimum, std::uint64_t& maximum);

    // For the blocks: the heap, or null when there is none.
    static os::Heap* GetHeap();
    // Clears the armed flag and answers whether it was set, so that the warning shows once even
    // when two locks fail at the same time.
    static bool TakeLowMemoryWarning();
};
