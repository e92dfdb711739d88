#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

#include "afw/Application.h"
#include "os/HostPath.h"
#include "os/MessagePump.h"
#include "platform/pxl/RegistryStore.h"
#include "player/PlayerApplication.h"
#include "player/include/NotaraLib.h"
#include "samples/ContainerReaders.h"
#include "samples/QbsExtension.h"
#include "samples/StreamingClient.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempRegistry.h"
#include "tests/player/PreferenceGlobalsGuard.h"

namespace {

namespace fs = std::filesystem;
using notara::test::PreferenceGlobalsGuard;
using notara::test::ScriptedPresenter;
using notara::test::TempDir;
using notara::test::TempRegistry;

constexpr const char* kMissingInstallDir = "Key InstallDir not found in Registry/Preferences";

// Stores values in the user branch of the product key, as an installer would, before start-up.
void Install(const char* key, const char* text)
{
    ASSERT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
    VT::PXL::GetRegistryStore()->WriteString(key, text, VT::PXL::kScopeUser);
    VT::PXL::DestroyRegistryStore();
}

int StoredInt(const char* key)
{
    EXPECT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
    int value = -12345;
    VT::PXL::GetRegistryStore()->ReadInt(key, -12345, &value, VT::PXL::kScopeUser);
    VT::PXL::DestroyRegistryStore();
    return value;
}

std::string WindowsFolder(const fs::path& folder)
{
    return os::ToWindowsPath(folder.c_str()) + "\\";
}

// Each case runs without and with the streaming extension beside the library.
class NotaraLibExportsTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(PlayerApplication::AttachCount(), 0);
        SetQbsExtensionFolder(GetParam() ? NOTARA_QBS_FOLDER : missingFolder.Path().c_str());
    }
    void TearDown() override
    {
        EXPECT_EQ(PlayerApplication::AttachCount(), 0);
        SetQbsExtensionFolder(nullptr);
    }

    TempDir missingFolder;

    PreferenceGlobalsGuard guard;
    TempRegistry registry;
    // Start-up messages go here instead of stderr.
    ScriptedPresenter presenter;
};

