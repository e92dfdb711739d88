#include "platform/pxl/MemoryStorage.h"

#include <cstring>
#include <limits>
#include <new>

namespace VT::PXL {

MemoryStorage::~MemoryStorage()
{
    Close();
}

bool MemoryStorage::OpenOver(int32_t mode, const void* data, int32_t size)
{
    Close();
    if (size < 0 || (data == nullptr && size > 0))
        return false;
    m_owned = false;
    // Read-only callers pass constant data; a write needs a writable mode, which only callers
    // with a writable buffer ask for.
    m_data = static_cast<unsigned char*>(const_cast<void*>(data));
    m_size = size;
    m_growStep = 0;
    m_position = 0;
    m_mode = mode;
    m_state = kReady;
    return true;
}

bool MemoryStorage::OpenAlloc(int32_t mode, int32_t initialSize, int32_t growStep)
{
    Close();
    if (initialSize == 0)
        initialSize = growStep;
    if (initialSize < 0 || growStep < 0)
        return false;
    unsigned char* data = new (std::nothrow) unsigned char[static_cast<size_t>(initialSize)]();
    if (data == nullptr)
        return false;
    m_owned = true;
    m_data = data;
    m_size = initialSize;
    m_growStep = growStep;
    m_position = 0;
    m_mode = mode;
    m_state = kReady;
    return true;
}

void MemoryStorage::Close()
{
    if (m_owned)
        delete[] m_data;
    m_owned = false;
    m_data = nullptr;
    m_position = 0;
    m_size = 0;
    m_growStep = 0;
    m_mode = kModeClosed;
    m_state = kClosed;
}

int32_t MemoryStorage::Read(void* buffer, int32_t count)
{
    if (!CanTransfer() || count <= 0)
        return 0;
    int64_t available = count;
    if (static_cast<int64_t>(m_position) + count > m_size)
    {
        m_state = kError;
        available = m_size - m_position;
    }
    if (available > 0)
        std::memcpy(buffer, m_data + m_position, static_cast<size_t>(available));
    m_position += static_cast<int32_t>(available);
    if (m_position == m_size && m_state != kError)
        m_state = kAtEnd;
    return static_cast<int32_t>(available);
}

int32_t MemoryStorage::Write(const void* buffer, int32_t count)
{
    if (!CanTransfer() || count <= 0)
        return 0;
    int64_t writable = count;
    const int64_t end = static_cast<int64_t>(m_position) + count;
    if (end > m_size)
    {
        const int64_t grown = end + m_growStep;
        unsigned char* data = nullptr;
        if (m_owned && m_growStep > 0 && grown <= std::numeric_limits<int32_t>::max())
            data = new (std::nothrow) unsigned char[static_cast<size_t>(grown)]();
        if (data != nullptr)
        {
            if (m_position > 0)
                std::memcpy(data, m_data, static_cast<size_t>(m_position));
            delete[] m_data;
            m_data = data;
            m_size = static_cast<int32_t>(grown);
            m_state = kReady;
        }
        else
        {
            m_state = kError;
            writable = m_size - m_position;
        }
    }
    if (writable > 0)
        std::memcpy(m_data + m_position, buffer, static_cast<size_t>(writable));
    m_position += static_cast<int32_t>(writable);
    if (m_position == m_size && m_state != kError)
        m_state = kAtEnd;
    return static_cast<int32_t>(writable);
}

int64_t MemoryStorage::Tell()
{
    return m_state == kClosed ? -1 : m_position;
}

int32_t MemoryStorage::Seek(int64_t offset, int32_t origin)
{
    const int32_t before = m_state;
    if (m_state == kClosed)
        return before;
    if (origin == kFromCurrent && !CanTransfer())
        return before;
    int64_t target = m_position;
    if (origin == kFromStart)
        target = offset;
    else if (origin == kFromCurrent)
        target = m_position + offset;
    else if (origin == kFromEnd)
        target = m_size + offset;
    if (target < 0 || target > m_size)
    {
        m_state = kError;
        return before;
    }
    m_position = static_cast<int32_t>(target);
    if (!CanTransfer())
        m_state = kReady;
    return before;
}

} // namespace VT::PXL
