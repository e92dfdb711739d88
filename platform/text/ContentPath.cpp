#include "platform/text/ContentPath.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/text/ContentPathNames.h"

using content_path_detail::HasText;
using content_path_detail::NameFromBytes;
using content_path_detail::NameLength;

namespace {

const char* TextOrEmpty(const HeapString& text)
{
    return text.GetText() != nullptr ? text.GetText() : "";
}

bool NamesMatch(const HeapString& a, const HeapString& b, bool caseSensitive)
{
    const char* x = a.GetText();
    const char* y = b.GetText();
    if (x == nullptr || y == nullptr)
        return x == nullptr && y == nullptr;
    if (caseSensitive)
        return std::strcmp(x, y) == 0;
    for (;; ++x, ++y) {
        if (std::tolower(static_cast<unsigned char>(*x)) != std::tolower(static_cast<unsigned char>(*y)))
            return false;
        if (*x == 0)
            return true;
    }
}

bool ElementsEqual(const ContentPathElement& a, const ContentPathElement& b, bool caseSensitive)
{
    return a.type == b.type && a.subtype == b.subtype && a.index == b.index &&
           NamesMatch(a.name, b.name, caseSensitive) && NamesMatch(a.secondName, b.secondName, caseSensitive);
}

// Cuts a name at its last '.'; a name without '.' stays.
void CutAtLastDot(HeapString& name)
{
    const char* text = name.GetText();
    if (text == nullptr)
        return;
    const char* dot = std::strrchr(text, '.');
    if (dot != nullptr)
        name.Truncate(static_cast<int>(dot - text));
}

// Shortens a name longer than limit to its first keep characters followed by "~".
void ShortenWithTilde(HeapString& name, int32_t limit, int32_t keep)
{
    if (static_cast<int64_t>(NameLength(name)) <= limit)
        return;
    name.Truncate(keep > 0 ? keep : 0);
    if (name.IsNull())
        name = HeapString("");
    name.AppendText("~");
}

} // namespace

ContentPath ContentPath::ContentPathFromName(const HeapString& name, bool folder)
{
    ContentPath path;
    if (HasText(name))
        path.m_elements.emplace_back(folder ? kFolderElement : kFileElement, name);
    return path;
}

ContentPath& ContentPath::Assign(const ContentPath& other)
{
    if (&other != this)
        m_elements = other.m_elements;
    return *this;
}

bool ContentPath::IsFile() const
{
    return !m_elements.empty() && m_elements.back().type == kFileElement;
}

bool ContentPath::IsAbsolute() const
{
    return !m_elements.empty() &&
           (m_elements.front().type == kRootElement || m_elements.front().type == kAkaiSourceElement);
}

ContentLocationKind ContentPath::GetLocationKind() const
{
    if (m_elements.empty())
        return kEmptyLocation;
    for (const ContentPathElement& element : m_elements) {
        switch (element.type) {
        case kSoundFontElement: return kSoundFontLocation;
        case kMonolithElement: return kMonolithLocation;
        case kGigaElement: return kGigaLocation;
        case kAkaiSourceElement: return kAkaiLocation;
        default:
            if (element.type > kAkaiSourceElement)
                return kFileSystemLocation;
        }
    }
    return kFileSystemLocation;
}

HeapString ContentPath::GetElementName(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return HeapString("");
    return m_elements[static_cast<size_t>(index)].name;
}

int32_t ContentPath::GetFileIndex() const
{
    return IsFile() ? m_elements.back().index : 0;
}

HeapString ContentPath::GetRootName(bool driveLetter) const
{
    if (!IsAbsolute())
        return HeapString("");
    const HeapString& name = m_elements.front().name;
    if (driveLetter && NameLength(name) > 1)
        return HeapString("C");
    return HeapString(TextOrEmpty(name));
}

ContentPath ContentPath::GetRoot(bool driveLetter) const
{
    ContentPath root;
    HeapString name = GetRootName(driveLetter);
    if (HasText(name))
        root.m_elements.emplace_back(kRootElement, name);
    return root;
}

HeapString ContentPath::GetExtension() const
{
    if (!IsFile())
        return HeapString("");
    const char* name = TextOrEmpty(m_elements.back().name);
    const char* dot = std::strrchr(name, '.');
    return HeapString(dot != nullptr ? dot + 1 : "");
}

ContentPath ContentPath::GetFileName() const
{
    ContentPath file;
    if (IsFile())
        file.m_elements.push_back(m_elements.back());
    return file;
}

ContentPath ContentPath::GetFolder() const
{
    ContentPath folder(*this);
    if (folder.IsFile())
        folder.m_elements.pop_back();
    return folder;
}

ContentPath ContentPath::WithoutFirst(int32_t n) const
{
    ContentPath rest;
    if (n < 0)
        return *this;
    if (n < GetCount())
        rest.m_elements.assign(m_elements.begin() + n, m_elements.end());
    return rest;
}

