#include "os/Registry.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "os/DebugOutput.h"

#include "tests/common/OrdinaryUser.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempRegistry.h"

namespace {

using os::RegistryAccess;
using os::RegistryHandle;
using os::RegistryHive;
using os::RegistryStatus;
using os::RegistryValueType;

using notara::test::ReadFileBytes;
using notara::test::WriteFileBytes;

// An open key closed at scope end.
struct Key {
    RegistryHandle handle = nullptr;
    ~Key() { Close(); }
    void Close()
    {
        if (handle != nullptr) {
            EXPECT_EQ(os::CloseRegistryKey(handle), RegistryStatus::Ok);
        }
        handle = nullptr;
    }
};

std::string Query(RegistryHandle key, const char* name, RegistryValueType* type = nullptr)
{
    std::uint32_t size = 0;
    if (os::QueryRegistryValue(key, name, type, nullptr, &size) != RegistryStatus::Ok)
        return "<missing>";
    std::string data(size, '\0');
    EXPECT_EQ(os::QueryRegistryValue(key, name, type, data.data(), &size), RegistryStatus::Ok);
    return data;
}

void Set(RegistryHandle key, const char* name, RegistryValueType type, const std::string& data)
{
    ASSERT_EQ(os::SetRegistryValue(key, name, type, data.data(),
                                   static_cast<std::uint32_t>(data.size())),
              RegistryStatus::Ok);
}

TEST(RegistryTest, EveryByteOfNamesAndDataSurvivesTheFile)
{
    notara::test::TempRegistry registry;
    std::string keyName;   // every byte a key component may hold
    std::string valueName; // every byte a value name may hold
    std::string allBytes;  // every byte value
    for (int c = 1; c < 256; ++c) {
        if (c != '\\')
            keyName.push_back(static_cast<char>(c));
        valueName.push_back(static_cast<char>(c));
    }
    for (int c = 0; c < 256; ++c)
        allBytes.push_back(static_cast<char>(c));
    const std::string keyPath = "Top\\" + keyName;
    {
        Key key;
        ASSERT_EQ(os::CreateRegistryKey(RegistryHive::User, keyPath.c_str(), &key.handle),
                  RegistryStatus::Ok);
        Set(key.handle, valueName.c_str(), RegistryValueType::Sz, allBytes);
        Set(key.handle, "odd dword", RegistryValueType::Dword, std::string("\x01\x02\x03", 3));
        Set(key.handle, "", RegistryValueType::Dword, std::string("\0\0\0\x80", 4));
        Set(key.handle, "empty", RegistryValueType::Sz, std::string());
        Key empty;
        ASSERT_EQ(os::CreateRegistryKey(key.handle, "no values", &empty.handle),
                  RegistryStatus::Ok);
    } // the last close writes the hive and unloads it

    const std::string text = ReadFileBytes(registry.UserFile());
    for (char c : text)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "raw byte " << int(c) << " in file";

    Key key;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, keyPath.c_str(), RegistryAccess::Read,
                                  &key.handle),
              RegistryStatus::Ok);
    RegistryValueType type{};
    EXPECT_EQ(Query(key.handle, valueName.c_str(), &type), allBytes);
    EXPECT_EQ(type, RegistryValueType::Sz);
    EXPECT_EQ(Query(key.handle, "odd dword", &type), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(type, RegistryValueType::Dword);
    EXPECT_EQ(Query(key.handle, ""), std::string("\0\0\0\x80", 4));
    EXPECT_EQ(Query(key.handle, "empty"), "");
    std::string name;
    ASSERT_EQ(os::EnumRegistryKey(key.handle, 0, &name), RegistryStatus::Ok);
    EXPECT_EQ(name, "no values");
    Key top;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "Top", RegistryAccess::Read, &top.handle),
              RegistryStatus::Ok);
    ASSERT_EQ(os::EnumRegistryKey(top.handle, 0, &name), RegistryStatus::Ok);
    EXPECT_EQ(name, keyName);
}

