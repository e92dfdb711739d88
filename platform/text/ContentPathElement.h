#pragma once

#include <cstdint>
#include <string>

#include "platform/text/HeapString.h"

// Element types of a content path.
enum ContentPathElementType : int16_t
{
    kUntypedElement = 0,   // only the coded-text reader makes it, for a letter it does not know
    kRootElement = 1,      // drive letter, colon-syntax volume name, or no name (leading separator)
    kFolderElement = 2,
    kParentElement = 3,    // ".."
    kFileElement = 4,
    kUnusedElement = 5,    // never created; written as nothing
    kSoundFontElement = 6, // a SoundFont bank whose members are addressed below it
    kMonolithElement = 7,
    kGigaElement = 8,
    kAkaiSourceElement = 9 // a drive read through the AKAI access layer
};

// Kinds of AKAI source (the subtype of a kAkaiSourceElement). The letters d, s and i stand for
// them in drive names and in the text forms.
enum AkaiSourceKind : int16_t
{
    kAkaiLetterDrive = 1, // name: the drive letter
    kAkaiScsiDevice = 2,  // name: vendor, product and revision as the AKAI layer reports them
    kAkaiSourceI = 3      // written with "i"; the AKAI drive lookup never finds one
};

// One step of a content path.
class ContentPathElement
{
public:
    ContentPathElement() = default;
    ContentPathElement(int16_t elementType, const HeapString& elementName)
        : type(elementType), name(elementName) {}
    ContentPathElement(const ContentPathElement&) = default;
    ContentPathElement& operator=(const ContentPathElement&) = default;
    // Paths shuffle elements freely; moving hands the name buffers over instead of copying them.
    ContentPathElement(ContentPathElement&& other) noexcept;
    ContentPathElement& operator=(ContentPathElement&& other) noexcept;

    // Type 0, subtype 0, index -1, both names absent.
    void Reset();

    // The drive name the AKAI layer looks up: "d" and the upper-cased letter, "s" and the SCSI
    // name, or "i" and the name; empty for any other element.
    HeapString GetAkaiSourceName() const;

    // The element in the "@" coded form (empty for types 0, 5 and unknown types).
    HeapString ToCodedText() const;
    void AppendCodedText(std::string& target) const;

    // Reads one coded element from text (at most available bytes) into this element, which is
    // reset first. Returns the number of bytes used, never more than available, or -1 when a
    // digit field holds something other than a digit (the caller then stops reading).
    int32_t ParseCoded(const char* text, int32_t available);

    int16_t type = kUntypedElement;
    int16_t subtype = 0;
    // Member number inside a Giga file; -1 when unset.
    int32_t index = -1;
    HeapString name;
    // The linked partner of a stereo sample pair (SoundFont bank or AKAI source).
    HeapString secondName;
};
