#include "aio/AudioHost.h"
#include "tests/common/TempRegistry.h"
#include "wdg/Control.h"
#include "wdg/ControlRegistry.h"
#include "wdg/ControlTypes.h"
#include "wdg/PopupMenu.h"
#include "wdg/WdgLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace VT::WDG;
using testing::HasSubstr;

namespace {

bool Creates(const char* name)
{
    std::unique_ptr<Control> control(ControlRegistry::Create(name));
    return control && control->GetTypeName() == name;
}

} // namespace

TEST(WdgLibraryTest, StartUpChecksEndTheProcess)
{
    struct Case
    {
        void (*run)();
        const char* expected;
    };
    const Case cases[] = {
        {[] { InitWdg(kWdgVersion, kWdgBuildId); InitWdg(kWdgVersion, kWdgBuildId); },
         ": Error wdg/src/Init_WDG:57\n"},
        {[] { InitWdg(0x03000005, kWdgBuildId); }, ": Error wdg/src/Init_WDG:112\n"},
        {[] { InitWdg(kWdgVersion, 0x00060032); }, ": Error wdg/src/Init_WDG:115\n"},
        {[] { InitWdg(kWdgVersion, 0x00070031); }, ": Error wdg/src/Init_WDG:118\n"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), HasSubstr(c.expected)) << c.expected;
}

TEST(WdgLibraryTest, DeinitEmptiesTheRegistryAndAllowsARestart)
{
    ASSERT_EQ(InitWdg(kWdgVersion, kWdgBuildId), 1);
    EXPECT_TRUE(IsWdgInitialised());
    EXPECT_EQ(GetRecordWriteVersion(), -1);
    RegisterSwitch();
    EXPECT_TRUE(Creates("Switch"));
    DeinitWdg();
    EXPECT_FALSE(IsWdgInitialised());
    EXPECT_EQ(ControlRegistry::Count(), 0);
    EXPECT_EQ(ControlRegistry::Create("Switch"), nullptr);
    DeinitWdg(); // a second one is harmless
    ASSERT_EQ(InitWdg(kWdgVersion, kWdgBuildId), 1);
    DeinitWdg();
}

TEST(WdgLibraryTest, AudioHostRegistersItsListsOncePerStart)
{
    notara::test::TempRegistry registry; // the device manager's Init reads its settings
    AudioHost host;
    host.Init(nullptr); // library not started: nothing
    EXPECT_EQ(ControlRegistry::Count(), 0);
    for (int start = 0; start < 2; ++start) {
        ASSERT_EQ(InitWdg(kWdgVersion, kWdgBuildId), 1);
        host.Init(nullptr);
        host.Init(nullptr);
        EXPECT_EQ(ControlRegistry::Count(), 2) << "start " << start;
        EXPECT_TRUE(Creates("AudioRoutingList"));
        EXPECT_TRUE(Creates("AudioMidiList"));
        DeinitWdg();
    }
}

TEST(WdgLibraryTest, PlayerTypesAreRegisteredWithTheirLegacyNames)
{
    ASSERT_EQ(InitWdg(kWdgVersion, kWdgBuildId), 1);
    RegisterLevelMonitor();
    RegisterScope();
    RegisterSelector();
    RegisterShadeArea();
    RegisterSwitch();
    RegisterTextEdit();
    RegisterLabel();
    RegisterTreeView();
    RegisterList();
    RegisterButtonMenu();
    RegisterValueEdit();
    for (const char* name : {"Label", "Switch", "switch.dll", "ValueEdit", "Selector", "selector.dll",
                             "ButtonMenu", "LevelMonitor", "levelMonitor.dll", "Scope", "scope.dll",
                             "ShadeArea", "Shade Area", "TextEdit", "Tree View", "List"})
        EXPECT_TRUE(Creates(name)) << name;
    EXPECT_EQ(ControlRegistry::Count(), 16);
    // Names match byte for byte, whole string.
    for (const char* name : {"switch", "Switch.dll", "label", "TreeView", "List ", ""})
        EXPECT_EQ(ControlRegistry::Create(name), nullptr) << name;
    DeinitWdg();
}

TEST(WdgLibraryTest, FirstRegistrationOfANameWins)
{
    static int made = 0;
    made = 0;
    ControlRegistry::Register("Knob", [] { made = 1; return new Control(); });
    ControlRegistry::Register("Knob", [] { made = 2; return new Control(); });
    EXPECT_TRUE(Creates("Knob"));
    EXPECT_EQ(made, 1);
    ControlRegistry::Clear();
}

TEST(WdgLibraryTest, PopupMenuKeepsItsDefaultStyle)
{
    PopupMenu::SetDefaultStyle(2, 0xFFFFF0FF, 0xFFC8C8C8, 0xFF003200, 0xFF003200, false);
    const PopupMenu::Style style = PopupMenu::GetDefaultStyle();
    EXPECT_EQ(style.value, 2);
    EXPECT_EQ(style.colour1, 0xFFFFF0FFu);
    EXPECT_EQ(style.colour2, 0xFFC8C8C8u);
    EXPECT_EQ(style.colour3, 0xFF003200u);
    EXPECT_EQ(style.colour4, 0xFF003200u);
    EXPECT_FALSE(style.flag);
}
