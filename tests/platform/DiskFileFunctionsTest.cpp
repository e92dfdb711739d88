#include "platform/files/DiskFileFunctions.h"

#include "platform/files/Stream.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/OrdinaryUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A read-only file of the user's own is deleted; one the user may not write, a link to a
// read-only file, and a file whose folder may not be written stay, with their mode. Every file
// has a second name (a hard link in a folder of its own), which keeps the mode whether the first
// name is deleted or not. Run in a child as an ordinary user ("nobody" when the tests run as root, who may
// write any file anyway).
TEST_F(DiskFileFunctionsTest, DeleteRemovesTheUsersReadOnlyFileAndKeepsEveryMode)
{
    notara::test::OrdinaryUser user;
    if (!notara::test::FindOrdinaryUser(user))
        GTEST_SKIP() << "the tests run as root and there is no user \"nobody\" to delete as";
    const uid_t uid = user.uid;
    const gid_t gid = user.gid;
    const bool drop = user.other;
    ASSERT_EQ(chmod(temp.Path().c_str(), 0711), 0);
    struct Case
    {
        const char* name; // under "open/", a folder the user may write, or "shut/", one they may not
        mode_t mode;
        bool usersOwn; // else root's, or run as a user, the user's too
        bool deleted;
    };
    const Case cases[] = {
        {"open/read-only.wav", 0444, true, true},
        {"open/no-rights.wav", 0000, true, true},
        {"open/writable.wav", 0644, true, true},
        {"open/others-read-only.wav", 0644, false, !drop},
        {"open/others-shared.wav", 0666, false, true},
        {"shut/read-only.wav", 0444, true, false},
        {"shut/writable.wav", 0644, true, false},
    };
    ASSERT_EQ(mkdir(temp.File("twins").c_str(), 0755), 0);
    const auto twin = [&](const Case& c) { return temp.File("twins/" + std::string(c.name).replace(4, 1, "-")); };
    for (const char* folder : {"open", "shut"}) {
        ASSERT_EQ(mkdir(temp.File(folder).c_str(), 0755), 0);
        ASSERT_EQ(chown(temp.File(folder).c_str(), uid, gid), 0);
    }
    for (const Case& c : cases) {
        temp.Put(c.name, "kept");
        ASSERT_EQ(chmod(temp.File(c.name).c_str(), c.mode), 0);
        if (c.usersOwn) {
            ASSERT_EQ(chown(temp.File(c.name).c_str(), uid, gid), 0);
        }
        ASSERT_EQ(link(temp.File(c.name).c_str(), twin(c).c_str()), 0) << c.name;
    }
    // Through a link the file it names counts: the link stays and its file keeps its mode.
    temp.Put("open/target.wav", "kept");
    ASSERT_EQ(chmod(temp.File("open/target.wav").c_str(), 0444), 0);
    ASSERT_EQ(chown(temp.File("open/target.wav").c_str(), uid, gid), 0);
    ASSERT_EQ(symlink("target.wav", temp.File("open/link.wav").c_str()), 0);
    ASSERT_EQ(lchown(temp.File("open/link.wav").c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(temp.File("shut").c_str(), 0555), 0);

    std::vector<std::string> names;
    for (const Case& c : cases)
        names.push_back(c.name);
    names.push_back("open/link.wav");
    const pid_t child = fork();
    if (child == 0) {
        if (!notara::test::BecomeUser(user))
            _exit(99);
        int deleted = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            if (DeleteDiskFile(temp.ContentPathOf(names[i])) == kFileOk)
                deleted |= 1 << i;
        }
        _exit(deleted);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "could not become the user";
    chmod(temp.File("shut").c_str(), 0755);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ((WEXITSTATUS(status) >> i & 1) != 0, c.deleted) << c.name << ": answered as deleted";
        struct stat info;
        const bool stays = lstat(temp.File(c.name).c_str(), &info) == 0;
        EXPECT_EQ(stays, !c.deleted) << c.name;
        if (stays) {
            EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name << ": the mode changed";
            EXPECT_EQ(temp.Get(c.name), "kept") << c.name;
        }
        ASSERT_EQ(stat(twin(c).c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name << ": the mode of its other name changed";
    }
    EXPECT_EQ(WEXITSTATUS(status) >> std::size(cases) & 1, 0) << "the link was deleted";
    struct stat info;
    ASSERT_EQ(lstat(temp.File("open/link.wav").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(temp.File("open/target.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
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
