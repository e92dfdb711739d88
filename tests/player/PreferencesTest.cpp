#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <cctype>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

#include "model/MissingSampleSearch.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/text/ContentPath.h"
#include "player/Preferences.h"
#include "settings/StreamingSettings.h"
#include "samples/QbsExtension.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempRegistry.h"
#include "tests/player/PreferenceGlobalsGuard.h"

namespace {

using notara::test::PreferenceGlobalsGuard;
using notara::test::TempRegistry;
using VT::PXL::kScopeUser;

// One store per case: fresh hive files, the process-wide store opened on them as at start-up.
// Each case runs without and with the streaming extension loaded from beside the library.
class PreferencesTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        OpenStore();
        SetQbsExtensionFolder(GetParam() ? NOTARA_QBS_FOLDER : missingFolder.Path().c_str());
        EXPECT_EQ(LoadQbsExtension(), GetParam());
    }
    void TearDown() override
    {
        UnloadQbsExtension();
        SetQbsExtensionFolder(nullptr);
        VT::PXL::DestroyRegistryStore();
    }

    void OpenStore()
    {
        VT::PXL::DestroyRegistryStore();
        // The old files go first: their end points the registry back at the default files.
        registry.reset();
        registry = std::make_unique<TempRegistry>();
        ASSERT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
    }
    // Closes the store (which writes the hives) and opens it again on the same files.
    void ReopenStore()
    {
        VT::PXL::DestroyRegistryStore();
        ASSERT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
    }
    VT::PXL::RegistryStore& Store() { return *VT::PXL::GetRegistryStore(); }

    // The user value as the store holds it; -12345 when missing.
    int StoredInt(const char* key)
    {
        int value = 0;
        return Store().ReadInt(key, -12345, &value, kScopeUser) ? value : -12345;
    }
    std::string StoredText(const char* key)
    {
        HeapString value;
        if (!Store().ReadString(key, "<missing>", &value, kScopeUser))
            return "<missing>";
        return value.IsNull() ? "" : value.GetText();
    }

    notara::test::TempDir missingFolder;
    PreferenceGlobalsGuard guard;
    std::unique_ptr<TempRegistry> registry;
};

TEST_P(PreferencesTest, FirstStartTakesDefaultsAndWritesEveryKey)
{
    Preferences::ReadAll();
    EXPECT_TRUE(showBrowser);
    EXPECT_FALSE(showSND);
    EXPECT_EQ(width_B, 908);
    EXPECT_EQ(tiggerCellVelocity, 121);
    EXPECT_EQ(pedalMode, 4);
    EXPECT_FLOAT_EQ(globalVelocity, 0.5f);
    EXPECT_FLOAT_EQ(masterTuningFactor, 1.0f);
    EXPECT_TRUE(disableMemoryPaging);
    EXPECT_FALSE(MissingSampleSearch::nonInteractive);
    EXPECT_STREQ(InstallDir, "");
    EXPECT_EQ(std::string(ContentDir), Preferences::DefaultContentDir());
    // The streaming first start.
    EXPECT_EQ(numVoicesQBS, 64);
    EXPECT_EQ(bufferSizeQBS, 196608);
    EXPECT_EQ(bufferSizeVoiceQBS, 393216);
    EXPECT_TRUE(enableQBS);
    EXPECT_EQ(numOutStereo, 8);
    EXPECT_EQ(configuredOutStereo, 8);

    Preferences::WriteAll();
    ReopenStore();
    struct Expected
    {
        const char* key;
        int value;
    };
    const Expected numbers[] = {
        {"showBrowser", 1},          {"showSND", 0},       {"localOff", 0},
        {"disableMemoryPaging", 1},  {"disableOSDiskCache", 0},
        {"autoSearchNonInteractive", 0}, {"widthVLColumn6", 40},
        {"width_C", 1020},           {"masterTune", 2000}, {"pitchBendRange", 2},
        {"numOutStereo", 8},         {"numOutMono", 0},    {"numVoicesQBS", 64},
        {"bufferSizeQBS", 196608},   {"bufferSizeVoiceQBS", 393216},
        {"enableQBS", 1},            {"activateQBSOnLoad_Giga", 1},
        {"Window.PositionX", 0},     {"keepOldInstrumentSettings", 1},
        {"globalVoiceLimit", 256},  {"controlerA", 0},    {"controlerH", 7},
    };
    for (const Expected& e : numbers)
        EXPECT_EQ(StoredInt(e.key), e.value) << e.key;
    float velocity = 0.0f;
    EXPECT_TRUE(Store().ReadFloat("globalVelocity", 0.0f, &velocity, kScopeUser));
    EXPECT_FLOAT_EQ(velocity, 0.5f);
    EXPECT_EQ(StoredText("InstallDir"), "");
    EXPECT_EQ(StoredText("lastLoadSavePath"), "@");
    EXPECT_EQ(StoredText("ContentDir"), Preferences::DefaultContentDir());
}

