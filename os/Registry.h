#pragma once

#include <cstdint>
#include <string>

// The preference registry: a tree of keys holding named, typed values, in two hives, one for the
// user and one for the machine. Each hive is one text file, loaded into memory when the first key
// of it opens and written back when it changed, on a flush and when its last key closes.
//
// Names. A key path is a list of components separated by '\'; empty components are ignored, so
// "a\\b", "\\a\\b\\" and "a\\\\b" name one key. Key components and value names compare without
// regard to ASCII case and keep the spelling they were created with. A value name may hold any
// byte but 0, and may be empty. Key components may hold any byte but 0 and '\'.
//
// Values have a type (dword or sz) and raw bytes of any length; the registry keeps both as they
// were set and does not check that they agree.
//
// Hive file format (UTF-8 agnostic, one record a line, lines end with '\n', a '\r' before it is
// dropped):
//
//   # any comment            comment; also the first line the registry writes
//   [Software\Veltrane\X]    a key; its path from the hive root, components escaped
//   dword Name=2c010000      a dword value of the last key: name escaped, data as hex byte pairs
//   sz Name=text%00          an sz value of the last key: name and data escaped
//
// Escaping: every byte below 0x20, from 0x7f up, and each of % = [ ] \ is written as %XX with two
// upper-case hex digits; every other byte stands for itself. Nothing else is changed, so any name
// and any data come back byte for byte. Every key is written, also one without values, and a key
// after its parent. Reading is lenient: an empty line, a line with an unknown type, a bad escape,
// odd hex, a key line whose component holds an escaped 0 or '\' (with the values under it), or a
// value line before the first key line is skipped; a key line creates the key and the keys above
// it; a value repeated in one key keeps the last data.
//
// Files. The user hive is $XDG_CONFIG_HOME/notara/user.reg ($HOME/.config when the variable is
// unset), the machine hive /var/lib/notara/machine.reg. The environment variables
// NOTARA_REGISTRY_USER and NOTARA_REGISTRY_MACHINE, or SetRegistryFiles, name other files. The
// machine hive is read-only when its file (or, while it does not exist, the folder it would go
// in) cannot be written, or when SetRegistryFiles says so. A hive whose file exists but cannot be
// read is read-only too, so that it is never overwritten by an empty one.
//
// Writing is atomic: a temporary file beside the hive file is written, synced and renamed over it,
// so a failed write leaves the previous file as it was. A hive whose write failed stays in memory,
// still changed, and is written again at the next flush or last close.
//
// Several processes may hold one hive file. A write reads the file as it is then and applies the
// changes this process made since it loaded or last wrote the hive (keys created and deleted,
// values set and deleted, in their order), so a value another process wrote meanwhile stays
// unless this one set or deleted it too. A value set under a key another process deleted makes
// the key again; a key deleted here that another process gave sub keys stays. What a process
// reads is the hive as it loaded it, with its own changes. Writes of one hive file by several
// processes (of any users) at once take turns, through a lock on the file ".<name>.lock" beside
// it (beside the file a symbolic link names), made by the first write and left there, so that
// every change of each is in the file afterwards. A write that does not get the lock within three
// seconds (another process holds it and does not end its write), or cannot lock at all (a lock
// file that is a link, or another user's that this one may not write, or a folder it may not
// make one in), writes as it would without it and says so once on the debug output.
//
// All functions are safe to call from several threads.
namespace os {

enum class RegistryHive { User, Machine };
enum class RegistryAccess { Read, ReadWrite };
enum class RegistryValueType : std::uint8_t { Dword, Sz };

enum class RegistryStatus {
    Ok = 0,
    NotFound,        // no such key or value, or no more items to enumerate
    MoreData,        // the value is larger than the buffer; its size was still reported
    AccessDenied,    // a write through a read-only key or into a read-only hive
    KeyDeleted,      // the key behind the handle has been deleted
    HasSubKeys,      // DeleteRegistryKey on a key that still has sub keys
    InvalidArgument, // null handle or name
    IoError,         // the hive file could not be written
};

// An open key. Every handle that Open/Create returns must be closed with CloseRegistryKey.
struct RegistryKeyHandle;
using RegistryHandle = RegistryKeyHandle*;

// Opens the key at path below the hive root (the root itself for an empty path), creating the
// missing keys; the handle may read and write. AccessDenied in a read-only hive.
RegistryStatus CreateRegistryKey(RegistryHive hive, const char* path, RegistryHandle* key);
// The same below an open key, which must have been opened for writing.
RegistryStatus CreateRegistryKey(RegistryHandle parent, const char* path, RegistryHandle* key);

// Opens an existing key. ReadWrite is refused (AccessDenied) in a read-only hive, and below a
// parent that was opened for reading only.
RegistryStatus OpenRegistryKey(RegistryHive hive, const char* path, RegistryAccess access,
                               RegistryHandle* key);
RegistryStatus OpenRegistryKey(RegistryHandle parent, const char* path, RegistryAccess access,
                               RegistryHandle* key);

// Closes the handle; the last handle of a hive writes a changed hive and unloads it.
RegistryStatus CloseRegistryKey(RegistryHandle key);

// Reads a value. *size holds the buffer's size on entry and the value's size on return. Data
// may be null to ask for type and size only (then MoreData is not reported). With a buffer
// smaller than the value nothing is copied and the result is MoreData. type may be null.
RegistryStatus QueryRegistryValue(RegistryHandle key, const char* name, RegistryValueType* type,
                                  void* data, std::uint32_t* size);
// Creates or replaces a value; a replaced value keeps the spelling of its name.
RegistryStatus SetRegistryValue(RegistryHandle key, const char* name, RegistryValueType type,
                                const void* data, std::uint32_t size);
RegistryStatus DeleteRegistryValue(RegistryHandle key, const char* name);

// The name of the sub key or value at index (0-based, in creation order); NotFound past the end.
RegistryStatus EnumRegistryKey(RegistryHandle key, std::uint32_t index, std::string* name);
RegistryStatus EnumRegistryValue(RegistryHandle key, std::uint32_t index, std::string* name,
                                 RegistryValueType* type);

// Deletes the key at path below the parent with its values. Refused with HasSubKeys while it has
// sub keys. Handles still open on it report KeyDeleted from then on.
RegistryStatus DeleteRegistryKey(RegistryHandle parent, const char* path);

// Writes the key's hive to its file now when it changed. IoError leaves errno at the system's
// reason (EACCES for a store file the user may not write, ENOSPC, ...).
RegistryStatus FlushRegistryKey(RegistryHandle key);

// The file that holds the hive (the loaded hive's, else the one it would be loaded from), for
// messages; empty when there is none.
std::string RegistryFile(RegistryHive which);

// Names the hive files (null or "" for the default: environment variable, else standard path)
// and whether the machine hive is read-only whatever its file allows. Takes effect for hives
// loaded afterwards; a hive kept in memory after a failed write with no key open is dropped.
void SetRegistryFiles(const char* userFile, const char* machineFile, bool machineReadOnly);

// Test hook: while set, every hive write fails as if the disk refused it (IoError), after the
// temporary file was written and before it replaces the hive file.
void SetRegistryWriteFailure(bool fail);

} // namespace os
