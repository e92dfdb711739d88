#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

// A new content for a file, written beside it and renamed over it once whole, so that a failed
// or interrupted write leaves the file it replaces byte for byte as it was. Every writer of the
// system that may write over an existing file goes through this class.
//
// Paths are host paths: callers that hold stored texts translate them first (os::ToHostPath).
// The new file is made without a name in the folder of the file it replaces, so that a writer
// killed part way leaves nothing behind; it is named only at Commit (a hidden ".<name>.XXXXXX",
// cut to the longest name the folder takes, and at once renamed over the target). Where the
// file system cannot make an unnamed file, the new file carries that hidden name while it is
// written.
//
// A file the user may not write (its own permissions, an immutable file, a read-only file system)
// is refused as a plain open would refuse it, and stays as it was. A path that is a symbolic link
// replaces the file the link names and keeps the link; a link to a file yet to be made makes that
// file, in its folder where that folder exists. A link that cannot be followed (a loop, one into a
// folder the user may not search, or one that another user put in a sticky folder all may write,
// which the kernel's protected_symlinks would not follow) is refused, and stays. A path that exists
// and is not a regular file (a device such as /dev/null, a pipe, a FIFO) is opened write-only and
// written as it comes, as a plain open would. Where a rename would take away what the user set up
// on the file (other hard links, an owner that cannot be given back, extended attributes or ACLs
// that cannot be copied, a folder that may not be written while the file may), the file is written
// in place: the new content is written to a file without a name (beside the target, or in the
// temporary folder where the target's folder may not be written) and copied into the target only
// once it is whole and the room the copy needs is had, so that a failed write leaves the old
// content and one shorter than the old content leaves no tail of it. Only a writer killed during
// that copy leaves part of it; the debug output says that such a write is not all-or-nothing.
// Otherwise the new file gets the owner, mode and extended attributes of the file it replaces.
namespace os {

class ReplacementFile
{
public:
    ReplacementFile() = default;
    // Removes a new file that was not committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the new file for reading and writing (a device or pipe: for writing), with the mode
    // of the file it replaces, or newFileMode (less the umask) when there is none yet. The
    // descriptor (close-on-exec), or -1 with errno set. A replacement still pending is discarded
    // first. A writer that still reads the target while it writes the new content passes
    // mayWriteInPlace false: where the file would be written in place, Create then refuses it
    // (-1, errno ENOTSUP) and leaves it as it was.
    int Create(const std::string& target, mode_t newFileMode = 0666, bool mayWriteInPlace = true);
    // The descriptor to write; -1 once finished.
    int Descriptor() const { return m_fd; }
    bool IsPending() const { return m_pending; }
    const std::string& Target() const { return m_target; }
    // True when the bytes go straight into the target (a device or a pipe): a failure part way
    // leaves what was written so far.
    bool WritesInPlace() const { return m_way == Way::Stream; }

    // Flushes the new file to the disk; false (errno set) when the system reports a write error
    // here. Descriptor() is -1 afterwards. Commit calls it when the caller has not.
    bool Finish();
    // Renames the finished new file over the target and makes the rename durable. False with
    // errno set when anything failed: the new file is then removed and the target kept.
    bool Commit();
    // Closes and removes the new file; the target stays as it was (written in place: it keeps
    // what was written so far).
    void Discard();

private:
    enum class Way
    {
        None,
        Unnamed, // an O_TMPFILE file, named at Commit
        Named, // a hidden temporary beside the target
        InPlace, // a scratch file, copied into the regular target at Commit
        Stream // a device, pipe or FIFO
    };

    std::string m_target;
    std::string m_temporary; // the hidden name (Named only)
    Way m_way = Way::None;
    int m_fd = -1;
    int m_finishedFd = -1; // an unnamed file's descriptor between Finish and Commit
    int m_targetFd = -1; // the target written in place, opened at Create
    bool m_targetExisted = false;
    bool m_pending = false;
    bool m_finishFailed = false;
    int m_finishError = 0;
};

// Writes count bytes as the new content of target through a ReplacementFile. False with errno set
// when anything failed; the target is then untouched and no new file is left.
bool ReplaceFileContents(const std::string& target, const void* bytes, size_t count, mode_t newFileMode = 0666);

// The file a write to path reaches: the file a symbolic link names (the link stays; for a link to a
// file yet to be made, where that file is to be made), else path. A link the writers do not follow
// answers path, and in `error` what a write meets (0 when the link is followed): a loop (ELOOP), a
// link into a folder this user may not search (EACCES), or, as the kernel's protected_symlinks
// would refuse it, a link of the chain that another user put in a sticky folder all may write
// (EACCES), which holds for files that exist and files yet to be made alike.
std::string ResolveReplacementTarget(const std::string& path);
std::string ResolveReplacementTarget(const std::string& path, int& error);

// 0 when a writer may put a new content at target, else the error it would meet: a link it does
// not follow (as ResolveReplacementTarget says), a folder in its place (EISDIR), a file the user may not write (EACCES, EPERM, EROFS), or for a new file a folder
// that is missing (ENOENT), is no folder (ENOTDIR) or may not be written. For a check before work
// that would be lost; the writer checks again.
int CheckReplaceable(const std::string& target);

// Puts the finished file (a regular file the caller wrote, in the target's folder or elsewhere)
// in place of target by the rules above: renamed over it with the target's owner, mode and
// extended attributes where that keeps what the user set up on it, else its bytes copied into
// the target once the room is had. A new target takes the finished file's mode. True: the
// finished file is gone; false with errno set: the target is as it was and the finished file
// stays. A finished file whose name the user may not remove (its folder may not be written) is
// refused so, before the target is touched.
bool ReplaceFileWith(const std::string& target, const std::string& finished);

// Why a replacement failed, for messages: strerror of the code, or for a target that cannot be
// renamed over in one step (another file system mounted on it) a sentence that says so and that
// the old file is kept.
std::string DescribeReplaceError(int error);
// The same, and for a refused target that exists and may not be written, a sentence that says
// the file is read-only and is kept as it was (or, for another user's file that its owner may
// write, that it belongs to that user, named, and this user may not write it); for a refused new
// file, one that names its folder in full and says it may not be written.
std::string DescribeReplaceError(int error, const std::string& target);

} // namespace os