ContentPath ContentPath::FirstElements(int32_t n) const
{
    ContentPath first;
    if (n < 0)
        return first;
    if (GetCount() < n)
        return *this;
    first.m_elements.assign(m_elements.begin(), m_elements.begin() + n);
    return first;
}

void ContentPath::RemoveLast(int32_t n)
{
    if (IsFile())
        return;
    if (n == GetCount()) {
        Clear();
        return;
    }
    const int32_t count = std::min(n, GetCount());
    if (count > 0)
        m_elements.resize(m_elements.size() - static_cast<size_t>(count));
}

void ContentPath::FileToFolder()
{
    if (IsFile())
        m_elements.back().type = kFolderElement;
}

bool ContentPath::Append(const ContentPath& other)
{
    if (other.IsAbsolute() || IsFile())
        return false;
    if (&other == this) {
        const std::vector<ContentPathElement> copy = other.m_elements;
        m_elements.insert(m_elements.end(), copy.begin(), copy.end());
    } else {
        m_elements.insert(m_elements.end(), other.m_elements.begin(), other.m_elements.end());
    }
    return true;
}

bool ContentPath::Equals(const ContentPath& other, bool caseSensitive) const
{
    if (m_elements.size() != other.m_elements.size())
        return false;
    // Last element first: paths that differ mostly differ in their file or member names, after
    // a run of equal folders.
    for (size_t i = m_elements.size(); i-- > 0;) {
        if (!ElementsEqual(m_elements[i], other.m_elements[i], caseSensitive))
            return false;
    }
    return true;
}

void ContentPath::ResolveParents()
{
    // A first element that is a parent is never touched. A parent right after another parent
    // has nothing left to cancel and stays, so "..\..\a" keeps both.
    size_t i = 1;
    while (i < m_elements.size()) {
        if (m_elements[i].type != kParentElement) {
            ++i;
            continue;
        }
        const int16_t before = m_elements[i - 1].type;
        if (before == kRootElement) {
            m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (before == kParentElement) {
            ++i;
        } else {
            m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(i - 1),
                             m_elements.begin() + static_cast<std::ptrdiff_t>(i + 1));
            i = i > 1 ? i - 1 : 1;
        }
    }
}

void ContentPath::MakeRelativeTo(ContentPath base)
{
    if (!IsAbsolute() || !base.IsAbsolute())
        return;
    if (std::strcmp(TextOrEmpty(GetRootName(false)), TextOrEmpty(base.GetRootName(false))) != 0)
        return;

    size_t common = 0;
    while (common < m_elements.size() && common < base.m_elements.size() &&
           ElementsEqual(m_elements[common], base.m_elements[common], true))
        ++common;
    m_elements.erase(m_elements.begin(), m_elements.begin() + static_cast<std::ptrdiff_t>(common));
    const size_t baseLeft = base.m_elements.size() - common;
    if (baseLeft == 0)
        return;

    std::vector<ContentPathElement> relative;
    relative.reserve(baseLeft + m_elements.size());
    for (size_t i = 0; i < baseLeft; ++i)
        relative.emplace_back(kParentElement, HeapString());
    for (ContentPathElement& element : m_elements)
        relative.push_back(std::move(element));
    m_elements = std::move(relative);
}

void ContentPath::ClearSecondNames()
{
    for (ContentPathElement& element : m_elements)
        element.secondName.Clear();
}

void ContentPath::MakeNamesFileSafe(bool alsoDot)
{
    for (ContentPathElement& element : m_elements) {
        if (element.type == kRootElement || element.type == kFolderElement || element.type == kFileElement)
            element.name.MakeFileNameSafe(alsoDot);
    }
}

ContentPath ContentPath::WithoutExtension() const
{
    if (!IsFile())
        return ContentPath();
    ContentPath copy(*this);
    CutAtLastDot(copy.m_elements.back().name);
    CutAtLastDot(copy.m_elements.back().secondName);
    return copy;
}

bool ContentPath::AppendExtension(const HeapString& extension, int32_t maximumLength)
{
    if (!IsFile())
        return false;
    const char* text = TextOrEmpty(extension);
    ContentPathElement& file = m_elements.back();
    if (maximumLength > 0) {
        // The extension is measured as given, so ".wav" leaves one character less than "wav".
        const int64_t room = static_cast<int64_t>(maximumLength) - static_cast<int64_t>(std::strlen(text));
        const int64_t limit = room - 1;
        if (limit < 1)
            return false;
        ShortenWithTilde(file.name, static_cast<int32_t>(limit), static_cast<int32_t>(room - 2));
        if (!file.secondName.IsNull())
            ShortenWithTilde(file.secondName, static_cast<int32_t>(limit), static_cast<int32_t>(room - 2));
    }
    if (file.name.IsNull())
        file.name = HeapString("");
    file.name.AppendText(".");
    file.name.AppendText(text[0] == '.' ? text + 1 : text);
    return true;
}

