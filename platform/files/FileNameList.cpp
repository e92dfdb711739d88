#include "platform/files/FileNameList.h"

#include <atomic>

namespace {

// Trees are built and destroyed on several threads (the sample search, the database search).
constinit std::atomic<int64_t> liveFolders{0};
constinit std::atomic<int64_t> liveEntries{0};

} // namespace

FileNameList::FileNameList()
{
    liveFolders.fetch_add(1, std::memory_order_relaxed);
}

FileNameList::~FileNameList()
{
    // Members go in reverse order: the files, the sub-folders, then the name.
    liveFolders.fetch_sub(1, std::memory_order_relaxed);
}

int64_t FileNameList::GetLiveCount()
{
    return liveFolders.load(std::memory_order_relaxed);
}

FileEntry::FileEntry()
{
    liveEntries.fetch_add(1, std::memory_order_relaxed);
}

FileEntry::FileEntry(const HeapString& entryName, const ContentPath& entryPath) : name(entryName)
{
    path.Assign(entryPath);
    liveEntries.fetch_add(1, std::memory_order_relaxed);
}

FileEntry::~FileEntry()
{
    liveEntries.fetch_sub(1, std::memory_order_relaxed);
}

int64_t FileEntry::GetLiveCount()
{
    return liveEntries.load(std::memory_order_relaxed);
}

int CompareContentPathLength(const ContentPath& a, const ContentPath& b)
{
    HeapString textA;
    HeapString textB;
    const int lengthA = a.ToWindowsText(textA).GetLength();
    const int lengthB = b.ToWindowsText(textB).GetLength();
    if (lengthA == lengthB)
        return 0;
    return lengthA < lengthB ? 1 : -1;
}
