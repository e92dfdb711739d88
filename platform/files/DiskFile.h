#pragma once

#include <cstdint>
#include <memory>

#include "platform/files/Stream.h"
#include "platform/text/ContentPath.h"

namespace os {
class ReplacementFile;
}

// The player's "disableOSDiskCache" preference: random-access opens bypass the operating
// system's cache (O_DIRECT where the file system allows it). Set by the player at start-up.
extern bool disableOSDiskCache;

// A file of the host's file system, opened from a plain file-system ContentPath. The path's
// Windows text goes through the os path boundary (drive map and case-insensitive names).
class DiskFile : public Stream
{
public:
    DiskFile();
    ~DiskFile() override;

    // 7 already open; 1 not a plain file-system path (no path kept); 11 the system refused (the
    // path and errno kept). forWrite opens for reading and writing, create also creates or
    // empties the file. The type code is accepted and ignored.
    int Open(const ContentPath& path, bool forWrite, bool create, bool randomAccess,
             uint32_t typeCode) override;
    bool IsOpen() const override { return m_handle >= 0; }
    int64_t Tell() override;
    int Seek(int64_t offset, bool relative) override;
    // 0 when it cannot be had.
    int64_t GetSize() override;
    // Empties the path; 0 when not open, else 1 when the descriptor closed cleanly.
    int Close() override;
    // True at or beyond the end, and when size or position cannot be had.
    bool AtEnd() override;
    // A non-zero flag is not supported: 0, nothing read. With a read key, each byte at file
    // position p is XORed with readKey[p % 16].
    uint32_t Read(void* buffer, uint32_t count, int flag) override;
    uint32_t Write(const void* buffer, uint32_t count) override;

    // Opens (through Open, for writing and creating) a new file beside the path's file, which
    // stays as it was until CommitReplacement renames the new one over it. Close flushes the new
    // file and keeps it pending; a new Open, DiscardReplacement or the destructor removes it.
    // A file the user may not write is refused; a device or pipe, and a file whose rename would
    // take away what the user set up on it, are written in place (os::ReplacementFile).
    int OpenReplacing(const ContentPath& path, bool randomAccess, uint32_t typeCode);
    // Closes the stream when still open, then renames the new file over the path's file. False,
    // with the errno in GetLastError, when anything failed: the new file is then removed and the
    // path's file kept.
    bool CommitReplacement();
    void DiscardReplacement();

    // Writes at most 1023 characters of the text and a zero byte; the bytes written.
    virtual uint32_t WriteCString(const char* text);
    // Newline bytes from startOffset to the end (at most 0x7FFFFFF bytes); the position is kept.
    virtual int32_t CountLines(int64_t startOffset, int32_t unused);

    // errno of the last failed open or replacement; 0 after a successful one.
    uint32_t GetLastError() const { return m_lastError; }
    int32_t GetSectorSize() const { return m_sectorSize; }
    int32_t GetClusterSize() const { return m_clusterSize; }
    // The descriptor, -1 while closed.
    int GetHandle() const { return m_handle; }
    const ContentPath& GetPath() const { return m_path; }
    bool IsRandomAccess() const { return m_randomAccess; }
    // Spaces per StreamPrintf indent level (2 after construction, at most 64 are used).
    int32_t GetIndentWidth() const { return m_indentWidth; }
    void SetIndentWidth(int32_t width) { m_indentWidth = width; }

    // Optional 16-byte key for keyed reads (scrambled container members); null for plain files.
    const uint8_t* readKey = nullptr;

protected:
    // For streams that read their data out of a disk file: the kind they report (Stream::GetKind).
    explicit DiskFile(int32_t kind);

    // Newline bytes in what Read gives from the position on, at most 0x7FFFFFF bytes.
    int32_t CountNewlinesAhead();

private:
    uint32_t m_lastError = 0;
    int32_t m_sectorSize = 0;
    int32_t m_clusterSize = 0;
    int m_handle = -1;
    int32_t m_indentWidth = 2;
    ContentPath m_path;
    bool m_randomAccess = false;
    bool m_openReplacing = false;
    std::unique_ptr<os::ReplacementFile> m_replacement;
};
