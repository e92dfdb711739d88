// The library opens the Audio Setup dialog at start-up when the stored device cannot be opened,
// and whenever the host asks for the options.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/DeviceFamilies.h"
#include "os/DialogPresenter.h"
#include "os/HostPath.h"
#include "os/audio/AudioDevices.h"
#include "platform/pxl/RegistryStore.h"
#include "player/include/NotaraLib.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempRegistry.h"
#include "tests/player/PreferenceGlobalsGuard.h"

namespace {

// Records each dialog's title and answers Cancel.
class CancellingDialogs : public os::DialogPresenter
{
public:
    CancellingDialogs() { previous_ = os::SetDialogPresenter(this); }
    ~CancellingDialogs() override { os::SetDialogPresenter(previous_); }
    int Present(const os::DialogRequest& request) override
    {
        titles.emplace_back(request.title ? request.title : "");
        return os::kDialogCancel;
    }
    std::vector<std::string> titles;

private:
    os::DialogPresenter* previous_;
};

int32_t NotifyOptions(int32_t event, intptr_t, void* user)
{
    *static_cast<int32_t*>(user) = event;
    return 5;
}

TEST(AudioSetupOpening, AtStartUpWithoutAStoredDeviceAndOnTheHostsRequest)
{
    notara::test::PreferenceGlobalsGuard guard;
    notara::test::TempRegistry registry;
    notara::test::TempDir install;
    notara::test::ScriptedPresenter messages;
    CancellingDialogs dialogs;
    os::audio::SetAlsaProbing(false);
    for (os::DeviceFamily family : {os::DeviceFamily::DirectSound, os::DeviceFamily::AsioJack,
                                    os::DeviceFamily::MidiAlsa})
        os::EnableDeviceFamily(family, false);

    ASSERT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
    const std::string folder = os::ToWindowsPath(install.Path().c_str()) + "\\";
    VT::PXL::GetRegistryStore()->WriteString("InstallDir", folder.c_str(), VT::PXL::kScopeUser);
    VT::PXL::GetRegistryStore()->WriteString("QK AudioDevice", "MME No Such Card", VT::PXL::kScopeUser);
    VT::PXL::DestroyRegistryStore();

    void* handle = nullptr;
    ASSERT_EQ(VTPlexonLibInit(&handle, 0), 1);
    EXPECT_EQ(dialogs.titles, std::vector<std::string>{"Audio Setup"});

    // The options: the dialog, then the host's notification (event 1), whose answer comes back.
    int32_t event = 0;
    VTPlexonLibSetNotifyProc(handle, &NotifyOptions, &event);
    EXPECT_EQ(VTPlexonLibOpenOptionsDialog(handle, 0), 5);
    EXPECT_EQ(event, 1);
    EXPECT_EQ(dialogs.titles, (std::vector<std::string>{"Audio Setup", "Audio Setup"}));
    VTPlexonLibDeInit(handle);
    for (os::DeviceFamily family : {os::DeviceFamily::DirectSound, os::DeviceFamily::AsioJack,
                                    os::DeviceFamily::MidiAlsa})
        os::EnableDeviceFamily(family, true);
}

} // namespace
