#include "os/ReplacementFile.h"
#include "os/DebugOutput.h"
#include "os/PathParts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace os {
namespace {

// True when the kernel's protected_symlinks would not let this user follow the link at path
// (whose own status is given): it lies in a sticky folder that all may write, however that folder
// is named, and neither this user nor the folder's owner owns it. The writers follow links by
// hand and open what they lead to, so the kernel never checks them; this does, on root's writes
// too, as the kernel does.
bool IsProtectedLink(const std::string& path, const struct stat& link)
{
    struct stat folder;
    return stat(FolderOf(path).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && (folder.st_mode & S_ISVTX) != 0 &&
           (folder.st_mode & S_IWOTH) != 0 && link.st_uid != geteuid() && link.st_uid != folder.st_uid;
}

// What the link at `at` names, taken as a path (relative to the link's folder); false when it
// cannot be read.
bool ReadLinkAt(const std::string& at, const struct stat& link, std::string& next)
{
    std::vector<char> text(size_t(link.st_size > 0 ? link.st_size : PATH_MAX) + 1);
    const ssize_t length = readlink(at.c_str(), text.data(), text.size());
    if (length <= 0 || size_t(length) >= text.size())
        return false;
    const std::string named(text.data(), size_t(length));
    next = named[0] == '/' ? named : FolderOf(at) + "/" + named;
    return true;
}

// The file a symbolic link names, so that the link stays; the path itself otherwise. A link to a
// file yet to be made names where that file is to be made: the name at the end of its chain of
// links, in its folder with that folder's links followed (a folder that does not exist is the
// writer's to report). A link that cannot be followed answers the error a plain open would meet
// in `error` (0 otherwise), and the path: a link that leads into a folder this user may not
// search (EACCES), a loop (ELOOP), and as the kernel's protected_symlinks refuses it, a link of the
// chain that another user put in a sticky folder all may write (EACCES; its path in
// *protectedLink), for a file that exists and one yet to be made alike.
std::string ResolveLink(const std::string& path, int& error, std::string* protectedLink = nullptr)
{
    error = 0;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    struct stat reached;
    const bool exists = stat(path.c_str(), &reached) == 0;
    if (!exists && errno != ENOENT) {
        error = errno;
        return path;
    }
    // Each link of the chain is checked before what it names is used.
    std::string at = path;
    std::string next;
    for (int hop = 0;; ++hop) {
        if (hop == 40) {
            error = ELOOP;
            return path;
        }
        if (IsProtectedLink(at, info)) {
            if (protectedLink != nullptr)
                *protectedLink = at;
            error = EACCES;
            return path;
        }
        if (!ReadLinkAt(at, info, next))
            return path;
        if (lstat(next.c_str(), &info) != 0) {
            // A link that leads to something no path names (a descriptor's link in /proc to a pipe
            // or a socket, as /dev/stdout is) is opened through its own name.
            if (exists)
                return path;
            if (errno != ENOENT) {
                error = errno;
                return path;
            }
            break;
        }
        if (!S_ISLNK(info.st_mode))
            break;
        at = next;
    }
    if (exists) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr)
            return path;
        std::string result = resolved;
        free(resolved);
        return result;
    }
    // A link that leads nowhere: the file yet to be made.
    const std::string name = NameOf(next);
    if (name.empty() || name == "." || name == "..")
        return path;
    char* folderPath = realpath(FolderOf(next).c_str(), nullptr);
    if (folderPath == nullptr)
        return next;
    std::string result = std::string(folderPath) + (std::strcmp(folderPath, "/") == 0 ? "" : "/") + name;
    free(folderPath);
    return result;
}

// Refusals that say the file itself may not be written (its permissions, an immutable file, a
// read-only file system).
bool IsWriteRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// "<folder>/.<name>." with the name cut (at a character boundary) so that the whole hidden name,
// with its six random letters, fits the longest name the folder takes.
std::string TemporaryStem(const std::string& target)
{
    const std::string folder = FolderOf(target);
    long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    const size_t room = size_t(longest) > 8 ? size_t(longest) - 8 : 0; // ".", ".", six letters
    return folder + "/." + CutName(NameOf(target), room) + ".";
}

// Calls make with fresh hidden names beside the target until one is free (make answers EEXIST
// for a taken name). make's result, or -1 with errno set.
template <typename Make>
int WithTemporaryName(const std::string& target, std::string& temporary, Make make)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string stem = TemporaryStem(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[6];
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            const uint64_t mixed = uint64_t(getpid()) * 2654435761u + uint64_t(attempt) * 40503u;
            std::memcpy(random, &mixed, sizeof random);
        }
        temporary = stem;
        for (uint8_t byte : random)
            temporary += kLetters[byte % (sizeof kLetters - 1)];
        const int result = make(temporary);
        if (result >= 0 || errno != EEXIST)
            return result;
    }
    errno = EEXIST;
    return -1;
}

