// Every fixed text of the shipped forms fits its control in its own font: no caption is cut or
// runs into the control beside it.
#include "afw/AfwLibrary.h"
#include "aio/setup/AudioSetupLists.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "platform/pxl/RegionPool.h"
#include "tests/common/WdgFixtures.h"
#include "wdg/ControlRegistry.h"
#include "wdg/ControlTypes.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/Label.h"
#include "wdg/ResourceProvider.h"
#include "wdg/Switch.h"
#include "wdg/WdgLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

extern const os::ResourceTable notara_library_resources;

namespace {

class ShippedFormTextsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(os::SetGuiThread() || os::IsGuiThread());
        application.SetModuleInstance(&notara_library_resources);
        ASSERT_TRUE(VT::AFW::AfwInit(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId));
        ASSERT_TRUE(os::SelectGuiBackend(os::GuiBackend::kHeadless) ||
                    os::ActiveGuiBackend() == os::GuiBackend::kHeadless);
        VT::PXL::AcquireRegionPool();
        using namespace VT::WDG;
        ControlRegistry::Clear();
        for (void (*registration)() : {RegisterLevelMonitor, RegisterSelector, RegisterShadeArea, RegisterSwitch,
                                       RegisterLabel, RegisterButtonMenu, RegisterValueEdit, RegisterList})
            registration();
        ControlRegistry::RegisterByGetter(AudioRoutingList::TypeName, AudioRoutingList::Create);
        ControlRegistry::RegisterByGetter(AudioMidiList::TypeName, AudioMidiList::Create);
    }
    void TearDown() override
    {
        VT::WDG::ControlRegistry::Clear();
        VT::PXL::ReleaseRegionPool();
        VT::AFW::AfwDeinit();
        application.SetModuleInstance(nullptr);
        os::ClearGuiThread();
    }

    // "form control: text needs w, has w" for every text of the forms that does not fit.
    std::vector<std::string> Overflows(int32_t map, const std::vector<int32_t>& forms)
    {
        VT::WDG::ResourceProvider provider;
        EXPECT_TRUE(provider.Init(map, map));
        std::vector<std::string> found;
        for (int32_t id : forms) {
            VT::WDG::Form form;
            form.SetResourceProvider(&provider);
            EXPECT_TRUE(form.Load(id)) << id;
            for (VT::WDG::Control* control : form.Controls()) {
                const VT::WDG::TextElement* element = nullptr;
                if (auto* label = dynamic_cast<VT::WDG::Label*>(control))
                    element = &label->GetTextElement();
                else if (auto* button = dynamic_cast<VT::WDG::Switch*>(control))
                    element = &button->GetTextElement();
                if (!element || element->Text().GetText().empty())
                    continue;
                const VT::WDG::Font* font = element->Text().GetFont();
                if (!font) {
                    found.push_back(std::to_string(id) + " " + std::to_string(control->GetId()) + ": no font");
                    continue;
                }
                const std::string& text = element->Text().GetText();
                const int32_t needs = font->TextWidth(text.c_str(), -1) + element->GetLeftMargin() +
                                      element->GetRightMargin();
                const VT::PXL::RegionRect r = control->GetRect();
                if (needs > r.right - r.left)
                    found.push_back(std::to_string(id) + " " + std::to_string(control->GetId()) + " \"" + text +
                                    "\": needs " + std::to_string(needs) + ", has " +
                                    std::to_string(r.right - r.left));
            }
            form.DeleteAllControls();
        }
        provider.Release();
        return found;
    }

    // The fixed texts of a form's labels, in the form's order.
    std::vector<std::string> Texts(int32_t map, int32_t id)
    {
        VT::WDG::ResourceProvider provider;
        EXPECT_TRUE(provider.Init(map, map));
        std::vector<std::string> texts;
        VT::WDG::Form form;
        form.SetResourceProvider(&provider);
        EXPECT_TRUE(form.Load(id)) << id;
        for (VT::WDG::Control* control : form.Controls())
            if (auto* label = dynamic_cast<VT::WDG::Label*>(control); label && !label->GetTextElement().Text().GetText().empty())
                texts.push_back(std::to_string(control->GetId()) + " " + label->GetTextElement().Text().GetText());
        form.DeleteAllControls();
        provider.Release();
        return texts;
    }

    wdgtest::TableApplication application;
};

TEST_F(ShippedFormTextsTest, EveryFixedTextFitsItsControl)
{
    EXPECT_EQ(Overflows(1, {1, 100, 2, 3, 11, 5, 6, 7, 9, 10}), std::vector<std::string>{});
    EXPECT_EQ(Overflows(1000, {1007, 1001, 1006, 1008, 1002}), std::vector<std::string>{});
}

// The streaming panel's presets menu has its caption beside it; the Info dialog's "More" shows
// a page of its own, not the main page again.
TEST_F(ShippedFormTextsTest, ThePresetsAreCaptionedAndMoreShowsMore)
{
    const std::vector<std::string> streaming = Texts(1, 3);
    EXPECT_NE(std::find(streaming.begin(), streaming.end(), "37 presets:"), streaming.end());
    const std::vector<std::string> main = Texts(1, 5);
    const std::vector<std::string> more = Texts(1, 6);
    EXPECT_EQ(main.front(), "30 About PlexonPlayer");
    EXPECT_EQ(more.front(), "30 More about PlexonPlayer");
    EXPECT_GT(more.size(), main.size());
}

} // namespace
