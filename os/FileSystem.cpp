#include "os/FileSystem.h"

#include "os/HostPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace os {
namespace {

// Magic numbers of statfs f_type that <linux/magic.h> does not carry.
constexpr unsigned long kUdfMagic = 0x15013346;
constexpr unsigned long kCifsMagic = 0xFF534D42;
constexpr unsigned long kSmb2Magic = 0xFE534D42;

// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool DropDirectIo(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_DIRECT) == 0)
        return false;
    return fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

bool MatchFrom(const char* name, const char* pattern)
{
    // Iterative wildcard match with one back-tracking point for the last '*'.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != 0) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern != 0 && (*pattern == '?' || LowerAscii(*pattern) == LowerAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

bool CopyFileContents(const std::string& from, const std::string& to)
{
    int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat info;
    bool statOk = fstat(source, &info) == 0;
    if (!statOk || !S_ISREG(info.st_mode)) {
        // A folder cannot be copied: it stays where it is, as across volumes on Windows.
        int error = statOk ? EXDEV : errno;
        close(source);
        errno = error;
        return false;
    }
    int target = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (target < 0) {
        int error = errno;
        close(source);
        errno = error;
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        int64_t got = ReadFile(source, buffer, sizeof buffer);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (WriteFile(target, buffer, size_t(got)) != got) {
            ok = false;
            break;
        }
        if (size_t(got) < sizeof buffer)
            break;
    }
    int error = errno;
    if (ok && fsync(target) != 0) {
        ok = false;
        error = errno;
    }
    if (close(target) != 0 && ok) {
        ok = false;
        error = errno;
    }
    close(source);
    if (!ok) {
        unlink(to.c_str());
        errno = error;
    }
    return ok;
}

} // namespace

int OpenFile(const char* windowsText, bool forWrite, bool create, AccessHint hint, bool noCache)
{
    std::string path = ToHostPath(windowsText);
    if (path.empty())
        return -1;
    int flags = O_CLOEXEC | (forWrite ? O_RDWR : O_RDONLY);
    if (forWrite && create)
        flags |= O_CREAT | O_TRUNC;
    int fd = -1;
    if (noCache) {
        fd = open(path.c_str(), flags | O_DIRECT, 0666);
        if (fd < 0 && errno != EINVAL)
            return -1;
    }
    if (fd < 0)
        fd = open(path.c_str(), flags, 0666);
    if (fd < 0)
        return -1;
    // A folder is not a file: CreateFileA refuses it, and reads of it would only fail later.
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    int advice = hint == AccessHint::Random ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL;
    posix_fadvise(fd, 0, 0, advice);
    return fd;
}

bool IsDirectIo(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_DIRECT) != 0;
}

int64_t ReadFile(int fd, void* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t got = read(fd, static_cast<char*>(buffer) + done, count - done);
        if (got > 0) {
            done += size_t(got);
            continue;
        }
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EINVAL && DropDirectIo(fd))
            continue;
        return done > 0 ? int64_t(done) : -1;
    }
    return int64_t(done);
}

int64_t WriteFile(int fd, const void* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t put = write(fd, static_cast<const char*>(buffer) + done, count - done);
        if (put > 0) {
            done += size_t(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EINVAL && DropDirectIo(fd))
            continue;
        if (put == 0)
            errno = ENOSPC;
        return done > 0 ? int64_t(done) : -1;
    }
    return int64_t(done);
}

bool CloseFile(int fd) { return close(fd) == 0; }

FILE* OpenStdioFile(const char* windowsText, const char* mode)
{
    std::string path = ToHostPath(windowsText);
    if (path.empty())
        return nullptr;
    std::string withCloseOnExec = mode != nullptr ? mode : "r";
    withCloseOnExec += 'e';
    return fopen(path.c_str(), withCloseOnExec.c_str());
}

