#pragma once

#include <cstdint>
#include <vector>

#include "platform/text/ContentPathElement.h"
#include "platform/text/HeapString.h"

struct AkaiVolumeRecord;
struct AkaiSampleRecord;
struct AkaiProgramRecord;

// Where a location lives, decided by the path's first container element.
enum ContentLocationKind : int32_t
{
    kEmptyLocation = 0,
    kFileSystemLocation = 1,
    kSoundFontLocation = 2,
    kMonolithLocation = 3,
    kGigaLocation = 4,
    kAkaiLocation = 5
};

// Native path text syntaxes. Any other value uses its low byte as the separator, with no root,
// "./" or parent handling when parsing.
enum ContentPathSyntax : int16_t
{
    kWindowsSyntax = 0, // "C:\Samples\a.wav"
    kColonSyntax = 1,   // "Disk:Samples:a.wav", classic Mac OS, found in imported instruments
    kSlashSyntax = 2    // "C:/Samples/a.wav", for file:/// texts
};

// A typed file location: a sequence of elements naming a file or folder on disk, a member of a
// container file (SoundFont bank, monolith, Giga file) or a sample or program on an AKAI source.
// Paths are plain values; every operation copies freely.
class ContentPath
{
public:
    ContentPath() = default;
    ContentPath(const ContentPath&) = default;
    ContentPath& operator=(const ContentPath&) = default;
    ContentPath(ContentPath&&) noexcept = default;
    ContentPath& operator=(ContentPath&&) noexcept = default;

    // One element named by the text: a folder with the flag, else a file. An absent or empty
    // text gives the empty path.
    static ContentPath ContentPathFromName(const HeapString& name, bool folder);

    ContentPath& Assign(const ContentPath& other);
    void Clear() { m_elements.clear(); }

    int32_t GetCount() const { return static_cast<int32_t>(m_elements.size()); }
    bool IsEmpty() const { return m_elements.empty(); }
    bool IsFile() const;
    // The first element is a root or an AKAI source.
    bool IsAbsolute() const;
    ContentLocationKind GetLocationKind() const;

    // Unchecked: index must lie in 0 .. GetCount() - 1.
    const ContentPathElement& GetElement(int32_t index) const { return m_elements[static_cast<size_t>(index)]; }
    ContentPathElement& GetElement(int32_t index) { return m_elements[static_cast<size_t>(index)]; }
    void AppendElement(const ContentPathElement& element) { m_elements.push_back(element); }
    void AppendElement(ContentPathElement&& element) { m_elements.push_back(std::move(element)); }

    // Copy of the element's name; empty for an index out of range.
    HeapString GetElementName(int32_t index) const;
    // The last element's index when the path ends with a file, else 0.
    int32_t GetFileIndex() const;
    // The root's name, empty for a relative path. With driveLetter a name longer than one
    // character becomes "C", so the result can always be used as a drive letter.
    HeapString GetRootName(bool driveLetter) const;
    ContentPath GetRoot(bool driveLetter) const;
    // The text after the last '.' of a trailing file name; empty otherwise.
    HeapString GetExtension() const;
    // Only the trailing file element; the empty path when the path does not end with a file.
    ContentPath GetFileName() const;
    // Without the trailing file element; a whole copy when the path does not end with a file.
    ContentPath GetFolder() const;
    ContentPath WithoutFirst(int32_t n) const;
    ContentPath FirstElements(int32_t n) const;
    // Nothing happens to a path that ends with a file.
    void RemoveLast(int32_t n);
    void FileToFolder();
    // Refused (false, nothing changed) when other is absolute or this path ends with a file.
    bool Append(const ContentPath& other);

    // Same count, and per element the same type, subtype, index, names and second names. Absent
    // names match only absent names; without caseSensitive, names are compared after tolower.
    bool Equals(const ContentPath& other, bool caseSensitive) const;
    // Cancels each ".." against the element before it. A ".." after the root is dropped alone; a
    // ".." after another ".." stays, so "..\..\a" keeps both.
    void ResolveParents();
    // Rewrites an absolute path relative to an absolute base on the same root, with a leading
    // ".." for each base folder left over. Any other pair leaves the path unchanged.
    void MakeRelativeTo(ContentPath base);
    void ClearSecondNames();
    void MakeNamesFileSafe(bool alsoDot);