TEST_P(PreferencesTest, StreamingUnavailableNeitherReadsNorWritesTheSwitch)
{
    Store().WriteBool("enableQBS", 0, kScopeUser);
    qbsUnavailable = 1;
    enableQBS = true;
    Preferences::ReadAll();
    EXPECT_FALSE(enableQBS);
    enableQBS = true;
    Preferences::WriteAll();
    // The stored choice survives the run without streaming.
    EXPECT_EQ(StoredInt("enableQBS"), 0);
}

// A stored value, what the library holds after reading, and what it writes back.
struct StoredCase
{
    const char* key;
    int stored;
    int written;
};

TEST_P(PreferencesTest, StoredValuesAreLimitedAndWrittenBackLimited)
{
    const StoredCase cases[] = {
        {"width_B", 1700, 800},     {"width_A", 799, 800},   {"height_C", 1201, 600},
        {"lastViewSize", 0, 1},     {"lastViewSize", 4, 1},  {"lastViewSize", 3, 3},
        {"showSND", 2, 1},          {"localOff", 7, 1},      {"Window.PositionX", -50, 0},
        {"Window.PositionY", 40, 40}, {"masterTune", 4000, 4000}, {"masterTune", 5000, 4000},
        {"masterTune", 1999, 1999}, {"masterTune", -3000, 0},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.stored));
        OpenStore();
        PreferenceGlobalsGuard::Restore();
        Store().WriteInt(c.key, c.stored, kScopeUser);
        Preferences::ReadAll();
        Preferences::WriteAll();
        EXPECT_EQ(StoredInt(c.key), c.written);
    }
}

TEST_P(PreferencesTest, DrumKitControllerNumbersAreRead)
{
    Store().WriteInt("controlerB", 21, kScopeUser);
    Preferences::ReadAll();
    EXPECT_EQ(controlerA, 0);
    EXPECT_EQ(controlerB, 21);
    EXPECT_EQ(controlerH, 7);
    controlerB = 1;
}

TEST_P(PreferencesTest, MasterTuneIsHeldAsTheFrequencyFactor)
{
    Store().WriteInt("masterTune", 4000, kScopeUser);
    Preferences::ReadAll();
    EXPECT_NEAR(masterTuningFactor, std::exp2(1.0 / 6.0), 1e-6); // +200 cents
    Store().WriteInt("masterTune", 5000, kScopeUser);
    Preferences::ReadAll();
    EXPECT_NEAR(masterTuningFactor, std::exp2(0.25), 1e-6); // +300 cents, written back as +200
}

TEST_P(PreferencesTest, NegativeWindowPositionKeepsThePreviousOne)
{
    SetWindowPosition({30, 20});
    Store().WriteInt("Window.PositionX", -50, kScopeUser);
    Preferences::ReadAll();
    WindowPosition position;
    GetWindowPosition(position);
    EXPECT_EQ(position.x, 30);
    EXPECT_EQ(position.y, 0);
}

