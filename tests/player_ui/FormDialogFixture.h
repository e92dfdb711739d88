#pragma once

// A player on the headless backend with the dialogs' forms built in memory: a resource table of
// the test's own holding FRM records written through the controls' own writers, and helpers that
// act on controls as their input does (a value change reported to the listeners).
#include "afw/AfwLibrary.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/pxl/MemoryStorage.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/RegionPool.h"
#include "tests/common/WdgFixtures.h"
#include "tests/player/PlayerFixture.h"
#include "tests/player/PreferenceGlobalsGuard.h"
#include "wdg/ButtonMenu.h"
#include "wdg/ControlRegistry.h"
#include "wdg/ControlTypes.h"
#include "wdg/Form.h"
#include "wdg/Label.h"
#include "wdg/ResourceProvider.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

#include <functional>
#include <string>

namespace notara::test {

// One control of a form under construction.
struct ControlSpec
{
    const char* type;
    int32_t id;
    std::function<void(VT::WDG::Control&)> setUp = nullptr;
};

class DialogFixture : public PlayerFixture
{
protected:
    void SetUp() override
    {
        os::SetGuiThread();
        ASSERT_TRUE(VT::AFW::AfwInit(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId));
        ASSERT_TRUE(os::SelectGuiBackend(os::GuiBackend::kHeadless));
        VT::PXL::AcquireRegionPool();
        VT::WDG::ControlRegistry::Clear();
        VT::WDG::RegisterLabel();
        VT::WDG::RegisterSwitch();
        VT::WDG::RegisterValueEdit();
        VT::WDG::RegisterSelector();
        VT::WDG::RegisterButtonMenu();
        PlayerFixture::SetUp();
        resources.Add("PM", 1, wdgtest::PictureMapBytes({}));
        resources.Add("FM", 1, wdgtest::FontMapBytes({}));
    }
    void TearDown() override
    {
        PlayerFixture::TearDown();
        provider.Release();
        VT::WDG::ControlRegistry::Clear();
        VT::PXL::ReleaseRegionPool();
        application.SetModuleInstance(nullptr); // the window classes are named after the module
        VT::AFW::AfwDeinit();
        os::ClearGuiThread();
    }
    // Makes the table the application's module and starts the provider: call after AddForm.
    void Start()
    {
        application.SetModuleInstance(resources.Table());
        ASSERT_TRUE(provider.Init(1, 1));
    }

    // Adds FRM `formId`: the controls side by side in rows, each 20 x 12.
    void AddForm(int32_t formId, int32_t width, int32_t height, const std::vector<ControlSpec>& controls)
    {
        VT::WDG::Form form;
        form.SetSize({width, height});
        int32_t x = 0;
        int32_t y = 0;
        for (const ControlSpec& spec : controls) {
            VT::WDG::Control* control = VT::WDG::ControlRegistry::Create(spec.type);
            ASSERT_NE(control, nullptr) << spec.type;
            control->SetId(spec.id);
            control->SetRect({x, y, x + 20, y + 12});
            if (spec.setUp)
                spec.setUp(*control);
            form.AddControl(control);
            x += 24;
            if (x + 20 > width) {
                x = 0;
                y += 16;
            }
        }
        VT::PXL::MemoryStorage storage;
        storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 0, 4096);
        VT::PXL::DataStream out(&storage);
        ASSERT_TRUE(form.Write(out));
        resources.Add("FRM", formId, wdgtest::Bytes(storage.GetData(), storage.GetData() + storage.Tell()));
    }

    // What a user's change of the control tells its listeners.
    static void Report(VT::WDG::Control* control)
    {
        ASSERT_NE(control, nullptr);
        VT::WDG::ValueEditNotice notice{0, nullptr, 0.0f, 1};
        control->NotifyListeners(100001, &notice, false);
    }
    static std::string LabelText(VT::WDG::Form& form, int32_t id)
    {
        auto* label = dynamic_cast<VT::WDG::Label*>(form.FindControl(id));
        return label ? label->GetTextElement().Text().GetText() : "<no label>";
    }

    PreferenceGlobalsGuard globals;
    wdgtest::TableApplication application;
    wdgtest::ResourceSet resources;
    VT::WDG::ResourceProvider provider;
};

} // namespace notara::test
