// The stored text forms of ContentPath: the "@" coded text and the ":::" location text.

#include <cstring>
#include <string>

#include "platform/text/AkaiAccess.h"
#include "platform/text/ContentPath.h"
#include "platform/text/ContentPathNames.h"

using content_path_detail::NameFromBytes;
using content_path_detail::ReadDigits;

HeapString ContentPath::ToCodedText() const
{
    std::string text("@");
    for (const ContentPathElement& element : m_elements)
        element.AppendCodedText(text);
    return HeapString(text.c_str());
}

HeapString& ContentPath::ToCodedText(HeapString& target) const
{
    target = ToCodedText();
    return target;
}

void ContentPath::FromCodedText(const HeapString& text)
{
    // Read aside: the text may be the name of one of this path's own elements.
    std::vector<ContentPathElement> elements;
    const char* s = text.GetText();
    if (s != nullptr && s[0] == '@') {
        const int32_t length = static_cast<int32_t>(std::strlen(s));
        int32_t position = 1;
        while (position < length) {
            ContentPathElement element;
            const int32_t used = element.ParseCoded(s + position, length - position);
            // A digit field holding a non-digit ends reading; what was read before it stays.
            if (used <= 0)
                break;
            elements.push_back(std::move(element));
            position += used;
        }
    }
    m_elements = std::move(elements);
}

bool ContentPath::SetFromText(const HeapString& text, int16_t syntax)
{
    const char* s = text.GetText();
    if (s == nullptr || s[0] == 0) {
        Clear();
        return false;
    }
    if (std::strncmp(s, ":::", 3) != 0) {
        ParseNative(text, syntax);
        return true;
    }
    // The location forms build from pieces of the text; keep a copy in case the text is one of
    // this path's own names, which the builders replace.
    const HeapString copy(text);
    return SetFromLocationText(copy.GetText(), static_cast<int32_t>(std::strlen(s)), syntax);
}

namespace {

// A native path read as relative: an absolute one loses its first element.
ContentPath ParseInnerPath(const char* text, size_t length, int16_t syntax)
{
    ContentPath inner;
    inner.ParseNative(NameFromBytes(text, length), syntax);
    if (inner.IsAbsolute())
        inner = inner.WithoutFirst(1);
    return inner;
}

char FirstCharacter(const ContentPath& path, int32_t index)
{
    const char* name = path.GetElement(index).name.GetText();
    return name != nullptr ? name[0] : 0;
}

// Reads a field of exactly `width` digits at `position`, which must lie wholly inside the text.
bool ReadFixedDigits(const char* text, size_t length, size_t position, size_t width, int32_t& value)
{
    return position + width <= length && ReadDigits(text + position, width, width, value);
}

// An element name that is nothing but decimal digits (the AKAI volume number).
bool ReadNumberName(const HeapString& name, int32_t& value)
{
    const char* text = name.GetText();
    if (text == nullptr || text[0] == 0)
        return false;
    const size_t digits = std::strlen(text);
    return digits <= 9 && ReadDigits(text, digits, digits, value);
}

} // namespace