    // A copy whose trailing file name and second name lose their last extension; the empty path
    // when the path does not end with a file.
    ContentPath WithoutExtension() const;
    // Appends "." and the extension (a leading '.' of it is skipped) to the trailing file name.
    // With maximumLength above 0 a longer name (and second name) is first cut and ends with "~",
    // so that name, '.' and extension fit; 0 or less means no limit.
    bool AppendExtension(const HeapString& extension, int32_t maximumLength);
    bool ReplaceExtension(const HeapString& extension, int32_t maximumLength);

    // Native path texts in a ContentPathSyntax (or any separator byte).
    void ParseNative(const HeapString& text, int16_t syntax);
    void ToNativeText(HeapString& target, int16_t syntax) const;
    HeapString& ToText(HeapString& target, int16_t syntax) const;
    HeapString& ToWindowsText(HeapString& target) const;

    // The "@" coded text: "@" and every element's coded form. Stored in patch files and
    // preferences; it keeps every type and name, so it reads back equal.
    HeapString ToCodedText() const;
    HeapString& ToCodedText(HeapString& target) const;
    // Replaces the path by the elements read from the text; a text without the leading "@" gives
    // the empty path.
    void FromCodedText(const HeapString& text);

    // Sets the path from a ":::" location text or a native text in the given syntax. True when
    // the path was set. An absent or empty text gives the empty path and false; an unknown or
    // malformed ":::" form leaves the path unchanged and gives false; a location refused by its
    // builder ends as far as the builder got and gives false.
    bool SetFromText(const HeapString& text, int16_t syntax);

    // Containers. For kinds 2..5: the elements up to the container element, that element turned
    // into a file (an AKAI source stays itself); the empty path for kinds 0 and 1.
    ContentPath GetContainerFile() const;
    // For kinds 2..5: the elements after the container element.
    ContentPath GetInnerPath() const;
    // kind 2, 3 or 4: the container path with its last element typed as that container, then
    // the inner path appended.
    bool MakeContainerLocation(const ContentPath& container, const ContentPath& inner, int32_t kind);
    bool MakeMonolithLocation(const ContentPath& container, const ContentPath& inner);
    // The bank alone, a sample (folder "s", partner as second name) or a preset (folder "p").
    // Names count as given when they are non-empty.
    bool MakeSoundFontLocation(const ContentPath& container, const HeapString& sampleName,
                               const HeapString& partnerName, const HeapString& presetName);
    // The file alone, a sample (folder "s") or an instrument (folder "p"); the file element's
    // index holds the member number.
    bool MakeGigaLocation(const ContentPath& container, const HeapString& sampleName,
                          const HeapString& instrumentName, int32_t sampleNumber,
                          int32_t instrumentNumber);
    // An AKAI source named by the AKAI layer, then partition letter, volume "%03d", and "s" with
    // a sample (partner as second name) or "p" with a program. -1 for partition or volume stops
    // there. Names are null (or empty) when not given.
    bool MakeAkaiLocation(int32_t driveIndex, int32_t partitionIndex, int32_t volumeNumber,
                          const char* sampleName, const char* partnerName, const char* programName);
    bool ParseSoundFontLocation(ContentPath& container, char& folderLetter, HeapString& sampleName,
                                HeapString& partnerName, HeapString& presetName) const;
    bool ParseGigaLocation(ContentPath& container, char& folderLetter, HeapString& sampleName,
                           HeapString& instrumentName, int32_t& sampleNumber,
                           int32_t& instrumentNumber) const;
    bool SplitMonolithLocation(ContentPath& containerFile, ContentPath& inner) const;
    // Finds and selects the AKAI drive of the location and fills the records from its elements;
    // with query the AKAI layer reads the volume, samples and program. Sample and program
    // records may be null where the location does not need them.
    bool ResolveAkaiLocation(int32_t& driveIndex, AkaiVolumeRecord& volume, char& folderLetter,
                             AkaiSampleRecord* sample, AkaiSampleRecord* partnerSample,
                             AkaiProgramRecord* program, bool query) const;

private:
    // Index of the first element with a container type (6..9), or -1.
    int32_t FindContainerElement() const;
    bool SetFromLocationText(const char* text, int32_t length, int16_t syntax);
    static void ParseNativeInto(const char* text, int16_t syntax, std::vector<ContentPathElement>& elements);

    std::vector<ContentPathElement> m_elements;
};
