#pragma once

#include "platform/text/HeapString.h"

#include <cstdint>
#include <vector>

namespace VT::PXL {

struct FileTypeFilter;

// A registered file type: names for the file dialogs and its extensions (without the dot), the
// first being the default one. Types are compared by identity.
struct FileType
{
    HeapString name;       // "WAV File"
    HeapString pluralName; // "WAV Files"
    std::vector<HeapString> extensions;
    FileTypeFilter* filter = nullptr; // the filter made for this type alone when it was registered

    // The first extension ("" when the type has none).
    const char* GetDefaultExtension() const;
};

// A group of types offered together by a file dialog. The members are not owned.
struct FileTypeFilter
{
    HeapString name;
    HeapString pluralName;
    std::vector<FileType*> members;
};

// Registrations happen in batches, which can be undone last-in first-out. A batch is known by
// what BeginFileTypeBatch answered; the same three values end or roll it back.
struct FileTypeBatch
{
    int32_t id = -1;
    int32_t typeCount = -1;
    int32_t filterCount = -1;
};

// Indices into the standard tables
enum StandardFileTypeIndex
{
    kFileTypeUnknown = 0,
    kFileTypeDirectory = 1,
    kFileTypeVolume = 2,
    kFileTypeWav = 3,
    kFileTypeAiff = 4,
    kFileTypeSd2 = 5,
    kFileTypeMidi = 6,
    kFileTypeExecutable = 7,
    kFileTypeLibrary = 8,
    kFileTypeGif = 9,
    kFileTypeBitmap = 10,
    kFileTypePicture = 11,
    kStandardFileTypeCount = 12
};
enum StandardFileTypeFilterIndex
{
    kFilterAllFiles = 0,
    kFilterAudioFiles = 1,
    kFilterSampleFiles = 2,
    kFilterBitmapFiles = 3,
    kFilterMidiSequences = 4,
    kStandardFileTypeFilterCount = 5
};

// Fills the registry with the standard types and filters (true; nothing when already done).
// Run by the platform library's start-up, on the thread that starts it; read-only afterwards.
bool InitFileTypes();
// Destroys every type and filter. Answers false.
bool DeInitFileTypes();

// (-1, -1, -1) while a batch is open.
FileTypeBatch BeginFileTypeBatch();
// Closes the open batch when given exactly what its beginning answered.
void EndFileTypeBatch(const FileTypeBatch& batch);
// Undoes the last closed batch: destroys the types and filters registered in it.
void RollbackFileTypeBatch(const FileTypeBatch& batch);
bool IsFileTypeBatchOpen();

// Null unless the registry is initialised and a batch is open. The type code is the platform's
// four-character code ("WAVE"); it is accepted and not stored.
FileType* RegisterFileType(const char* name, const char* pluralName, const char* extension,
                           const char* typeCode);
FileTypeFilter* CreateFileTypeFilter(const char* name, const char* pluralName);
void AddFileTypeToFilter(FileType* type, FileTypeFilter* filter);
// Appends one more extension (without the dot) to a type.
void AddFileTypeExtension(FileType* type, const char* extension);

// Null outside 0 .. kStandardFileTypeCount - 1 or while the registry is empty.
FileType* GetStandardFileType(int index);
FileTypeFilter* GetStandardFileTypeFilter(int index);
// The type, or the standard "Unknown" type for null.
FileType* GetFileTypeOrUnknown(FileType* type);
// The one type having that extension (compared without regard to case), the "Unknown" type when
// none has it, null when several have it.
FileType* FindFileTypeByExtension(const char* extension);

// Numbers of types and filters published by InitFileTypes (0 after DeInitFileTypes).
int32_t GetFileTypeCount();
int32_t GetFileTypeFilterCount();

} // namespace VT::PXL