bool PathExists(const char* windowsText)
{
    std::string path = ToHostPath(windowsText);
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool DeleteFile(const char* windowsText)
{
    std::string path = ToHostPath(windowsText);
    if (path.empty())
        return false;
    // A read-only file is not deleted: one the user may not write (through a link: the file it
    // names) is refused, whatever its folder allows.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return false;
    return unlink(path.c_str()) == 0;
}

bool DeleteReadOnlyFile(const char* windowsText)
{
    std::string path = ToHostPath(windowsText);
    if (path.empty())
        return false;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return false;
    // A regular file of the user's own under this very name is removed though it is read-only.
    // Its mode is never changed: another name of the file (a hard link) keeps it as it was. A
    // link keeps the answer DeleteFile gives it, so the file it names is never changed.
    if (S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return unlink(path.c_str()) == 0;
    return DeleteFile(windowsText);
}

bool MoveFile(const char* fromText, const char* toText)
{
    std::string from = ToHostPath(fromText);
    std::string to = ToHostPath(toText);
    if (from.empty() || to.empty())
        return false;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // No RENAME_NOREPLACE on this file system: link refuses an existing target as well.
        if (link(from.c_str(), to.c_str()) == 0) {
            if (unlink(from.c_str()) == 0)
                return true;
            int error = errno;
            unlink(to.c_str());
            errno = error;
            return false;
        }
        if (errno != EXDEV)
            return false;
    }
    if (errno != EXDEV)
        return false;
    if (!CopyFileContents(from, to))
        return false;
    if (unlink(from.c_str()) != 0) {
        int error = errno;
        unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool CreateDirectory(const char* windowsText)
{
    std::string path = ToHostPath(windowsText);
    return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

bool GetLastWriteTime(int fd, uint64_t* localFileTime)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    time_t now = time(nullptr);
    struct tm local;
    long offset = localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
    int64_t seconds = int64_t(info.st_mtim.tv_sec) + kFileTimeEpochOffset + offset;
    if (seconds < 0)
        return false;
    *localFileTime = uint64_t(seconds) * 10000000u + uint64_t(info.st_mtim.tv_nsec / 100);
    return true;
}

int GetDriveKind(char letter)
{
    std::string root = GetDriveRoot(letter);
    if (root.empty())
        return 0;
    struct statfs info;
    if (statfs(root.c_str(), &info) != 0)
        return 0;
    unsigned long type = static_cast<unsigned long>(info.f_type);
    if (type == ISOFS_SUPER_MAGIC || type == kUdfMagic)
        return 3;
    if (type == NFS_SUPER_MAGIC || type == kCifsMagic || type == kSmb2Magic || type == SMB_SUPER_MAGIC)
        return 4;
    return 1;
}

int32_t GetClusterSize(const char* windowsText)
{
    if (ToHostPathExact(windowsText).empty())
        return 512;
    // The drive's root: the mapped folder, or the working directory for relative texts.
    std::string root;
    if (windowsText[0] != 0 && windowsText[1] == ':')
        root = GetDriveRoot(windowsText[0]);
    else if (windowsText[0] == '\\' || windowsText[0] == '/')
        root = GetDriveRoot('C');
    else
        root = ".";
    struct statvfs info;
    if (root.empty() || statvfs(root.c_str(), &info) != 0 || info.f_frsize == 0 ||
        info.f_frsize > 0x40000000ul)
        return 512;
    return int32_t(info.f_frsize);
}

bool MatchesPattern(const char* name, const char* pattern)
{
    if (name == nullptr || pattern == nullptr)
        return false;
    if (strcmp(pattern, "*.*") == 0)
        return true;
    return MatchFrom(name, pattern);
}

bool FindFiles(const char* windowsSearchText, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    if (windowsSearchText == nullptr) {
        errno = ENOENT;
        return false;
    }
    // "folder\pattern": the pattern is the last component, the folder everything before it.
    std::string text = windowsSearchText;
    size_t cut = text.find_last_of("\\/");
    std::string folderText;
    std::string pattern;
    if (cut == std::string::npos) {
        if (text.size() >= 2 && text[1] == ':') {
            folderText = text.substr(0, 2);
            pattern = text.substr(2);
        } else {
            folderText = ".";
            pattern = text;
        }
    } else {
        folderText = text.substr(0, cut + 1);
        pattern = text.substr(cut + 1);
    }
    if (pattern.empty()) {
        errno = ENOENT;
        return false;
    }
    std::string folder = ToHostPath(folderText.c_str());
    if (folder.empty())
        return false;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir)) {
        if (!MatchesPattern(entry->d_name, pattern.c_str()))
            continue;
        DirectoryEntry found;
        found.name = entry->d_name;
        struct stat info;
        std::string full = folder + (folder.back() == '/' ? "" : "/") + found.name;
        found.isDirectory = stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries.push_back(std::move(found));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        size_t n = std::min(a.name.size(), b.name.size());
        for (size_t i = 0; i < n; ++i) {
            unsigned char x = static_cast<unsigned char>(LowerAscii(a.name[i]));
            unsigned char y = static_cast<unsigned char>(LowerAscii(b.name[i]));
            if (x != y)
                return x < y;
        }
        if (a.name.size() != b.name.size())
            return a.name.size() < b.name.size();
        return a.name < b.name;
    });
    if (entries.empty()) {
        errno = ENOENT;
        return false;
    }
    return true;
}

} // namespace os