TEST(RegistryTest, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling)
{
    notara::test::TempRegistry registry;
    Key key;
    ASSERT_EQ(os::CreateRegistryKey(RegistryHive::User, "\\Software\\\\Veltrane\\", &key.handle),
              RegistryStatus::Ok);
    Set(key.handle, "globalVoiceLimit", RegistryValueType::Dword, "\x40\0\0\0");
    Set(key.handle, "GlobalVoiceLimit", RegistryValueType::Dword, std::string("\x80\0\0\0", 4));

    Key other;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "SOFTWARE\\veltrane",
                                  RegistryAccess::Read, &other.handle),
              RegistryStatus::Ok);
    EXPECT_EQ(Query(other.handle, "GLOBALVOICELIMIT"), std::string("\x80\0\0\0", 4));
    std::string name;
    ASSERT_EQ(os::EnumRegistryValue(other.handle, 0, &name, nullptr), RegistryStatus::Ok);
    EXPECT_EQ(name, "globalVoiceLimit");
    EXPECT_EQ(os::EnumRegistryValue(other.handle, 1, &name, nullptr), RegistryStatus::NotFound);

    Key root;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "", RegistryAccess::Read, &root.handle),
              RegistryStatus::Ok);
    ASSERT_EQ(os::EnumRegistryKey(root.handle, 0, &name), RegistryStatus::Ok);
    EXPECT_EQ(name, "Software");
    // Non-ASCII bytes are compared exactly.
    Key lower;
    EXPECT_EQ(os::CreateRegistryKey(RegistryHive::User, "\xc3\xa9", &lower.handle),
              RegistryStatus::Ok);
    Key upper;
    EXPECT_EQ(os::OpenRegistryKey(RegistryHive::User, "\xc3\x89", RegistryAccess::Read,
                                  &upper.handle),
              RegistryStatus::NotFound);
}

TEST(RegistryTest, DamagedLinesAreSkipped)
{
    notara::test::TempRegistry registry;
    WriteFileBytes(registry.UserFile(),
                   "dword orphan=01000000\n"      // before any key
                   "[A]\n"
                   "dword good=2a000000\r\n"      // CRLF is tolerated
                   "dword oddHex=2a0\n"
                   "dword badHex=zz000000\n"
                   "sz badEscape=abc%4\n"
                   "sz noEquals\n"
                   "qword unknown=00\n"
                   "garbage line\n"
                   "sz text=h%C3%A9llo%00\n"
                   "[A\\B%2\n"                     // damaged key line: its values are dropped too
                   "dword lost=01000000\n"
                   "[A\\C]\n"
                   "sz kept=%00\n"
                   "[A]\n"
                   "dword good=2b000000\n");       // a repeated value keeps the last data
    Key a;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "A", RegistryAccess::Read, &a.handle),
              RegistryStatus::Ok);
    EXPECT_EQ(Query(a.handle, "good"), std::string("\x2b\0\0\0", 4));
    EXPECT_EQ(Query(a.handle, "text"), std::string("h\xc3\xa9llo\0", 7));
    for (const char* missing : {"oddHex", "badHex", "badEscape", "noEquals", "unknown", "lost"})
        EXPECT_EQ(Query(a.handle, missing), "<missing>") << missing;
    std::string name;
    ASSERT_EQ(os::EnumRegistryKey(a.handle, 0, &name), RegistryStatus::Ok);
    EXPECT_EQ(name, "C");
    EXPECT_EQ(os::EnumRegistryKey(a.handle, 1, &name), RegistryStatus::NotFound);
    Key root;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "", RegistryAccess::Read, &root.handle),
              RegistryStatus::Ok);
    EXPECT_EQ(Query(root.handle, "orphan"), "<missing>");
}

// Found by fuzzing: key components holding an escaped separator. Opened by their enumerated names,
// they named the key itself, so walking the tree never ended.
TEST(RegistryTest, KeyLineWithAnEscapedSeparatorIsDamaged)
{
    notara::test::TempRegistry registry;
    const std::string fixture =
        ReadFileBytes(NOTARA_SOURCE_DIR "/tests/os/fixtures/registry-escaped-separator.reg");
    ASSERT_FALSE(fixture.empty());
    WriteFileBytes(registry.UserFile(), fixture + "[A%5CB]\ndword lost=01000000\n[A\\C]\n");
    Key root;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "", RegistryAccess::Read, &root.handle),
              RegistryStatus::Ok);
    std::string name;
    ASSERT_EQ(os::EnumRegistryKey(root.handle, 0, &name), RegistryStatus::Ok);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(os::EnumRegistryKey(root.handle, 1, &name), RegistryStatus::NotFound);
    Key a;
    ASSERT_EQ(os::OpenRegistryKey(root.handle, "A", RegistryAccess::Read, &a.handle),
              RegistryStatus::Ok);
    ASSERT_EQ(os::EnumRegistryKey(a.handle, 0, &name), RegistryStatus::Ok);
    EXPECT_EQ(name, "C");
    EXPECT_EQ(os::EnumRegistryKey(a.handle, 1, &name), RegistryStatus::NotFound);
    EXPECT_EQ(os::EnumRegistryValue(a.handle, 0, &name, nullptr), RegistryStatus::NotFound);
}

