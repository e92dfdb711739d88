#pragma once

#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"

namespace VT::PXL {

// A data stream over its own growable memory storage (the settings blob exchanged with the host).
class MemoryDataStream : public DataStream
{
public:
    MemoryDataStream() : DataStream(&m_memory) {}

    bool Open(int32_t mode, int32_t initialSize, int32_t growStep)
    {
        return m_memory.OpenAlloc(mode, initialSize, growStep);
    }
    void Close() { m_memory.Close(); }

    MemoryStorage& GetMemory() { return m_memory; }
    const MemoryStorage& GetMemory() const { return m_memory; }

private:
    MemoryStorage m_memory;
};

} // namespace VT::PXL
