#include "platform/pxl/DataStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace VT::PXL {

namespace {

// A damaged length is not trusted with one allocation: the text grows by this much as the bytes
// actually arrive.
constexpr int32_t kStringReadStep = 64 * 1024;

} // namespace

void DataStream::ToStorageOrder(unsigned char* bytes, int32_t count) const
{
    // Values are composed little endian; big-endian storage reverses them.
    if (m_byteOrder != kLittleEndian)
        std::reverse(bytes, bytes + count);
}

bool DataStream::ReadValue(unsigned char* bytes, int32_t count)
{
    std::memset(bytes, 0, static_cast<size_t>(count));
    if (m_storage == nullptr || m_storage->Read(bytes, count) != count)
    {
        std::memset(bytes, 0, static_cast<size_t>(count));
        return false;
    }
    ToStorageOrder(bytes, count);
    return true;
}

void DataStream::WriteByte(uint8_t value)
{
    WriteBytes(&value, 1);
}

void DataStream::WriteBool(bool value)
{
    WriteByte(value ? 1 : 0);
}

void DataStream::WriteInt32(int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                              static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    ToStorageOrder(bytes, 4);
    WriteBytes(bytes, 4);
}

void DataStream::WriteString(const HeapString& text)
{
    const int32_t length = text.GetLength();
    WriteInt32(length);
    if (length > 0)
        WriteBytes(text.GetText(), length);
}

void DataStream::WriteBytes(const void* data, int32_t count)
{
    if (m_storage != nullptr && count > 0)
        m_storage->Write(data, count);
}

uint8_t DataStream::ReadByte()
{
    unsigned char byte;
    ReadValue(&byte, 1);
    return byte;
}

int8_t DataStream::ReadInt8()
{
    return static_cast<int8_t>(ReadByte());
}

uint16_t DataStream::ReadUInt16()
{
    unsigned char b[2];
    ReadValue(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t DataStream::ReadUInt32()
{
    unsigned char b[4];
    ReadValue(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

int32_t DataStream::ReadInt32()
{
    return static_cast<int32_t>(ReadUInt32());
}

float DataStream::ReadFloat()
{
    return std::bit_cast<float>(ReadUInt32());
}

void DataStream::ReadString(HeapString& text)
{
    text.Clear();
    const uint32_t length = ReadUInt32();
    if (m_storage == nullptr || !m_storage->IsOpen())
        return;
    if (length == 0xFFFFFFFFu)
    {
        text = HeapString("");
        m_storage->SetErrorState();
        return;
    }
    // Read in steps so that a length beyond the data allocates only what arrives.
    std::vector<char> bytes;
    uint32_t remaining = length;
    while (remaining > 0)
    {
        const int32_t step = static_cast<int32_t>(std::min<uint32_t>(remaining, kStringReadStep));
        const size_t used = bytes.size();
        try
        {
            bytes.resize(used + static_cast<size_t>(step));
        }
        catch (const std::bad_alloc&)
        {
            bytes.resize(used);
            m_storage->SetErrorState();
            break;
        }
        const int32_t delivered = m_storage->Read(bytes.data() + used, step);
        bytes.resize(used + static_cast<size_t>(std::max(delivered, 0)));
        if (delivered != step)
        {
            m_storage->SetErrorState();
            break;
        }
        remaining -= static_cast<uint32_t>(step);
    }
    char* buffer = new (std::nothrow) char[bytes.size() + 1];
    if (buffer == nullptr)
    {
        m_storage->SetErrorState();
        return;
    }
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = 0;
    text.Attach(buffer);
}

char* DataStream::ReadShortString()
{
    const uint8_t length = ReadByte();
    char* text = new char[static_cast<size_t>(length) + 1]();
    if (length > 0)
        ReadBytes(text, length);
    return text;
}

int32_t DataStream::ReadBytes(void* data, int32_t count)
{
    if (m_storage == nullptr || count <= 0)
        return 0;
    return m_storage->Read(data, count);
}

} // namespace VT::PXL