TEST(RegistryTest, ReadOnlyMachineHiveRefusesEveryChange)
{
    notara::test::TempRegistry registry;
    {
        Key key;
        ASSERT_EQ(os::CreateRegistryKey(RegistryHive::Machine, "M", &key.handle),
                  RegistryStatus::Ok);
        Set(key.handle, "v", RegistryValueType::Dword, std::string("\x01\0\0\0", 4));
    }
    const std::string before = ReadFileBytes(registry.MachineFile());
    registry.SetMachineReadOnly(true);

    Key key;
    EXPECT_EQ(os::CreateRegistryKey(RegistryHive::Machine, "M", &key.handle),
              RegistryStatus::AccessDenied);
    EXPECT_EQ(os::OpenRegistryKey(RegistryHive::Machine, "M", RegistryAccess::ReadWrite,
                                  &key.handle),
              RegistryStatus::AccessDenied);
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::Machine, "M", RegistryAccess::Read, &key.handle),
              RegistryStatus::Ok);
    EXPECT_EQ(Query(key.handle, "v"), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(os::SetRegistryValue(key.handle, "v", RegistryValueType::Dword, "\0\0\0\0", 4),
              RegistryStatus::AccessDenied);
    EXPECT_EQ(os::DeleteRegistryValue(key.handle, "v"), RegistryStatus::AccessDenied);
    Key sub;
    EXPECT_EQ(os::CreateRegistryKey(key.handle, "S", &sub.handle), RegistryStatus::AccessDenied);
    EXPECT_EQ(os::FlushRegistryKey(key.handle), RegistryStatus::Ok);

    // The user hive is not affected by the switch.
    Key user;
    EXPECT_EQ(os::CreateRegistryKey(RegistryHive::User, "M", &user.handle), RegistryStatus::Ok);
    key.Close();
    EXPECT_EQ(ReadFileBytes(registry.MachineFile()), before);
}

TEST(RegistryTest, FailedWriteKeepsTheOldFileAndTheChanges)
{
    notara::test::TempRegistry registry;
    {
        Key key;
        ASSERT_EQ(os::CreateRegistryKey(RegistryHive::User, "K", &key.handle),
                  RegistryStatus::Ok);
        Set(key.handle, "v", RegistryValueType::Sz, std::string("old\0", 4));
    }
    const std::string before = ReadFileBytes(registry.UserFile());
    ASSERT_FALSE(before.empty());

    Key key;
    ASSERT_EQ(os::CreateRegistryKey(RegistryHive::User, "K", &key.handle), RegistryStatus::Ok);
    Set(key.handle, "v", RegistryValueType::Sz, std::string("new\0", 4));
    os::SetRegistryWriteFailure(true);
    EXPECT_EQ(os::FlushRegistryKey(key.handle), RegistryStatus::IoError);
    key.Close(); // the last close fails to write as well; the hive stays in memory
    EXPECT_EQ(ReadFileBytes(registry.UserFile()), before);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(registry.Dir().Path()))
        files += entry.is_regular_file() && entry.path().filename() != ".user.reg.lock" ? 1 : 0;
    EXPECT_EQ(files, 1) << "a temporary file was left behind";

    os::SetRegistryWriteFailure(false);
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "K", RegistryAccess::Read, &key.handle),
              RegistryStatus::Ok);
    EXPECT_EQ(Query(key.handle, "v"), std::string("new\0", 4));
    EXPECT_EQ(os::FlushRegistryKey(key.handle), RegistryStatus::Ok);
    key.Close();
    EXPECT_NE(ReadFileBytes(registry.UserFile()), before);

    // A fresh load gives back what was written.
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "K", RegistryAccess::Read, &key.handle),
              RegistryStatus::Ok);
    EXPECT_EQ(Query(key.handle, "v"), std::string("new\0", 4));
}

