#pragma once

#include "platform/pxl/DataStream.h"

#include <string>

namespace VT::WDG {

// A stream is good while it has a storage that is open and has not failed (a read past the end of
// a resource fails it).
inline bool IsStreamGood(const VT::PXL::DataStream& stream)
{
    const VT::PXL::IStorage* storage = stream.GetStorage();
    const int32_t state = storage ? storage->GetState() : VT::PXL::IStorage::kClosed;
    return state != VT::PXL::IStorage::kClosed && state != VT::PXL::IStorage::kError;
}

// A string of a record: an int32 count, then the bytes (8-bit text, no terminator). False when the
// stream failed (a count of 0xFFFFFFFF or beyond the data fails it).
bool ReadStreamString(VT::PXL::DataStream& stream, std::string& text);
void WriteStreamString(VT::PXL::DataStream& stream, const std::string& text);

} // namespace VT::WDG
