#include "host/RecordingTarget.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "os/PathParts.h"
#include "os/ReplacementFile.h"

namespace notara::host {
namespace {

constexpr const char* kSuffix = ".rendering";
// The lock file beside --out that claims its name.
constexpr const char* kLockSuffix = ".rendering-lock";
// What a file written beside the recording to replace it adds to its name (".<name>.XXXXXX").
constexpr size_t kReplacementRoom = 8;
// Two of the recorder's writes (a little under 64 KiB each).
constexpr uint64_t kRoomForWrites = 128 * 1024;
// What a recording may fall short of the time it ran beyond two device periods: the pumps' and
// the writer's timing.
constexpr double kTimingSlack = 0.1;

size_t NameLimit(const std::string& folder)
{
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : size_t(NAME_MAX);
}

// FNV-1a of the text.
uint64_t Fnv1a(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= uint8_t(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// FNV-1a of the name, folded to 32 bits, as 8 hex digits.
std::string NameHash(const std::string& name)
{
    const uint64_t hash = Fnv1a(name);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(uint32_t(hash ^ (hash >> 32))));
    return text;
}

// "." + name + suffix in at most limit bytes: a name too long keeps what fits (cut between
// characters) and ends in "~" and a hash of the whole name before the suffix.
std::string HiddenName(const std::string& name, const std::string& suffix, size_t limit)
{
    std::string own = "." + name + suffix;
    if (own.size() > limit) {
        const std::string tail = "~" + NameHash(name) + suffix;
        const size_t keep = limit > tail.size() + 1 ? limit - 1 - tail.size() : 0;
        own = "." + os::CutName(name, keep) + tail;
    }
    return own;
}

std::string SystemTemporaryFolder()
{
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
}

// Marks the recording folder as a render's while it records: the mark is made under another name,
// locked and only then given its own, so that no sweep finds it unlocked while its render runs.
constexpr const char* kMark = ".notara-render";
constexpr const char* kMarkPending = ".notara-render-pending";

// Removes what killed renders left in their folders "<stem>XXXXXX": a folder of this user's (not a
// link to one) that holds a render's mark that no running render holds locked; the files in it go,
// then the mark and the folder. A folder without the mark (the user's own, or one whose recording
// its render reported kept) stays, and so does one that holds a folder.
void RemoveLeftovers(const std::string& stem)
{
    const std::string prefix = os::NameOf(stem);
    DIR* base = opendir(os::FolderOf(stem).c_str());
    if (base == nullptr)
        return;
    std::vector<std::string> found;
    while (const dirent* entry = readdir(base)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(name);
    }
    for (const std::string& name : found) {
        const int fd = openat(dirfd(base), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info;
        if (fd < 0 || fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
            if (fd >= 0)
                close(fd);
            continue;
        }
        const int mark = openat(fd, kMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat marked;
        if (mark < 0 || fstat(mark, &marked) != 0 || !S_ISREG(marked.st_mode) ||
            flock(mark, LOCK_EX | LOCK_NB) != 0) {
            if (mark >= 0)
                close(mark);
            close(fd);
            continue;
        }
        DIR* inner = fdopendir(fd);
        if (inner == nullptr) {
            close(mark);
            close(fd);
            continue;
        }
        std::vector<std::string> files;
        while (const dirent* entry = readdir(inner)) {
            const std::string file = entry->d_name;
            if (file != "." && file != ".." && file != kMark)
                files.push_back(file);
        }
        for (const std::string& file : files)
            unlinkat(dirfd(inner), file.c_str(), 0);
        unlinkat(dirfd(inner), kMark, 0);
        close(mark);
        closedir(inner);
        unlinkat(dirfd(base), name.c_str(), AT_REMOVEDIR);
    }
    closedir(base);
}

} // namespace

std::string RecordingPathFor(const std::string& out)
{
    const std::string folder = os::FolderOf(out);
    const std::string own = HiddenName(os::NameOf(out), kSuffix, NameLimit(folder) - kReplacementRoom);
    return (folder == "/" ? "" : folder) + "/" + own;
}

RecordingPlace::~RecordingPlace()
{
    if (m_folder.empty())
        return;
    // The mark goes first: a recording left for the user stays until the user removes it.
    if (m_mark >= 0) {
        unlink((m_folder + "/" + kMark).c_str());
        close(m_mark);
    }
    rmdir(m_folder.c_str());
}

bool RecordingPlace::Make(const std::string& target, bool removeLeftovers, std::string& error)
{
    const std::string name = os::NameOf(target);
    std::string base = os::FolderOf(target);
    std::string label = name;
    m_temporary.clear();
    if (access(base.c_str(), W_OK | X_OK) != 0) {
        base = SystemTemporaryFolder();
        label = "notara-" + NameHash(target) + "-" + name;
        m_temporary = base;
    }
    // Six letters of mkdtemp's follow the stem.
    const std::string stem = (base == "/" ? "" : base) + "/" + HiddenName(label, std::string(kSuffix) + "-", NameLimit(base) - 6);
    if (removeLeftovers)
        RemoveLeftovers(stem);
    std::string made = stem + "XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
        error = std::string("no folder for the recording can be made in ") + base + " (" + std::strerror(errno) + ")";
        return false;
    }
    m_folder = made;
    m_recording = RecordingPathFor(made + "/" + name);
    const std::string pending = made + "/" + kMarkPending;
    m_mark = open(pending.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_mark < 0 || flock(m_mark, LOCK_EX | LOCK_NB) != 0 || rename(pending.c_str(), (made + "/" + kMark).c_str()) != 0) {
        error = std::string("no folder for the recording can be made in ") + base + " (" + std::strerror(errno) + ")";
        unlink(pending.c_str());
        if (m_mark >= 0)
            close(m_mark);
        m_mark = -1;
        return false;
    }
    return true;
}

bool RanOutOfRoom(const std::string& path, std::string& reason, const std::string& temporaryFolder)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        uint64_t(info.st_size) + kRoomForWrites > uint64_t(limit.rlim_cur)) {
        reason = "it reached the file-size limit of " + std::to_string(uint64_t(limit.rlim_cur)) + " bytes";
        return true;
    }
    struct statvfs room;
    if (statvfs(path.c_str(), &room) == 0) {
        // The blocks kept for the administrator are ours too when we are it.
        const uint64_t blocks = geteuid() == 0 ? room.f_bfree : room.f_bavail;
        if (blocks * uint64_t(room.f_frsize) < kRoomForWrites) {
            reason = temporaryFolder.empty() ? "the disk is full"
                                             : "the disk of the temporary folder " + temporaryFolder + " is full";
            return true;
        }
    }
    return false;
}

bool RecordingIsShort(double recordedSeconds, double spanSeconds, int32_t latencyMs)
{
    return recordedSeconds + 2.0 * latencyMs * 1e-3 + kTimingSlack < spanSeconds;
}

bool PutRecordingInPlace(const std::string& recording, const std::string& out, std::string& error)
{
    if (os::ReplaceFileWith(out, recording))
        return true;
    const int code = errno;
    error = out + ": the recording cannot be put in its place (" + os::DescribeReplaceError(code, out) + ")";
    return false;
}

RenderClaim::~RenderClaim() { Release(); }

void RenderClaim::Release()
{
    // The lock file goes while it is held: a render that opened it meanwhile finds it gone once it
    // holds it, and takes a new one. Another user's (one their killed render left) stays theirs:
    // the next render takes it as this one did.
    if (m_lock >= 0) {
        struct stat held;
        if (fstat(m_lock, &held) == 0 && held.st_uid == geteuid())
            unlinkat(m_folder, m_lockName.c_str(), 0);
        close(m_lock);
    }
    if (m_file >= 0)
        close(m_file);
    if (m_folder >= 0)
        close(m_folder);
    m_lock = m_file = m_folder = -1;
}

namespace {

// The claim is a write lock of the open file (an open file description's lock: it goes with the
// process however it ends, and every process of the system, and a client of the same NFS server,
// meets it). A write lock needs the file open for writing, so only a user who may write the file
// can hold it; a user who may only read it can hold a read lock on it, which keeps the write lock
// from being taken but is no render's.
enum class Lock
{
    Taken,
    ByWriter, // another open file holds a write lock: a render
    ByReader, // a read lock stops it: no render's
    Failed
};

Lock WriteLock(int fd)
{
    struct flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &range) == 0)
        return Lock::Taken;
    if (errno != EAGAIN && errno != EACCES)
        return Lock::Failed;
    const int error = errno;
    range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &range) != 0) {
        errno = error;
        return Lock::Failed;
    }
    // Released meanwhile: taken as held, as by a render that has just ended.
    return range.l_type == F_RDLCK ? Lock::ByReader : Lock::ByWriter;
}

