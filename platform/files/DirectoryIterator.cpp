#include "platform/files/DirectoryIterator.h"

#include <cstring>

#include "os/SymbolicLink.h"
#include "platform/files/Stream.h"

int DirectoryIterator::Begin(const ContentPath& folder, const HeapString& pattern)
{
    if (m_started)
        return kFileNotFileSystemPath;
    m_firstPending = true;
    if (!folder.IsAbsolute() || folder.IsFile())
        return kFileFailure;
    m_folder.Assign(folder);
    HeapString text;
    m_folder.ToText(text, kWindowsSyntax);
    const char* given = pattern.GetText();
    text.AppendText(given != nullptr && given[0] != 0 ? given : "*");
    if (!os::FindFiles(text.GetText(), m_entries))
        return kFileFailure;
    m_index = 0;
    m_started = true;
    return kFileOk;
}

int DirectoryIterator::Next()
{
    if (!m_started)
        return kFileFailure;
    for (;;) {
        if (m_firstPending)
            m_firstPending = false;
        else if (m_index < m_entries.size())
            ++m_index;
        const os::DirectoryEntry* entry = Current();
        if (entry == nullptr)
            return kFileNoMoreEntries;
        if (entry->name != "." && entry->name != "..")
            return kFileOk;
    }
}

const os::DirectoryEntry* DirectoryIterator::Current() const
{
    return m_started && m_index < m_entries.size() ? &m_entries[m_index] : nullptr;
}

HeapString DirectoryIterator::GetName() const
{
    const os::DirectoryEntry* entry = Current();
    return HeapString(entry != nullptr ? entry->name.c_str() : "");
}

ContentPath DirectoryIterator::GetEntryPath() const
{
    ContentPath path(m_folder);
    const os::DirectoryEntry* entry = Current();
    if (entry == nullptr)
        return path;
    path.AppendElement(ContentPathElement(kFileElement, HeapString(entry->name.c_str())));
    if (entry->isDirectory)
        path.FileToFolder();
    return path;
}

bool DirectoryIterator::IsDirectory() const
{
    const os::DirectoryEntry* entry = Current();
    return entry != nullptr && entry->isDirectory;
}

bool DirectoryIterator::IsSymlink() const
{
    if (Current() == nullptr)
        return false;
    HeapString text;
    GetEntryPath().ToWindowsText(text);
    return os::IsSymbolicLink(text.GetText());
}

void DirectoryIterator::Close()
{
    m_started = false;
    m_firstPending = false;
    m_entries.clear();
    m_index = 0;
    m_folder.Clear();
}
