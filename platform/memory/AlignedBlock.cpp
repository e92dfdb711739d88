#include "platform/memory/AlignedBlock.h"

#include <cstring>
#include <utility>

namespace {

char* AlignUp(void* pointer, std::uint16_t alignment)
{
    const std::uintptr_t step = alignment == 0 ? 1 : alignment;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pointer);
    return reinterpret_cast<char*>((address + step - 1) / step * step);
}

}  // namespace

AlignedBlock::AlignedBlock(bool owner) : MemoryBlock(owner) {}

void AlignedBlock::Reset()
{
    MemoryBlock::Reset();
    m_view = nullptr;
    m_viewSize = 0;
}

bool AlignedBlock::IsAllocated() const
{
    return m_view != nullptr;
}

void* AlignedBlock::GetView() const
{
    return m_view;
}

std::size_t AlignedBlock::GetViewSize() const
{
    return m_viewSize;
}

int AlignedBlock::Alloc(std::size_t bytes, bool zero)
{
    const int code = MemoryBlock::Alloc(bytes + m_alignment, zero);
    if (code != kMemoryOk)
        return code;
    m_view = AlignUp(m_data, m_alignment);
    m_viewSize = bytes;
    return kMemoryOk;
}

int AlignedBlock::Realloc(std::size_t bytes, bool zero)
{
    if (m_data == nullptr)
        return kMemoryNotAllocated;
    if (bytes == 0) {
        Free();
        return kMemoryOk;
    }
    // The heap keeps the raw bytes, but the new memory may sit at another distance from the next
    // aligned address: the view's contents are moved from their old offset to the new view.
    const std::size_t oldOffset = m_view == nullptr ? 0 : static_cast<std::size_t>(static_cast<char*>(m_view) - static_cast<char*>(m_data));
    const std::size_t oldViewSize = m_viewSize;
    const int code = MemoryBlock::Realloc(bytes + m_alignment, zero);
    if (code != kMemoryOk)
        return code;
    char* view = AlignUp(m_data, m_alignment);
    std::size_t kept = oldViewSize < bytes ? oldViewSize : bytes;
    if (oldOffset + kept > m_size)  // only when the alignment was changed while allocated
        kept = oldOffset < m_size ? m_size - oldOffset : 0;
    char* oldPlace = static_cast<char*>(m_data) + oldOffset;
    if (oldPlace != view && kept > 0)
        std::memmove(view, oldPlace, kept);
    if (zero && bytes > oldViewSize)
        std::memset(view + oldViewSize, 0, bytes - oldViewSize);
    m_view = view;
    m_viewSize = bytes;
    return kMemoryOk;
}

void AlignedBlock::Free()
{
    m_view = nullptr;
    m_viewSize = 0;
    MemoryBlock::Free();
}

void AlignedBlock::MoveFrom(MemoryBlock& source)
{
    if (&source == this)
        return;
    if (m_data != nullptr)
        Free();
    m_data = source.GetData();
    m_view = source.GetView();
    m_size = source.GetSize();
    m_viewSize = source.GetViewSize();
    m_heapSerial = HeapSerialOf(source);
    source.Reset();
}

bool AlignedBlock::CopyFrom(const MemoryBlock& source)
{
    if (!IsAllocated() || !source.IsAllocated())
        return false;
    const std::size_t sourceSize = source.GetSize();
    const std::size_t bytes = m_viewSize < sourceSize ? m_viewSize : sourceSize;
    if (bytes > 0)
        std::memcpy(m_view, source.GetData(), bytes);
    return true;
}

bool AlignedBlock::CopyViewFrom(const AlignedBlock& source)
{
    if (!IsAllocated() || !source.IsAllocated())
        return false;
    const std::size_t bytes = m_viewSize < source.m_viewSize ? m_viewSize : source.m_viewSize;
    if (bytes > 0)
        std::memcpy(m_view, source.m_view, bytes);
    return true;
}

void AlignedBlock::Swap(AlignedBlock& other)
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_view, other.m_view);
    std::swap(m_viewSize, other.m_viewSize);
    std::swap(m_heapSerial, other.m_heapSerial);
}
