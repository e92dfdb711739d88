// The cursor resource reader: the input is the .cur file of a module's only resource, in a block
// of exactly its size, so that a read past its end is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "os/Cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);
    const os::ResourceEntry entry{"CURSOR", 500, bytes.get(), size};
    const os::ResourceTable module{&entry, 1};
    os::LoadCursorResource(&module, 500);
    return 0;
}