TEST(RegistryTest, KeysAndValuesFollowTheirRules)
{
    notara::test::TempRegistry registry;
    Key a;
    ASSERT_EQ(os::CreateRegistryKey(RegistryHive::User, "A\\B", &a.handle), RegistryStatus::Ok);
    Set(a.handle, "five", RegistryValueType::Sz, "12345");

    // A buffer too small copies nothing and reports the size.
    char small[4] = {'x', 'x', 'x', 'x'};
    std::uint32_t size = sizeof small;
    EXPECT_EQ(os::QueryRegistryValue(a.handle, "five", nullptr, small, &size),
              RegistryStatus::MoreData);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(small[0], 'x');

    Key root;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "", RegistryAccess::ReadWrite, &root.handle),
              RegistryStatus::Ok);
    EXPECT_EQ(os::DeleteRegistryKey(root.handle, "A"), RegistryStatus::HasSubKeys);
    EXPECT_EQ(os::DeleteRegistryKey(root.handle, "a\\b"), RegistryStatus::Ok);
    EXPECT_EQ(os::DeleteRegistryKey(root.handle, "A\\B"), RegistryStatus::NotFound);
    EXPECT_EQ(Query(a.handle, "five"), "<missing>");
    EXPECT_EQ(os::SetRegistryValue(a.handle, "x", RegistryValueType::Sz, "", 0),
              RegistryStatus::KeyDeleted);
    EXPECT_EQ(os::DeleteRegistryKey(root.handle, "A"), RegistryStatus::Ok);

    Key reader;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "", RegistryAccess::Read, &reader.handle),
              RegistryStatus::Ok);
    EXPECT_EQ(os::SetRegistryValue(reader.handle, "x", RegistryValueType::Sz, "", 0),
              RegistryStatus::AccessDenied);
    Key below;
    EXPECT_EQ(os::OpenRegistryKey(reader.handle, "", RegistryAccess::ReadWrite, &below.handle),
              RegistryStatus::AccessDenied);
    EXPECT_EQ(os::OpenRegistryKey(RegistryHive::User, "missing", RegistryAccess::Read,
                                  &below.handle),
              RegistryStatus::NotFound);
}

