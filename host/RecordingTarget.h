#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace notara::host {

// A render records into a folder of its own (made with mkdtemp, so that no other user can put a
// name in it first) beside its --out, or in the temporary folder ($TMPDIR or /tmp) where --out's
// folder may not be written, and puts the recording in place only once it is whole, so that a
// render that is killed, fails or runs out of room leaves the file it would have replaced byte for
// byte.
//
// The recording's name in that folder is "<folder>/.<name>.rendering". A name too long for the
// folder keeps as much of --out's name as fits, with room for the 8 bytes that a file written
// beside it to replace it adds (the lead-in trim's), and ends in a hash of the whole name, so that
// two long names in one folder stay apart.
std::string RecordingPathFor(const std::string& out);

// The folder a render of target (--out with its links followed) records in, and the recording's
// path in it. Make creates it ("<folder>/.<name>.rendering-XXXXXX", or in the temporary folder
// "notara-<hash of target>-<name>.rendering-XXXXXX") with a mark in it (".notara-render") that
// says a render made it and that stays locked while the place lasts, and when removeLeftovers is
// set (the caller holds the render's claim on target), first removes what killed renders of the
// same target left there: only folders of this user's that hold a mark no running render holds.
// The destructor removes the mark, and the folder when nothing else is left in it: a recording
// that could not be put in place stays for the user, and no later sweep takes it.
class RecordingPlace
{
public:
    RecordingPlace() = default;
    ~RecordingPlace();
    RecordingPlace(const RecordingPlace&) = delete;
    RecordingPlace& operator=(const RecordingPlace&) = delete;
    // False with a message when no folder can be made.
    bool Make(const std::string& target, bool removeLeftovers, std::string& error);
    const std::string& Path() const { return m_recording; }
    // The temporary folder the recording lies in; empty when it lies beside --out.
    const std::string& TemporaryFolder() const { return m_temporary; }

private:
    std::string m_folder;
    std::string m_recording;
    std::string m_temporary;
    int m_mark = -1; // the mark in m_folder, locked while the place lasts
};

// True when a recording of recordedSeconds falls short of the spanSeconds it ran for by more than
// two device periods of latencyMs and the pumps' timing: its writes stopped before it did.
bool RecordingIsShort(double recordedSeconds, double spanSeconds, int32_t latencyMs);

// True with the reason when the recording at `path` could not have grown by another of the
// recorder's writes: the file system has less than 128 KiB left for us, or the file is within
// that of the process's file-size limit. The library does not report its write errors, so a
// recording that is short (RecordingIsShort) and ran out of room was cut short by a full disk or
// the limit; a whole recording that leaves little room is not. A recording in temporaryFolder
// (not empty) names that folder's disk as the one that is full.
bool RanOutOfRoom(const std::string& path, std::string& reason, const std::string& temporaryFolder = "");

// Puts the finished recording in place of `out` through the system's one file writer
// (os::ReplaceFileWith): through a link, keeping the owner, mode and extended attributes, in place
// where a rename would lose what the user set up. False with a message when it failed; `out` is
// then as it was and the recording stays where it is.
bool PutRecordingInPlace(const std::string& recording, const std::string& out, std::string& error);

// One render of a --out at a time: Take claims the file target (with its links followed) for this
// process until the claim is destroyed or the process ends, however it ends. Every render of the
// file meets the claim, whoever runs it and whatever its environment, and only a user who may
// write the file (or, for a file yet to be made, its folder) can hold it: it is a write lock of
// the file itself where it exists (another hard link of it, or a bind mount of its folder, is the
// same file), which needs the file open for writing, and one of a file beside it that claims its
// name in its folder (a file yet to be made): ".<name>.rendering-lock", which only the users who
// may write the folder may open. That file goes with the claim; one that a killed render left is
// taken by the next render of the file and goes then, unless it is another user's: that one stays
// where it is for the renders after. Where the file exists, its own lock is the claim: what is at
// the lock file's name (a file of a user who may not write the take, a link, a lock that is no
// render's) does not stop it, and neither does a read lock that a user who may only read the file
// holds on it. In a folder the user may not write, the lock on the existing file is the claim.
class RenderClaim
{
public:
    enum class Outcome
    {
        Taken,
        Held, // another render of the same file holds it
        Blocked, // something another user put at the lock file's name stops the claim
        Unavailable // the file system takes no locks, or the file cannot be opened: renders are not kept apart
    };
    RenderClaim() = default;
    ~RenderClaim();
    RenderClaim(const RenderClaim&) = delete;
    RenderClaim& operator=(const RenderClaim&) = delete;
    // why says what blocked a claim or made it unavailable.
    Outcome Take(const std::string& target, std::string& why);

private:
    void Release();

    int m_folder = -1; // the target's folder
    int m_file = -1; // the target, locked
    int m_lock = -1; // the lock file beside it, locked
    std::string m_lockName;
};

} // namespace notara::host
