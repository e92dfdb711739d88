#include "platform/files/DiskFile.h"

#include "os/HostPath.h"
#include "tests/common/MappedTempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using notara::test::ContentPathFromText;

class DiskFileTest : public ::testing::Test {
protected:
    notara::test::MappedTempDir temp;
};

TEST_F(DiskFileTest, OpenResultCodes)
{
    temp.Put("a.txt", "abc");
    DiskFile file;
    EXPECT_EQ(file.GetKind(), 1);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetHandle(), -1);

    // Already open: 7, and the open file stays as it was.
    ASSERT_EQ(file.Open(temp.ContentPathOf("a.txt"), false, false, false, 0), kFileOk);
    EXPECT_EQ(file.GetSectorSize(), 512);
    struct statvfs volume;
    ASSERT_EQ(statvfs(temp.Path().c_str(), &volume), 0);
    EXPECT_EQ(file.GetClusterSize(), int32_t(volume.f_frsize));
    temp.Put("b.txt", "other");
    EXPECT_EQ(file.Open(temp.ContentPathOf("b.txt"), false, false, false, 0), kFileAlreadyOpen);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8, 0), 3u);
    EXPECT_STREQ(buffer, "abc");
    HeapString text;
    EXPECT_STREQ(file.GetPath().ToText(text, kWindowsSyntax).GetText(), temp.Text("a.txt").c_str());
    EXPECT_EQ(file.Close(), 1);
    EXPECT_TRUE(file.GetPath().IsEmpty());
    EXPECT_EQ(file.Close(), 0);

    // Not a plain file-system path: 1, no path kept.
    ContentPath member;
    ASSERT_TRUE(member.MakeMonolithLocation(temp.ContentPathOf("bank.vps"), ContentPathFromText("a.wav")));
    EXPECT_EQ(file.Open(member, false, false, false, 0), kFileNotFileSystemPath);
    EXPECT_TRUE(file.GetPath().IsEmpty());
    EXPECT_EQ(file.Open(ContentPath(), false, false, false, 0), kFileNotFileSystemPath);

    // Missing file, unmapped drive: 11 with errno, the path kept.
    EXPECT_EQ(file.Open(temp.ContentPathOf("missing.txt"), false, false, false, 0), kFileIoFailure);
    EXPECT_EQ(file.GetLastError(), uint32_t(ENOENT));
    EXPECT_FALSE(file.GetPath().IsEmpty());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Open(ContentPathFromText("Q:\\a.txt"), false, false, false, 0), kFileIoFailure);
    EXPECT_EQ(file.GetLastError(), uint32_t(ENOENT));
    // A later successful open clears it.
    EXPECT_EQ(file.Open(temp.ContentPathOf("b.txt"), false, false, false, 0), kFileOk);
    EXPECT_EQ(file.GetLastError(), 0u);
}

TEST_F(DiskFileTest, RelativePathsUseTheDefaultSectorAndClusterSizes)
{
    temp.Put("rel.txt", "r");
    std::string saved = fs::current_path();
    fs::current_path(temp.Path());
    DiskFile file;
    EXPECT_EQ(file.Open(ContentPathFromText("rel.txt"), false, false, false, 0), kFileOk);
    EXPECT_EQ(file.GetSectorSize(), 512);
    EXPECT_EQ(file.GetClusterSize(), 512);
    file.Close();
    fs::current_path(saved);
}

TEST_F(DiskFileTest, ReadWriteSeekEdges)
{
    temp.Put("empty.bin", "");
    DiskFile file;
    ASSERT_EQ(file.Open(temp.ContentPathOf("empty.bin"), true, false, false, 0), kFileOk);
    EXPECT_TRUE(file.AtEnd());
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.Write("x", 0), 0u);
    EXPECT_EQ(file.Seek(-1, false), kFileSeekFailed);
    EXPECT_EQ(file.Write("hello", 5), 5u);
    EXPECT_EQ(file.Seek(1, false), kFileOk);
    char buffer[8] = {};
    // A flagged read is not supported: nothing read, position unchanged.
    EXPECT_EQ(file.Read(buffer, 4, 1), 0u);
    EXPECT_EQ(file.Tell(), 1);
    EXPECT_EQ(file.Seek(-2, true), kFileSeekFailed);
    EXPECT_EQ(file.Seek(2, true), kFileOk);
    EXPECT_EQ(file.Read(buffer, 8, 0), 2u);
    EXPECT_STREQ(buffer, "lo");
    EXPECT_TRUE(file.AtEnd());
    EXPECT_EQ(file.Read(buffer, 8, 0), 0u);
    file.Close();
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_TRUE(file.AtEnd());
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.Read(buffer, 8, 0), 0u);
    EXPECT_EQ(file.Write("x", 1), 0u);
}

TEST_F(DiskFileTest, CountLinesKeepsThePosition)
{
    temp.Put("lines.txt", "one\ntwo\nthree\nno newline at the end");
    DiskFile file;
    EXPECT_EQ(file.CountLines(0, 0), 0);
    ASSERT_EQ(file.Open(temp.ContentPathOf("lines.txt"), false, false, false, 0), kFileOk);
    ASSERT_EQ(file.Seek(5, false), kFileOk);
    EXPECT_EQ(file.CountLines(0, 0), 3);
    EXPECT_EQ(file.Tell(), 5);
    EXPECT_EQ(file.CountLines(4, 0), 2);

    // More than one piece of 1024 bytes.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "line " + std::to_string(i) + "\n";
    temp.Put("many.txt", many);
    DiskFile big;
    ASSERT_EQ(big.Open(temp.ContentPathOf("many.txt"), false, false, false, 0), kFileOk);
    EXPECT_EQ(big.CountLines(0, 0), 1000);
}