// Creates the new file without a name in the target's folder. -1 with errno set; EOPNOTSUPP
// where the file system (or the system) makes no unnamed files or they could not be named.
int CreateUnnamed(const std::string& target, mode_t mode)
{
    const int fd = open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
        // Older systems answer EISDIR (O_TMPFILE unknown, O_DIRECTORY seen), file systems
        // without unnamed files EOPNOTSUPP.
        if (errno == EISDIR || errno == EINVAL || errno == EOPNOTSUPP)
            errno = EOPNOTSUPP;
        return -1;
    }
    // Naming it at Commit goes through /proc: without it the file could never get a name.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (access(proc.c_str(), F_OK) != 0) {
        close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

// Gives the unnamed file open as fd the path name; EEXIST when the name is taken.
bool NameUnnamed(int fd, const std::string& name)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The names of the extended attributes of the path (or of the descriptor when path is null);
// false with errno set when they cannot be listed. A file system without them has none.
bool ListAttributes(const char* path, int fd, std::vector<std::string>& names)
{
    names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t size = path != nullptr ? listxattr(path, nullptr, 0) : flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        list.resize(size_t(size));
        const ssize_t got =
            path != nullptr ? listxattr(path, list.data(), list.size()) : flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(size_t(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (size_t at = 0; at < list.size();) {
        const size_t length = strnlen(list.data() + at, list.size() - at);
        if (length > 0)
            names.emplace_back(list.data() + at, length);
        at += length + 1;
    }
    return true;
}

// One attribute's value; false with errno set.
bool GetAttribute(const char* path, int fd, const std::string& name, std::vector<char>& value)
{
    for (;;) {
        const ssize_t size =
            path != nullptr ? getxattr(path, name.c_str(), nullptr, 0) : fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size_t(size));
        const ssize_t got = path != nullptr ? getxattr(path, name.c_str(), value.data(), value.size())
                                            : fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// Gives the new file the extended attributes of the target (ACLs among them); an access ACL the
// new file got from its folder's default and the target has not is taken away again. False when
// one cannot be read or set.
bool CopyAttributes(const std::string& target, int fd)
{
    std::vector<std::string> names;
    std::vector<std::string> own;
    if (!ListAttributes(target.c_str(), -1, names) || !ListAttributes(nullptr, fd, own))
        return false;
    std::vector<char> value;
    std::vector<char> present;
    for (const std::string& name : names) {
        if (!GetAttribute(target.c_str(), -1, name, value))
            return false;
        // One the system gave the new file already (a security label) needs no setting.
        if (GetAttribute(nullptr, fd, name, present) && present == value)
            continue;
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    constexpr const char* kAccessAcl = "system.posix_acl_access";
    bool targetHasAcl = false;
    for (const std::string& name : names)
        targetHasAcl = targetHasAcl || name == kAccessAcl;
    for (const std::string& name : own) {
        if (name == kAccessAcl && !targetHasAcl)
            fremovexattr(fd, kAccessAcl);
    }
    return true;
}

// Gives the new file the owner, extended attributes and mode of the target. Null when all were
// given, else why the new file cannot take the target's place.
const char* TakeOver(const std::string& target, const struct stat& existing, int fd)
{
    struct stat made;
    if (fstat(fd, &made) != 0)
        return "the new file cannot be examined";
    if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
        fchown(fd, existing.st_uid, existing.st_gid) != 0)
        return "its owner cannot be given back";
    if (!CopyAttributes(target, fd))
        return "its extended attributes cannot be copied";
    // After the owner (which clears set-id bits) and the ACL (which sets the group bits).
    if (fchmod(fd, existing.st_mode & 07777) != 0 || fstat(fd, &made) != 0 ||
        (made.st_mode & 07777) != (existing.st_mode & 07777))
        return "its mode cannot be kept";
    return nullptr;
}

void SyncFolder(const std::string& path)
{
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// A file without a name for new content that is copied into the target once whole: in the
// target's folder, or where that folder may not be written, in the temporary folder ($TMPDIR or
// /tmp). Nothing of it stays once it is closed.
int CreateScratch(const std::string& target)
{
    int fd = open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    const char* temporary = getenv("TMPDIR");
    const std::string folder = temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
    fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string name = folder + "/.notara-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(name.c_str());
    return fd;
}

// Copies the whole of source into the regular file open as target, from its start, and cuts the
// target to the new length (no tail of the old content stays). The room the copy needs is
// taken first (the file-size limit, and the disk's blocks reserved or, where a file system
// reserves none, counted), so that a copy that cannot be whole fails before it changes a byte.
// False with errno set.
bool CopyInto(int target, int source)
{
    struct stat from;
    struct stat to;
    if (fstat(source, &from) != 0 || fstat(target, &to) != 0)
        return false;
    const uint64_t size = uint64_t(from.st_size);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > uint64_t(limit.rlim_cur)) {
        errno = EFBIG;
        return false;
    }
    // The disk's room is counted before the file is touched: a write or a truncation by a user
    // outside the file's group clears its set-group-ID bit, which a copy that cannot be had must
    // leave as it was.
    const auto roomIsShort = [&] {
        struct statvfs room;
        if (fstatvfs(target, &room) != 0)
            return false;
        // The blocks kept for the administrator are ours too when we are it.
        const uint64_t free = uint64_t(geteuid() == 0 ? room.f_bfree : room.f_bavail) * uint64_t(room.f_frsize);
        const uint64_t held = uint64_t(to.st_blocks) * 512;
        return size > held && size - held > free;
    };
    if (roomIsShort()) {
        errno = ENOSPC;
        return false;
    }
    if (size > 0 && fallocate(target, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS) {
            // Blocks reserved before the disk ran out go again (a file cut to its own length
            // keeps none past its end), and the file keeps its times and, where this user may
            // give it back, its mode.
            const int error = errno;
            struct stat now;
            if (fstat(target, &now) == 0 && now.st_blocks > to.st_blocks && ftruncate(target, to.st_size) == 0) {
                const timespec times[2] = {to.st_atim, to.st_mtim};
                futimens(target, times);
            }
            if (fstat(target, &now) == 0 && (now.st_mode & 07777) != (to.st_mode & 07777))
                fchmod(target, to.st_mode & 07777);
            errno = error;
            return false;
        }
    }
    std::vector<char> slice(1 << 20);
    for (uint64_t at = 0; at < size;) {
        const ssize_t got = pread(source, slice.data(), std::min<uint64_t>(slice.size(), size - at), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(target, slice.data() + done, size_t(got - done), off_t(at) + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                if (put == 0)
                    errno = ENOSPC;
                return false;
            }
            done += put;
        }
        at += uint64_t(got);
    }
    return ftruncate(target, off_t(size)) == 0 && fsync(target) == 0;
}

void SayWrittenInPlace(const std::string& target, const char* why)
{
    const std::string line = target + ": written in place (" + why +
                             "): the new content is copied in once whole; a write killed during that copy "
                             "leaves part of it, so this write is not all-or-nothing\n";
    WriteDebugOutput(line.c_str());
}

} // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

int ReplacementFile::Create(const std::string& target, mode_t newFileMode, bool mayWriteInPlace)
{
    Discard();
    if (target.empty()) {
        errno = ENOENT;
        return -1;
    }
    int unfollowed = 0;
    m_target = ResolveLink(target, unfollowed);
    if (unfollowed != 0) {
        m_target.clear();
        errno = unfollowed;
        return -1;
    }
    m_temporary.clear();
    m_way = Way::None;
    m_finishFailed = false;
    m_finishError = 0;
    struct stat existing;
    m_targetExisted = stat(m_target.c_str(), &existing) == 0;
    if (m_targetExisted && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (m_targetExisted && !S_ISREG(existing.st_mode)) {
        // A device, a pipe or a FIFO takes the bytes as they come, opened for writing only as a
        // plain open would: a FIFO waits for its reader, and a reader that goes ends the write.
        m_fd = open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0)
            return -1;
        m_way = Way::Stream;
        m_pending = true;
        return m_fd;
    }
    // A file the user may not write is refused, as a plain open would refuse it.
    if (m_targetExisted && faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
        return -1;

    const mode_t mode = m_targetExisted ? (existing.st_mode & 0777) : newFileMode;
    const char* inPlace = m_targetExisted && existing.st_nlink > 1 ? "it has other hard links" : nullptr;
    if (inPlace == nullptr) {
        m_fd = CreateUnnamed(m_target, mode);
        m_way = Way::Unnamed;
        if (m_fd < 0 && errno == EOPNOTSUPP) {
            m_fd = WithTemporaryName(m_target, m_temporary, [mode](const std::string& name) {
                return open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            });
            m_way = Way::Named;
        }
        if (m_fd < 0) {
            const int error = errno;
            m_temporary.clear();
            m_way = Way::None;
            if (!m_targetExisted || !IsWriteRefusal(error)) {
                errno = error;
                return -1;
            }
            inPlace = "its folder may not be written";
        } else if (m_targetExisted) {
            m_pending = true;
            inPlace = TakeOver(m_target, existing, m_fd);
            if (inPlace != nullptr)
                Discard();
        }
    }
    if (inPlace != nullptr && !mayWriteInPlace) {
        Discard();
        errno = ENOTSUP;
        return -1;
    }
    if (inPlace != nullptr) {
        // The target is opened now, so that one that cannot be is refused before anything is
        // written; it is changed only at Commit, when the new content is whole.
        m_targetFd = open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_targetFd < 0)
            return -1;
        m_fd = CreateScratch(m_target);
        if (m_fd < 0) {
            const int error = errno;
            close(m_targetFd);
            m_targetFd = -1;
            errno = error;
            return -1;
        }
        m_way = Way::InPlace;
        SayWrittenInPlace(m_target, inPlace);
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
    // The scratch file of a write in place is only read back: its bytes need not reach the disk.
    if (m_way != Way::Stream && m_way != Way::InPlace && fsync(m_fd) != 0) {
        ok = false;
        error = errno;
    }
    if (m_way == Way::Unnamed || m_way == Way::InPlace) {
        // Closing it would take the unnamed file away: it stays open until Commit names it or
        // copies it into the target.
        m_finishedFd = m_fd;
    } else if (close(m_fd) != 0 && ok) {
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
    if (m_way == Way::Stream) {
        m_pending = false;
        m_way = Way::None;
        return true;
    }
    if (m_way == Way::InPlace) {
        const bool copied = CopyInto(m_targetFd, m_finishedFd);
        const int error = errno;
        Discard();
        errno = error;
        return copied;
    }
    if (m_way == Way::Unnamed) {
        // A new file takes its name directly; over an existing one (or one made meanwhile) it
        // gets a hidden name that is at once renamed over the target.
        m_temporary.clear();
        bool named = !m_targetExisted && NameUnnamed(m_finishedFd, m_target);
        if (!named && (m_targetExisted || errno == EEXIST)) {
            const int fd = m_finishedFd;
            named = WithTemporaryName(m_target, m_temporary,
                                      [fd](const std::string& name) { return NameUnnamed(fd, name) ? 0 : -1; }) == 0;
        }
        if (!named) {
            const int error = errno;
            m_temporary.clear();
            Discard();
            errno = error;
            return false;
        }
        close(m_finishedFd);
        m_finishedFd = -1;
    }
    m_pending = false;
    m_way = Way::None;
    if (!m_temporary.empty() && rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        unlink(m_temporary.c_str());
        m_temporary.clear();
        errno = error;
        return false;
    }
    m_temporary.clear();
    // The rename itself is made durable with its folder.
    SyncFolder(m_target);
    return true;
}

void ReplacementFile::Discard()
{
    const int error = errno;
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (m_finishedFd >= 0)
        close(m_finishedFd);
    m_finishedFd = -1;
    if (m_targetFd >= 0)
        close(m_targetFd);
    m_targetFd = -1;
    if (m_pending && m_way == Way::Named && !m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
    m_pending = false;
    m_way = Way::None;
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

std::string ResolveReplacementTarget(const std::string& path)
{
    int unfollowed = 0;
    return ResolveLink(path, unfollowed);
}

std::string ResolveReplacementTarget(const std::string& path, int& error) { return ResolveLink(path, error); }

int CheckReplaceable(const std::string& target)
{
    int unfollowed = 0;
    const std::string file = ResolveLink(target, unfollowed);
    if (unfollowed != 0)
        return unfollowed;
    struct stat info;
    if (stat(file.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return EISDIR;
        if (S_ISREG(info.st_mode) && faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
            return errno;
        return 0;
    }
    if (errno != ENOENT)
        return errno;
    const std::string folder = FolderOf(file);
    if (stat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

namespace {

// 0 when this user may take the name of the file at path (whose status is given) away: its
// folder may be written and searched, and in a folder with the sticky bit the file or the folder
// is the user's. Else the error an unlink would meet.
int RemovalRefusal(const std::string& path, const struct stat& file)
{
    const std::string folder = FolderOf(path);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        return errno;
    const uid_t user = geteuid();
    if ((info.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user && info.st_uid != user)
        return EPERM;
    return 0;
}

} // namespace

bool ReplaceFileWith(const std::string& target, const std::string& finished)
{
    int unfollowed = 0;
    const std::string file = ResolveLink(target, unfollowed);
    if (unfollowed != 0) {
        errno = unfollowed;
        return false;
    }
    struct stat existing;
    const bool exists = stat(file.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    const int source = open(finished.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat made;
    if (source < 0)
        return false;
    auto fail = [source](int error) {
        close(source);
        errno = error;
        return false;
    };
    if (fstat(source, &made) != 0)
        return fail(errno);
    // Its name must go once the content is in place: a finished file that would stay is refused
    // before the target is touched.
    if (const int refused = RemovalRefusal(finished, made); refused != 0)
        return fail(refused);

    // A device or pipe, or a new file on another file system: the bytes go through a replacement.
    auto copyThrough = [&] {
        ReplacementFile replacement;
        const int fd = replacement.Create(file, made.st_mode & 0777);
        if (fd < 0)
            return fail(errno);
        std::vector<char> slice(1 << 20);
        for (;;) {
            const ssize_t got = read(source, slice.data(), slice.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail(errno);
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = write(fd, slice.data() + done, size_t(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return fail(put == 0 ? ENOSPC : errno);
                done += put;
            }
        }
        if (!replacement.Commit())
            return fail(errno);
        close(source);
        unlink(finished.c_str());
        return true;
    };
    if (exists && !S_ISREG(existing.st_mode))
        return copyThrough();

    const char* inPlace = nullptr;
    if (exists) {
        if (existing.st_nlink > 1)
            inPlace = "it has other hard links";
        else if (made.st_dev != existing.st_dev)
            inPlace = "its new content lies on another file system";
        else
            inPlace = TakeOver(file, existing, source);
    }
    if (inPlace == nullptr) {
        // The new content's bytes reach the disk before its name does.
        fsync(source);
        if (rename(finished.c_str(), file.c_str()) == 0) {
            close(source);
            SyncFolder(file);
            return true;
        }
        const int error = errno;
        if (!exists && error == EXDEV)
            return copyThrough();
        if (!exists || !(IsWriteRefusal(error) || error == EXDEV))
            return fail(error);
        inPlace = error == EXDEV ? "its new content lies on another file system" : "its folder may not be written";
    }
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    SayWrittenInPlace(file, inPlace);
    const bool copied = CopyInto(fd, source);
    const int error = errno;
    close(fd);
    if (!copied)
        return fail(error);
    close(source);
    unlink(finished.c_str());
    return true;
}

std::string DescribeReplaceError(int error)
{
    if (error == EXDEV || error == EBUSY)
        return "it cannot be replaced in one step (another file system is mounted on it); the old file is kept";
    return std::strerror(error);
}

namespace {

// The login name of uid, else its number.
std::string UserName(uid_t uid)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

} // namespace

std::string DescribeReplaceError(int error, const std::string& target)
{
    // A link that is not followed is named as such.
    int unfollowed = 0;
    std::string protectedLink;
    if (!target.empty())
        ResolveLink(target, unfollowed, &protectedLink);
    if (unfollowed != 0 && unfollowed == error) {
        if (!protectedLink.empty())
            return "the link " + protectedLink +
                   " is another user's in a sticky folder that all may write, and such a link is not followed";
        return "it is a link that cannot be followed (" + std::string(std::strerror(error)) + ")";
    }
    if (IsWriteRefusal(error) && !target.empty()) {
        const std::string file = ResolveLink(target, unfollowed);
        struct stat info;
        const bool exists = stat(file.c_str(), &info) == 0;
        if (exists && S_ISREG(info.st_mode) && faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
            // Another user's file that its owner may write is not read-only: it is this user who may not.
            if (errno == EACCES && info.st_uid != geteuid() && (info.st_mode & S_IWUSR) != 0)
                return "the file belongs to another user (" + UserName(info.st_uid) +
                       ") and this user may not write it; it is kept as it was";
            return "the file is read-only; it is kept as it was";
        }
        // A new file: its folder, named in full, is what refused it.
        if (!exists && errno == ENOENT && faccessat(AT_FDCWD, FolderOf(file).c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
            IsWriteRefusal(errno)) {
            const std::string folder = FolderOf(file);
            char* full = realpath(folder.c_str(), nullptr);
            const std::string named = full != nullptr ? full : folder;
            std::free(full);
            return "its folder " + named + " may not be written";
        }
    }
    return DescribeReplaceError(error);
}

} // namespace os
