#pragma once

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

// True with the reason when the recording at `path` could not have grown by another of the
// recorder's writes: the file system has less than 128 KiB left for us, or the file is within
// that of the process's file-size limit. The library does not report its write errors, so a
// recording that a full disk or the limit cut short is known by this.
bool RanOutOfRoom(const std::string& path, std::string& reason);

// Flushes the finished recording, renames it over `out` and makes the rename durable. False with
// a message when the rename failed; `out` is then as it was and the recording stays where it is.
bool PutRecordingInPlace(const std::string& recording, const std::string& out, std::string& error);

} // namespace notara::host
