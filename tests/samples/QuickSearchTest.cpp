#include <gtest/gtest.h>

#include <cstring>

#include "platform/files/DiskFile.h"
#include "player_ui/ProgressDialog.h"
#include "samples/QuickSearchDb.h"
#include "settings/Preferences.h"
#include "tests/common/MappedTempDir.h"
#include "tests/samples/MonolithWriter.h"

using namespace notara::test;

namespace {

// Writes records given as "<four length characters>" and text pairs, by python.
const char* const kDbWriter = R"(
import sys
out = open(sys.argv[1], 'wb')
args = sys.argv[2:]
for i in range(0, len(args), 2):
    out.write(args[i].encode() + args[i + 1].encode())
)";

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The database of the installation folder T:\app from (length field, text) records; an empty
// length field writes the text's own length zero-padded.
class QuickSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::strcpy(savedInstallDir, InstallDir);
        std::strcpy(InstallDir, (dir.Text("app")).c_str());
        dir.Put("app/writer.py", kDbWriter);
        dir.Put("one/a.wav", "RIFF");
        dir.Put("two/a.wav", "RIFF");
        dir.Put("empty/b.wav", "RIFF");
        dir.Put("lib.vps", WriteMonolith(MonolithFolder(
                               "", {MonolithFolder("Sub", {MonolithSample("a.wav", "x", 1)}),
                                    MonolithSample("root.wav", "y", 1)})));
    }
    void TearDown() override { std::strcpy(InstallDir, savedInstallDir); }

    static std::string Coded(const ContentPath& path) { return path.ToCodedText().GetText(); }
    std::string Folder(const std::string& relative) { return Coded(dir.ContentPathOf(relative + "/")); }
    std::string ContainerFolder(const std::string& inner)
    {
        ContentPath innerPath;
        if (!inner.empty())
            innerPath.ParseNative(HeapString((inner + "/").c_str()), kSlashSyntax);
        ContentPath location;
        EXPECT_TRUE(location.MakeMonolithLocation(dir.ContentPathOf("lib.vps"), innerPath));
        return Coded(location);
    }

    void WriteDb(const std::vector<std::pair<std::string, std::string>>& records)
    {
        std::string command = Python3() + " " + Quote(dir.File("app/writer.py")) + " " +
                              Quote(dir.File("app/QuickSearch.db"));
        for (const auto& [field, text] : records) {
            char length[16];
            std::snprintf(length, sizeof length, "%04d", int(text.size()));
            command += " " + Quote(field.empty() ? std::string(length) : field) + " " + Quote(text);
        }
        int status = -1;
        const std::string out = RunShell(command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
    }

    // Every candidate the database yields for the wanted name, in order.
    std::vector<std::string> Candidates(const std::string& wanted, ProgressDialog* progress = nullptr)
    {
        std::vector<std::string> found;
        DiskFile stream;
        const ContentPath wantedPath = ContentPathFromText("X:\\elsewhere\\deep\\" + wanted);
        ContentPath hit = TQuickSearchDb::Open(stream, wantedPath, {&ProgressDialog::ShowSearchLine, progress});
        while (!hit.IsEmpty() && found.size() < 10) {
            found.push_back(Coded(hit));
            hit = TQuickSearchDb::Search(stream, wantedPath, {&ProgressDialog::ShowSearchLine, progress});
        }
        return found;
    }

    MappedTempDir dir;
    char savedInstallDir[kPreferenceTextSize] = {};
};

std::string Member(MappedTempDir& dir, const std::string& inner)
{
    ContentPath innerPath;
    innerPath.ParseNative(HeapString(inner.c_str()), kSlashSyntax);
    ContentPath location;
    EXPECT_TRUE(location.MakeMonolithLocation(dir.ContentPathOf("lib.vps"), innerPath));
    return location.ToCodedText().GetText();
}

} // namespace

TEST_F(QuickSearch, PathIsInTheInstallationFolder)
{
    EXPECT_TRUE(TQuickSearchDb::GetPath().Equals(dir.ContentPathOf("app/QuickSearch.db"), true));
    EXPECT_FALSE(TQuickSearchDb::Exists());
    WriteDb({});
    EXPECT_TRUE(TQuickSearchDb::Exists());
}

// Folders in file order, plain and inside a container; only the wanted file name counts.
TEST_F(QuickSearch, CandidatesTable)
{
    const std::string one = Coded(dir.ContentPathOf("one/a.wav"));
    const std::string two = Coded(dir.ContentPathOf("two/a.wav"));
    const std::string member = Member(dir, "Sub/a.wav");
    const std::string longText(2048, 'q');
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> records;
        std::vector<std::string> expected;
    } cases[] = {
        {"two folders", {{"", Folder("empty")}, {"", Folder("one")}, {"", Folder("two")}}, {one, two}},
        {"container member", {{"", ContainerFolder("")}, {"", ContainerFolder("Sub")}, {"", Folder("one")}},
         {member, one}},
        {"unopenable container", {{"", Coded(dir.ContentPathOf("nothing.vps/"))}, {"", Folder("one")}}, {one}},
        {"a file as folder", {{"", Coded(dir.ContentPathOf("one"))}}, {one}},
        {"length -001", {{"-001", ""}, {"", Folder("one")}}, {}},
        {"length 2049", {{"2049", std::string(2049, 'q')}, {"", Folder("one")}}, {}},
        {"length 2048", {{"2048", longText}, {"", Folder("one")}}, {one}},
        {"blank-padded length", {{"  12", Folder("one").substr(0, 12)}, {"", Folder("two")}}, {two}},
        {"short length field", {{"", Folder("one")}, {"00", ""}}, {one}},
        {"short text", {{"", Folder("one")}, {"0500", Folder("two")}}, {one}},
    };
    for (const Case& k : cases) {
        WriteDb(k.records);
        EXPECT_EQ(Candidates("a.wav"), k.expected) << k.what;
    }
}

TEST_F(QuickSearch, ProgressStartsAtZeroAndCancels)
{
    WriteDb({});
    ProgressDialog silent("QuickSearch", true, "");
    EXPECT_TRUE(Candidates("a.wav", &silent).empty());
    EXPECT_TRUE(silent.history.empty());

    WriteDb({{"", Folder("empty")}, {"", Folder("empty")}, {"", Folder("one")}});
    ProgressDialog progress("QuickSearch", true, "");
    EXPECT_EQ(Candidates("a.wav", &progress).size(), 1u);
    ASSERT_GE(progress.history.size(), 3u);
    EXPECT_EQ(progress.history[0].text, "QuickSearch database (0 %)");

    int calls = 0;
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog& dialog, void* context) {
            if (++*static_cast<int*>(context) == 2)
                dialog.cancelled = true;
        },
        &calls);
    ProgressDialog cancelling("QuickSearch", true, "");
    EXPECT_TRUE(Candidates("a.wav", &cancelling).empty());
    ProgressDialog::SetUpdateHook(nullptr, nullptr);
    EXPECT_EQ(calls, 2);
}