// Two processes on one hive file: each write puts this process's changes into the file as the
// other left it. The other process is played by writing the file while this one holds the hive;
// each row is one change of this process and what the file holds after the last close.
TEST(RegistryTest, AWriteKeepsWhatAnotherProcessWroteMeanwhile)
{
    const std::string dword1("\x01\0\0\0", 4);
    const std::string dword2("\x02\0\0\0", 4);
    // What the file holds when this process loads it, and what the other process leaves there.
    const std::string atLoad = "# notara registry hive\n[P]\ndword tune=01000000\ndword pos=01000000\n"
                               "dword gone=01000000\n[P\\Old]\n[P\\Shared]\n";
    const std::string meanwhile = "# notara registry hive\n[P]\ndword tune=4d000000\ndword pos=01000000\n"
                                  "dword gone=01000000\ndword theirs=05000000\n[P\\Old]\n"
                                  "[P\\Shared]\n[P\\Shared\\Child]\n[P\\Theirs]\n";
    struct Row
    {
        const char* change;
        std::function<void(RegistryHandle)> make;
        std::string expected;
    };
    const std::string untouched = "[P]\ndword tune=4d000000\ndword pos=01000000\ndword gone=01000000\n"
                                  "dword theirs=05000000\n[P\\Old]\n[P\\Shared]\n[P\\Shared\\Child]\n[P\\Theirs]\n";
    const Row rows[] = {
        {"nothing but a flush", [](RegistryHandle) {}, untouched},
        {"a value of its own",
         [&](RegistryHandle p) { Set(p, "pos", RegistryValueType::Dword, dword2); },
         "[P]\ndword tune=4d000000\ndword pos=02000000\ndword gone=01000000\ndword theirs=05000000\n"
         "[P\\Old]\n[P\\Shared]\n[P\\Shared\\Child]\n[P\\Theirs]\n"},
        {"the value the other set, later",
         [&](RegistryHandle p) { Set(p, "TUNE", RegistryValueType::Dword, dword1); },
         "[P]\ndword tune=01000000\ndword pos=01000000\ndword gone=01000000\ndword theirs=05000000\n"
         "[P\\Old]\n[P\\Shared]\n[P\\Shared\\Child]\n[P\\Theirs]\n"},
        {"a value deleted",
         [](RegistryHandle p) { EXPECT_EQ(os::DeleteRegistryValue(p, "gone"), RegistryStatus::Ok); },
         "[P]\ndword tune=4d000000\ndword pos=01000000\ndword theirs=05000000\n"
         "[P\\Old]\n[P\\Shared]\n[P\\Shared\\Child]\n[P\\Theirs]\n"},
        {"a new key with a value",
         [&](RegistryHandle p) {
             Key sub;
             ASSERT_EQ(os::CreateRegistryKey(p, "New\\Deep", &sub.handle), RegistryStatus::Ok);
             Set(sub.handle, "v", RegistryValueType::Sz, "x");
         },
         untouched + "[P\\New]\n[P\\New\\Deep]\nsz v=x\n"},
        {"a key deleted, and one the other gave a sub key",
         [](RegistryHandle p) {
             EXPECT_EQ(os::DeleteRegistryKey(p, "Old"), RegistryStatus::Ok);
             EXPECT_EQ(os::DeleteRegistryKey(p, "Shared"), RegistryStatus::Ok);
         },
         "[P]\ndword tune=4d000000\ndword pos=01000000\ndword gone=01000000\ndword theirs=05000000\n"
         "[P\\Shared]\n[P\\Shared\\Child]\n[P\\Theirs]\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        notara::test::TempRegistry registry;
        WriteFileBytes(registry.UserFile(), atLoad);
        Key p;
        ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "P", RegistryAccess::ReadWrite, &p.handle),
                  RegistryStatus::Ok);
        row.make(p.handle);
        WriteFileBytes(registry.UserFile(), meanwhile);
        EXPECT_EQ(os::FlushRegistryKey(p.handle), RegistryStatus::Ok);
        // What this process reads is what it loaded, with its own changes.
        EXPECT_EQ(Query(p.handle, "theirs"), "<missing>");
        p.Close();
        EXPECT_EQ(ReadFileBytes(registry.UserFile()), "# notara registry hive\n" + row.expected);
    }
    // A value set under a key the other process deleted makes the key again.
    notara::test::TempRegistry registry;
    WriteFileBytes(registry.UserFile(), atLoad);
    Key old;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "P\\Old", RegistryAccess::ReadWrite, &old.handle),
              RegistryStatus::Ok);
    Set(old.handle, "v", RegistryValueType::Dword, dword2);
    WriteFileBytes(registry.UserFile(), "# notara registry hive\n[Q]\n");
    old.Close();
    EXPECT_EQ(ReadFileBytes(registry.UserFile()), "# notara registry hive\n[Q]\n[P]\n[P\\Old]\ndword v=02000000\n");
}

TEST(RegistryTest, EnvironmentNamesTheHiveFiles)
{
    notara::test::TempDir dir;
    const std::string userFile = dir.File("sub/env-user.reg");
    const char* previous = std::getenv("NOTARA_REGISTRY_USER");
    const std::string saved = previous != nullptr ? previous : "";
    os::SetRegistryFiles(nullptr, nullptr, true);
    setenv("NOTARA_REGISTRY_USER", userFile.c_str(), 1);
    {
        Key key;
        EXPECT_EQ(os::CreateRegistryKey(RegistryHive::User, "E", &key.handle), RegistryStatus::Ok);
    }
    if (previous != nullptr)
        setenv("NOTARA_REGISTRY_USER", saved.c_str(), 1);
    else
        unsetenv("NOTARA_REGISTRY_USER");
    os::SetRegistryFiles(nullptr, nullptr, false);
    EXPECT_EQ(ReadFileBytes(userFile), "# notara registry hive\n[E]\n");
}


// ---- several writers of one store ----

constexpr int kWriters = 4;
constexpr int kWritesEach = 40;
constexpr int kSeedsEach = 10;

std::string Seed(int writer, int n)
{
    return "seed" + std::to_string(writer) + "." + std::to_string(n);
}

std::string Written(int writer, int n)
{
    return "w" + std::to_string(writer) + "." + std::to_string(n);
}

