#include "platform/files/CompressedMemoryStream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kInitialWriteBlock = 2048;

} // namespace

CompressedMemoryStream::CompressedMemoryStream() = default;

CompressedMemoryStream::~CompressedMemoryStream() { CompressedMemoryStream::Close(); }

int CompressedMemoryStream::Open(const ContentPath&, bool, bool, bool, uint32_t) { return kFileNotSupported; }

int CompressedMemoryStream::OpenMemory(const void* data, uint32_t length, bool writeMode)
{
    if (IsOpen())
        return kFileAlreadyOpen;
    if (!InitZlib(writeMode))
        return kFileIoFailure;
    m_block.Free();
    m_current = nullptr;
    m_dataSize = 0;
    m_memoryWriteMode = writeMode;
    ClearWriteFailed();
    bool allocated;
    if (writeMode) {
        allocated = m_block.Alloc(kInitialWriteBlock, false) == kMemoryOk;
    } else {
        allocated = (data != nullptr || length == 0) && m_block.Alloc(length, false) == kMemoryOk;
        if (allocated && length > 0)
            memcpy(m_block.GetData(), data, length);
        if (allocated)
            m_dataSize = uint32_t(m_block.GetSize());
    }
    if (!allocated || m_block.GetData() == nullptr) {
        m_block.Free();
        EndZlib();
        return kFileIoFailure;
    }
    m_current = Start();
    return kFileOk;
}

bool CompressedMemoryStream::IsOpen() const { return m_current != nullptr && m_block.IsAllocated(); }

int64_t CompressedMemoryStream::Tell() { return IsOpen() ? int64_t(m_current - Start()) : 0; }

int CompressedMemoryStream::Seek(int64_t offset, bool relative)
{
    if (!IsOpen())
        return 0;
    int64_t target = (relative ? Tell() : 0) + offset;
    if (target < 0) {
        m_current = Start();
        return kFileSeekFailed;
    }
    if (target > int64_t(m_dataSize)) {
        m_current = Start() + m_dataSize;
        return kFileSeekFailed;
    }
    m_current = Start() + target;
    return kFileOk;
}

bool CompressedMemoryStream::AtEnd() { return !IsOpen() || Tell() >= int64_t(m_dataSize); }

int CompressedMemoryStream::Close()
{
    if (!IsOpen())
        return 0;
    int result = Finish();
    m_current = nullptr;
    return result;
}

uint32_t CompressedMemoryStream::ReadStorage(void* buffer, uint32_t count, int)
{
    if (!IsOpen())
        return 0;
    int64_t available = int64_t(m_dataSize) - Tell();
    uint32_t n = uint32_t(std::clamp<int64_t>(available, 0, count));
    memcpy(buffer, m_current, n);
    m_current += n;
    return n;
}

uint32_t CompressedMemoryStream::WriteStorage(const void* buffer, uint32_t count)
{
    if (!IsOpen() || !m_memoryWriteMode || !AtEnd())
        return 0;
    const uint64_t position = uint64_t(Tell());
    const uint64_t needed = position + count;
    if (needed > UINT32_MAX)
        return 0;
    uint64_t size = m_block.GetSize();
    while (size < needed) {
        // A refused growth keeps the block as it was and writes nothing.
        if (size == 0 || m_block.Realloc(size_t(size * 2), false) != kMemoryOk) {
            m_current = Start() + position;
            return 0;
        }
        size = m_block.GetSize();
        m_current = Start() + position;
    }
    if (count > 0)
        memcpy(m_current, buffer, count);
    m_current += count;
    m_dataSize += count;
    return count;
}
