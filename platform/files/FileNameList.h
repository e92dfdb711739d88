#pragma once

#include "platform/memory/ChainNode.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"

#include <cstdint>

class FileEntry;

// A folder of a tree that the container readers and the sample search build: its name, its
// sub-folders and its files, each in an owning chain. Destroying a folder destroys its files,
// then its sub-folders (recursively), then its name.
class FileNameList
{
public:
    FileNameList();
    ~FileNameList();
    FileNameList(const FileNameList&) = delete;
    FileNameList& operator=(const FileNameList&) = delete;

    // Folders and entries alive in the process, for leak checks.
    static int64_t GetLiveCount();

    int32_t firstWord = 1; // set and read by the tree's users
    HeapString name;
    ChainNode<FileNameList> subFolders;
    ChainNode<FileEntry> files;
    int32_t lastWord = -1; // set and read by the tree's users
};

// A file of a FileNameList folder.
class FileEntry
{
public:
    FileEntry();
    // The path is copied with ContentPath::Assign.
    FileEntry(const HeapString& entryName, const ContentPath& entryPath);
    ~FileEntry();
    FileEntry(const FileEntry&) = delete;
    FileEntry& operator=(const FileEntry&) = delete;

    static int64_t GetLiveCount();

    int32_t word = 0; // set and read by the tree's users
    HeapString name;
    ContentPath path;
};

// Orders candidate paths by the length of their Windows texts: 0 when equal, 1 when a is shorter,
// -1 when a is longer.
int CompareContentPathLength(const ContentPath& a, const ContentPath& b);