// One writer's part, in a child process: kWritesEach values, each its own write of the store,
// alternately under the shared key (in the writer's spelling of it) and under a key of its own;
// with every second of those under the shared key, one of its own seeded values deleted. A
// non-zero result names the step that failed.
int WriteAsOneOfMany(RegistryHive hive, int writer, const char* sharedSpelling)
{
    for (int n = 0; n < kWritesEach; ++n) {
        const bool shared = n % 2 == 0;
        const std::string path = shared ? sharedSpelling : "Own" + std::to_string(writer) + "\\Sub";
        RegistryHandle key = nullptr;
        if (os::CreateRegistryKey(hive, path.c_str(), &key) != RegistryStatus::Ok)
            return 10;
        const std::string name = Written(writer, n);
        if (os::SetRegistryValue(key, name.c_str(), RegistryValueType::Sz, name.data(),
                                 static_cast<std::uint32_t>(name.size())) != RegistryStatus::Ok)
            return 11;
        if (shared && n % 4 == 0 && n / 2 < kSeedsEach &&
            os::DeleteRegistryValue(key, Seed(writer, n / 2).c_str()) != RegistryStatus::Ok)
            return 12;
        if (os::FlushRegistryKey(key) != RegistryStatus::Ok)
            return 13;
        if (os::CloseRegistryKey(key) != RegistryStatus::Ok)
            return 14;
    }
    return 0;
}

// Several processes write one store at the same moment, each many values in many writes, and
// delete values of theirs that were there before: afterwards the file holds every value each
// one set, and none that it deleted. Into the user store as one user, and into the machine store
// with every second writer another user ("nobody" when the tests run as root; the same user
// otherwise), the store and its folder theirs.
TEST(RegistryTest, WritersAtTheSameMomentLoseNothing)
{
    struct Case {
        const char* what;
        RegistryHive hive;
        bool otherUsers;
    };
    for (const Case& c : {Case{"user store", RegistryHive::User, false},
                          Case{"machine store, two users", RegistryHive::Machine, true}}) {
        SCOPED_TRACE(c.what);
        notara::test::TempRegistry registry;
        notara::test::OrdinaryUser other{geteuid(), getegid(), false};
        if (c.otherUsers && !notara::test::FindOrdinaryUser(other))
            GTEST_SKIP() << "the tests run as root and there is no user \"nobody\" to write as";
        // The machine store in a folder of the other user's, which the test's user reaches.
        const std::string folder = registry.Dir().File("shared");
        ASSERT_EQ(chmod(registry.Dir().Path().c_str(), 0711), 0);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chown(folder.c_str(), other.uid, other.gid), 0);
        const std::string machineFile = folder + "/machine.reg";
        os::SetRegistryFiles(registry.UserFile().c_str(), machineFile.c_str(), false);
        const std::string file = c.hive == RegistryHive::User ? registry.UserFile() : machineFile;
        {
            Key seeds;
            ASSERT_EQ(os::CreateRegistryKey(c.hive, "Shared", &seeds.handle), RegistryStatus::Ok);
            for (int w = 0; w < kWriters; ++w)
                for (int n = 0; n < kSeedsEach; ++n)
                    Set(seeds.handle, Seed(w, n).c_str(), RegistryValueType::Sz, "seeded");
        }
        ASSERT_EQ(chown(file.c_str(), other.uid, other.gid), 0);

        // The writers start together once all are there.
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            const pid_t child = fork();
            if (child == 0) {
                close(start[1]);
                if (w % 2 == 1 && !notara::test::BecomeUser(other))
                    _exit(99);
                char byte;
                if (read(start[0], &byte, 1) != 0)
                    _exit(98);
                _exit(WriteAsOneOfMany(c.hive, w, w % 2 == 0 ? "Shared" : "sHARED"));
            }
            ASSERT_GT(child, 0);
            writers.push_back(child);
        }
        close(start[0]);
        close(start[1]);
        for (std::size_t w = 0; w < writers.size(); ++w) {
            int status = 0;
            ASSERT_EQ(waitpid(writers[w], &status, 0), writers[w]);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "writer " << w << " (99: could not become the user)";
        }

        Key shared;
        ASSERT_EQ(os::OpenRegistryKey(c.hive, "Shared", RegistryAccess::Read, &shared.handle),
                  RegistryStatus::Ok);
        int lost = 0;
        for (int w = 0; w < kWriters; ++w) {
            Key own;
            const std::string ownPath = "Own" + std::to_string(w) + "\\Sub";
            ASSERT_EQ(os::OpenRegistryKey(c.hive, ownPath.c_str(), RegistryAccess::Read, &own.handle),
                      RegistryStatus::Ok);
            for (int n = 0; n < kWritesEach; ++n) {
                const std::string name = Written(w, n);
                lost += Query(n % 2 == 0 ? shared.handle : own.handle, name.c_str()) != name;
            }
            for (int n = 0; n < kSeedsEach; ++n) {
                const bool deleted = n % 2 == 0; // at the writer's writes 0, 4, 8 ...
                EXPECT_EQ(Query(shared.handle, Seed(w, n).c_str()), deleted ? "<missing>" : "seeded")
                    << Seed(w, n);
            }
        }
        EXPECT_EQ(lost, 0) << "of " << kWriters * kWritesEach << " values written";
    }
}

