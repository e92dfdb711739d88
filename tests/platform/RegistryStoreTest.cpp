#include "platform/pxl/RegistryStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "os/Registry.h"
#include "platform/text/HeapString.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempRegistry.h"

namespace {

using VT::PXL::RegistryStore;

using notara::test::ReadFileBytes;

// Writes a raw value under Software\Veltrane\<product> (user) or SOFTWARE\Veltrane\<product>
// (machine), bypassing the store, as another program or a damaged file would.
void PutRaw(os::RegistryHive hive, const char* path, const char* name,
            os::RegistryValueType type, const std::string& data)
{
    os::RegistryHandle key = nullptr;
    ASSERT_EQ(os::CreateRegistryKey(hive, path, &key), os::RegistryStatus::Ok);
    ASSERT_EQ(os::SetRegistryValue(key, name, type, data.data(),
                                   static_cast<std::uint32_t>(data.size())),
              os::RegistryStatus::Ok);
    os::CloseRegistryKey(key);
}

class RegistryStoreTest : public testing::Test {
protected:
    notara::test::TempRegistry registry;
    RegistryStore store;
};

// Scope 0/1/2 against a value only in the user key, only in the machine key, in both, in neither.
TEST_F(RegistryStoreTest, ScopesChooseTheKeysThatAreRead)
{
    store.Open("NotaraLib");
    ASSERT_TRUE(store.WriteInt("userOnly", 10, 0));
    ASSERT_TRUE(store.WriteInt("machineOnly", 21, 1));
    ASSERT_TRUE(store.WriteInt("both", 30, 0));
    ASSERT_TRUE(store.WriteInt("both", 31, 1));

    struct Case {
        const char* name;
        int scope;
        bool found;
        int value;
    };
    const Case cases[] = {
        {"userOnly", 0, true, 10},     {"userOnly", 1, false, -1},   {"userOnly", 2, true, 10},
        {"machineOnly", 0, false, -1}, {"machineOnly", 1, true, 21}, {"machineOnly", 2, true, 21},
        {"both", 0, true, 30},         {"both", 1, true, 31},        {"both", 2, true, 30},
        {"neither", 0, false, -1},     {"neither", 1, false, -1},    {"neither", 2, false, -1},
    };
    for (const Case& c : cases) {
        int out = 12345;
        EXPECT_EQ(store.ReadInt(c.name, -1, &out, c.scope), c.found) << c.name << " " << c.scope;
        EXPECT_EQ(out, c.value) << c.name << " " << c.scope;
    }

    // Scope 2 writes and deletes in the machine key, although the user value shadows it.
    ASSERT_TRUE(store.WriteInt("both", 32, 2));
    int out = 0;
    store.ReadInt("both", 0, &out, 2);
    EXPECT_EQ(out, 30);
    store.ReadInt("both", 0, &out, 1);
    EXPECT_EQ(out, 32);
    EXPECT_TRUE(store.DeleteValue("both", 2));
    EXPECT_FALSE(store.ReadInt("both", 0, &out, 1));
    EXPECT_TRUE(store.ReadInt("both", 0, &out, 0));
}

TEST_F(RegistryStoreTest, ReadsIgnoreTheStoredType)
{
    store.Open("NotaraLib");
    ASSERT_TRUE(store.WriteFloat("half", 0.5f, 0));
    float f = 0;
    EXPECT_TRUE(store.ReadFloat("half", 2.0f, &f, 0));
    EXPECT_EQ(f, 0.5f);
    int i = 0;
    EXPECT_TRUE(store.ReadInt("half", 0, &i, 0));
    EXPECT_EQ(static_cast<unsigned>(i), 0x3F000000u);
    EXPECT_FALSE(store.ReadFloat("missing", 2.0f, &f, 0));
    EXPECT_EQ(f, 2.0f);

    // A short value is zero-extended; an sz value of at most 4 bytes reads as a number.
    PutRaw(os::RegistryHive::User, "Software\\Veltrane\\NotaraLib", "short",
           os::RegistryValueType::Dword, std::string("\xff\x01", 2));
    EXPECT_TRUE(store.ReadInt("short", 0, &i, 0));
    EXPECT_EQ(i, 0x1ff);
    ASSERT_TRUE(store.WriteString("abc", "abc", 0));
    EXPECT_TRUE(store.ReadInt("abc", 0, &i, 0));
    EXPECT_EQ(i, 0x00636261);
    ASSERT_TRUE(store.WriteString("long", "abcd", 0)); // 5 bytes with the terminator
    EXPECT_FALSE(store.ReadBool("long", 7, &i, 0));
    EXPECT_EQ(i, 7);

    ASSERT_TRUE(store.WriteBool("flag", 1, 0));
    HeapString text("unchanged");
    EXPECT_TRUE(store.ReadString("flag", "default", &text, 0));
    EXPECT_STREQ(text.GetText(), "\x01");
}

TEST_F(RegistryStoreTest, TextsUpTo256BytesAreRead)
{
    store.Open("NotaraLib");
    const std::string fits(255, 'a');
    const std::string tooLong(300, 'b');
    ASSERT_TRUE(store.WriteString("fits", fits.c_str(), 0));
    ASSERT_TRUE(store.WriteString("tooLong", tooLong.c_str(), 0));
    ASSERT_TRUE(store.WriteString("empty", "", 0));
    HeapString out;
    EXPECT_TRUE(store.ReadString("fits", "default", &out, 0));
    EXPECT_EQ(out.GetText(), fits);
    EXPECT_FALSE(store.ReadString("tooLong", "default", &out, 0));
    EXPECT_STREQ(out.GetText(), "default");
    EXPECT_TRUE(store.ReadString("empty", "default", &out, 0));
    EXPECT_EQ(out.GetLength(), 0);

    // A damaged value without a terminator: 256 non-zero bytes. The text stops at the value's
    // end instead of reading past it.
    PutRaw(os::RegistryHive::User, "Software\\Veltrane\\NotaraLib", "unterminated",
           os::RegistryValueType::Sz, std::string(256, 'z'));
    EXPECT_TRUE(store.ReadString("unterminated", "default", &out, 0));
    EXPECT_EQ(out.GetText(), std::string(256, 'z'));
    // A zero inside the value ends the text there.
    PutRaw(os::RegistryHive::User, "Software\\Veltrane\\NotaraLib", "inner",
           os::RegistryValueType::Sz, std::string("ab\0cd", 5));
    EXPECT_TRUE(store.ReadString("inner", "default", &out, 0));
    EXPECT_STREQ(out.GetText(), "ab");
}

TEST_F(RegistryStoreTest, GlobalVoiceLimitIsOneValueWhateverItsCase)
{
    store.Open("NotaraLib");
    ASSERT_TRUE(store.WriteInt("globalVoiceLimit", 64, 0));
    ASSERT_TRUE(store.WriteInt("GlobalVoiceLimit", 128, 0));
    int out = 0;
    EXPECT_TRUE(store.ReadInt("globalvoicelimit", 0, &out, 0));
    EXPECT_EQ(out, 128);
    ASSERT_TRUE(store.Flush());
    EXPECT_NE(ReadFileBytes(registry.UserFile()).find("dword globalVoiceLimit=80000000\n"),
              std::string::npos);
    EXPECT_EQ(ReadFileBytes(registry.UserFile()).find("GlobalVoiceLimit"), std::string::npos);
}

TEST_F(RegistryStoreTest, DeleteKeyRemovesEverythingBelow)
{
    store.Open("NotaraLib");
    RegistryStore deep;
    deep.Open("NotaraLib\\A\\B\\C");
    ASSERT_TRUE(deep.WriteInt("c", 3, 0));
    deep.Open("NotaraLib\\A\\B2");
    ASSERT_TRUE(deep.WriteInt("b2", 2, 0));
    deep.Open("NotaraLib\\A");
    ASSERT_TRUE(deep.WriteInt("a", 1, 0));
    deep.Close();

    EXPECT_TRUE(store.DeleteKey("A\\B\\C", 0));
    EXPECT_FALSE(store.DeleteKey("A\\B\\C", 0));
    EXPECT_TRUE(store.DeleteKey("a", 0));
    EXPECT_FALSE(store.DeleteKey("A", 0));
    os::RegistryHandle key = nullptr;
    EXPECT_EQ(os::OpenRegistryKey(os::RegistryHive::User, "Software\\Veltrane\\NotaraLib\\A",
                                  os::RegistryAccess::Read, &key),
              os::RegistryStatus::NotFound);
    // Opening made the machine keys too; they are deleted on their own.
    EXPECT_TRUE(store.DeleteKey("A", 1));
    EXPECT_FALSE(store.DeleteKey("A", 1));
}

TEST_F(RegistryStoreTest, ReopeningUnderASubKeyMovesEveryReadAndWrite)
{
    ASSERT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
    RegistryStore* shared = VT::PXL::GetRegistryStore();
    ASSERT_TRUE(shared->WriteInt("top", 1, 0));
    ASSERT_TRUE(shared->WriteInt("top", 1, 1));
    ASSERT_EQ(VT::PXL::OpenRegistryStore("NotaraLib\\searches"), shared);
    ASSERT_TRUE(shared->WriteString("path0", "C:\\x", 0));
    ASSERT_TRUE(shared->WriteString("path0", "D:\\y", 1));
    int out = 0;
    EXPECT_FALSE(shared->ReadInt("top", 0, &out, 2));

    store.Open("NotaraLib\\SEARCHES");
    HeapString text;
    EXPECT_TRUE(store.ReadString("path0", "", &text, 0));
    EXPECT_STREQ(text.GetText(), "C:\\x");
    EXPECT_TRUE(store.ReadString("path0", "", &text, 1));
    EXPECT_STREQ(text.GetText(), "D:\\y");
    store.Close();

    ASSERT_EQ(VT::PXL::OpenRegistryStore("NotaraLib"), shared);
    EXPECT_TRUE(shared->ReadInt("top", 0, &out, 1));
    EXPECT_EQ(VT::PXL::DestroyRegistryStore(), 1);
    EXPECT_EQ(VT::PXL::GetRegistryStore(), nullptr);
    EXPECT_EQ(VT::PXL::DestroyRegistryStore(), 1);
    EXPECT_NE(ReadFileBytes(registry.MachineFile()).find("[SOFTWARE\\Veltrane\\NotaraLib\\searches]"),
              std::string::npos);
}

TEST_F(RegistryStoreTest, ReadOnlyMachineKeyReadsButRefusesWrites)
{
    store.Open("NotaraLib");
    ASSERT_TRUE(store.WriteInt("shared", 5, 1));
    store.Close();
    registry.SetMachineReadOnly(true);

    store.Open("NotaraLib");
    int out = 0;
    EXPECT_TRUE(store.ReadInt("shared", 0, &out, 2));
    EXPECT_EQ(out, 5);
    EXPECT_FALSE(store.WriteInt("shared", 6, 1));
    EXPECT_FALSE(store.WriteString("x", "y", 2));
    EXPECT_FALSE(store.DeleteValue("shared", 1));
    EXPECT_FALSE(store.DeleteKey("anything", 1));
    EXPECT_TRUE(store.WriteInt("shared", 7, 0));

    // A product the machine hive never had: no machine key at all, reads give the default.
    store.Open("Other");
    EXPECT_EQ(store.machineKey->handle, nullptr);
    EXPECT_FALSE(store.ReadInt("shared", 9, &out, 1));
    EXPECT_EQ(out, 9);
    EXPECT_FALSE(store.WriteInt("shared", 6, 1));
    EXPECT_FALSE(store.Flush());
}

// A store file that cannot be written fails the flush whichever it is, the user's too, and
// errno says why; the other store is still written.
TEST_F(RegistryStoreTest, FlushFailsWhenEitherStoreCannotBeWritten)
{
    struct Case
    {
        bool userBlocked;
        bool machineBlocked;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string("user blocked ") + (c.userBlocked ? "yes" : "no") + ", machine blocked " +
                     (c.machineBlocked ? "yes" : "no"));
        notara::test::TempDir dir;
        dir.Put("u/keep", "");
        dir.Put("m/keep", "");
        os::SetRegistryFiles(dir.File("u/user.reg").c_str(), dir.File("m/machine.reg").c_str(), false);
        store.Open("NotaraLib");
        ASSERT_TRUE(store.WriteInt("a", 1, 0));
        ASSERT_TRUE(store.WriteInt("b", 2, 1));
        // A file in the way of the store's folder: the write is refused (ENOTDIR).
        for (const auto& [blocked, folder] : {std::pair{c.userBlocked, "u"}, std::pair{c.machineBlocked, "m"}}) {
            if (blocked) {
                std::filesystem::remove_all(dir.File(folder));
                dir.Put(folder, "in the way");
            }
        }
        errno = 0;
        EXPECT_EQ(store.Flush(), !c.userBlocked && !c.machineBlocked);
        if (c.userBlocked) {
            EXPECT_EQ(errno, ENOTDIR);
        }
        EXPECT_EQ(ReadFileBytes(dir.File("u/user.reg")).empty(), c.userBlocked);
        EXPECT_EQ(ReadFileBytes(dir.File("m/machine.reg")).empty(), c.machineBlocked);
        store.Close();
        registry.SetMachineReadOnly(false);
    }
}

TEST_F(RegistryStoreTest, FailedFlushKeepsTheOldFileAndReloadGivesBackEveryByte)
{
    store.Open("NotaraLib");
    ASSERT_TRUE(store.WriteInt("a", 1, 0));
    ASSERT_TRUE(store.Flush());
    const std::string before = ReadFileBytes(registry.UserFile());

    std::string allBytes;
    for (int c = 1; c < 256; ++c)
        allBytes.push_back(static_cast<char>(c));
    ASSERT_TRUE(store.WriteString("bytes", allBytes.c_str(), 0));
    ASSERT_TRUE(store.WriteFloat("f", -1.25f, 0));
    os::SetRegistryWriteFailure(true);
    store.Flush();
    EXPECT_EQ(ReadFileBytes(registry.UserFile()), before);
    os::SetRegistryWriteFailure(false);
    ASSERT_TRUE(store.Flush());
    store.Close();

    store.Open("NotaraLib");
    HeapString text;
    EXPECT_TRUE(store.ReadString("bytes", "", &text, 0));
    EXPECT_EQ(text.GetText(), allBytes);
    float f = 0;
    EXPECT_TRUE(store.ReadFloat("f", 0, &f, 0));
    EXPECT_EQ(f, -1.25f);
}

} // namespace
