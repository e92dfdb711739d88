#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

// A new content for a file, written beside it and renamed over it once whole, so that a failed
// or interrupted write leaves the file it replaces byte for byte as it was. Every writer of the
// system that may write over an existing file goes through this class.
//
// Paths are host paths: callers that hold stored texts translate them first (os::ToHostPath).
// The new file is ".<name>.XXXXXX" in the folder of the file it replaces (hidden, and never
// matched by a "*.ext" search). A path that is a symbolic link replaces the file the link names
// and keeps the link. A path that exists and is not a regular file (a device such as /dev/null,
// a pipe) cannot be renamed over: it is written directly, as a plain open would.
namespace os {

class ReplacementFile
{
public:
    ReplacementFile() = default;
    // Removes a new file that was not committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the new file for reading and writing, with the mode of the file it replaces, or
    // newFileMode (less the umask) when there is none yet. The descriptor (close-on-exec), or -1
    // with errno set. A replacement still pending is discarded first.
    int Create(const std::string& target, mode_t newFileMode = 0666);
    int Descriptor() const { return m_fd; }
    bool IsPending() const { return m_pending; }
    const std::string& Target() const { return m_target; }

    // Flushes the new file to the disk and closes it; false (errno set) when the system reports
    // a write error here. Commit calls it when the caller has not.
    bool Finish();
    // Renames the finished new file over the target and makes the rename durable. False with
    // errno set when anything failed: the new file is then removed and the target kept.
    bool Commit();
    // Closes and removes the new file; the target stays as it was.
    void Discard();

private:
    std::string m_target;
    std::string m_temporary; // empty when writing directly (a target that is no regular file)
    int m_fd = -1;
    bool m_pending = false;
    bool m_finishFailed = false;
    int m_finishError = 0;
};

// Writes count bytes as the new content of target through a ReplacementFile. False with errno set
// when anything failed; the target is then untouched and no new file is left.
bool ReplaceFileContents(const std::string& target, const void* bytes, size_t count, mode_t newFileMode = 0666);

// Why a replacement failed, for messages: strerror of the code, or for a target that cannot be
// renamed over in one step (another file system mounted on it) a sentence that says so and that
// the old file is kept.
std::string DescribeReplaceError(int error);

} // namespace os