TEST_P(PreferencesTest, VoiceLimitIsOneValueWrittenFromItsCurrentValue)
{
    // The player window stores the limit under its own spelling; names ignore case.
    Store().WriteInt("GlobalVoiceLimit", 300, kScopeUser);
    Preferences::ReadAll();
    EXPECT_EQ(globalVoiceLimit, 300);
    globalVoiceLimit = 128; // changed while the library runs
    Preferences::WriteAll();
    EXPECT_EQ(StoredInt("GlobalVoiceLimit"), 128);
    VT::PXL::DestroyRegistryStore();
    const std::string hive = notara::test::ReadFileBytes(registry->UserFile());
    std::string lower = hive;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string name = "globalvoicelimit=";
    int count = 0;
    for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1))
        ++count;
    EXPECT_EQ(count, 1);
    EXPECT_NE(hive.find("=80000000"), std::string::npos); // 128 as a little-endian dword
}

TEST_P(PreferencesTest, ContentDirDefaultsToTheDataHomeAndKeepsAStoredValue)
{
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = oldXdg != nullptr ? oldXdg : "";
    notara::test::TempDir dataHome;

    setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
    std::string expected = dataHome.Path().string() + "/NotaraLib/Content";
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(Preferences::DefaultContentDir(), "C:" + expected);
    Preferences::ReadAll();
    EXPECT_EQ(std::string(ContentDir), "C:" + expected);

    // A relative XDG_DATA_HOME is ignored in favour of HOME.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        const std::string fromHome = Preferences::DefaultContentDir();
        EXPECT_NE(fromHome.find("\\.local\\share\\NotaraLib\\Content"), std::string::npos) << fromHome;
    }

    // Never the old placeholder; a stored value is used as stored, POSIX form included.
    Store().WriteString("ContentDir", "/srv/content", kScopeUser);
    Preferences::ReadAll();
    EXPECT_STREQ(ContentDir, "/srv/content");
    Store().WriteString("ContentDir", "D:\\Library\\", kScopeUser);
    Preferences::ReadAll();
    ContentPath folder;
    Preferences::GetContentDirPath(folder);
    HeapString text;
    folder.ToWindowsText(text);
    EXPECT_STREQ(text.GetText(), "D:\\Library\\");

    if (oldXdg != nullptr)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_P(PreferencesTest, LastLoadSavePathAcceptsAPlainPathAndWritesItCoded)
{
    Store().WriteString("lastLoadSavePath", "C:\\Samples\\Piano\\", kScopeUser);
    Preferences::ReadAll();
    HeapString text;
    Preferences::lastLoadSavePath.ToWindowsText(text);
    EXPECT_STREQ(text.GetText(), "C:\\Samples\\Piano\\");
    Preferences::WriteAll();
    const std::string written = StoredText("lastLoadSavePath");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0], '@');
    // The coded form reads back to the same location.
    Preferences::ReadAll();
    Preferences::lastLoadSavePath.ToWindowsText(text);
    EXPECT_STREQ(text.GetText(), "C:\\Samples\\Piano\\");
}

ContentPath Folder(int n)
{
    ContentPath path;
    path.ParseNative(HeapString(("C:\\Search\\f" + std::to_string(n) + "\\").c_str()), kWindowsSyntax);
    return path;
}

bool SameFolder(int index, int n)
{
    ContentPath entry;
    Preferences::GetSearchPath(index, entry);
    return entry.Equals(Folder(n), true);
}

TEST_P(PreferencesTest, SearchListKeepsDistinctFoldersMostRecentFirst)
{
    for (int n = 0; n < 3; ++n)
        Preferences::AddSearchPath(Folder(n));
    // 2, 1, 0: adding 0 again moves it to the front and keeps one entry.
    Preferences::AddSearchPath(Folder(0));
    EXPECT_TRUE(SameFolder(0, 0));
    EXPECT_TRUE(SameFolder(1, 2));
    EXPECT_TRUE(SameFolder(2, 1));
    ContentPath empty;
    Preferences::GetSearchPath(3, empty);
    EXPECT_TRUE(empty.IsEmpty());

    Preferences::ReleaseLists();
    for (int n = 0; n < 101; ++n)
        Preferences::AddSearchPath(Folder(n));
    EXPECT_TRUE(SameFolder(0, 100));
    EXPECT_TRUE(SameFolder(99, 1)); // folder 0, the oldest, dropped
    // A duplicate deep in a full list moves up without dropping anything.
    Preferences::AddSearchPath(Folder(1));
    EXPECT_TRUE(SameFolder(0, 1));
    EXPECT_TRUE(SameFolder(99, 2));
}

