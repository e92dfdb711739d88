#pragma once

#include <cstdint>

class ContentPath;
class HeapString;

// Whole-file operations on content paths. Each takes the path's Windows text through the os path
// boundary; none throws or shows a message.

// 0 deleted, 11 failed (a folder is not a file and is not deleted). A read-only file of the
// user's own is made writable first, as the desktop's delete does.
int DeleteDiskFile(const ContentPath& path);
// Renames or moves a file or folder; fails with 11 when the target exists (never replaces it).
int MoveDiskFile(const ContentPath& from, const ContentPath& to);
// The path's extension into target.
void GetContentPathExtension(const ContentPath& path, HeapString& target);
// A file or folder exists at the path; false for the empty path.
bool DiskFileExists(const ContentPath& path);
// Last write time as a local FILETIME in two 32-bit halves; both 0 when the file cannot be opened.
void GetDiskFileTime(const ContentPath& path, uint32_t& high, uint32_t& low);
// 0 unmapped letter, 1 fixed, 3 CD-ROM, 4 remote.
int GetDriveKind(char letter);
// Creates every folder level of an absolute file-system path (a trailing file element counts as
// a folder). 0 on success and for a bare root; 4 when the path is not absolute or not a plain
// file-system path, or the last level was not created (also when it exists already).
int CreateFolderPath(const ContentPath& path);