// A process that holds the store's lock and never lets go holds a write up for a few seconds
// only: the write then goes ahead, and the debug output says so once, not at every write.
TEST(RegistryTest, AWriterStuckHoldingTheLockHoldsOthersUpOnlyForAWhile)
{
    notara::test::TempRegistry registry;
    const std::string lockFile = registry.Dir().File(".user.reg.lock");
    int held[2];
    int release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(release[1]);
        const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock range{};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_OFD_SETLK, &range) != 0)
            _exit(1);
        if (write(held[1], "h", 1) != 1)
            _exit(2);
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    ASSERT_GT(holder, 0);
    close(held[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1) << "the holder could not take the lock";
    close(held[0]);

    static std::vector<std::string> said;
    said.clear();
    os::SetDebugOutputSink([](const char* text, void*) { said.emplace_back(text); }, nullptr);
    const auto began = std::chrono::steady_clock::now();
    {
        Key key;
        ASSERT_EQ(os::CreateRegistryKey(RegistryHive::User, "K", &key.handle), RegistryStatus::Ok);
        Set(key.handle, "first", RegistryValueType::Sz, "1");
        EXPECT_EQ(os::FlushRegistryKey(key.handle), RegistryStatus::Ok);
        Set(key.handle, "second", RegistryValueType::Sz, "2");
    } // the last close writes again, waiting as long again
    const auto waited = std::chrono::steady_clock::now() - began;
    os::SetDebugOutputSink(nullptr, nullptr);
    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);

    // It did wait for the lock, each time.
    EXPECT_GE(waited, std::chrono::milliseconds(5000));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(lockFile + " was held by another process"), std::string::npos) << said[0];
    Key key;
    ASSERT_EQ(os::OpenRegistryKey(RegistryHive::User, "K", RegistryAccess::Read, &key.handle),
              RegistryStatus::Ok);
    EXPECT_EQ(Query(key.handle, "first"), "1");
    EXPECT_EQ(Query(key.handle, "second"), "2");
}

// The lock file's name taken first by someone else is never followed: a link there, to a file or
// to one yet to be made, and a FIFO leave what they name as it was, and the store is written.
TEST(RegistryTest, WhatIsPlantedAtTheLockFilesNameIsNeverFollowed)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& lock, const notara::test::TempDir& dir)> plant;
    };
    notara::test::TempRegistry registry;
    WriteFileBytes(registry.Dir().File("victim"), "victim's");
    const Case cases[] = {
        {"link to a file",
         [](const std::string& lock, const notara::test::TempDir& dir) {
             ASSERT_EQ(symlink(dir.File("victim").c_str(), lock.c_str()), 0);
         }},
        {"link to a file yet to be made",
         [](const std::string& lock, const notara::test::TempDir& dir) {
             ASSERT_EQ(symlink(dir.File("made").c_str(), lock.c_str()), 0);
         }},
        {"fifo",
         [](const std::string& lock, const notara::test::TempDir&) {
             ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0);
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = registry.Dir().File("case" + std::to_string(index++));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string store = folder + "/user.reg";
        c.plant(folder + "/.user.reg.lock", registry.Dir());
        os::SetRegistryFiles(store.c_str(), nullptr, true);
        {
            Key key;
            ASSERT_EQ(os::CreateRegistryKey(RegistryHive::User, "K", &key.handle), RegistryStatus::Ok);
            Set(key.handle, "v", RegistryValueType::Sz, "written");
            EXPECT_EQ(os::FlushRegistryKey(key.handle), RegistryStatus::Ok);
        }
        EXPECT_NE(ReadFileBytes(store).find("sz v=written"), std::string::npos);
        EXPECT_EQ(ReadFileBytes(registry.Dir().File("victim")), "victim's");
        EXPECT_FALSE(std::filesystem::exists(registry.Dir().File("made")));
    }
}

} // namespace
