#include "player/PlayerApplication.h"

#include "afw/AfwLibrary.h"
#include "aio/AudioDeviceManager.h"
#include "aio/Init_AIO.h"
#include "importers/Importers.h"
#include "os/DeviceFamilies.h"
#include "os/MessagePump.h"
#include "os/Resource.h"
#include "os/audio/AudioDevices.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/FilePath.h"
#include "platform/pxl/Init_PXL.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/text/HeapString.h"
#include "player/LogFile.h"
#include "player/Player.h"
#include "player/PlayerFrame.h"
#include "player/Preferences.h"
#include "player_ui/CursorManager.h"
#include "player_ui/FileDialog.h"
#include "player_ui/MissingSampleDialog.h"
#include "player_ui/ProgressDialog.h"
#include "samples/QbsExtension.h"
#include "wdg/ControlTypes.h"
#include "wdg/PopupMenu.h"
#include "wdg/WdgLibrary.h"

#include <cstdlib>
#include <cstring>

// The library's linked resources: its module instance. Weak, since programs without the table
// (most test programs) link this code too; they start with no module instance.
extern const os::ResourceTable notara_library_resources __attribute__((weak));

namespace {

constexpr int32_t kBuildId = 0x00060031;

constinit int32_t attachCount = 0;
// Set once the store is open and the preferences are read; cleared at shut-down.
constinit bool storeOpened = false;
// Set by Init from NOTARA_AUDIO_FREEWHEEL; Exit switches the render clock back off.
constinit bool renderClock = false;
// Set by Init from NOTARA_AUDIO_DEVICES=none: no device is opened; Exit switches it back.
constinit bool noDevices = false;
// The families Init switched off for such a run, which Exit switches on again.
constinit bool jackWasOn = false;
constinit bool alsaMidiWasOn = false;
constinit PlayerApplication::PlayerFactory playerFactory = nullptr;
// The dialogs that answer the missing-sample search while the player runs.
constinit MissingSampleDialogUi missingSampleUi;
// The file dialog that answers the lower layers' file questions while the player runs.
constinit FileDialogQuestions fileQuestions;

} // namespace

PlayerApplication& PlayerApplication::Get()
{
    static PlayerApplication application;
    return application;
}

void PlayerApplication::Attach()
{
    if (attachCount > 0) {
        ++attachCount;
        return;
    }
    Get();
    // The host calls every export on this thread; its timers are dispatched by OsPumpMessages.
    os::SetGuiThread();
    VT::AFW::AfwSetModuleInstance(&notara_library_resources);
    VT::AFW::AfwInitApplication();
    attachCount = 1;
}

void PlayerApplication::Detach()
{
    if (attachCount <= 0)
        return;
    if (--attachCount > 0)
        return;
    VT::AFW::AfwSetModuleInstance(nullptr);
    VT::AFW::AfwExitApplication();
    ProgressDialog::ReleaseStack();
    os::ClearGuiThread();
}

int32_t PlayerApplication::AttachCount()
{
    return attachCount;
}

PlayerApplication::PlayerFactory PlayerApplication::SetPlayerFactory(PlayerFactory factory)
{
    PlayerFactory previous = playerFactory;
    playerFactory = factory;
    return previous;
}

Player* PlayerApplication::CreatePlayer()
{
    return playerFactory != nullptr ? playerFactory() : new Player();
}

