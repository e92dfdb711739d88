#pragma once

#include <cstdint>
#include <memory>

#include <zlib.h>

#include "platform/files/DiskFile.h"

// A disk file whose Write deflates and whose Read inflates (one RFC 1950 zlib stream at the
// default level), with raw reads and writes for the uncompressed header in front of it: patch
// files and state chunks are 36 raw header bytes followed by one zlib stream.
//
// Each stream owns its 32 KB input and output buffers, so streams may be read and written
// alternately. A failed storage write is sticky: once set, compressed writes and raw writes
// deliver 0 and HasWriteFailed tells the writer that the result is truncated.
class CompressedStream : public DiskFile
{
public:
    static constexpr uint32_t kBufferSize = 32768;

    CompressedStream();
    ~CompressedStream() override;

    // 7 already open (nothing touched); 9 for random access; the disk file's result; 11 when zlib
    // cannot be set up (the file is closed again).
    int Open(const ContentPath& path, bool forWrite, bool create, bool randomAccess,
             uint32_t typeCode) override;
    // Finishes the compressed section, then closes the file; 0 when not open.
    int Close() override;
    // Inflated bytes; fewer (possibly 0) at the end of the text or on corrupt data. The flag is
    // ignored.
    uint32_t Read(void* buffer, uint32_t count, int flag) override;
    // Input bytes consumed; 0 when not open, not writing, for an empty request, or once a
    // storage write has failed.
    uint32_t Write(const void* buffer, uint32_t count) override;
    // Newline bytes of the text inflated from startOffset of the storage (at most 0x7FFFFFF
    // bytes). Afterwards the storage is back at its position and zlib starts afresh, so that the
    // next Read inflates from there.
    int32_t CountLines(int64_t startOffset, int32_t unused) override;

    // Uncompressed bytes to and from the storage: the disk file here, the block in memory streams.
    virtual uint32_t ReadStorage(void* buffer, uint32_t count, int flag);
    virtual uint32_t WriteStorage(const void* buffer, uint32_t count);

    // Sets up the zlib states for a new section (ending any that are live): inflate always,
    // deflate in write mode; resets the scrambler; false when zlib or the buffers cannot be had.
    bool InitZlib(bool writeMode);
    // Writes out a pending compressed section, then ends both zlib states; the result of
    // inflateEnd (Z_OK), or Z_STREAM_ERROR when no inflate state was live.
    int Finish();
    // Ends a pending compressed section (its trailer is written), then writes the bytes
    // uncompressed; the bytes the storage accepted.
    uint32_t WriteRaw(const void* buffer, uint32_t count);
    uint32_t ReadRaw(void* buffer, uint32_t count);

    bool HasWriteFailed() const { return m_writeFailed; }
    bool IsPending() const { return m_pending; }
    bool IsWriteMode() const { return m_writeMode; }

    // XORs every compressed byte with a keystream byte (the low byte of the next state of a
    // 32-bit LCG, reset at every zlib set-up). Off after construction.
    bool scramblingOn = false;

protected:
    // Ends both zlib states when live, without writing anything.
    void EndZlib();
    void MarkWriteFailed() { m_writeFailed = true; }
    void ClearWriteFailed() { m_writeFailed = false; }

private:
    // Deflates with flush into the output buffer until done; false when the storage refused
    // bytes or deflate failed.
    bool FinishSection();
    bool FlushOutput(uint32_t produced);
    void Scramble(uint8_t* bytes, uint32_t count);

    z_stream m_deflate{};
    z_stream m_inflate{};
    bool m_deflateLive = false;
    bool m_inflateLive = false;
    bool m_pending = false;
    bool m_writeMode = false;
    bool m_writeFailed = false;
    uint32_t m_scramblerState = 0;
    std::unique_ptr<uint8_t[]> m_input;
    std::unique_ptr<uint8_t[]> m_output;
};
