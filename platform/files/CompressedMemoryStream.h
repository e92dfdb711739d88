#pragma once

#include <cstdint>

#include "platform/files/CompressedStream.h"
#include "platform/memory/MemoryBlock.h"

// A compressed stream over a memory block instead of a file: the engine's state chunks. For
// writing the block starts at 2048 bytes and doubles as needed; the result stays in the block
// after Close until the stream is reopened or destroyed.
class CompressedMemoryStream : public CompressedStream
{
public:
    CompressedMemoryStream();
    ~CompressedMemoryStream() override;

    // Memory streams are opened with OpenMemory: always 9.
    int Open(const ContentPath& path, bool forWrite, bool create, bool randomAccess,
             uint32_t typeCode) override;
    // For reading, the bytes are copied (the caller's memory is not kept); for writing, data and
    // length are ignored. 7 when open already (nothing touched), 11 when zlib or the block cannot
    // be had (the stream stays closed), else 0.
    int OpenMemory(const void* data, uint32_t length, bool writeMode);
    bool IsOpen() const override;
    int64_t Tell() override;
    // Clamped to the data: below the start or beyond the end gives 4 and lands at that edge.
    int Seek(int64_t offset, bool relative) override;
    // Finishes the compressed section into the block; the result of Finish, 0 when not open.
    int Close() override;
    bool AtEnd() override;

    uint32_t ReadStorage(void* buffer, uint32_t count, int flag) override;
    // Appends at the end of a stream opened for writing, doubling the block as needed; 0 when
    // not at the end, not writing, or the block cannot grow (nothing is written then).
    uint32_t WriteStorage(const void* buffer, uint32_t count) override;

    const void* GetData() const { return m_block.GetData(); }
    uint32_t GetDataSize() const { return m_dataSize; }
    // Allocated bytes of the block (at least the data size).
    std::size_t GetBlockSize() const { return m_block.GetSize(); }

private:
    uint8_t* Start() const { return static_cast<uint8_t*>(m_block.GetData()); }

    MemoryBlock m_block{true};
    uint8_t* m_current = nullptr;
    uint32_t m_dataSize = 0;
    bool m_memoryWriteMode = false;
};
