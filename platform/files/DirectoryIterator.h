#pragma once

#include <cstddef>
#include <vector>

#include "os/FileSystem.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"

// Lists one folder. Begin takes a snapshot of the entries that match a Windows pattern, sorted
// by lower-cased name; Next walks it, skipping "." and "..".
class DirectoryIterator
{
public:
    DirectoryIterator() = default;
    ~DirectoryIterator() { Close(); }

    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    // 1 already started; 3 when the folder is not absolute, ends with a file, cannot be read or
    // nothing matches; else 0. An empty pattern is "*".
    int Begin(const ContentPath& folder, const HeapString& pattern);
    // 0 an entry is current, 2 the listing is exhausted, 3 not started.
    int Next();
    HeapString GetName() const;
    // The folder followed by the entry, as a folder element for a directory and a file otherwise.
    ContentPath GetEntryPath() const;
    bool IsDirectory() const;
    // The current entry itself is a symbolic link (lstat: the link is not followed), so that
    // folder walks can stay out of link cycles.
    bool IsSymlink() const;
    // Back to not started; Begin may be called again.
    void Close();

private:
    const os::DirectoryEntry* Current() const;

    ContentPath m_folder;
    std::vector<os::DirectoryEntry> m_entries;
    std::size_t m_index = 0;
    bool m_started = false;
    bool m_firstPending = false;
};
