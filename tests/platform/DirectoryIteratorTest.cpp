#include "platform/files/DirectoryIterator.h"

#include "platform/files/Stream.h"
#include "tests/common/MappedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using notara::test::ContentPathFromText;

class DirectoryIteratorTest : public ::testing::Test {
protected:
    void Put(const std::string& relative)
    {
        fs::create_directories(fs::path(temp.File(relative)).parent_path());
        std::ofstream(temp.File(relative)) << "x";
    }
    std::vector<std::string> List(const std::string& folder, const char* pattern)
    {
        DirectoryIterator it;
        std::vector<std::string> names;
        if (it.Begin(temp.ContentPathOf(folder), HeapString(pattern)) != kFileOk)
            return {"<begin failed>"};
        while (it.Next() == kFileOk)
            names.push_back(it.GetName().GetText());
        return names;
    }

    notara::test::MappedTempDir temp;
};

TEST_F(DirectoryIteratorTest, ListsMatchingEntriesSorted)
{
    Put("kit/Snare.WAV");
    Put("kit/kick.wav");
    Put("kit/hat.aif");
    Put("kit/Sub/inner.wav");
    using Names = std::vector<std::string>;
    EXPECT_EQ(List("kit/", ""), (Names{"hat.aif", "kick.wav", "Snare.WAV", "Sub"}));
    EXPECT_EQ(List("KIT/", "*.*"), (Names{"hat.aif", "kick.wav", "Snare.WAV", "Sub"}));
    EXPECT_EQ(List("kit/", "*.wav"), (Names{"kick.wav", "Snare.WAV"}));
    EXPECT_EQ(List("kit/", "?ub"), (Names{"Sub"}));

    DirectoryIterator it;
    ASSERT_EQ(it.Begin(temp.ContentPathOf("kit/"), HeapString("s*")), kFileOk);
    ASSERT_EQ(it.Next(), kFileOk);
    EXPECT_FALSE(it.IsDirectory());
    HeapString text;
    EXPECT_STREQ(it.GetEntryPath().ToText(text, kWindowsSyntax).GetText(), temp.Text("kit/Snare.WAV").c_str());
    ASSERT_EQ(it.Next(), kFileOk);
    EXPECT_TRUE(it.IsDirectory());
    EXPECT_STREQ(it.GetEntryPath().ToText(text, kWindowsSyntax).GetText(), temp.Text("kit/Sub/").c_str());
    EXPECT_FALSE(it.GetEntryPath().IsFile());
    EXPECT_EQ(it.Next(), kFileNoMoreEntries);
    EXPECT_EQ(it.Next(), kFileNoMoreEntries);
}

TEST_F(DirectoryIteratorTest, StatesAndFailures)
{
    fs::create_directory(temp.File("empty"));
    DirectoryIterator it;
    EXPECT_EQ(it.Next(), kFileFailure);
    // Only "." and "..": begins, then nothing.
    ASSERT_EQ(it.Begin(temp.ContentPathOf("empty/"), HeapString("")), kFileOk);
    EXPECT_EQ(it.Begin(temp.ContentPathOf("empty/"), HeapString("")), kFileNotFileSystemPath);
    EXPECT_EQ(it.Next(), kFileNoMoreEntries);
    it.Close();
    EXPECT_EQ(it.Next(), kFileFailure);

    Put("one/a.txt");
    EXPECT_EQ(it.Begin(temp.ContentPathOf("one/"), HeapString("*")), kFileOk);
    EXPECT_EQ(it.Next(), kFileOk);
    EXPECT_STREQ(it.GetName().GetText(), "a.txt");
    it.Close();

    // No match, a missing folder, a relative folder, a file: 3.
    EXPECT_EQ(it.Begin(temp.ContentPathOf("one/"), HeapString("*.wav")), kFileFailure);
    EXPECT_EQ(it.Begin(temp.ContentPathOf("none/"), HeapString("*")), kFileFailure);
    EXPECT_EQ(it.Begin(ContentPathFromText("one\\"), HeapString("*")), kFileFailure);
    EXPECT_EQ(it.Begin(temp.ContentPathOf("one/a.txt"), HeapString("*")), kFileFailure);
    EXPECT_EQ(it.Next(), kFileFailure);
}

} // namespace