bool PlayerApplication::Init()
{
    // An offline render asks for the render clock before any device list is built: only the
    // null output, pulled as fast as the engine renders and paced by the host's pump.
    const char* freewheel = std::getenv("NOTARA_AUDIO_FREEWHEEL");
    renderClock = freewheel != nullptr && std::strcmp(freewheel, "1") == 0;
    const char* devices = std::getenv("NOTARA_AUDIO_DEVICES");
    noDevices = devices != nullptr && std::strcmp(devices, "none") == 0;
    // Neither run asks a sound server anything: only the null devices are listed (and with none,
    // nothing is opened), so that no server or store that does not answer can hold the start up.
    // Nor is ALSA's sequencer opened: its open reads ALSA's configuration, whose hooks ask the
    // sound server behind "default" (PulseAudio's makes its folder in TMPDIR when
    // XDG_RUNTIME_DIR is not set), and a render on the render clock has no use for live MIDI.
    if (renderClock || noDevices) {
        os::audio::SetAlsaProbing(false);
        jackWasOn = os::IsDeviceFamilyEnabled(os::DeviceFamily::AsioJack);
        os::EnableDeviceFamily(os::DeviceFamily::AsioJack, false);
        alsaMidiWasOn = os::IsDeviceFamilyEnabled(os::DeviceFamily::MidiAlsa);
        os::EnableDeviceFamily(os::DeviceFamily::MidiAlsa, false);
    }
    if (renderClock) {
        os::audio::SetNullFreewheel(true);
        os::audio::SetRenderClock(true);
    }
    if (noDevices)
        AudioDeviceManager::SetOpensDevices(false);
    VT::PXL::Init_PXL(VT::PXL::kPxlVersion, kBuildId);
    Init_AIO(kAioVersion, kBuildId);
    VT::AFW::AfwInit(VT::AFW::kAfwVersion, kBuildId);
    VT::WDG::InitWdg(VT::WDG::kWdgVersion, kBuildId);

    VT::WDG::RegisterLevelMonitor();
    VT::WDG::RegisterScope();
    VT::WDG::RegisterSelector();
    VT::WDG::RegisterShadeArea();
    VT::WDG::RegisterSwitch();
    VT::WDG::RegisterTextEdit();
    VT::WDG::RegisterLabel();
    VT::WDG::RegisterTreeView();
    VT::WDG::RegisterList();
    VT::WDG::RegisterButtonMenu();
    VT::WDG::RegisterValueEdit();
    VT::WDG::PopupMenu::SetDefaultStyle(2, 0xFFFFF0FF, 0xFFC8C8C8, 0xFF003200, 0xFF003200, false);

    if (!storeOpened) {
        VT::PXL::CreateRegistryStore("NotaraLib", "????");
        Preferences::ReadAll();
        Preferences::InstallSearchPlaces(true);
        storeOpened = true;
    }

    CursorManager::LoadCursors();

    HeapString installDir;
    if (VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore())
        store->ReadString("InstallDir", "", &installDir, VT::PXL::kScopeUserThenMachine);
    const bool haveInstallDir = !installDir.IsNull() && installDir.GetText()[0] != '\0';
    if (!haveInstallDir)
        VT::PXL::ShowMessageBox("Key InstallDir not found in Registry/Preferences", 0, 7);

    // The stored folder normally ends in "\"; SetFolder adds one when it does not, so that the
    // log lands in the folder itself and not in its parent. Without a folder the log goes to the
    // current folder.
    VT::PXL::FilePath logPath;
    if (haveInstallDir)
        logPath.SetFolder(installDir.GetText());
    logPath.SetFileName("NotaraLibLog.txt");
    LogFile::Open(logPath.GetFullText());

    VT::AFW::SetFrameworkFlag(0);
    PrivateHeap::Create();
    LoadQbsExtension();
    // Before any slot can load: the importer rows and the sample pools' bank readers.
    RegisterImporters();
    ImportedSampleConverter::SetLastLoadSavePath(&Preferences::lastLoadSavePath);
    MissingSampleUi::Install(&missingSampleUi);
    SetFileQuestionPresenter(&fileQuestions);

    AttachEventLoop(new PlayerFrame(), nullptr);
    return true;
}

void PlayerApplication::Exit(bool)
{
    DeleteEventLoop();
    MissingSampleUi::Install(nullptr);
    SetFileQuestionPresenter(nullptr);
    UnloadQbsExtension();

    Preferences::InstallSearchPlaces(false);
    Preferences::WriteAll();
    Preferences::ReleaseLists();
    VT::PXL::DestroyRegistryStore();
    storeOpened = false;

    VT::WDG::DeinitWdg();
    VT::AFW::AfwDeinit();
    DeInit_AIO();
    UnregisterImporters();
    // The heap goes before the platform library, which must be the last to stop.
    m_exitResult = PrivateHeap::Destroy();
    VT::PXL::DeInit_PXL();
    if (renderClock || noDevices) {
        os::audio::SetAlsaProbing(true);
        os::EnableDeviceFamily(os::DeviceFamily::AsioJack, jackWasOn);
        os::EnableDeviceFamily(os::DeviceFamily::MidiAlsa, alsaMidiWasOn);
    }
    if (renderClock) {
        os::audio::SetRenderClock(false);
        os::audio::SetNullFreewheel(false);
        renderClock = false;
    }
    if (noDevices) {
        AudioDeviceManager::SetOpensDevices(true);
        noDevices = false;
    }
}