// Whether a render holds the file, for a user who may only open it for reading: such a user can
// look, not lock.
bool WriteLocked(int fd)
{
    struct flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_WRLCK;
}

// The lock file's mode: read and written by the classes of users who may write the folder (its
// owner always), so that every render of a name in the folder may lock it and no one else may
// open it.
mode_t LockMode(const struct stat& folder)
{
    mode_t mode = 0600;
    if (folder.st_mode & S_IWGRP)
        mode |= 0060;
    if (folder.st_mode & S_IWOTH)
        mode |= 0006;
    return mode;
}

} // namespace

RenderClaim::Outcome RenderClaim::Take(const std::string& target, std::string& why)
{
    Release();
    const std::string folderPath = os::FolderOf(target);
    const std::string name = os::NameOf(target);
    m_folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        why = folderPath + ": " + std::strerror(errno);
        return Outcome::Unavailable;
    }
    // The file itself, opened for writing: its write lock keeps renders of it apart however it is
    // named (another hard link of it, a bind mount of its folder).
    m_file = openat(m_folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (m_file < 0 && errno == EACCES)
        m_file = openat(m_folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool mayWrite = m_file >= 0;
    const int writeError = errno;
    if (m_file < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        // A file this user may not write: no claim of it can be held; one that a render holds is
        // still seen.
        m_file = openat(m_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (m_file < 0)
            errno = writeError;
    }
    if (m_file < 0 && errno != ENOENT) {
        why = target + ": " + std::strerror(errno);
        Release();
        return Outcome::Unavailable;
    }
    struct stat info;
    if (m_file >= 0 && (fstat(m_file, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(m_file); // no take: the render refuses it
        m_file = -1;
    }
    const bool exists = m_file >= 0;
    bool holdsFile = false;
    if (exists && !mayWrite) {
        const bool held = WriteLocked(m_file);
        why = target + ": " + std::strerror(writeError);
        Release();
        return held ? Outcome::Held : Outcome::Unavailable;
    }
    if (exists) {
        const Lock lock = WriteLock(m_file);
        if (lock == Lock::ByWriter) {
            Release();
            return Outcome::Held;
        }
        if (lock == Lock::Failed) {
            why = target + ": " + std::strerror(errno);
            Release();
            return Outcome::Unavailable;
        }
        // A reader's lock: the file's own lock is passed over and the name's claim decides.
        holdsFile = lock == Lock::Taken;
    }
    // Where the file exists, a lock file counts only when it is this user's, the file's owner's or
    // the administrator's: another user who may not write the file cannot stop its renders with
    // one of their own beside it.
    const uid_t owner = exists ? info.st_uid : 0;
    auto counts = [&](uid_t lockOwner) {
        return !exists || lockOwner == geteuid() || lockOwner == owner || lockOwner == 0;
    };
    // The file's lock alone: the claim where it is held; where a reader's lock kept it, the render
    // runs unclaimed and says so.
    auto fileAlone = [&](const std::string& reason) {
        if (holdsFile)
            return Outcome::Taken;
        why = target + " has a read lock that is no render's, and " + reason;
        Release();
        return Outcome::Unavailable;
    };

    // The name in its folder, through the lock file beside it. Holding the file's own lock, a
    // render takes the lock file where it can and passes it by where it cannot: no render of the
    // file can run without the file's lock, so nothing at the lock file's name stops it.
    struct stat folder{};
    fstat(m_folder, &folder);
    m_lockName = HiddenName(name, kLockSuffix, NameLimit(folderPath));
    const std::string lockPath = (folderPath == "/" ? "" : folderPath) + "/" + m_lockName;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // An existing lock file is opened without O_CREAT, which the kernel's protected_regular
        // refuses on another user's file in a sticky folder.
        bool writable = true;
        int fd = openat(m_folder, m_lockName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = openat(m_folder, m_lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST)
                continue;
            // Every user who may write the folder may lock it, whatever the umask; the folder's
            // group where its members may write it.
            if (fd >= 0) {
                if ((folder.st_mode & S_IWGRP) != 0 && !(folder.st_mode & S_ISGID) &&
                    fchown(fd, uid_t(-1), folder.st_gid) != 0) {
                    // This user is no member of the folder's group: the file keeps this user's.
                }
                fchmod(fd, LockMode(folder));
            }
        } else if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            // Another user's that this user may not write: a render of theirs is seen.
            const int error = errno;
            writable = false;
            fd = openat(m_folder, m_lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                errno = error;
        }
        if (fd < 0) {
            const int error = errno;
            struct stat there;
            if (fstatat(m_folder, m_lockName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
                if (exists && (holdsFile || !counts(there.st_uid)))
                    return fileAlone(lockPath + " is in the way (" + std::strerror(error) + ")");
                why = lockPath + " is in the way (" + std::strerror(error) + ")";
                Release();
                return Outcome::Blocked;
            }
            // A folder this user may not write: the file exists (the render could not make it
            // otherwise), and the lock on it keeps its renders apart.
            if (exists && (error == EACCES || error == EPERM || error == EROFS))
                return fileAlone("its folder may not be written");
            why = lockPath + ": " + std::strerror(error);
            Release();
            return Outcome::Unavailable;
        }
        struct stat held;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            if (exists && (holdsFile || !counts(held.st_uid)))
                return fileAlone(lockPath + " is in the way (not a file)");
            why = lockPath + " is in the way (not a file)";
            Release();
            return Outcome::Blocked;
        }
        if (!counts(held.st_uid)) {
            close(fd);
            return fileAlone(lockPath + " is another user's, who may not write it");
        }
        if (!writable) {
            const bool locked = WriteLocked(fd);
            close(fd);
            if (locked && !holdsFile) {
                Release();
                return Outcome::Held;
            }
            if (exists)
                return fileAlone(lockPath + " is another user's, which this user may not lock");
            why = lockPath + " is in the way (another user's, which this user may not lock)";
            Release();
            return Outcome::Blocked;
        }
        const Lock lock = WriteLock(fd);
        if (lock != Lock::Taken) {
            const int error = errno;
            close(fd);
            if (holdsFile)
                return Outcome::Taken;
            if (lock == Lock::ByWriter) {
                Release();
                return Outcome::Held;
            }
            if (lock == Lock::ByReader && exists)
                return fileAlone(lockPath + " has a lock that is no render's");
            why = lock == Lock::ByReader ? lockPath + " is in the way (a lock that is no render's)"
                                         : lockPath + ": " + std::strerror(error);
            Release();
            return lock == Lock::ByReader ? Outcome::Blocked : Outcome::Unavailable;
        }
        struct stat named;
        if (fstatat(m_folder, m_lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            close(fd);
            continue;
        }
        m_lock = fd;
        return Outcome::Taken;
    }
    if (holdsFile)
        return Outcome::Taken;
    why = "the claims kept changing";
    Release();
    return Outcome::Unavailable;
}

} // namespace notara::host
