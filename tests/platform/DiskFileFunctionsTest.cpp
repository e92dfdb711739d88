#include "platform/files/DiskFileFunctions.h"

#include "platform/files/Stream.h"
#include "tests/common/MappedTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using notara::test::ContentPathFromText;

class DiskFileFunctionsTest : public ::testing::Test {
protected:
    notara::test::MappedTempDir temp;
};

TEST_F(DiskFileFunctionsTest, MoveNeverReplacesAnExistingFile)
{
    temp.Put("from.txt", "from");
    temp.Put("to.txt", "to");
    EXPECT_EQ(MoveDiskFile(temp.ContentPathOf("from.txt"), temp.ContentPathOf("to.txt")), kFileIoFailure);
    EXPECT_EQ(temp.Get("from.txt"), "from");
    EXPECT_EQ(temp.Get("to.txt"), "to");
    // Another case of the target's name is the same file.
    EXPECT_EQ(MoveDiskFile(temp.ContentPathOf("from.txt"), temp.ContentPathOf("TO.TXT")), kFileIoFailure);

    EXPECT_EQ(MoveDiskFile(temp.ContentPathOf("FROM.txt"), temp.ContentPathOf("moved.txt")), kFileOk);
    EXPECT_EQ(temp.Get("moved.txt"), "from");
    EXPECT_FALSE(fs::exists(temp.File("from.txt")));
    EXPECT_EQ(MoveDiskFile(temp.ContentPathOf("from.txt"), temp.ContentPathOf("x.txt")), kFileIoFailure);
}

TEST_F(DiskFileFunctionsTest, DeleteAndExists)
{
    temp.Put("Folder/a.wav", "a");
    EXPECT_TRUE(DiskFileExists(temp.ContentPathOf("folder/A.WAV")));
    EXPECT_TRUE(DiskFileExists(temp.ContentPathOf("FOLDER/")));
    EXPECT_FALSE(DiskFileExists(temp.ContentPathOf("folder/b.wav")));
    EXPECT_FALSE(DiskFileExists(ContentPath()));

    // A folder is not deleted as a file.
    EXPECT_EQ(DeleteDiskFile(temp.ContentPathOf("folder")), kFileIoFailure);
    EXPECT_EQ(DeleteDiskFile(temp.ContentPathOf("folder/a.WAV")), kFileOk);
    EXPECT_FALSE(fs::exists(temp.File("Folder/a.wav")));
    EXPECT_EQ(DeleteDiskFile(temp.ContentPathOf("folder/a.wav")), kFileIoFailure);

    HeapString extension;
    GetContentPathExtension(temp.ContentPathOf("folder/kick.Wav"), extension);
    EXPECT_STREQ(extension.GetText(), "Wav");
}

TEST_F(DiskFileFunctionsTest, FileTimeMatchesStat)
{
    temp.Put("t.wav", "t");
    const char* savedTz = getenv("TZ");
    std::string saved = savedTz != nullptr ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    struct stat info;
    ASSERT_EQ(stat(temp.File("t.wav").c_str(), &info), 0);
    uint64_t expected = (uint64_t(info.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                        uint64_t(info.st_mtim.tv_nsec / 100);
    uint32_t high = 1, low = 1;
    GetDiskFileTime(temp.ContentPathOf("T.WAV"), high, low);
    EXPECT_EQ(high, uint32_t(expected >> 32));
    EXPECT_EQ(low, uint32_t(expected));
    GetDiskFileTime(temp.ContentPathOf("missing.wav"), high, low);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
    if (savedTz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(DiskFileFunctionsTest, DriveKinds)
{
    EXPECT_EQ(GetDriveKind('Q'), 0);
    EXPECT_EQ(GetDriveKind(temp.Letter()), 1);
}

TEST_F(DiskFileFunctionsTest, CreateFolderPath)
{
    EXPECT_EQ(CreateFolderPath(temp.ContentPathOf("a/b/c/")), kFileOk);
    EXPECT_TRUE(fs::is_directory(temp.File("a/b/c")));
    // A trailing file element is taken as a folder.
    EXPECT_EQ(CreateFolderPath(temp.ContentPathOf("a/b/file.txt")), kFileOk);
    EXPECT_TRUE(fs::is_directory(temp.File("a/b/file.txt")));
    // The last level exists already, under this or another case: 4, nothing changed.
    EXPECT_EQ(CreateFolderPath(temp.ContentPathOf("a/b/c/")), kFileSeekFailed);
    EXPECT_EQ(CreateFolderPath(temp.ContentPathOf("A/B/C/")), kFileSeekFailed);
    EXPECT_FALSE(fs::exists(temp.File("A")));
    // Intermediate levels under another case resolve to the existing folders.
    EXPECT_EQ(CreateFolderPath(temp.ContentPathOf("A/B/New/")), kFileOk);
    EXPECT_TRUE(fs::is_directory(temp.File("a/b/New")));

    EXPECT_EQ(CreateFolderPath(ContentPathFromText("rel\\folder\\")), kFileSeekFailed);
    EXPECT_EQ(CreateFolderPath(ContentPath()), kFileSeekFailed);
    ContentPath member;
    ASSERT_TRUE(member.MakeMonolithLocation(temp.ContentPathOf("bank.vps"), ContentPathFromText("x\\")));
    EXPECT_EQ(CreateFolderPath(member), kFileSeekFailed);
    // A bare root creates nothing.
    EXPECT_EQ(CreateFolderPath(ContentPathFromText(std::string(1, temp.Letter()) + ":\\")), kFileOk);
    // A level that cannot be made (unmapped drive) gives 4.
    EXPECT_EQ(CreateFolderPath(ContentPathFromText("Q:\\x\\y\\")), kFileSeekFailed);
}

} // namespace