// Two players on one store, each with a run of its own (a child process): both read the store,
// then the first makes its changes and ends, then the second. Every change either made is in the
// store afterwards; a setting both changed holds the second's, and one neither changed its
// default. Once on a store that holds only the content folder (both runs fill in the defaults),
// once on one a previous run filled.
TEST_P(PreferencesTest, PlayersSharingTheStoreKeepEachOthersChanges)
{
    struct Row
    {
        const char* key;
        int run; // 0 the first, 1 the second, 2 both
        std::function<void(int)> change; // takes the run
        int stored; // afterwards
    };
    const Row rows[] = {
        {"masterTune", 0, [](int) { masterTuningFactor = std::exp2(77.0f / 1200.0f); }, 2770}, // +77 ct
        {"showSND", 0, [](int) { showSND = true; }, 1},
        {"globalVoiceLimit", 0, [](int) { globalVoiceLimit = 100; }, 100},
        {"Window.PositionX", 1, [](int) { SetWindowPosition({300, 200}); }, 300},
        {"pedalMode", 1, [](int) { pedalMode = 1; }, 1},
        {"bufferSizeVoiceQBS", 1, [](int) { SetQbsBufferSizeIndex(19); }, 20 * kQbsSizeUnit},
        {"pitchBendRange", 2, [](int run) { pitchBendRange = 5 + run; }, 6},
        {"width_C", 3, [](int) {}, 1020},
        {"keepOldInstrumentSettings", 3, [](int) {}, 1},
    };
    for (const bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "a filled store" : "a store of the content folder alone");
        OpenStore();
        Store().WriteString("ContentDir", "D:\\Content\\", kScopeUser);
        if (filled) {
            PreferenceGlobalsGuard::Restore();
            Preferences::ReadAll();
            Preferences::WriteAll();
        }
        VT::PXL::DestroyRegistryStore(); // the children load the hive from its file

        int ready[2];
        int go[2][2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t children[2];
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(pipe(go[run]), 0);
            children[run] = fork();
            ASSERT_GE(children[run], 0);
            if (children[run] == 0) {
                PreferenceGlobalsGuard::Restore();
                int code = VT::PXL::CreateRegistryStore("NotaraLib", "????") == 1 ? 0 : 10;
                Preferences::ReadAll();
                char byte = 'r';
                code += write(ready[1], &byte, 1) == 1 ? 0 : 20;
                code += read(go[run][0], &byte, 1) == 1 ? 0 : 30;
                for (const Row& row : rows)
                    if (row.run == run || row.run == 2)
                        row.change(run);
                Preferences::WriteAll();
                VT::PXL::DestroyRegistryStore();
                _exit(code);
            }
        }
        for (int run = 0; run < 2; ++run) {
            char byte = 0;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
        }
        for (int run = 0; run < 2; ++run) {
            char byte = 'g';
            ASSERT_EQ(write(go[run][1], &byte, 1), 1);
            int status = -1;
            ASSERT_EQ(waitpid(children[run], &status, 0), children[run]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run << ": " << status;
            close(go[run][0]);
            close(go[run][1]);
        }
        close(ready[0]);
        close(ready[1]);

        ASSERT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
        for (const Row& row : rows)
            EXPECT_EQ(StoredInt(row.key), row.stored) << row.key;
        EXPECT_EQ(StoredInt("Window.PositionY"), 200);
        EXPECT_EQ(StoredInt("bufferSizeQBS"), 20 * kQbsSizeUnit);
        EXPECT_EQ(StoredText("ContentDir"), "D:\\Content\\");
    }
}

INSTANTIATE_TEST_SUITE_P(StreamingExtension, PreferencesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Beside" : "Absent";
                         });

} // namespace
