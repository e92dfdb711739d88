#include "platform/pxl/ResourceStorage.h"

#include <limits>
#include <new>

namespace VT::PXL {

ResourceStorage::~ResourceStorage()
{
    Close();
}

bool ResourceStorage::Open(const os::ResourceTable* module, int32_t id, const char* typeName)
{
    Close();
    const os::ResourceEntry* resource = os::FindResource(module, id, typeName);
    if (resource == nullptr || resource->size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    m_inner.reset(new (std::nothrow) MemoryStorage());
    if (m_inner == nullptr)
        return false;
    m_inner->OpenOver(kModeRead, resource->data, static_cast<int32_t>(resource->size));
    m_mode = kModeRead;
    m_state = m_inner->GetState();
    return m_state == kReady || m_state == kAtEnd;
}

void ResourceStorage::Close()
{
    m_inner.reset();
    m_mode = kModeClosed;
    m_state = kClosed;
}

int32_t ResourceStorage::Read(void* buffer, int32_t count)
{
    if (!CanTransfer() || m_inner == nullptr)
        return 0;
    const int32_t delivered = m_inner->Read(buffer, count);
    m_state = m_inner->GetState();
    return delivered;
}

int32_t ResourceStorage::Write(const void* /*buffer*/, int32_t /*count*/)
{
    if (!CanTransfer())
        return 0;
    m_state = kError;
    return 0;
}

int64_t ResourceStorage::Tell()
{
    if (m_state == kClosed || m_inner == nullptr)
        return -1;
    return m_inner->Tell();
}

int32_t ResourceStorage::Seek(int64_t offset, int32_t origin)
{
    const int32_t before = m_state;
    if (m_inner == nullptr || (origin == kFromCurrent && !CanTransfer()))
        return before;
    m_inner->Seek(offset, origin);
    m_state = m_inner->GetState();
    return before;
}

} // namespace VT::PXL