TEST_P(NotaraLibExportsTest, CallsWithoutAPlayer)
{
    EXPECT_EQ(VTPlexonLibGetVersion(), 0x06010603);
    EXPECT_EQ(VTPlexonLibMouseEvent(nullptr), 0);
    EXPECT_EQ(VTPlexonLibGetSlotParam(nullptr, 0, 0), -1);
    EXPECT_EQ(OsPumpMessages(0), -1);

    // A null handle does nothing: 0, or -1 where the function has failure codes.
    HostMidiEvent event{0, 0x90, 60, 100, 0, 0};
    LibInfo info{7, 7, 7.0f, nullptr};
    EXPECT_EQ(VTPlexonLibOpenPlexonWindow(nullptr, 0, 1), 0);
    EXPECT_EQ(VTPlexonLibOpenOptionsDialog(nullptr, 0), 0);
    EXPECT_EQ(VTPlexonLibLoadSlot(nullptr, 0, 1), -1);
    EXPECT_EQ(VTPlexonLibLoadSlotEx(nullptr, 0, 1, "Demo"), -1);
    EXPECT_EQ(VTPlexonLibEraseSlot(nullptr, 0), -1);
    EXPECT_EQ(VTPlexonLibMuteSlots(nullptr, 1), 0);
    EXPECT_EQ(VTPlexonLibSelectSlot(nullptr, 0), -1);
    EXPECT_EQ(VTPlexonLibSetPlaybackMode(nullptr, 1), 0);
    EXPECT_EQ(VTPlexonLibSetSlotParam(nullptr, 0, 0, 5000), 0);
    EXPECT_EQ(VTPlexonLibSelectSampleCollection(nullptr, "Demo"), 0);
    EXPECT_EQ(VTPlexonLibPlayMidi(nullptr, &event), 0);
    EXPECT_EQ(VTPlexonLibSetNotifyProc(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(VTPlexonLibPrepareRecord(nullptr, "/tmp/x.wav", 0), 0);
    EXPECT_EQ(VTPlexonLibStartRecord(nullptr), -1);
    EXPECT_EQ(VTPlexonLibStopRecord(nullptr), 0);
    EXPECT_EQ(VTPlexonLibGetLibInfo(nullptr, &info), 0);
    EXPECT_EQ(info.slotCount, 7);
    VTPlexonLibDeInit(nullptr);

    // Nothing of this started the library.
    EXPECT_EQ(PlayerApplication::AttachCount(), 0);
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_P(NotaraLibExportsTest, InitWithoutAPlayerAnswersFailure)
{
    // A null out-pointer: nothing is created, nothing starts.
    EXPECT_EQ(VTPlexonLibInit(nullptr, 0), -1);
    EXPECT_EQ(PlayerApplication::AttachCount(), 0);

    struct Factory
    {
        static Player* Null() { return nullptr; }
        static Player* Throwing() { throw std::bad_alloc(); }
    };
    TempDir install;
    Install("InstallDir", WindowsFolder(install.Path()).c_str());
    for (PlayerApplication::PlayerFactory factory : {&Factory::Null, &Factory::Throwing}) {
        PlayerApplication::PlayerFactory previous = PlayerApplication::SetPlayerFactory(factory);
        void* handle = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(VTPlexonLibInit(&handle, 0), -1);
        EXPECT_EQ(handle, nullptr);
        PlayerApplication::SetPlayerFactory(previous);
        // The start-up it ran is undone: the library is down again.
        EXPECT_EQ(PlayerApplication::AttachCount(), 0);
        EXPECT_EQ(OsPumpMessages(0), -1);
    }
}

TEST_P(NotaraLibExportsTest, StartUpRunsOnceAndShutDownWritesThePreferences)
{
    TempDir install;
    Install("InstallDir", WindowsFolder(install.Path()).c_str());
    const fs::path log = install.Path() / "NotaraLibLog.txt";
    notara::test::WriteFileBytes(log.string(), "an older log");

    EXPECT_EQ(VTAFWEntry(nullptr, 1), nullptr);
    void* first = nullptr;
    ASSERT_EQ(VTPlexonLibInit(&first, 0), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_EQ(qbsExtension.module != nullptr, GetParam());
    // The sample pools made from now on get their SoundFont reader.
    EXPECT_NE(GetContainerReaders().makeSoundFont, nullptr);
    // Streaming is on at a first start: with the extension the stream thread runs.
    EXPECT_EQ(qbsStreamThread.IsStarted(), GetParam());
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(fs::file_size(log), 0u); // created empty, replacing the older one
    fs::remove(log);

    // The framework's application: index 0 or below gives it, above 0 nothing.
    void* application = VTAFWEntry(nullptr, 0);
    EXPECT_NE(application, nullptr);
    EXPECT_EQ(application, static_cast<void*>(VT::AFW::Application::Instance()));
    EXPECT_EQ(VTAFWEntry(nullptr, -5), application);
    EXPECT_EQ(VTAFWEntry(nullptr, 1), nullptr);
    // The calling thread is the GUI thread.
    EXPECT_GE(OsPumpMessages(0), 0);

    void* second = nullptr;
    ASSERT_EQ(VTPlexonLibInit(&second, 0), 1);
    EXPECT_NE(second, first);
    EXPECT_FALSE(fs::exists(log)); // no second start-up
    EXPECT_EQ(PlayerApplication::AttachCount(), 2);

    // The window opens with a native handle; hiding it answers 0.
    EXPECT_NE(VTPlexonLibOpenPlexonWindow(first, 0, 1), 0);
    EXPECT_EQ(VTPlexonLibOpenPlexonWindow(first, 0, 1), 0) << "a second opening while it is shown";
    EXPECT_EQ(VTPlexonLibOpenPlexonWindow(first, 0, 0), 0);
    showBrowser = false; // changed while running, written at the last shut-down

    VTPlexonLibDeInit(first);
    EXPECT_EQ(PlayerApplication::AttachCount(), 1);
    EXPECT_GE(OsPumpMessages(0), 0); // still running
    VTPlexonLibDeInit(second);
    EXPECT_EQ(OsPumpMessages(0), -1);
    EXPECT_EQ(qbsExtension.module, nullptr);
    EXPECT_EQ(qbsExtension.Initialize, nullptr) << "unloaded without clients";
    EXPECT_FALSE(qbsStreamThread.IsStarted());
    EXPECT_FALSE(qbsStreamThread.IsRunning());
    EXPECT_EQ(PlayerApplication::Get().ExitResult(), 0); // the private heap was there to destroy
    EXPECT_EQ(GetContainerReaders().makeSoundFont, nullptr);

    EXPECT_EQ(StoredInt("showBrowser"), 0);
    EXPECT_EQ(StoredInt("width_A"), 800);
    EXPECT_EQ(StoredInt("bufferSizeVoiceQBS"), 393216);

    // A new Init starts everything again.
    void* again = nullptr;
    ASSERT_EQ(VTPlexonLibInit(&again, 0), 1);
    EXPECT_TRUE(fs::exists(log));
    EXPECT_FALSE(showBrowser); // read back from the store
    VTPlexonLibDeInit(again);
}

TEST_P(NotaraLibExportsTest, MissingInstallDirIsReportedAndTheLogGoesToTheCurrentFolder)
{
    TempDir folder;
    const fs::path previous = fs::current_path();
    fs::current_path(folder.Path());
    void* handle = nullptr;
    ASSERT_EQ(VTPlexonLibInit(&handle, 0), 1);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].text, kMissingInstallDir);
    EXPECT_EQ(presenter.shown[0].buttons, os::MessageButtons::Ok);
    EXPECT_TRUE(fs::exists(folder.Path() / "NotaraLibLog.txt"));
    VTPlexonLibDeInit(handle);
    fs::current_path(previous);
}

TEST_P(NotaraLibExportsTest, NullHostTextsAreNotRead)
{
    TempDir install;
    Install("InstallDir", WindowsFolder(install.Path()).c_str());
    void* handle = nullptr;
    ASSERT_EQ(VTPlexonLibInit(&handle, 0), 1);

    EXPECT_EQ(VTPlexonLibSelectSampleCollection(handle, "Strings"), 0);
    EXPECT_EQ(VTPlexonLibSelectSampleCollection(handle, nullptr), 0);
    LibInfo info{};
    EXPECT_EQ(VTPlexonLibGetLibInfo(handle, &info), 0);
    EXPECT_EQ(info.slotCount, 32);
    ASSERT_NE(info.collectionName, nullptr);
    EXPECT_STREQ(info.collectionName, "Strings");
    EXPECT_EQ(VTPlexonLibGetLibInfo(handle, nullptr), 0);

    EXPECT_EQ(VTPlexonLibLoadSlotEx(handle, 0, 1, nullptr), -10);
    // The load report: nothing for a bad slot or one never loaded; after a failed load, the patch
    // looked for, cut to the text's size; a null text is not written.
    char report[256] = "x";
    EXPECT_EQ(VTPlexonLibGetSlotLoadReport(handle, 32, report, sizeof report), -1);
    EXPECT_STREQ(report, "");
    EXPECT_EQ(VTPlexonLibGetSlotLoadReport(handle, 1, report, sizeof report), -1);
    EXPECT_STREQ(report, "");
    EXPECT_EQ(VTPlexonLibLoadSlot(handle, 1, 5), -10);
    EXPECT_EQ(VTPlexonLibGetSlotLoadReport(handle, 1, report, sizeof report), -1);
    const std::string text = report;
    EXPECT_EQ(text.rfind("patch\t", 0), 0u) << text;
    EXPECT_NE(text.find("Strings"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 6), "5.vpi\n") << text;
    EXPECT_EQ(VTPlexonLibGetSlotLoadReport(handle, 1, report, 4), -1);
    EXPECT_STREQ(report, "pat");
    EXPECT_EQ(VTPlexonLibGetSlotLoadReport(handle, 1, nullptr, 100), -1);
    EXPECT_EQ(VTPlexonLibGetSlotLoadReport(nullptr, 1, report, sizeof report), -1);
    EXPECT_STREQ(report, "");
    EXPECT_EQ(VTPlexonLibPlayMidi(handle, nullptr), 0);
    EXPECT_EQ(VTPlexonLibGetSlotParam(handle, 0, 0), -1);
    EXPECT_EQ(VTPlexonLibPrepareRecord(handle, nullptr, 0), 1);
    EXPECT_EQ(VTPlexonLibStartRecord(handle), -1);
    EXPECT_EQ(VTPlexonLibStopRecord(handle), 0);
    VTPlexonLibDeInit(handle);
}

INSTANTIATE_TEST_SUITE_P(StreamingExtension, NotaraLibExportsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Beside" : "Absent";
                         });

} // namespace
