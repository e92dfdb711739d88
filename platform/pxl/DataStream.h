#pragma once

#include "platform/pxl/IStorage.h"
#include "platform/text/HeapString.h"

#include <cstdint>

namespace VT::PXL {

// Typed values over a storage in a chosen byte order: 1 is little endian (every resource and form
// stream), any other value big endian. A value the storage cannot supply reads as 0; the storage's
// state tells the failure. A stream is good while that state is neither kClosed nor kError.
class DataStream
{
public:
    enum ByteOrder
    {
        kBigEndian = 0,
        kLittleEndian = 1
    };

    // The storage is not owned.
    explicit DataStream(IStorage* storage) : m_storage(storage) {}
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;
    virtual ~DataStream() = default;

    IStorage* GetStorage() const { return m_storage; }
    int32_t GetByteOrder() const { return m_byteOrder; }
    void SetByteOrder(int32_t byteOrder) { m_byteOrder = byteOrder; }

    void WriteByte(uint8_t value);
    // One byte, 1 or 0.
    void WriteBool(bool value);
    void WriteInt32(int32_t value);
    // The length as a 32-bit value, then the bytes without terminator.
    void WriteString(const HeapString& text);
    void WriteBytes(const void* data, int32_t count);

    uint8_t ReadByte();
    int8_t ReadInt8();
    uint16_t ReadUInt16();
    int32_t ReadInt32();
    uint32_t ReadUInt32();
    float ReadFloat();
    // A 32-bit length, then that many bytes. The length 0xFFFFFFFF gives the empty text and
    // kError; a length beyond what the storage holds gives the bytes there are, and kError.
    void ReadString(HeapString& text);
    // An 8-bit length, then that many bytes, as a new zero-terminated array the caller deletes
    // with delete[].
    char* ReadShortString();
    // The bytes delivered.
    int32_t ReadBytes(void* data, int32_t count);

private:
    // Reads count bytes of a value; false (buffer zeroed) when the storage could not supply them.
    bool ReadValue(unsigned char* bytes, int32_t count);
    // Puts a value's bytes into storage order in place.
    void ToStorageOrder(unsigned char* bytes, int32_t count) const;

    IStorage* m_storage;
    int32_t m_byteOrder = kLittleEndian;
};

} // namespace VT::PXL