// The ":::" forms. Every fixed field is checked against the text's length and every digit field
// for digits; a shortfall leaves the path unchanged.
//   ":::e|g|m" nnn <container text of n bytes> <inner text>
//   ":::d" <drive letter> <inner text>
//   ":::i" <3 characters> <inner text>
//   ":::s" nnn <SCSI device name of n bytes> <inner text>
bool ContentPath::SetFromLocationText(const char* text, int32_t textLength, int16_t syntax)
{
    const size_t length = static_cast<size_t>(textLength);
    if (length < 4)
        return false;
    const char form = text[3];

    if (form == 'e' || form == 'g' || form == 'm') {
        int32_t containerLength = 0;
        if (!ReadFixedDigits(text, length, 4, 3, containerLength))
            return false;
        const size_t innerStart = 7 + static_cast<size_t>(containerLength);
        if (innerStart > length)
            return false;
        ContentPath container;
        container.ParseNative(NameFromBytes(text + 7, static_cast<size_t>(containerLength)), syntax);
        container.ResolveParents();
        const ContentPath inner = ParseInnerPath(text + innerStart, length - innerStart, syntax);

        if (form == 'm')
            return MakeMonolithLocation(container, inner);

        const int32_t count = inner.GetCount();
        if (form == 'e') {
            if (count <= 1)
                return MakeSoundFontLocation(container, HeapString(), HeapString(), HeapString());
            const char folder = FirstCharacter(inner, 0);
            if (folder == 's' && count == 3)
                return MakeSoundFontLocation(container, inner.GetElementName(1), inner.GetElementName(2), HeapString());
            if (folder == 's' && count == 2)
                return MakeSoundFontLocation(container, inner.GetElementName(1), HeapString(), HeapString());
            if (folder == 'p')
                return MakeSoundFontLocation(container, HeapString(), HeapString(), inner.GetElementName(1));
            return false;
        }

        if (count <= 1)
            return MakeGigaLocation(container, HeapString(), HeapString(), 0, 0);
        // The member name starts with its 5-digit number: "00012Piano".
        const char folder = FirstCharacter(inner, 0);
        if (folder != 's' && folder != 'p')
            return false;
        const HeapString& member = inner.GetElement(1).name;
        const char* memberText = member.GetText() != nullptr ? member.GetText() : "";
        int32_t number = 0;
        if (!ReadFixedDigits(memberText, std::strlen(memberText), 0, 5, number))
            return false;
        const HeapString memberName(memberText + 5);
        if (folder == 's')
            return MakeGigaLocation(container, memberName, HeapString(), number, 0);
        return MakeGigaLocation(container, HeapString(), memberName, 0, number);
    }

    std::string token;
    size_t innerStart = 0;
    if (form == 'd') {
        if (length < 5)
            return false;
        token = std::string("d") + text[4];
        innerStart = 5;
    } else if (form == 'i') {
        if (length < 7)
            return false;
        token.assign(text + 3, 4);
        innerStart = 7;
    } else if (form == 's') {
        // The AKAI layer knows SCSI drives as "s" and the device name, without the length digits.
        int32_t nameLength = 0;
        if (!ReadFixedDigits(text, length, 4, 3, nameLength))
            return false;
        innerStart = 7 + static_cast<size_t>(nameLength);
        if (innerStart > length)
            return false;
        token = std::string("s") + std::string(text + 7, static_cast<size_t>(nameLength));
    } else {
        return false;
    }

    const ContentPath inner = ParseInnerPath(text + innerStart, length - innerStart, syntax);
    const int32_t count = inner.GetCount();
    // Missing partition or volume elements mean "not given" (-1), so the location stops there.
    int32_t partition = -1;
    int32_t volumeNumber = -1;
    if (count >= 1)
        partition = FirstCharacter(inner, 0) - 'A';
    if (count >= 2 && !ReadNumberName(inner.GetElement(1).name, volumeNumber))
        return false;

    int32_t drive = AkaiFindDrive(token.c_str());
    if (drive == -1)
        drive = 0;
    if (count <= 3)
        return MakeAkaiLocation(drive, partition, volumeNumber, nullptr, nullptr, nullptr);
    const char folder = FirstCharacter(inner, 2);
    const HeapString& fourth = inner.GetElement(3).name;
    if (folder == 's' && count == 4)
        return MakeAkaiLocation(drive, partition, volumeNumber, fourth.GetText(), nullptr, nullptr);
    if (folder == 's')
        return MakeAkaiLocation(drive, partition, volumeNumber, fourth.GetText(), inner.GetElement(4).name.GetText(), nullptr);
    if (folder == 'p')
        return MakeAkaiLocation(drive, partition, volumeNumber, nullptr, nullptr, fourth.GetText());
    return false;
}
