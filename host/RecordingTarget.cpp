#include "host/RecordingTarget.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "os/PathParts.h"

namespace notara::host {
namespace {

constexpr const char* kSuffix = ".rendering";
// What a file written beside the recording to replace it adds to its name (".<name>.XXXXXX").
constexpr size_t kReplacementRoom = 8;
// Two of the recorder's writes (a little under 64 KiB each).
constexpr uint64_t kRoomForWrites = 128 * 1024;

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
        size_t keep = limit > tail.size() + 1 ? limit - 1 - tail.size() : 0;
        // Cut between characters, not inside one of UTF-8's.
        while (keep > 0 && (uint8_t(name[keep]) & 0xC0) == 0x80)
            --keep;
        own = "." + name.substr(0, keep) + tail;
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

bool PutRecordingInPlace(const std::string& recording, const std::string& out, std::string& error)
{
    // The recording's bytes reach the disk before its name does.
    const int file = open(recording.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        fsync(file);
        close(file);
    }
    if (rename(recording.c_str(), out.c_str()) != 0) {
        error = out + ": the recording cannot be put in its place (" + std::strerror(errno) + ")";
        return false;
    }
    const int folder = open(os::FolderOf(out).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

} // namespace notara::host
