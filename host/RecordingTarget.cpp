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

// Opens the folder at path when it is a folder of this user's that no one else may enter.
int OpenPrivateFolder(const std::string& path, std::string& why)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        why = path + ": " + std::strerror(error);
        errno = error;
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        why = path + " is not a folder of this user's alone";
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Removes what killed renders left in their folders "<stem>XXXXXX": this user's folders, the
// files in them and then the folders.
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
        DIR* inner = fdopendir(fd);
        if (inner == nullptr) {
            close(fd);
            continue;
        }
        std::vector<std::string> files;
        while (const dirent* entry = readdir(inner)) {
            const std::string file = entry->d_name;
            if (file != "." && file != "..")
                files.push_back(file);
        }
        for (const std::string& file : files)
            unlinkat(dirfd(inner), file.c_str(), 0);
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
    if (!m_folder.empty())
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
    // A lock file goes while it is held: a render that opened it meanwhile finds it gone once it
    // holds it, and takes a new one.
    for (const auto& [name, fd] : m_locks) {
        unlinkat(m_folder, name.c_str(), 0);
        close(fd);
    }
    m_locks.clear();
    if (m_folder >= 0) {
        close(m_folder);
        rmdir(m_folderPath.c_str()); // the last render of the user takes the folder away
    }
    m_folder = -1;
}

RenderClaim::Outcome RenderClaim::Take(const std::string& target, std::string& why)
{
    Release();
    struct stat info;
    const std::string folder = os::FolderOf(target);
    if (stat(folder.c_str(), &info) != 0) {
        why = folder + ": " + std::strerror(errno);
        return Outcome::Unavailable;
    }
    std::vector<std::string> keys = {"folder " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
                                     os::NameOf(target)};
    if (stat(target.c_str(), &info) == 0)
        keys.push_back("file " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino));

    std::vector<std::string> places;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
        places.push_back(std::string(runtime) + "/notara-renders");
    // Should another user hold the first name in the temporary folder, every render of this user
    // passes it by for the same next one.
    const std::string user = std::to_string(geteuid());
    for (const char* suffix : {"", "-2", "-3", "-4"})
        places.push_back(SystemTemporaryFolder() + "/notara-renders-" + user + suffix);

    for (int attempt = 0; attempt < 8; ++attempt) {
        for (const std::string& place : places) {
            // A folder that the last claim in it took away between its making and its opening is
            // made again, not passed by.
            for (int made = 0; made < 8 && m_folder < 0; ++made) {
                mkdir(place.c_str(), 0700);
                m_folder = OpenPrivateFolder(place, why);
                if (m_folder < 0 && errno != ENOENT)
                    break;
            }
            if (m_folder >= 0) {
                m_folderPath = place;
                break;
            }
        }
        if (m_folder < 0)
            return Outcome::Unavailable;
        bool again = false;
        for (const std::string& key : keys) {
            char name[32];
            std::snprintf(name, sizeof name, "%016llx.lock", (unsigned long long)Fnv1a(key));
            const int fd = openat(m_folder, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                // The folder went with the last claim in it: made again.
                again = errno == ENOENT;
                why = m_folderPath + "/" + name + ": " + std::strerror(errno);
                Release();
                if (again)
                    break;
                return Outcome::Unavailable;
            }
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                close(fd);
                Release();
                if (error == EWOULDBLOCK)
                    return Outcome::Held;
                why = m_folderPath + "/" + name + ": " + std::strerror(error);
                return Outcome::Unavailable;
            }
            struct stat held;
            struct stat named;
            if (fstat(fd, &held) != 0 || fstatat(m_folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
                close(fd);
                Release();
                again = true;
                break;
            }
            m_locks.emplace_back(name, fd);
        }
        if (!again)
            return Outcome::Taken;
    }
    why = "the claims kept changing";
    return Outcome::Unavailable;
}

} // namespace notara::host
