#include "host/RecordingTarget.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// FNV-1a of the name, folded to 32 bits, as 8 hex digits.
std::string NameHash(const std::string& name)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= uint8_t(c);
        hash *= 1099511628211ull;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(uint32_t(hash ^ (hash >> 32))));
    return text;
}

} // namespace

std::string RecordingPathFor(const std::string& out)
{
    const std::string folder = os::FolderOf(out);
    const std::string name = os::NameOf(out);
    const size_t limit = NameLimit(folder) - kReplacementRoom;
    std::string own = "." + name + kSuffix;
    if (own.size() > limit) {
        const std::string tail = "~" + NameHash(name) + kSuffix;
        const size_t keep = limit > tail.size() + 1 ? limit - 1 - tail.size() : 0;
        own = "." + os::CutName(name, keep) + tail;
    }
    return (folder == "/" ? "" : folder) + "/" + own;
}

bool RanOutOfRoom(const std::string& path, std::string& reason)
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
            reason = "the disk is full";
            return true;
        }
    }
    return false;
}

std::string RecordingPlaceFor(const std::string& target)
{
    const std::string folder = os::FolderOf(target);
    if (access(folder.c_str(), W_OK | X_OK) == 0)
        return RecordingPathFor(target);
    const char* temporary = std::getenv("TMPDIR");
    const std::string elsewhere = temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
    return RecordingPathFor(elsewhere + "/notara-" + NameHash(target) + "-" + os::NameOf(target));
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

RenderClaim::~RenderClaim()
{
    if (m_socket >= 0)
        close(m_socket);
}

bool RenderClaim::Take(const std::string& target)
{
    // The folder's own path, so that two spellings of one file (a linked folder, "..") meet.
    char* real = realpath(os::FolderOf(target).c_str(), nullptr);
    const std::string key = (real != nullptr ? std::string(real) : os::FolderOf(target)) + "/" + os::NameOf(target);
    std::free(real);
    // A name in the abstract socket namespace: held while this process lives, gone with it however
    // it ends, and nothing left on a disk.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    char name[64];
    const int length = std::snprintf(name, sizeof name, "notara-render-%s", NameHash(key).c_str());
    std::memcpy(address.sun_path + 1, name, size_t(length));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true; // no claim can be had: the render goes on as before
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
        const int error = errno;
        close(fd);
        return error != EADDRINUSE;
    }
    m_socket = fd;
    return true;
}

} // namespace notara::host
