#include "platform/memory/MemoryBlock.h"

#include <cstring>

#include "os/Heap.h"
#include "os/MemoryServices.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/pxl/MessageBox.h"

MemoryBlock::MemoryBlock(bool owner) : m_owner(owner) {}

MemoryBlock::~MemoryBlock()
{
    if (m_owner)
        MemoryBlock::Free();
}

void MemoryBlock::Reset()
{
    m_data = nullptr;
    m_size = 0;
    m_heapSerial = 0;
}

bool MemoryBlock::FromCurrentHeap() const
{
    const os::Heap* heap = PrivateHeap::GetHeap();
    return heap != nullptr && heap->GetSerial() == m_heapSerial;
}

bool MemoryBlock::IsAllocated() const
{
    return m_data != nullptr;
}

void* MemoryBlock::GetView() const
{
    return m_data;
}

void* MemoryBlock::GetData() const
{
    return m_data;
}

std::size_t MemoryBlock::GetViewSize() const
{
    return m_size;
}

std::size_t MemoryBlock::GetSize() const
{
    return m_size;
}

int MemoryBlock::Alloc(std::size_t bytes, bool zero)
{
    if (m_data != nullptr)
        return kMemoryAlreadyAllocated;
    os::Heap* heap = PrivateHeap::GetHeap();
    if (heap == nullptr)
        return kMemoryNoHeap;
    m_data = heap->Alloc(bytes, zero);
    if (m_data == nullptr)
        return kMemoryOutOfMemory;
    m_size = bytes;
    m_heapSerial = heap->GetSerial();
    return kMemoryOk;
}

int MemoryBlock::Realloc(std::size_t bytes, bool zero)
{
    if (m_data == nullptr)
        return kMemoryNotAllocated;
    if (bytes == 0) {
        Free();
        return kMemoryOk;
    }
    const bool wasLocked = m_locked;
    Unlock();
    // The heap this memory came from is gone (its successor may use the same addresses).
    if (!FromCurrentHeap())
        return kMemoryNoHeap;
    os::Heap* heap = PrivateHeap::GetHeap();
    void* moved = heap->ReAlloc(m_data, bytes, zero);
    if (moved == nullptr)
        return kMemoryOutOfMemory;
    m_data = moved;
    m_size = bytes;
    if (wasLocked)
        Lock();
    return kMemoryOk;
}

void MemoryBlock::Free()
{
    if (m_data == nullptr)
        return;
    Unlock();
    // After PrivateHeap::Destroy the memory went with the heap, and a new heap may have given
    // the same address to another block.
    if (FromCurrentHeap())
        PrivateHeap::GetHeap()->Free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_heapSerial = 0;
}

void MemoryBlock::MoveFrom(MemoryBlock& source)
{
    if (&source == this)
        return;
    if (m_data != nullptr)
        Free();
    m_data = source.m_data;
    m_size = source.m_size;
    m_heapSerial = source.m_heapSerial;
    source.Reset();
}

bool MemoryBlock::CopyFrom(const MemoryBlock& source)
{
    if (!IsAllocated() || !source.IsAllocated())
        return false;
    const std::size_t bytes = m_size < source.m_size ? m_size : source.m_size;
    if (bytes > 0)
        std::memcpy(m_data, source.m_data, bytes);
    return true;
}

bool MemoryBlock::Lock()
{
    if (!IsAllocated() || !PrivateHeap::IsPageLockingAllowed())
        return true;
    // Page locks do not nest: locking a locked block again would leave a count behind that no
    // Unlock removes. An empty allocation covers no page.
    if (m_locked || m_size == 0)
        return true;
    m_locked = os::LockPages(m_data, m_size);
    if (!m_locked && PrivateHeap::TakeLowMemoryWarning()) {
        VT::PXL::MessageBox box;
        // 0x15: one OK button with the information icon; the empty caption gives the default.
        box.Show("WARNING: memory is getting low.\nThis may cause dropouts or other artefacts!", 0x15);
    }
    return m_locked;
}

void MemoryBlock::Unlock()
{
    if (!m_locked)
        return;
    os::UnlockPages(m_data, m_size);
    m_locked = false;
}