TEST_F(DiskFileTest, WriteCStringCutsAt1023Characters)
{
    DiskFile file;
    ASSERT_EQ(file.Open(temp.ContentPathOf("c.bin"), true, true, false, 0), kFileOk);
    std::string text(2000, 'q');
    EXPECT_EQ(file.WriteCString(text.c_str()), 1024u);
    EXPECT_EQ(file.WriteCString("ab"), 3u);
    file.Close();
    std::string bytes = temp.Get("c.bin");
    ASSERT_EQ(bytes.size(), 1027u);
    EXPECT_EQ(bytes.substr(0, 1023), std::string(1023, 'q'));
    EXPECT_EQ(bytes[1023], 0);
    EXPECT_EQ(bytes.substr(1024), std::string("ab\0", 3));
}

TEST_F(DiskFileTest, WritesToAFullDeviceReportNothingWritten)
{
    os::SetDriveRoot('F', "/dev");
    DiskFile file;
    ASSERT_EQ(file.Open(ContentPathFromText("F:\\full"), true, false, false, 0), kFileOk);
    EXPECT_EQ(file.Write("abc", 3), 0u);
    // Fault: the written count is reported, not the text length.
    EXPECT_EQ(file.WriteCString("abc"), 0u);
}

TEST_F(DiskFileTest, SparseFileBeyond4GiB)
{
    constexpr int64_t kGiB = int64_t(1) << 30;
    {
        int fd = open(temp.File("sparse.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        if (ftruncate(fd, 5 * kGiB) != 0) {
            close(fd);
            GTEST_SKIP() << "the file system holds no 5 GiB sparse file";
        }
        ASSERT_EQ(pwrite(fd, "marker", 6, 4 * kGiB + kGiB / 2), 6);
        close(fd);
    }
    DiskFile file;
    ASSERT_EQ(file.Open(temp.ContentPathOf("sparse.bin"), false, false, true, 0), kFileOk);
    EXPECT_EQ(file.GetSize(), 5 * kGiB);
    ASSERT_EQ(file.Seek(4 * kGiB + kGiB / 2, false), kFileOk);
    EXPECT_EQ(file.Tell(), 4 * kGiB + kGiB / 2);
    char buffer[7] = {};
    EXPECT_EQ(file.Read(buffer, 6, 0), 6u);
    EXPECT_STREQ(buffer, "marker");
    EXPECT_EQ(file.Seek(-6, true), kFileOk);
    EXPECT_FALSE(file.AtEnd());
    EXPECT_EQ(file.Seek(kGiB / 2, true), kFileOk);
    EXPECT_TRUE(file.AtEnd());
}

TEST_F(DiskFileTest, NamesResolveWithoutRegardToCase)
{
    temp.Put("Content/instruments/1.vpi", "patch");
    DiskFile file;
    ASSERT_EQ(file.Open(temp.ContentPathOf("CONTENT/INSTRUMENTS/1.VPI"), false, false, false, 0), kFileOk);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8, 0), 5u);
    file.Close();

    // Creating a new file keeps the spelling of its name, in the existing folder.
    ASSERT_EQ(file.Open(temp.ContentPathOf("content/Instruments/New.vpi"), true, true, false, 0), kFileOk);
    file.Close();
    EXPECT_TRUE(fs::exists(temp.File("Content/instruments/New.vpi")));
    EXPECT_FALSE(fs::exists(temp.File("content")));
}

TEST_F(DiskFileTest, DisabledCacheReadsUnalignedRequests)
{
    std::string bytes;
    for (int i = 0; i < 9000; ++i)
        bytes += char('A' + i % 23);
    temp.Put("direct.bin", bytes);
    disableOSDiskCache = true;
    DiskFile file;
    int result = file.Open(temp.ContentPathOf("direct.bin"), false, false, true, 0);
    disableOSDiskCache = false;
    ASSERT_EQ(result, kFileOk);
    EXPECT_TRUE(file.IsRandomAccess());
    std::string got(777, 0);
    ASSERT_EQ(file.Seek(13, false), kFileOk);
    EXPECT_EQ(file.Read(got.data(), 777, 0), 777u);
    EXPECT_EQ(got, bytes.substr(13, 777));
    // The flag stays set for the object's life.
    file.Close();
    EXPECT_TRUE(file.IsRandomAccess());
}

TEST_F(DiskFileTest, ReadKeyUnscramblesByFilePosition)
{
    uint8_t key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = uint8_t(0x5A + i * 7);
    std::string plain;
    for (int i = 0; i < 100; ++i)
        plain += char('a' + i % 26);
    std::string stored = plain;
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = char(stored[i] ^ key[i % 16]);
    temp.Put("keyed.bin", stored);

    DiskFile file;
    file.readKey = key;
    ASSERT_EQ(file.Open(temp.ContentPathOf("keyed.bin"), false, false, false, 0), kFileOk);
    ASSERT_EQ(file.Seek(21, false), kFileOk);
    std::string got(50, 0);
    EXPECT_EQ(file.Read(got.data(), 50, 0), 50u);
    EXPECT_EQ(got, plain.substr(21, 50));
    file.readKey = nullptr;
    ASSERT_EQ(file.Seek(0, false), kFileOk);
    EXPECT_EQ(file.Read(got.data(), 50, 0), 50u);
    EXPECT_EQ(got, stored.substr(0, 50));
}

} // namespace
