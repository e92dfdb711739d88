#pragma once

#include <cstdint>
#include <string>

namespace notara::host {

// A render records beside its --out under a name of its own and puts the recording in place only
// once it is whole, so that a render that is killed, fails or runs out of room leaves the file it
// would have replaced byte for byte.
//
// The name is "<folder>/.<name>.rendering": hidden, and the same for every render of the same
// --out, so that the next render of it removes what a killed one left (at most one such file per
// --out). A name too long for the folder keeps as much of --out's name as fits, with room for the
// 8 bytes that a file written beside it to replace it adds (the lead-in trim's), and ends in a
// hash of the whole name, so that two long names in one folder stay apart.
std::string RecordingPathFor(const std::string& out);

// Where a render of target (--out with its links followed) records: RecordingPathFor(target) when
// target's folder may be written, else the same in the temporary folder ($TMPDIR or /tmp) for a
// name that holds a hash of target's path.
std::string RecordingPlaceFor(const std::string& target);

// True when a recording of recordedSeconds falls short of the spanSeconds it ran for by more than
// two device periods of latencyMs and the pumps' timing: its writes stopped before it did.
bool RecordingIsShort(double recordedSeconds, double spanSeconds, int32_t latencyMs);

// True with the reason when the recording at `path` could not have grown by another of the
// recorder's writes: the file system has less than 128 KiB left for us, or the file is within
// that of the process's file-size limit. The library does not report its write errors, so a
// recording that is short (RecordingIsShort) and ran out of room was cut short by a full disk or
// the limit; a whole recording that leaves little room is not.
bool RanOutOfRoom(const std::string& path, std::string& reason);

// Puts the finished recording in place of `out` through the system's one file writer
// (os::ReplaceFileWith): through a link, keeping the owner, mode and extended attributes, in place
// where a rename would lose what the user set up. False with a message when it failed; `out` is
// then as it was and the recording stays where it is.
bool PutRecordingInPlace(const std::string& recording, const std::string& out, std::string& error);

// One render of a --out at a time: Take claims the file target (with its links followed) for this
// process until the claim is destroyed or the process ends, however it ends. False when another
// render holds it.
class RenderClaim
{
public:
    RenderClaim() = default;
    ~RenderClaim();
    RenderClaim(const RenderClaim&) = delete;
    RenderClaim& operator=(const RenderClaim&) = delete;
    bool Take(const std::string& target);

private:
    int m_socket = -1;
};

} // namespace notara::host