bool ContentPath::ReplaceExtension(const HeapString& extension, int32_t maximumLength)
{
    *this = WithoutExtension();
    return AppendExtension(extension, maximumLength);
}

void ContentPath::ParseNative(const HeapString& text, int16_t syntax)
{
    // Parsed aside: the text may be the name of one of this path's own elements.
    std::vector<ContentPathElement> elements;
    ParseNativeInto(text.GetText(), syntax, elements);
    m_elements = std::move(elements);
}

void ContentPath::ParseNativeInto(const char* s, int16_t syntax, std::vector<ContentPathElement>& elements)
{
    if (s == nullptr || s[0] == 0)
        return;
    const size_t length = std::strlen(s);
    // Reads past the end see zeros, as the scan below expects.
    auto at = [&](size_t i) { return i < length ? s[i] : '\0'; };

    const char separator = syntax == kWindowsSyntax ? '\\'
                         : syntax == kColonSyntax   ? ':'
                         : syntax == kSlashSyntax   ? '/'
                                                    : static_cast<char>(syntax & 0xFF);
    size_t i = 0;
    if (syntax == kWindowsSyntax) {
        if (s[0] == '\\') {
            elements.emplace_back(kRootElement, HeapString());
            i = 1;
        } else if (s[0] == '.' && at(1) == '\\') {
            i = 2;
        } else if (at(1) == ':' && at(2) == '\\') {
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
            elements.emplace_back(kRootElement, NameFromBytes(&letter, 1));
            i = 3;
        }
    } else if (syntax == kColonSyntax) {
        if (s[0] == ':') {
            i = 1;
        } else {
            const char* colon = std::strchr(s, ':');
            const size_t rootLength = colon != nullptr ? static_cast<size_t>(colon - s) : length;
            elements.emplace_back(kRootElement, NameFromBytes(s, rootLength));
            i = colon != nullptr ? rootLength + 1 : length;
        }
    } else if (syntax == kSlashSyntax) {
        if (s[0] == '/') {
            elements.emplace_back(kRootElement, HeapString());
            i = 1;
        } else if (s[0] == '.' && at(1) == '/') {
            i = 2;
        }
    }

    const bool dotDotParents = syntax == kWindowsSyntax || syntax == kSlashSyntax;
    while (i < length) {
        if (syntax == kColonSyntax && s[i] == ':') {
            elements.emplace_back(kParentElement, HeapString());
            ++i;
            continue;
        }
        if (dotDotParents && s[i] == '.' && at(i + 1) == '.' && at(i + 2) == separator) {
            elements.emplace_back(kParentElement, HeapString());
            i += 3;
            continue;
        }
        const char* runEnd = static_cast<const char*>(std::memchr(s + i, separator, length - i));
        if (runEnd == nullptr) {
            elements.emplace_back(kFileElement, NameFromBytes(s + i, length - i));
            return;
        }
        const size_t runLength = static_cast<size_t>(runEnd - (s + i));
        elements.emplace_back(kFolderElement, NameFromBytes(s + i, runLength));
        i += runLength + 1;
    }
}

void ContentPath::ToNativeText(HeapString& target, int16_t syntax) const
{
    const char separator = syntax == kWindowsSyntax ? '\\'
                         : syntax == kColonSyntax   ? ':'
                         : syntax == kSlashSyntax   ? '/'
                                                    : static_cast<char>(syntax & 0xFF);
    std::string text;
    for (const ContentPathElement& element : m_elements) {
        switch (element.type) {
        case kRootElement:
            // Only a one-letter name is a drive; a volume name or no name is written as C.
            if (NameLength(element.name) == 1)
                text.push_back(element.name.GetText()[0]);
            else
                text.push_back('C');
            text.push_back(':');
            text.push_back(separator);
            break;
        case kFolderElement:
            text += TextOrEmpty(element.name);
            text.push_back(separator);
            break;
        case kParentElement:
            if (syntax == kWindowsSyntax || syntax == kSlashSyntax) {
                text += "..";
                text.push_back(separator);
            } else if (syntax == kColonSyntax) {
                text.push_back(separator);
            }
            break;
        case kFileElement:
            text += TextOrEmpty(element.name);
            break;
        case kSoundFontElement:
        case kMonolithElement:
        case kGigaElement:
        case kAkaiSourceElement:
            // Display only: parsing reads the bracketed name back as a folder.
            text.push_back('<');
            text += TextOrEmpty(element.name);
            text.push_back('>');
            text.push_back(separator);
            break;
        default:
            break;
        }
    }
    target = HeapString(text.c_str());
}

HeapString& ContentPath::ToText(HeapString& target, int16_t syntax) const
{
    ToNativeText(target, syntax);
    return target;
}

HeapString& ContentPath::ToWindowsText(HeapString& target) const
{
    ToNativeText(target, kWindowsSyntax);
    return target;
}
