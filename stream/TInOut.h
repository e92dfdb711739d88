#pragma once

#include "stream/Basement.h"

#include <cstdint>

// The library's typed stream: values and arrays written in the file format's byte order
// (kFileByteOrderLittleEndian or kFileByteOrderBigEndian), raw bytes as they are.
class TInOut
{
public:
    static constexpr int32_t kLittleEndian = kFileByteOrderLittleEndian;
    static constexpr int32_t kBigEndian = kFileByteOrderBigEndian;

    virtual ~TInOut() = default;
    virtual void SetByteOrder(int32_t order) { m_byteOrder = order; }
    // The bytes written.
    virtual int32_t RawWrite(const void* bytes, int32_t count) = 0;
    // The array writes never change the caller's values: a big-endian stream reverses a copy.
    virtual int32_t WriteArray64(const void* values, int32_t count);
    virtual int32_t WriteArray32(const void* values, int32_t count);
    virtual int32_t WriteArray16(const void* values, int32_t count);
    virtual int32_t WriteBytes(const void* bytes, int32_t count) { return RawWrite(bytes, count); }
    virtual TInOut* GetStream() = 0;

    int32_t GetByteOrder() const { return m_byteOrder; }
    int32_t WriteInt8(int8_t value) { return WriteBytes(&value, 1); }
    int32_t WriteUInt16(uint16_t value);
    int32_t WriteInt32(int32_t value) { return WriteUInt32(static_cast<uint32_t>(value)); }
    int32_t WriteUInt32(uint32_t value);

private:
    int32_t WriteSwappedArray(const void* values, int32_t count, int32_t width);

    int32_t m_byteOrder = kLittleEndian;
};
