#pragma once

#include <string>

// The one boundary between the path texts the system stores and the host's POSIX paths.
//
// Every stored text keeps its Windows form ("C:\Content\a.wav", "\tmp\x.wav", "sub\a.wav").
// Only this layer turns such a text into a host path, through a drive map:
//
//   - "X:" followed by "\" or "/" is the root of drive X ("X:rest" without a separator is taken
//     from that root as well);
//   - a leading separator without a drive begins a host path (one a user or a tool gives; what
//     the system stores carries its drive), which the map does not move: "\tmp\x" is "/tmp/x"
//     whatever C stands for;
//   - anything else is relative to the working directory;
//   - "\" and "/" both separate, and empty components collapse;
//   - UNC texts ("\\server\share") and unmapped letters do not resolve.
//
// The map comes from the environment variable NOTARA_DRIVE_MAP ("C=/;D=/media/cdrom"; an empty
// folder unmaps a letter) and from SetDriveRoot. C is mapped to "/" unless the variable names it;
// no other letter is mapped unless it is named.
//
// Windows names are case-insensitive and ours are not: when the exact host path does not exist,
// every existing component is resolved in turn, taking the exact name first, else the first name
// of the folder (in byte order) that equals it ignoring ASCII case. Bytes of 128 and above compare
// exactly; names pass through as bytes. A component that matches nothing keeps its spelling, so a
// file or folder that is created gets the name the caller wrote.
//
// The map is process-wide and may be used from any thread.
namespace os {

// Maps a drive letter (either case) to a host folder; a null or empty folder unmaps it. Trailing
// slashes of the folder are dropped ("/" stays "/"). False when the letter is not A to Z.
bool SetDriveRoot(char letter, const char* hostFolder);
// The host folder of a drive, empty when the letter is not mapped.
std::string GetDriveRoot(char letter);
// Forgets every SetDriveRoot and reads NOTARA_DRIVE_MAP again (or takes the default) on next use.
void ResetDriveMap();
// What is wrong with NOTARA_DRIVE_MAP, for messages: its first entry that is not a letter, '=' and
// a folder (those are passed over when the map is read), named with the variable; empty when the
// variable is not set or holds no such entry.
std::string DriveMapProblem();

// The host path of a Windows text, after the case-insensitive fallback. Empty, with errno set to
// ENOENT, when the text does not resolve (null or empty text, UNC, unmapped drive); callers that
// pass the empty result to the system get ENOENT as for a missing file.
std::string ToHostPath(const char* windowsText);
// The same translation without looking at the file system (no case fallback).
std::string ToHostPathExact(const char* windowsText);

// The reverse: the Windows text ("X:\a\b") of a host path through the mapped drive whose folder is
// the longest prefix of it. A relative host path is taken from the working directory. Empty when
// no mapped drive holds the path.
std::string ToWindowsPath(const char* hostPath);

// What a message shows for a text that may be a stored path: the host path of a text that begins
// at a drive's root ("X:\" or "X:/") where the map resolves it; any other text as it is.
std::string ToShownPath(const char* text);

} // namespace os
