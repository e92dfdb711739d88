#include "platform/files/CompressedStream.h"

#include <new>

namespace {

// Keystream of the scrambler: state = state * 1664525 + 1013904223, key byte = low byte of the
// new state, starting from this seed at every zlib set-up.
constexpr uint32_t kScramblerSeed = 0x2F6B1A93u;

} // namespace

CompressedStream::CompressedStream() = default;

CompressedStream::~CompressedStream()
{
    CompressedStream::Close();
    EndZlib();
}

void CompressedStream::Scramble(uint8_t* bytes, uint32_t count)
{
    if (!scramblingOn)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        m_scramblerState = m_scramblerState * 1664525u + 1013904223u;
        bytes[i] ^= uint8_t(m_scramblerState);
    }
}

void CompressedStream::EndZlib()
{
    if (m_deflateLive)
        deflateEnd(&m_deflate);
    if (m_inflateLive)
        inflateEnd(&m_inflate);
    m_deflateLive = false;
    m_inflateLive = false;
}

bool CompressedStream::InitZlib(bool writeMode)
{
    EndZlib();
    if (!m_input)
        m_input.reset(new (std::nothrow) uint8_t[kBufferSize]);
    if (!m_output)
        m_output.reset(new (std::nothrow) uint8_t[kBufferSize]);
    if (!m_input || !m_output)
        return false;
    m_scramblerState = kScramblerSeed;

    m_deflate = z_stream{};
    m_deflate.zalloc = Z_NULL;
    m_deflate.zfree = Z_NULL;
    m_deflate.opaque = Z_NULL;
    m_deflate.next_in = Z_NULL;
    m_deflate.avail_in = 0;
    m_inflate = z_stream{};
    m_inflate.zalloc = Z_NULL;
    m_inflate.zfree = Z_NULL;
    m_inflate.opaque = Z_NULL;
    m_inflate.next_in = m_input.get();
    m_inflate.avail_in = 0;

    // Only a stream opened for writing deflates: a reading one never touches the deflate state,
    // whose set-up (a quarter megabyte, partly cleared) would be paid on every read.
    if (writeMode) {
        if (deflateInit(&m_deflate, Z_DEFAULT_COMPRESSION) != Z_OK)
            return false;
        m_deflateLive = true;
    }
    if (inflateInit(&m_inflate) != Z_OK) {
        EndZlib();
        return false;
    }
    m_inflateLive = true;
    m_writeMode = writeMode;
    return true;
}

int CompressedStream::Open(const ContentPath& path, bool forWrite, bool create, bool randomAccess,
                           uint32_t typeCode)
{
    if (IsOpen())
        return kFileAlreadyOpen;
    if (randomAccess)
        return kFileNotSupported;
    // zlib comes after the file, so that a missing file leaves nothing to end.
    int result = DiskFile::Open(path, forWrite, create, false, typeCode);
    if (result != kFileOk)
        return result;
    m_pending = false;
    m_writeFailed = false;
    if (!InitZlib(forWrite)) {
        DiskFile::Close();
        return kFileIoFailure;
    }
    return kFileOk;
}

bool CompressedStream::FlushOutput(uint32_t produced)
{
    // After a refused write the output is truncated anyway: add nothing behind the gap.
    if (m_writeFailed)
        return false;
    Scramble(m_output.get(), produced);
    if (produced == 0)
        return true;
    if (WriteStorage(m_output.get(), produced) != produced) {
        m_writeFailed = true;
        return false;
    }
    return true;
}

uint32_t CompressedStream::Write(const void* buffer, uint32_t count)
{
    if (!IsOpen() || !m_writeMode || count == 0 || m_writeFailed || !m_deflateLive)
        return 0;
    m_pending = true;
    m_deflate.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    m_deflate.avail_in = count;
    int result;
    do {
        m_deflate.next_out = m_output.get();
        m_deflate.avail_out = kBufferSize;
        result = deflate(&m_deflate, Z_NO_FLUSH);
        if (!FlushOutput(kBufferSize - m_deflate.avail_out))
            return 0;
    } while (result == Z_OK && m_deflate.avail_out == 0);
    uint32_t consumed = count - m_deflate.avail_in;
    m_deflate.next_in = Z_NULL;
    m_deflate.avail_in = 0;
    return consumed;
}

