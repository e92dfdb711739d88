#include "platform/files/FileNameList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ContentPath PathOf(const char* text)
{
    ContentPath path;
    path.ParseNative(HeapString(text), kWindowsSyntax);
    return path;
}

TEST(FileNameListTest, DestroyingATreeDestroysEveryFolderAndFileOnce)
{
    const int64_t foldersBefore = FileNameList::GetLiveCount();
    const int64_t entriesBefore = FileEntry::GetLiveCount();
    {
        FileNameList emptyFolder; // empty chains destroy nothing
    }
    EXPECT_EQ(FileNameList::GetLiveCount(), foldersBefore);

    auto* root = new FileNameList;
    EXPECT_EQ(root->firstWord, 1);
    EXPECT_EQ(root->lastWord, -1);
    root->name = HeapString("Samples");
    int folders = 1;
    int entries = 0;
    for (int f = 0; f < 3; ++f)
    {
        auto* folder = new FileNameList;
        folder->name = HeapString(("Folder" + std::to_string(f)).c_str());
        root->subFolders.Append(folder);
        ++folders;
        for (int e = 0; e < f + 2; ++e)
        {
            const std::string name = "take" + std::to_string(e) + ".wav";
            folder->files.Append(new FileEntry(HeapString(name.c_str()), PathOf(("C:\\Samples\\" + name).c_str())));
            ++entries;
        }
        auto* nested = new FileNameList;
        nested->files.Append(new FileEntry(HeapString("deep.aif"), PathOf("C:\\Samples\\deep.aif")));
        folder->subFolders.Append(nested);
        ++folders;
        ++entries;
    }
    root->files.Append(new FileEntry(HeapString("top.wav"), PathOf("C:\\top.wav")));
    ++entries;
    EXPECT_EQ(FileNameList::GetLiveCount() - foldersBefore, folders);
    EXPECT_EQ(FileEntry::GetLiveCount() - entriesBefore, entries);

    delete root;
    EXPECT_EQ(FileNameList::GetLiveCount(), foldersBefore);
    EXPECT_EQ(FileEntry::GetLiveCount(), entriesBefore);
}

TEST(FileNameListTest, EntriesKeepTheirOwnCopyOfThePath)
{
    ContentPath path = PathOf("C:\\Samples\\a.wav");
    FileEntry entry(HeapString("a.wav"), path);
    path = PathOf("D:\\other.wav");
    HeapString text;
    EXPECT_STREQ(entry.path.ToWindowsText(text).GetText(), "C:\\Samples\\a.wav");
}

TEST(FileNameListTest, CompareContentPathLengthOrdersByTextLength)
{
    EXPECT_EQ(CompareContentPathLength(PathOf("C:\\ab\\c.wav"), PathOf("D:\\xy\\z.aif")), 0);
    EXPECT_EQ(CompareContentPathLength(PathOf("C:\\a.wav"), PathOf("C:\\abc.wav")), 1);
    EXPECT_EQ(CompareContentPathLength(PathOf("C:\\abc.wav"), PathOf("C:\\a.wav")), -1);
    EXPECT_EQ(CompareContentPathLength(ContentPath(), ContentPath()), 0);
}

} // namespace
