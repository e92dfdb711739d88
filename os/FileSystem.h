#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// File services behind the disk-file layer and the storages. Every function that takes a path
// takes the Windows text the system stores and translates it through os::ToHostPath (drive map and
// case-insensitive fallback), so no caller ever builds a host path itself.
//
// Failures leave errno set, as the system reported it; a text that does not translate gives
// ENOENT, the code of a missing file.
namespace os {

enum class AccessHint { Sequential, Random };

// Opens a file as a descriptor with O_CLOEXEC: read-only, or O_RDWR for writing, plus
// O_CREAT|O_TRUNC with create. The hint becomes posix_fadvise. noCache asks for O_DIRECT; a file
// system that refuses it (tmpfs) gets a plain descriptor, since direct I/O is never a failure.
// There is no sharing mode: Linux has no mandatory locks. A folder is refused (EISDIR). The
// descriptor, or -1.
int OpenFile(const char* windowsText, bool forWrite, bool create, AccessHint hint, bool noCache);
// Whether a descriptor still does direct I/O.
bool IsDirectIo(int fd);
// Reads until count bytes have come or the file ends, retrying interrupted calls. A direct
// descriptor whose request the kernel refuses for its alignment (EINVAL) drops O_DIRECT and
// continues buffered. The bytes read, or -1 when the first read fails.
int64_t ReadFile(int fd, void* buffer, size_t count);
// Writes count bytes unless the system refuses (ENOSPC, EIO, ...). The bytes written, or -1 when
// nothing could be written. Direct descriptors fall back as ReadFile does.
int64_t WriteFile(int fd, const void* buffer, size_t count);
bool CloseFile(int fd);

// fopen on the translated path, with close-on-exec added to the mode.
FILE* OpenStdioFile(const char* windowsText, const char* mode);

// Existence of a file or folder (access with F_OK).
bool PathExists(const char* windowsText);
// Removes a file (not a folder). A read-only file, one the user may not write, is refused
// (errno EACCES, EROFS or EPERM) and kept, even where its folder would let it be removed.
bool DeleteFile(const char* windowsText);
// Removes a file as the user's file manager does: a read-only file of the user's own is removed
// too, its mode untouched (another name of it keeps it). Another user's file the user may not
// write, and a link to a read-only file, are refused as by DeleteFile; a file that stays keeps
// its mode.
bool DeleteReadOnlyFile(const char* windowsText);
// Renames without replacing: fails when the target exists (renameat2 RENAME_NOREPLACE, or
// link + unlink where the file system lacks that flag). Across file systems a file is copied,
// then the source deleted; a failed copy leaves no partial target.
bool MoveFile(const char* fromText, const char* toText);
// Creates one folder; fails when it exists already (under any case of its name).
bool CreateDirectory(const char* windowsText);

// Last write time of an open file as a local FILETIME: 100 ns units since 1601-01-01, shifted by
// the UTC offset in force now (as FileTimeToLocalFileTime converts).
bool GetLastWriteTime(int fd, uint64_t* localFileTime);
// Drive kinds: 0 unmapped letter, 1 fixed, 3 CD-ROM (iso9660, udf), 4 remote (nfs, cifs, smb).
int GetDriveKind(char letter);
// statvfs f_frsize of the drive holding the text, or 512 when that cannot be had.
int32_t GetClusterSize(const char* windowsText);

struct DirectoryEntry
{
    std::string name;
    bool isDirectory = false;
};
// The snapshot that FindFirstFileA would walk for a search text "folder\pattern": every entry
// of the folder, "." and ".." included, whose name matches the pattern, sorted by lower-cased
// bytes and then by bytes. IsDirectory comes from stat (links followed). False with nothing
// matched or the folder unreadable.
bool FindFiles(const char* windowsSearchText, std::vector<DirectoryEntry>& entries);
// Windows wildcard match: '*' any run, '?' one character, ASCII case ignored, "*.*" matches
// every name.
bool MatchesPattern(const char* name, const char* pattern);

} // namespace os
