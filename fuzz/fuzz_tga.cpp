// The TGA picture reader: the input is the whole image, in a block of exactly its size, so that
// a read past its end is caught; the transparency is detected as the picture cache asks. Headers
// of more than 2^14 pixels are skipped to keep the runs fast (the size limit has a unit test).
#include <cstdint>
#include <cstring>
#include <memory>

#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 16 && uint64_t(data[12] | data[13] << 8) * uint64_t(data[14] | data[15] << 8) > (1u << 14))
        return 0;
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);
    VT::PXL::MemoryStorage storage;
    storage.OpenOver(VT::PXL::IStorage::kModeRead, bytes.get(), int32_t(size));
    VT::PXL::DataStream stream(&storage);
    VT::AFW::Picture picture;
    picture.ReadTga(stream, 0, true);
    // Touch every pixel, as the blit would.
    static volatile uint32_t sink = 0;
    for (int64_t i = 0; i < int64_t(picture.Width()) * picture.Height(); ++i)
        sink = sink + picture.Pixels()[i];
    return 0;
}
