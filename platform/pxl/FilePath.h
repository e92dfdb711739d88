#pragma once

#include "platform/text/HeapString.h"

#include <cstdint>

namespace VT::PXL {

struct FileType;

// A Windows path text split into drive, folder, name and extension, with what it denotes (file,
// folder or volume) and its file type. The full text is what the file functions receive; it is
// translated to a host path only when a file is touched (os::ToHostPath).
//
// After every parse drive + folder + name + extension give the full text, in which "/" has become
// "\" (except for a bare drive and for volumes). The drive is "X:" or a UNC root
// ("\\server\share"); the folder ends with a separator and begins with one when absolute; the
// extension keeps its dot. A name made of a dot and more (".profile") has no extension.
class FilePath
{
public:
    enum Kind
    {
        kUndetermined = 0,
        kFile = 1,
        kFolder = 2,
        kVolume = 3
    };

    FilePath() = default;
    // Lenient parse of the text; no file type, kind inferred.
    FilePath(const char* text);
    FilePath(const HeapString& text);
    FilePath(const FilePath& other);
    FilePath& operator=(const FilePath& other);

    // Splits the full text. The lenient form always answers true; the strict form answers false
    // when the parts contradict the kind (a file or folder without folder, a file without name,
    // anything but a file with an extension).
    bool Parse(bool strict);
    void Set(const char* text);
    bool SetChecked(const char* text);
    // Kind undetermined becomes volume.
    void SetDrive(const char* drive);
    // The text gives drive and folder; a missing trailing "\" is added. Kind undetermined becomes
    // folder.
    void SetFolder(const char* folder);
    // Keeps drive and folder; the name may carry an extension. The path becomes a file.
    void SetFileName(const char* fileName);
    // A "." is put before the extension unless hasDot says it has one.
    void SetExtension(const char* extension, bool hasDot);
    // Replaces the extension by the file type's default one ("*" without a type). True when the
    // path had no extension before.
    bool ApplyDefaultExtension();
    // True when the type changed.
    bool SetFileType(FileType* type);
    // For an existing file: the type registered for its extension, when exactly one is. True when
    // that changed the type.
    bool DetectFileType();
    // Whether a file or folder exists at the path.
    bool Exists() const;
    // For a file with a file type: true when it exists or could be created empty.
    bool CreateEmptyFile() const;
    void Clear();

    // Drive + folder.
    HeapString GetFolderText() const;
    const char* GetFullText() const { return Text(m_full); }
    const char* GetDrive() const { return Text(m_drive); }
    const char* GetFolder() const { return Text(m_folder); }
    const char* GetName() const { return Text(m_name); }
    const char* GetExtension() const { return Text(m_extension); }
    FileType* GetFileType() const { return m_fileType; }
    int32_t GetKind() const { return m_kind; }
    // What the next parse takes the text to be (kUndetermined: inferred from the text).
    void SetKind(int32_t kind) { m_kind = kind; }

private:
    static const char* Text(const HeapString& s) { return s.IsNull() ? "" : s.GetText(); }
    void SetFullFromParts(const char* drive, const char* folder, const char* name, const char* extension);

    HeapString m_full;
    HeapString m_drive;
    HeapString m_folder;
    HeapString m_name;
    HeapString m_extension;
    FileType* m_fileType = nullptr;
    int32_t m_kind = kUndetermined;
};

// Deletes a file (not a folder); true on success.
bool DeleteFileAtPath(const char* text);

} // namespace VT::PXL
