#include "stream/TInOut.h"

#include <cstring>
#include <vector>

int32_t TInOut::WriteSwappedArray(const void* values, int32_t count, int32_t width)
{
    if (count <= 0)
        return 0;
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(width);
    if (m_byteOrder != kBigEndian)
        return WriteBytes(values, static_cast<int32_t>(bytes));
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(values),
                                    static_cast<const unsigned char*>(values) + bytes);
    switch (width) {
    case 2: SwapArrayIfBigEndian16(copy.data(), count, m_byteOrder); break;
    case 4: SwapArrayIfBigEndian32(copy.data(), count, m_byteOrder); break;
    default: SwapArrayIfBigEndian64(copy.data(), count, m_byteOrder); break;
    }
    return WriteBytes(copy.data(), static_cast<int32_t>(bytes));
}

int32_t TInOut::WriteArray64(const void* values, int32_t count)
{
    return WriteSwappedArray(values, count, 8);
}

int32_t TInOut::WriteArray32(const void* values, int32_t count)
{
    return WriteSwappedArray(values, count, 4);
}

int32_t TInOut::WriteArray16(const void* values, int32_t count)
{
    return WriteSwappedArray(values, count, 2);
}

int32_t TInOut::WriteUInt16(uint16_t value)
{
    SwapIfBigEndian16(value, m_byteOrder);
    return WriteBytes(&value, 2);
}

int32_t TInOut::WriteUInt32(uint32_t value)
{
    SwapIfBigEndian32(value, m_byteOrder);
    return WriteBytes(&value, 4);
}
