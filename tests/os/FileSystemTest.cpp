#include "os/FileSystem.h"
#include "os/HostPath.h"

#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("NOTARA_DRIVE_MAP");
        os::ResetDriveMap();
        os::SetDriveRoot('D', temp.Path().c_str());
    }
    void TearDown() override { os::ResetDriveMap(); }

    std::string Host(const std::string& relative) const { return (temp.Path() / relative).string(); }
    void Write(const std::string& relative, const std::string& bytes) { temp.Put(relative, bytes); }
    static std::string Read(const std::string& host) { return notara::test::ReadFileBytes(host); }

    notara::test::TempDir temp;
};

TEST_F(FileSystemTest, OpensWithCloseOnExecAndTheRequestedAccess)
{
    Write("Data/a.bin", "hello");
    int fd = os::OpenFile("D:\\DATA\\A.BIN", false, false, os::AccessHint::Sequential, false);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    char buffer[16];
    EXPECT_EQ(os::ReadFile(fd, buffer, sizeof buffer), 5);
    EXPECT_TRUE(os::CloseFile(fd));

    // Create truncates an existing file, reached through its other spelling.
    fd = os::OpenFile("D:\\data\\A.bin", true, true, os::AccessHint::Random, false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_EQ(os::WriteFile(fd, "xy", 2), 2);
    os::CloseFile(fd);
    EXPECT_EQ(Read(Host("Data/a.bin")), "xy");
    EXPECT_FALSE(fs::exists(Host("data/A.bin")));

    // Without create a missing file stays missing; unmapped drives fail as missing files.
    errno = 0;
    EXPECT_EQ(os::OpenFile("D:\\nothing.bin", true, false, os::AccessHint::Sequential, false), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(os::OpenFile("Q:\\a.bin", false, false, os::AccessHint::Sequential, false), -1);
    EXPECT_EQ(errno, ENOENT);
    // A folder does not open as a file.
    errno = 0;
    EXPECT_EQ(os::OpenFile("D:\\data", false, false, os::AccessHint::Sequential, false), -1);
    EXPECT_EQ(errno, EISDIR);
}

TEST_F(FileSystemTest, DirectIoFallsBackWhereTheSystemRefusesIt)
{
    std::string bytes(10000, 'a');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 26);
    Write("direct.bin", bytes);
    int fd = os::OpenFile("D:\\direct.bin", false, false, os::AccessHint::Random, true);
    ASSERT_GE(fd, 0);
    // An unaligned buffer and count: a direct descriptor refuses them, ours reads on.
    std::string got(1001, 0);
    ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
    EXPECT_EQ(os::ReadFile(fd, got.data() + 1, 1000), 1000);
    EXPECT_EQ(got.substr(1), bytes.substr(3, 1000));
    EXPECT_FALSE(os::IsDirectIo(fd));
    os::CloseFile(fd);

    // procfs refuses O_DIRECT at open time: the file opens buffered.
    os::SetDriveRoot('P', "/proc");
    fd = os::OpenFile("P:\\self\\status", false, false, os::AccessHint::Random, true);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(os::IsDirectIo(fd));
    char buffer[8];
    EXPECT_EQ(os::ReadFile(fd, buffer, sizeof buffer), 8);
    os::CloseFile(fd);
}

TEST_F(FileSystemTest, WritesReportAFullDevice)
{
    os::SetDriveRoot('F', "/dev");
    int fd = os::OpenFile("F:\\full", true, false, os::AccessHint::Sequential, false);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(os::WriteFile(fd, "abc", 3), -1);
    EXPECT_EQ(errno, ENOSPC);
    os::CloseFile(fd);
}

TEST_F(FileSystemTest, MoveNeverReplacesAndCopiesAcrossFileSystems)
{
    Write("a.txt", "first");
    Write("b.txt", "second");
    EXPECT_FALSE(os::MoveFile("D:\\a.txt", "D:\\B.TXT"));
    EXPECT_EQ(Read(Host("a.txt")), "first");
    EXPECT_EQ(Read(Host("b.txt")), "second");
    EXPECT_TRUE(os::MoveFile("D:\\A.txt", "D:\\c.txt"));
    EXPECT_FALSE(fs::exists(Host("a.txt")));
    EXPECT_EQ(Read(Host("c.txt")), "first");

    // /dev/shm is another file system than the temporary folder on most machines.
    struct stat here, there;
    if (stat("/dev/shm", &there) != 0 || stat(temp.Path().c_str(), &here) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    os::SetDriveRoot('S', "/dev/shm");
    std::string name = "notara-move-" + std::to_string(getpid()) + ".txt";
    std::string target = "S:\\" + name;
    ASSERT_TRUE(os::MoveFile("D:\\c.txt", target.c_str()));
    EXPECT_FALSE(fs::exists(Host("c.txt")));
    EXPECT_EQ(Read("/dev/shm/" + name), "first");
    unlink(("/dev/shm/" + name).c_str());
    // A folder does not move across file systems.
    fs::create_directory(Host("folder"));
    std::string folderTarget = "S:\\notara-folder-" + std::to_string(getpid());
    EXPECT_FALSE(os::MoveFile("D:\\folder", folderTarget.c_str()));
    EXPECT_TRUE(fs::is_directory(Host("folder")));
}

TEST_F(FileSystemTest, LastWriteTimeIsALocalFileTime)
{
    Write("t.bin", "t");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("t.bin").c_str(), times, 0), 0);
    int fd = os::OpenFile("D:\\t.bin", false, false, os::AccessHint::Sequential, false);
    ASSERT_GE(fd, 0);

    const char* savedTz = getenv("TZ");
    std::string saved = savedTz != nullptr ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    uint64_t fileTime = 0;
    EXPECT_TRUE(os::GetLastWriteTime(fd, &fileTime));
    EXPECT_EQ(fileTime, (1700000000ull + 11644473600ull) * 10000000ull + 1234567ull);
    // A zone without daylight saving shifts by its fixed offset.
    setenv("TZ", "<+03>-3", 1);
    tzset();
    uint64_t shifted = 0;
    EXPECT_TRUE(os::GetLastWriteTime(fd, &shifted));
    EXPECT_EQ(shifted - fileTime, 3ull * 3600 * 10000000ull);
    if (savedTz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    os::CloseFile(fd);
}

TEST_F(FileSystemTest, DriveKindsAndClusterSize)
{
    EXPECT_EQ(os::GetDriveKind('Q'), 0);
    EXPECT_EQ(os::GetDriveKind('D'), 1);
    struct statvfs info;
    ASSERT_EQ(statvfs(temp.Path().c_str(), &info), 0);
    EXPECT_EQ(os::GetClusterSize("D:\\anything.wav"), int32_t(info.f_frsize));
    EXPECT_EQ(os::GetClusterSize("Q:\\anything.wav"), 512);
}

TEST_F(FileSystemTest, PatternsMatchAsWindowsDoes)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"a.wav", "*", true},          {"a.wav", "*.*", true},     {"noext", "*.*", true},
        {"A.WAV", "*.wav", true},      {"a.wav.bak", "*.wav", false}, {"a.wav", "?.wav", true},
        {"ab.wav", "?.wav", false},    {"kick01.wav", "k*0?.W*", true}, {".", "*", true},
        {"\xC9.wav", "\xE9.wav", false}, {"abc", "a*b*c*", true},  {"abc", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::MatchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST_F(FileSystemTest, FindFilesTakesASortedSnapshot)
{
    Write("list/b.wav", "");
    Write("list/B2.wav", "");
    Write("list/a.WAV", "");
    Write("list/c.txt", "");
    Write("list/Sub/x", "");
    std::vector<os::DirectoryEntry> entries;
    ASSERT_TRUE(os::FindFiles("D:\\LIST\\*", entries));
    std::vector<std::string> names;
    for (const os::DirectoryEntry& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.WAV", "b.wav", "B2.wav", "c.txt", "Sub"}));
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_FALSE(entries[2].isDirectory);
    EXPECT_TRUE(entries[6].isDirectory);

    ASSERT_TRUE(os::FindFiles("D:/list/*.wav", entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a.WAV");
    errno = 0;
    EXPECT_FALSE(os::FindFiles("D:\\list\\*.aif", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(os::FindFiles("D:\\missing\\*", entries));
}

} // namespace
