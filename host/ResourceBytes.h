#pragma once

#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "wdg/Form.h"

#include <cstdint>
#include <vector>

// The bytes that notara-resgen writes through a data stream of the library (little endian).
class ResourceBytes
{
public:
    ResourceBytes() : m_stream(&m_storage) { m_storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 4096, 4096); }
    VT::PXL::DataStream& Stream() { return m_stream; }
    // What was written so far (written in order, so up to the position).
    std::vector<uint8_t> Take()
    {
        return std::vector<uint8_t>(m_storage.GetData(), m_storage.GetData() + m_storage.Tell());
    }

private:
    VT::PXL::MemoryStorage m_storage;
    VT::PXL::DataStream m_stream;
};

// A form's FRM bytes.
inline std::vector<uint8_t> FormBytes(const VT::WDG::Form& form)
{
    ResourceBytes out;
    form.Write(out.Stream());
    return out.Take();
}
