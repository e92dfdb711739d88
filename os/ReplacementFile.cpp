#include "os/ReplacementFile.h"
#include "os/PathParts.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// The file a symbolic link names, so that the link stays; the path itself otherwise (and for a
// link that names nothing yet, which then becomes a file).
std::string ResolveLink(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    std::string result = resolved;
    free(resolved);
    return result;
}

// Creates "<folder>/.<name>.XXXXXX" exclusively with the mode (the umask applies, as to any new
// file). The descriptor, or -1 with errno set.
int CreateBeside(const std::string& target, mode_t mode, std::string& temporary)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[6];
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            const uint64_t mixed = uint64_t(getpid()) * 2654435761u + uint64_t(attempt) * 40503u;
            std::memcpy(random, &mixed, sizeof random);
        }
        temporary = stem;
        for (uint8_t byte : random)
            temporary += kLetters[byte % (sizeof kLetters - 1)];
        const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

int ReplacementFile::Create(const std::string& target, mode_t newFileMode)
{
    Discard();
    if (target.empty()) {
        errno = ENOENT;
        return -1;
    }
    m_target = ResolveLink(target);
    m_temporary.clear();
    m_finishFailed = false;
    m_finishError = 0;
    struct stat existing;
    const bool exists = stat(m_target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe takes the bytes as they come; a folder is refused here (EISDIR).
        m_fd = open(m_target.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0 && errno == EACCES)
            m_fd = open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0)
            return -1;
        if (S_ISDIR(existing.st_mode)) {
            close(m_fd);
            m_fd = -1;
            errno = EISDIR;
            return -1;
        }
        m_pending = true;
        return m_fd;
    }
    m_fd = CreateBeside(m_target, exists ? (existing.st_mode & 0777) : newFileMode, m_temporary);
    if (m_fd < 0) {
        m_temporary.clear();
        return -1;
    }
    if (exists) {
        // The replaced file's mode and owner stay (the owner only where we may give it).
        fchmod(m_fd, existing.st_mode & 07777);
        if ((existing.st_uid != geteuid() || existing.st_gid != getegid()) &&
            fchown(m_fd, existing.st_uid, existing.st_gid) != 0) {
            // Not ours to give: the new file keeps our owner.
        }
    }
    m_pending = true;
    return m_fd;
}

bool ReplacementFile::Finish()
{
    if (m_fd < 0)
        return !m_finishFailed;
    bool ok = true;
    int error = 0;
    if (!m_temporary.empty() && fsync(m_fd) != 0) {
        ok = false;
        error = errno;
    }
    if (close(m_fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    m_fd = -1;
    if (!ok) {
        m_finishFailed = true;
        m_finishError = error;
        errno = error;
    }
    return ok;
}

bool ReplacementFile::Commit()
{
    if (!m_pending) {
        errno = EINVAL;
        return false;
    }
    if (!Finish() || m_finishFailed) {
        const int error = m_finishError;
        Discard();
        errno = error;
        return false;
    }
    m_pending = false;
    if (m_temporary.empty())
        return true;
    if (rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        unlink(m_temporary.c_str());
        m_temporary.clear();
        errno = error;
        return false;
    }
    m_temporary.clear();
    // The rename itself is made durable with its folder.
    const int folder = open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void ReplacementFile::Discard()
{
    const int error = errno;
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (m_pending && !m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
    m_pending = false;
    errno = error;
}

bool ReplaceFileContents(const std::string& target, const void* bytes, size_t count, mode_t newFileMode)
{
    ReplacementFile file;
    const int fd = file.Create(target, newFileMode);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < count) {
        const ssize_t put = write(fd, static_cast<const char*>(bytes) + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            const int error = put == 0 ? ENOSPC : errno;
            file.Discard();
            errno = error;
            return false;
        }
        done += size_t(put);
    }
    return file.Commit();
}

std::string DescribeReplaceError(int error)
{
    if (error == EXDEV || error == EBUSY)
        return "it cannot be replaced in one step (another file system is mounted on it); the old file is kept";
    return std::strerror(error);
}

} // namespace os
