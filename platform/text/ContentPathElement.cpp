#include "platform/text/ContentPathElement.h"

#include <cctype>

#include "platform/text/ContentPathNames.h"

using content_path_detail::NameFromBytes;
using content_path_detail::NameLength;
using content_path_detail::ReadDigits;

namespace {

// The 3-digit length fields hold at most 999; longer names are written cut to 999 bytes so the
// text still reads back.
constexpr size_t kMaxCodedNameLength = 999;

size_t CodedLength(const HeapString& name)
{
    const size_t length = NameLength(name);
    return length < kMaxCodedNameLength ? length : kMaxCodedNameLength;
}

void AppendNumber(std::string& target, size_t value, int width)
{
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    target.append(digits, static_cast<size_t>(width));
}

void AppendName(std::string& target, const HeapString& name, size_t length)
{
    if (length > 0)
        target.append(name.GetText(), length);
}

// "<letter>%03d<name>"
void AppendLengthAndName(std::string& target, char letter, const HeapString& name)
{
    const size_t length = CodedLength(name);
    target.push_back(letter);
    AppendNumber(target, length, 3);
    AppendName(target, name, length);
}

char AkaiKindLetter(int16_t subtype)
{
    switch (subtype) {
    case kAkaiLetterDrive: return 'd';
    case kAkaiScsiDevice: return 's';
    case kAkaiSourceI: return 'i';
    default: return 'X';
    }
}

} // namespace

ContentPathElement::ContentPathElement(ContentPathElement&& other) noexcept
    : type(other.type), subtype(other.subtype), index(other.index)
{
    name.Attach(other.name.Detach());
    secondName.Attach(other.secondName.Detach());
}

ContentPathElement& ContentPathElement::operator=(ContentPathElement&& other) noexcept
{
    if (&other != this) {
        type = other.type;
        subtype = other.subtype;
        index = other.index;
        name.Attach(other.name.Detach());
        secondName.Attach(other.secondName.Detach());
    }
    return *this;
}

void ContentPathElement::Reset()
{
    type = kUntypedElement;
    subtype = 0;
    index = -1;
    name.Clear();
    secondName.Clear();
}

HeapString ContentPathElement::GetAkaiSourceName() const
{
    std::string text;
    if (type == kAkaiSourceElement) {
        const char* source = name.GetText() != nullptr ? name.GetText() : "";
        switch (subtype) {
        case kAkaiLetterDrive:
            text.push_back('d');
            if (source[0] != 0)
                text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(source[0]))));
            break;
        case kAkaiScsiDevice:
            text = std::string("s") + source;
            break;
        case kAkaiSourceI:
            text = std::string("i") + source;
            break;
        default:
            break;
        }
    }
    return HeapString(text.c_str());
}

HeapString ContentPathElement::ToCodedText() const
{
    std::string text;
    AppendCodedText(text);
    return HeapString(text.c_str());
}

void ContentPathElement::AppendCodedText(std::string& target) const
{
    switch (type) {
    case kRootElement:
        AppendLengthAndName(target, 'v', name);
        break;
    case kFolderElement:
        AppendLengthAndName(target, 'd', name);
        break;
    case kParentElement:
        target.push_back('b');
        break;
    case kFileElement: {
        const size_t length = CodedLength(name);
        const size_t secondLength = CodedLength(secondName);
        target.push_back('f');
        AppendNumber(target, length, 3);
        AppendNumber(target, secondLength, 3);
        AppendName(target, name, length);
        AppendName(target, secondName, secondLength);
        break;
    }
    case kSoundFontElement:
        AppendLengthAndName(target, 's', name);
        break;
    case kMonolithElement:
        AppendLengthAndName(target, 'm', name);
        break;
    case kGigaElement:
        AppendLengthAndName(target, 'g', name);
        break;
    case kAkaiSourceElement:
        target.push_back('a');
        AppendLengthAndName(target, AkaiKindLetter(subtype), name);
        break;
    default:
        break;
    }
}

int32_t ContentPathElement::ParseCoded(const char* text, int32_t available)
{
    Reset();
    if (available <= 0)
        return 0;
    const size_t end = static_cast<size_t>(available);
    size_t position = 0;

    // A digit field cut short by the end of the text is read from the characters present.
    auto readField = [&](size_t width, int32_t& value) {
        const bool digits = ReadDigits(text + position, end - position, width, value);
        position = position + width < end ? position + width : end;
        return digits;
    };
    // A name reaching past the end takes the characters up to the end.
    auto readName = [&](int32_t length, HeapString& target) {
        const size_t wanted = static_cast<size_t>(length);
        const size_t present = wanted < end - position ? wanted : end - position;
        target = NameFromBytes(text + position, present);
        position += present;
    };

    if (text[0] == 'x') {
        position = 1;
        if (!readField(5, index))
            return -1;
        if (position >= end)
            return static_cast<int32_t>(position);
    }

    const char letter = text[position++];
    int32_t length = 0;
    int32_t secondLength = 0;
    switch (letter) {
    case 'v':
        if (!readField(3, length))
            return -1;
        if (length > 0)
            readName(length, name);
        type = kRootElement;
        break;
    case 'd':
    case 's':
    case 'm':
    case 'g':
        if (!readField(3, length))
            return -1;
        readName(length, name);
        type = letter == 'd' ? kFolderElement
             : letter == 's' ? kSoundFontElement
             : letter == 'm' ? kMonolithElement
                             : kGigaElement;
        break;
    case 'b':
        type = kParentElement;
        break;
    case 'F':
        if (!readField(5, index))
            return -1;
        [[fallthrough]];
    case 'f':
        if (!readField(3, length) || !readField(3, secondLength))
            return -1;
        readName(length, name);
        if (secondLength > 0)
            readName(secondLength, secondName);
        type = kFileElement;
        break;
    case 'a':
        if (position < end) {
            const char kind = text[position++];
            subtype = kind == 'd' ? kAkaiLetterDrive
                    : kind == 's' ? kAkaiScsiDevice
                    : kind == 'i' ? kAkaiSourceI
                                  : 0;
        }
        if (!readField(3, length))
            return -1;
        readName(length, name);
        type = kAkaiSourceElement;
        break;
    default:
        // Unknown letters cost one character and leave an untyped element.
        break;
    }
    return static_cast<int32_t>(position);
}