bool CompressedStream::FinishSection()
{
    m_pending = false;
    if (!m_deflateLive)
        return false;
    // deflate wants a non-null input even when there is nothing left to give it.
    static const Bytef nothing = 0;
    m_deflate.next_in = const_cast<Bytef*>(&nothing);
    m_deflate.avail_in = 0;
    for (;;) {
        m_deflate.next_out = m_output.get();
        m_deflate.avail_out = kBufferSize;
        int result = deflate(&m_deflate, Z_FINISH);
        if (!FlushOutput(kBufferSize - m_deflate.avail_out))
            return false;
        if (result == Z_STREAM_END)
            return true;
        if (result != Z_OK)
            return false;
    }
}

int CompressedStream::Finish()
{
    if (m_pending)
        FinishSection();
    int result = Z_STREAM_ERROR;
    if (m_deflateLive)
        deflateEnd(&m_deflate);
    if (m_inflateLive)
        result = inflateEnd(&m_inflate);
    m_deflateLive = false;
    m_inflateLive = false;
    return result;
}

int CompressedStream::Close()
{
    if (!IsOpen())
        return 0;
    Finish();
    return DiskFile::Close();
}

uint32_t CompressedStream::Read(void* buffer, uint32_t count, int)
{
    if (!IsOpen() || !m_inflateLive || count == 0)
        return 0;
    m_inflate.next_out = static_cast<Bytef*>(buffer);
    m_inflate.avail_out = count;
    while (m_inflate.avail_out > 0) {
        if (m_inflate.avail_in == 0) {
            uint32_t got = ReadStorage(m_input.get(), kBufferSize, 0);
            Scramble(m_input.get(), got);
            m_inflate.next_in = m_input.get();
            m_inflate.avail_in = got;
        }
        // Stream end, corrupt data and an exhausted storage (no progress) all end the read.
        if (inflate(&m_inflate, Z_NO_FLUSH) != Z_OK)
            break;
    }
    uint32_t delivered = count - m_inflate.avail_out;
    m_inflate.next_out = Z_NULL;
    m_inflate.avail_out = 0;
    return delivered;
}

uint32_t CompressedStream::WriteRaw(const void* buffer, uint32_t count)
{
    if (!IsOpen() || m_writeFailed)
        return 0;
    if (m_pending && !FinishSection())
        return 0;
    uint32_t written = WriteStorage(buffer, count);
    if (written != count)
        m_writeFailed = true;
    return written;
}

uint32_t CompressedStream::ReadRaw(void* buffer, uint32_t count)
{
    return IsOpen() ? ReadStorage(buffer, count, 0) : 0;
}

uint32_t CompressedStream::ReadStorage(void* buffer, uint32_t count, int flag)
{
    return DiskFile::Read(buffer, count, flag);
}

uint32_t CompressedStream::WriteStorage(const void* buffer, uint32_t count)
{
    return DiskFile::Write(buffer, count);
}

int32_t CompressedStream::CountLines(int64_t startOffset, int32_t)
{
    int32_t lines = 0;
    if (IsOpen()) {
        int64_t remembered = Tell();
        Seek(startOffset, false);
        // Count from a fresh inflate at the start offset, whatever was read before.
        if (m_inflateLive) {
            inflateReset(&m_inflate);
            m_inflate.next_in = m_input.get();
            m_inflate.avail_in = 0;
        }
        m_scramblerState = kScramblerSeed;
        lines = CountNewlinesAhead();
        Seek(remembered, false);
    }
    Finish();
    InitZlib(m_writeMode);
    return lines;
}
