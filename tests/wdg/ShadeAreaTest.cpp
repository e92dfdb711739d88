#include "tests/wdg/ScrollControlsFixture.h"
#include "wdg/ControlRegistry.h"
#include "wdg/ControlTypes.h"
#include "wdg/List.h"
#include "wdg/ShadeArea.h"
#include "wdg/TextEdit.h"
#include "wdg/TreeView.h"
#include "wdg/WdgLibrary.h"

#include <typeinfo>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

using ShadeAreaTest = ScrollControlsTest;

} // namespace

TEST_F(ShadeAreaTest, CoversItsRectangleOnlyWhileActive)
{
    auto* shade = Add(new ShadeArea(), {10, 10, 20, 20});
    EXPECT_EQ(shade->GetLayer(), 4);
    shade->SetShade(0xFF4775C6);
    EXPECT_FALSE(shade->IsTransparent());
    Composite();
    EXPECT_EQ(Pixel(10, 10), 0xFF4775C6u);
    EXPECT_EQ(Pixel(20, 10), kPaper);
    shade->SetShade(0xBF4775C6);
    shade->SetActive(false);
    EXPECT_TRUE(shade->IsTransparent());
    Composite();
    EXPECT_EQ(Pixel(10, 10), kPaper);
}

TEST_F(ShadeAreaTest, OnlyVersionOneRecordsAreRead)
{
    ShadeArea shade;
    ASSERT_TRUE(ReadInto(shade, ByteWriter().Int32(1).Int32(int32_t(0xBF4775C6)).Get()));
    EXPECT_EQ(shade.GetShade(), 0xBF4775C6u);
    EXPECT_EQ(RoundTrip(shade)->GetShade(), 0xBF4775C6u);
    ShadeArea two;
    EXPECT_FALSE(ReadInto(two, ByteWriter().Int32(2).Int32(int32_t(0xBF4775C6)).Get()));
}

TEST(ScrollControlTypesTest, EveryNameCreatesItsControlType)
{
    ASSERT_EQ(InitWdg(kWdgVersion, kWdgBuildId), 1);
    RegisterShadeArea();
    RegisterTextEdit();
    RegisterTreeView();
    RegisterList();
    RegisterAudioHostControls();
    struct Case
    {
        const char* name;
        const std::type_info& type;
    };
    const Case cases[] = {
        {"ShadeArea", typeid(ShadeArea)}, {"Shade Area", typeid(ShadeArea)}, {"TextEdit", typeid(TextEdit)},
        {"Tree View", typeid(TreeView)},  {"List", typeid(List)},             {"AudioRoutingList", typeid(List)},
        {"AudioMidiList", typeid(List)},
    };
    for (const Case& c : cases) {
        Control* control = ControlRegistry::Create(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(typeid(*control), c.type) << c.name;
        EXPECT_EQ(control->GetTypeName(), c.name);
        delete control;
    }
    DeinitWdg();
}

TEST(ScrollControlTypesTest, AFormOfEveryScrollingTypeIsWrittenAndReadBack)
{
    ASSERT_EQ(InitWdg(kWdgVersion, kWdgBuildId), 1);
    RegisterShadeArea();
    RegisterTextEdit();
    RegisterTreeView();
    RegisterList();
    {
        Form form;
        form.SetSize({100, 80});
        const char* names[] = {"List", "TextEdit", "Tree View", "ShadeArea"};
        for (int32_t i = 0; i < 4; ++i) {
            Control* control = ControlRegistry::Create(names[i]);
            control->SetId(i + 1);
            control->SetRect({i, i, 50 + i, 30 + i});
            form.AddControl(control);
        }
        static_cast<List*>(form.FindControl(1))->SetSelectionMode(2);
        static_cast<TextEdit*>(form.FindControl(2))->SetText("kept");
        static_cast<TreeView*>(form.FindControl(3))->SetMultiSelect(true);
        static_cast<ShadeArea*>(form.FindControl(4))->SetShade(0xBF4775C6);
        VT::PXL::MemoryStorage storage;
        storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 0, 1024);
        VT::PXL::DataStream out(&storage);
        ASSERT_TRUE(form.Write(out));
        const int64_t written = storage.Tell();
        storage.Seek(0, 0);
        VT::PXL::DataStream in(&storage);
        Form copy;
        ASSERT_TRUE(copy.Read(in));
        EXPECT_EQ(storage.Tell(), written);
        ASSERT_EQ(copy.Controls().size(), 4u);
        auto* list = dynamic_cast<List*>(copy.FindControl(1));
        auto* field = dynamic_cast<TextEdit*>(copy.FindControl(2));
        auto* tree = dynamic_cast<TreeView*>(copy.FindControl(3));
        auto* shade = dynamic_cast<ShadeArea*>(copy.FindControl(4));
        ASSERT_TRUE(list && field && tree && shade);
        EXPECT_EQ(list->GetSelectionMode(), 2u);
        EXPECT_EQ(field->GetText(), "kept");
        EXPECT_TRUE(tree->IsMultiSelect());
        EXPECT_EQ(shade->GetShade(), 0xBF4775C6u);
        EXPECT_EQ(tree->GetRect().right, 52);
        form.DeleteAllControls();
        copy.DeleteAllControls();
    }
    DeinitWdg();
}
