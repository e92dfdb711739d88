#pragma once

#include "os/Resource.h"
#include "platform/pxl/IStorage.h"
#include "platform/pxl/MemoryStorage.h"

#include <memory>

namespace VT::PXL {

// A read-only storage over a resource linked into a module (os::FindResource).
class ResourceStorage : public IStorage
{
public:
    ResourceStorage() = default;
    ~ResourceStorage() override;

    // Finds the resource with that integer id and type name (letter case ignored) in the module's
    // table. False when there is none.
    bool Open(const os::ResourceTable* module, int32_t id, const char* typeName);
    void Close();

    int32_t Read(void* buffer, int32_t count) override;
    // Resource bytes are the module's constant data: a write is refused with kError.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Tell() override;
    int32_t Seek(int64_t offset, int32_t origin) override;

private:
    std::unique_ptr<MemoryStorage> m_inner;
};

} // namespace VT::PXL
