#pragma once

#include "platform/pxl/DataStream.h"
#include "platform/pxl/ResourceStorage.h"

namespace VT::PXL {

// A data stream over its own read-only resource storage; forms, pictures and fonts are read
// through it. The opener sets the byte order.
class ResourceDataStream : public DataStream
{
public:
    ResourceDataStream() : DataStream(&m_resource) {}

    // Makes the bytes of the module's resource with that id and type name the stream's contents,
    // read from the start. False when there is no such resource.
    bool Open(const os::ResourceTable* module, int32_t id, const char* typeName)
    {
        return m_resource.Open(module, id, typeName);
    }

private:
    ResourceStorage m_resource;
};

} // namespace VT::PXL
