#include "platform/pxl/FilePath.h"

#include "os/FileSystem.h"
#include "platform/pxl/FileType.h"

#include <cstdio>
#include <string>

namespace VT::PXL {

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Exactly a drive: a letter, a colon and nothing else.
bool IsBareDrive(const std::string& text)
{
    return text.size() == 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

struct PathParts
{
    std::string drive;
    std::string folder;
    std::string name;
    std::string extension;
};

// The run-time library's splitter: a drive is "X:", the folder runs up to and including the last
// separator, and the extension starts at the last dot of the final component.
void SplitPath(const std::string& text, bool withDrive, PathParts& parts)
{
    size_t start = 0;
    if (withDrive && text.size() >= 2 && text[1] == ':')
    {
        parts.drive = text.substr(0, 2);
        start = 2;
    }
    size_t lastSeparator = std::string::npos;
    for (size_t i = start; i < text.size(); ++i)
        if (IsSeparator(text[i]))
            lastSeparator = i;
    size_t nameStart = start;
    if (lastSeparator != std::string::npos)
    {
        parts.folder = text.substr(start, lastSeparator + 1 - start);
        nameStart = lastSeparator + 1;
    }
    const std::string component = text.substr(nameStart);
    const size_t dot = component.rfind('.');
    if (dot == std::string::npos)
    {
        parts.name = component;
    }
    else
    {
        parts.name = component.substr(0, dot);
        parts.extension = component.substr(dot);
    }
}

// Length of a UNC root at the start of the text ("\\server\share"), 0 when there is none.
size_t UncRootLength(const std::string& text)
{
    if (text.size() < 2 || !IsSeparator(text[0]) || !IsSeparator(text[1]))
        return 0;
    size_t i = 2;
    while (i < text.size() && !IsSeparator(text[i]))
        ++i; // server
    if (i == text.size())
        return i;
    ++i; // its separator
    while (i < text.size() && !IsSeparator(text[i]))
        ++i; // share
    return i;
}

} // namespace

FilePath::FilePath(const char* text) : m_full(text)
{
    Parse(false);
}

FilePath::FilePath(const HeapString& text) : m_full(text)
{
    Parse(false);
}

FilePath::FilePath(const FilePath& other)
    : m_full(other.m_full), m_fileType(other.m_fileType), m_kind(other.m_kind)
{
    Parse(false);
}

FilePath& FilePath::operator=(const FilePath& other)
{
    if (&other == this)
        return *this;
    m_full = other.m_full;
    m_fileType = other.m_fileType;
    m_kind = other.m_kind;
    Parse(false);
    return *this;
}

bool FilePath::Parse(bool strict)
{
    std::string text = Text(m_full);
    if (text.empty())
    {
        m_kind = kUndetermined;
        m_drive.Clear();
        m_folder.Clear();
        m_name.Clear();
        m_extension.Clear();
        return true;
    }

    if (m_kind != kVolume && !IsBareDrive(text))
    {
        for (char& c : text)
            if (c == '/')
                c = '\\';
        if (m_kind == kFolder && text.back() != '\\')
            text += '\\';
    }

    PathParts parts;
    const size_t uncRoot = UncRootLength(text);
    if (uncRoot > 0)
    {
        SplitPath(text.substr(uncRoot), false, parts);
        parts.drive = text.substr(0, uncRoot);
    }
    else
    {
        SplitPath(text, true, parts);
    }

    // A final component that begins with its only dot is a name, not an extension.
    if (parts.name.empty() && !parts.extension.empty())
    {
        parts.name = parts.extension;
        parts.extension.clear();
        const size_t dot = parts.name.rfind('.');
        if (dot != std::string::npos && dot != 0)
        {
            parts.extension = parts.name.substr(dot);
            parts.name.resize(dot);
        }
    }

    if (m_kind == kUndetermined)
    {
        if (!parts.name.empty())
            m_kind = kFile;
        else if (!parts.folder.empty())
            m_kind = kFolder;
        else if (!parts.drive.empty())
            m_kind = kVolume;
    }
    if (m_kind == kFolder)
        m_fileType = GetStandardFileType(kFileTypeDirectory);
    else if (m_kind == kVolume)
        m_fileType = GetStandardFileType(kFileTypeVolume);

    m_full = HeapString(text.c_str());
    m_drive = HeapString(parts.drive.c_str());
    m_folder = HeapString(parts.folder.c_str());
    m_name = HeapString(parts.name.c_str());
    m_extension = HeapString(parts.extension.c_str());

    if (!strict)
        return true;
    if ((m_kind == kFile || m_kind == kFolder) && parts.folder.empty())
        return false;
    if (m_kind == kFile && parts.name.empty())
        return false;
    if (m_kind != kFile && !parts.extension.empty())
        return false;
    return true;
}

void FilePath::Set(const char* text)
{
    m_full = HeapString(text);
    Parse(false);
}

bool FilePath::SetChecked(const char* text)
{
    m_full = HeapString(text);
    return Parse(true);
}

void FilePath::SetFullFromParts(const char* drive, const char* folder, const char* name,
                                const char* extension)
{
    std::string text = drive;
    text += folder;
    text += name;
    text += extension;
    m_full = HeapString(text.c_str());
}

void FilePath::SetDrive(const char* drive)
{
    if (m_kind == kUndetermined)
        m_kind = kVolume;
    SetFullFromParts(drive != nullptr ? drive : "", GetFolder(), GetName(), GetExtension());
    Parse(false);
}

void FilePath::SetFolder(const char* folder)
{
    std::string text = folder != nullptr ? folder : "";
    for (char& c : text)
        if (c == '/')
            c = '\\';
    if (text.empty() || text.back() != '\\')
        text += '\\';
    SetFullFromParts("", text.c_str(), GetName(), GetExtension());
    if (m_kind == kUndetermined)
        m_kind = kFolder;
    Parse(false);
}

void FilePath::SetFileName(const char* fileName)
{
    if (m_kind == kFolder || m_kind == kVolume)
        m_fileType = nullptr;
    SetFullFromParts(GetDrive(), GetFolder(), fileName != nullptr ? fileName : "", "");
    m_kind = kFile;
    Parse(false);
}

void FilePath::SetExtension(const char* extension, bool hasDot)
{
    std::string text = hasDot ? "" : ".";
    text += extension != nullptr ? extension : "";
    SetFullFromParts(GetDrive(), GetFolder(), GetName(), text.c_str());
    Parse(false);
}

bool FilePath::ApplyDefaultExtension()
{
    const bool hadNone = m_extension.GetLength() == 0;
    const FileType* type = GetFileTypeOrUnknown(m_fileType);
    SetExtension(type != nullptr ? type->GetDefaultExtension() : "*", false);
    return hadNone;
}

bool FilePath::SetFileType(FileType* type)
{
    if (type == m_fileType)
        return false;
    m_fileType = type;
    return true;
}

bool FilePath::DetectFileType()
{
    if (m_kind != kFile || !Exists())
        return false;
    const char* extension = GetExtension();
    if (extension[0] == '.')
        ++extension;
    if (extension[0] == 0)
        return false;
    FileType* type = FindFileTypeByExtension(extension);
    if (type == nullptr)
        return false; // ambiguous: the type stays as it was
    return SetFileType(type);
}

bool FilePath::Exists() const
{
    return os::PathExists(GetFullText());
}

bool FilePath::CreateEmptyFile() const
{
    if (m_kind != kFile || m_fileType == nullptr)
        return false;
    if (Exists())
        return true;
    FILE* file = os::OpenStdioFile(GetFullText(), "wb");
    if (file == nullptr)
        return false;
    fclose(file);
    return true;
}

void FilePath::Clear()
{
    m_full.Clear();
    m_drive.Clear();
    m_folder.Clear();
    m_name.Clear();
    m_extension.Clear();
    m_fileType = nullptr;
    m_kind = kUndetermined;
}

HeapString FilePath::GetFolderText() const
{
    HeapString text(GetDrive());
    text.AppendText(GetFolder());
    return text;
}

bool DeleteFileAtPath(const char* text)
{
    return os::DeleteFile(text);
}

} // namespace VT::PXL
