#pragma once

// The audio setup dialog on a window backend (headless unless a fixture picks another) with the
// library's own resources: the framework started, the controls of its forms registered (the
// audio lists under their own names) and the library's resource table as the application's
// module.
#include <gtest/gtest.h>

#include "afw/AfwLibrary.h"
#include "aio/setup/AudioSetupLists.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "platform/pxl/RegionPool.h"
#include "tests/aio/AioTestSupport.h"
#include "tests/common/WdgFixtures.h"
#include "wdg/ControlRegistry.h"
#include "wdg/ControlTypes.h"
#include "wdg/ResourceProvider.h"

extern const os::ResourceTable notara_library_resources;

namespace notara::test {

class SetupDialogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(os::SetGuiThread() || os::IsGuiThread());
        // The window classes are named after the module: it is set before they are registered.
        application.SetModuleInstance(&notara_library_resources);
        ASSERT_TRUE(VT::AFW::AfwInit(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId));
        ASSERT_TRUE(os::SelectGuiBackend(backend) || os::ActiveGuiBackend() == backend);
        VT::PXL::AcquireRegionPool();
        VT::WDG::ControlRegistry::Clear();
        VT::WDG::RegisterLabel();
        VT::WDG::RegisterSwitch();
        VT::WDG::RegisterSelector();
        VT::WDG::RegisterList();
        VT::WDG::ControlRegistry::RegisterByGetter(AudioRoutingList::TypeName, AudioRoutingList::Create);
        VT::WDG::ControlRegistry::RegisterByGetter(AudioMidiList::TypeName, AudioMidiList::Create);
        ASSERT_TRUE(provider.Init(1000, 1000));
    }
    void TearDown() override
    {
        provider.Release();
        VT::WDG::ControlRegistry::Clear();
        VT::PXL::ReleaseRegionPool();
        VT::AFW::AfwDeinit();
        application.SetModuleInstance(nullptr);
        os::ClearGuiThread();
    }

    os::GuiBackend backend = os::GuiBackend::kHeadless;
    AioEnvironment env;
    wdgtest::TableApplication application;
    VT::WDG::ResourceProvider provider;
};

} // namespace notara::test
