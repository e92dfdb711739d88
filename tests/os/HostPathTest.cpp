#include "os/HostPath.h"

#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class HostPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("NOTARA_DRIVE_MAP");
        os::ResetDriveMap();
        os::SetDriveRoot('D', temp.Path().c_str());
    }
    void TearDown() override
    {
        unsetenv("NOTARA_DRIVE_MAP");
        os::ResetDriveMap();
    }
    void Touch(const std::string& relative)
    {
        fs::path path = temp.Path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    notara::test::TempDir temp;
};

TEST_F(HostPathTest, TranslatesTextsThroughTheDriveMap)
{
    struct Case {
        const char* text;
        const char* expected; // "" : does not resolve
    };
    const Case cases[] = {
        {"C:\\tmp\\x.wav", "/tmp/x.wav"},
        {"\\tmp\\x.wav", "/tmp/x.wav"},
        {"c:/tmp//x.wav", "/tmp/x.wav"},
        {"C:\\", "/"},
        {"C:", "/"},
        {"sub\\\\a.wav", "sub/a.wav"},
        {"a/b\\c", "a/b/c"},
        {"\\\\server\\share\\a.wav", ""},
        {"//server/share", ""},
        {"Q:\\x.wav", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(os::ToHostPath(c.text), c.expected) << c.text;
        if (c.expected[0] == 0) {
            EXPECT_EQ(errno, ENOENT) << c.text;
        }
    }
    EXPECT_EQ(os::ToHostPath(nullptr), "");
    EXPECT_EQ(os::ToHostPath("D:\\a\\b.txt"), (temp.Path() / "a/b.txt").string());
}

TEST_F(HostPathTest, FallsBackToCaseInsensitiveComponents)
{
    Touch("instruments/1.vpi");
    Touch("Mixed/abc");
    Touch("Mixed/Abc");
    Touch("Mixed/ABC");
    std::string root = temp.Path().string();

    // Exact spelling exists: taken as it is.
    EXPECT_EQ(os::ToHostPath("D:\\instruments\\1.vpi"), root + "/instruments/1.vpi");
    EXPECT_EQ(os::ToHostPath("D:\\INSTRUMENTS\\1.VPI"), root + "/instruments/1.vpi");
    // Several variants: the first in byte order ("ABC" < "Abc" < "abc").
    EXPECT_EQ(os::ToHostPath("D:\\mixed\\aBc"), root + "/Mixed/ABC");
    // A missing last component keeps its spelling, under the resolved folder.
    EXPECT_EQ(os::ToHostPath("D:\\Instruments\\New.vpi"), root + "/instruments/New.vpi");
    // Below a missing folder nothing is resolved.
    EXPECT_EQ(os::ToHostPath("D:\\None\\INSTRUMENTS"), root + "/None/INSTRUMENTS");
    // Bytes of 128 and above compare exactly: \xC9 is not the upper case of \xE9.
    Touch("\xE9t\xE9");
    EXPECT_EQ(os::ToHostPath("D:\\\xC9T\xC9"), root + "/\xC9T\xC9");
    EXPECT_EQ(os::ToHostPath("D:\\\xE9T\xE9"), root + "/\xE9t\xE9");
}

TEST_F(HostPathTest, ReversesThroughTheLongestMappedPrefix)
{
    std::string root = temp.Path().string();
    EXPECT_EQ(os::ToWindowsPath((root + "/a/b.wav").c_str()), "D:\\a\\b.wav");
    EXPECT_EQ(os::ToWindowsPath(root.c_str()), "D:\\");
    EXPECT_EQ(os::ToWindowsPath("/usr/lib/x"), "C:\\usr\\lib\\x");
    EXPECT_EQ(os::ToWindowsPath("/"), "C:\\");
    // A sibling whose name only starts with the drive folder is not on that drive.
    EXPECT_EQ(os::ToWindowsPath((root + "x/y").c_str()).substr(0, 3), "C:\\");
    // Round trip.
    std::string text = os::ToWindowsPath((root + "/q/r.txt").c_str());
    EXPECT_EQ(os::ToHostPath(text.c_str()), root + "/q/r.txt");

    os::SetDriveRoot('C', nullptr);
    EXPECT_EQ(os::ToWindowsPath("/usr/lib"), "");
    // A text without a drive is a host path: unmapping C does not unmap the host's root.
    EXPECT_EQ(os::ToHostPath("\\usr"), "/usr");
}

// A message shows a stored path at a drive's root as the host path; any other text (a name, a
// line of words, a path the map does not resolve) as it is.
TEST_F(HostPathTest, ShownPathsAreHostPathsWhereTheMapResolvesThem)
{
    const std::string root = temp.Path().string();
    Touch("Samples/kick.wav");
    const struct
    {
        const char* text;
        std::string shown;
    } cases[] = {
        {"D:\\samples\\KICK.WAV", root + "/Samples/kick.wav"},
        {"d:/samples/missing.wav", root + "/Samples/missing.wav"},
        {"C:\\tmp\\caf\xC3\xA9.wav", "/tmp/caf\xC3\xA9.wav"},
        {"Q:\\unmapped.wav", "Q:\\unmapped.wav"},
        {"sine_60.wav", "sine_60.wav"},
        {"loading... (5% finished)", "loading... (5% finished)"},
        {"PlexonPlayer: loading patch...", "PlexonPlayer: loading patch..."},
        {"D:", "D:"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::ToShownPath(c.text), c.shown) << c.text;
    EXPECT_EQ(os::ToShownPath(nullptr), "");
}

TEST_F(HostPathTest, ReadsTheMapFromTheEnvironment)
{
    setenv("NOTARA_DRIVE_MAP", "C=/;e=/media/cdrom/;X", 1);
    os::ResetDriveMap();
    EXPECT_EQ(os::GetDriveRoot('C'), "/");
    EXPECT_EQ(os::GetDriveRoot('E'), "/media/cdrom");
    EXPECT_EQ(os::GetDriveRoot('D'), "");
    EXPECT_EQ(os::ToHostPath("E:\\a"), "/media/cdrom/a");

    // C keeps its default unless the variable names it; "C=" unmaps it.
    setenv("NOTARA_DRIVE_MAP", "D=/mnt", 1);
    os::ResetDriveMap();
    EXPECT_EQ(os::GetDriveRoot('C'), "/");
    EXPECT_EQ(os::GetDriveRoot('D'), "/mnt");
    setenv("NOTARA_DRIVE_MAP", "C=;D=/mnt", 1);
    os::ResetDriveMap();
    EXPECT_EQ(os::GetDriveRoot('C'), "");
    EXPECT_FALSE(os::SetDriveRoot('1', "/"));
}

// Whatever the map says of C, a host path a user gives (with either separator, as the library
// writes it back) stays where it is, with the case fallback of every path; only texts with a
// drive go through the map, and the letters a map does not name keep their default.
TEST_F(HostPathTest, HostPathsStayWhereverTheMapPutsC)
{
    const std::string root = temp.Path().string();
    Touch("c/Content/Piano.vpi");
    Touch("d/kit.wav");
    Touch("Host/Take.wav");
    const std::string moved = root + "/c";
    const struct
    {
        const char* what;
        std::string map; // "-": the variable unset
        std::string c;   // where C is, "" unmapped
        std::string d;
    } maps[] = {
        {"no variable", "-", "/", ""},
        {"C at the root", "C=/", "/", ""},
        {"D alone", "D=" + root + "/d", "/", root + "/d"},
        {"C moved", "C=" + moved + ";D=" + root + "/d", moved, root + "/d"},
        {"c moved, in lower case", "c=" + moved + "/", moved, ""},
        {"C unmapped", "C=;D=" + root + "/d", "", root + "/d"},
    };
    for (const auto& m : maps) {
        SCOPED_TRACE(m.what);
        if (m.map == "-")
            unsetenv("NOTARA_DRIVE_MAP");
        else
            setenv("NOTARA_DRIVE_MAP", m.map.c_str(), 1);
        os::ResetDriveMap();
        EXPECT_EQ(os::GetDriveRoot('C'), m.c);
        const auto under = [](const std::string& drive, const std::string& rest) {
            return drive.empty() ? std::string() : (drive == "/" ? "" : drive) + rest;
        };
        const struct
        {
            std::string text;
            std::string host;
        } cases[] = {
            // Host paths, as given and as the library writes them back.
            {"/tmp/x.wav", "/tmp/x.wav"},
            {"\\tmp\\x.wav", "/tmp/x.wav"},
            {root + "/host/TAKE.WAV", root + "/Host/Take.wav"},
            {"\\" + root.substr(1) + "\\HOST\\take.wav", root + "/Host/Take.wav"},
            // Texts with a drive.
            {"C:\\tmp\\x.wav", under(m.c, "/tmp/x.wav")},
            {"c:/content/piano.VPI", m.c == moved ? moved + "/Content/Piano.vpi" : under(m.c, "/content/piano.VPI")},
            {"D:\\KIT.wav", m.d.empty() ? "" : m.d + "/kit.wav"},
            {"E:\\a.wav", ""},
        };
        for (const auto& c : cases)
            EXPECT_EQ(os::ToHostPath(c.text.c_str()), c.host) << c.text;
        // A folder under a moved C is stored through C.
        if (m.c == moved) {
            EXPECT_EQ(os::ToWindowsPath((moved + "/Content").c_str()), "C:\\Content");
        }
    }
}

// An entry that is no drive is named with the variable; empty entries and a map of drives alone
// give nothing to say.
TEST_F(HostPathTest, NamesAnEntryOfTheMapThatIsNoDrive)
{
    EXPECT_EQ(os::DriveMapProblem(), "");
    const struct
    {
        const char* map;
        const char* entry; // nullptr: none is wrong
    } cases[] = {
        {"C=/;D=/mnt", nullptr}, {"", nullptr},         {"C=/;;D=;", nullptr},  {"/nonexistent", "/nonexistent"},
        {"C=/;X", "X"},          {"C:/", "C:/"},        {"1=/tmp", "1=/tmp"},   {"C=/;CD=/mnt;E", "CD=/mnt"},
        {"c/=/", "c/=/"},
    };
    for (const auto& c : cases) {
        setenv("NOTARA_DRIVE_MAP", c.map, 1);
        const std::string problem = os::DriveMapProblem();
        if (c.entry == nullptr) {
            EXPECT_EQ(problem, "") << c.map;
            continue;
        }
        EXPECT_EQ(problem.rfind("NOTARA_DRIVE_MAP=\"" + std::string(c.map) + "\" holds \"" + c.entry + "\"", 0), 0u)
            << c.map << ": " << problem;
    }
}

} // namespace
