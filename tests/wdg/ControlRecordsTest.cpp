#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "tests/wdg/ControlStage.h"
#include "wdg/ButtonMenu.h"
#include "wdg/ControlRegistry.h"
#include "wdg/ControlTypes.h"
#include "wdg/Label.h"
#include "wdg/LevelMonitor.h"
#include "wdg/Scope.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

#include <iterator>
#include <memory>
#include <typeinfo>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

Bytes Base()
{
    return ControlBaseRecordBytes(1, 2, 30, 40, 3);
}

// The text element record as written: version 2, area, text part, margins.
Bytes ElementBytes(int32_t mode, uint32_t colour, int32_t picture, const std::string& text = "")
{
    ByteWriter out;
    out.Int32(2).Append(AreaRecordBytes(mode, colour, picture));
    out.Int32(1).Int32(1).Int32(0).Int32(0).Int32(0).String(text);
    out.Int32(1).Int32(1).Int32(1).Int32(1);
    return out.Get();
}

// A switch record of version 10 with the fields given in record order.
Bytes Switch10(const Bytes& element, int32_t state, const std::vector<uint8_t>& flags, int32_t mode, int32_t period,
               int32_t delay, uint8_t doubleClick)
{
    ByteWriter out;
    out.Append(Base()).Int32(10).Append(element).Int32(state);
    for (uint8_t flag : flags)
        out.Byte(flag);
    out.Int32(mode).Int32(period).Int32(delay).Byte(doubleClick).String("");
    return out.Get();
}

void RegisterBuiltTypes()
{
    ControlRegistry::Clear();
    RegisterLabel();
    RegisterSwitch();
    RegisterValueEdit();
    RegisterSelector();
    RegisterButtonMenu();
    RegisterLevelMonitor();
    RegisterScope();
}

} // namespace

TEST(ControlRecordsTest, OlderSwitchRecordsReadAsTheirNewestForm)
{
    const Bytes picture10 = Switch10(ElementBytes(2, 0xFFB0B0B0, 60), 3, {1, 0, 1, 1, 1}, 4, 5, 6, 1);
    struct Case
    {
        const char* name;
        Bytes record;
        Bytes newest;
    };
    const Case cases[] = {
        {"version 9",
         ByteWriter().Append(Base()).Int32(9).Append(ElementBytes(1, 0xFF102030, 0, "Go")).Int32(3).Byte(0).Byte(1)
             .Byte(1).Byte(0).Byte(1).Int32(4).Int32(5).Int32(6).Byte(1).Get(),
         Switch10(ElementBytes(1, 0xFF102030, 0, "Go"), 3, {0, 1, 1, 0, 1}, 4, 5, 6, 1)},
        {"version 8",
         ByteWriter().Append(Base()).Int32(8).Int32(3).Int32(60).Byte(1).Byte(0).Byte(1).Byte(1).Byte(1).Int32(4)
             .Int32(5).Int32(6).Byte(1).Get(),
         picture10},
        {"version 7",
         ByteWriter().Append(Base()).Int32(7).Int32(3).Int32(60).Int32(-1).Int32(-1).Int32(-1).Byte(9).Byte(1)
             .Byte(0).Byte(1).Byte(1).Byte(9).Byte(1).Int32(4).Int32(5).Int32(6).Byte(1).Get(),
         picture10},
        {"version 6",
         ByteWriter().Append(Base()).Int32(6).Int32(3).Int32(60).Int32(-1).Int32(-1).Int32(-1).Int32(-1).Int32(7)
             .Int32(0).Int32(2).Int32(-1).Int32(9).Int32(1).Int32(4).Int32(5).Int32(6).Get(),
         Switch10(ElementBytes(2, 0xFFB0B0B0, 60), 3, {1, 0, 1, 1, 1}, 4, 5, 6, 0)},
        {"version 5",
         ByteWriter().Append(Base()).Int32(5).Int32(-1).Int32(3).Int32(60).Int32(-1).Int32(-1).Int32(-1).Int32(-1)
             .Int32(7).Int32(0).Int32(2).Int32(-1).Int32(9).Int32(1).Int32(4).Int32(5).Int32(6).Get(),
         Switch10(ElementBytes(2, 0xFFB0B0B0, 60), 3, {1, 0, 1, 1, 1}, 4, 5, 6, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switch sw;
        int64_t consumed = 0;
        ASSERT_TRUE(ReadControl(sw, c.record, &consumed));
        EXPECT_EQ(consumed, int64_t(c.record.size()));
        EXPECT_EQ(WriteControl(sw), c.newest);
    }
    for (int32_t version : {4, 11}) {
        Switch sw;
        EXPECT_FALSE(ReadControl(sw, ByteWriter().Append(Base()).Int32(version).Append(Bytes(80, 0)).Get())) << version;
    }
}

TEST(ControlRecordsTest, OlderDisplayRecordsAndRefusedVersions)
{
    // A label of version 1 followed by the next control: no background frame is read.
    const Bytes element = ElementBytes(0, 0xFFB0B0B0, 0, "Gain");
    Label label;
    int64_t consumed = 0;
    ASSERT_TRUE(ReadControl(label, ByteWriter().Append(Base()).Int32(1).Append(element).Int32(77).Get(), &consumed));
    EXPECT_EQ(consumed, int64_t(Base().size() + 4 + element.size()));
    EXPECT_EQ(label.GetBackgroundFrame(), 0);
    EXPECT_EQ(label.GetTextElement().Text().GetText(), "Gain");
    EXPECT_EQ(WriteControl(label), ByteWriter().Append(Base()).Int32(2).Append(element).Int32(0).Get());

    LevelMonitor meter;
    ASSERT_TRUE(ReadControl(meter, ByteWriter().Append(Base()).Int32(2).Int32(-1).Int32(14).Int32(-1).Int32(-1)
                                       .Int32(-1).Int32(1).Int32(3).Int32(-1).Get()));
    EXPECT_EQ(meter.GetStripId(), 14);
    EXPECT_EQ(meter.GetPeakFrames(), 1u);
    EXPECT_EQ(meter.GetMaximum(), 3);
    EXPECT_EQ(WriteControl(meter), ByteWriter().Append(Base()).Int32(3).Int32(1).Int32(14).Int32(3).Int32(1).Get());

    const Bytes area = AreaRecordBytes(1, 0xFF223344, 0);
    struct ScopeCase
    {
        Bytes record;
        Bytes newest;
    };
    const ScopeCase scopes[] = {
        {ByteWriter().Append(Base()).Int32(3).Int32(0xFF0000AA).Byte(5).Append(area).Get(),
         ByteWriter().Append(Base()).Int32(4).Int32(0xFF0000AA).Int32(-1).Int32(1).Append(area).Get()},
        {ByteWriter().Append(Base()).Int32(2).Int32(0xFF0000AA).Get(),
         ByteWriter().Append(Base()).Int32(4).Int32(0xFF0000AA).Int32(0xFF0000AA).Int32(0)
             .Append(AreaRecordBytes(0, 0xFFB0B0B0, 0)).Get()},
        {ByteWriter().Append(Base()).Int32(1).Get(),
         ByteWriter().Append(Base()).Int32(4).Int32(-1).Int32(-1).Int32(0).Append(AreaRecordBytes(0, 0xFFB0B0B0, 0)).Get()},
    };
    for (const ScopeCase& c : scopes) {
        Scope scope;
        ASSERT_TRUE(ReadControl(scope, c.record));
        EXPECT_EQ(WriteControl(scope), c.newest);
    }

    Scope scope;
    EXPECT_FALSE(ReadControl(scope, ByteWriter().Append(Base()).Int32(5).Append(Bytes(40, 0)).Get()));
    LevelMonitor refused;
    EXPECT_FALSE(ReadControl(refused, ByteWriter().Append(Base()).Int32(1).Append(Bytes(40, 0)).Get()));
    // A record cut short fails rather than reading past it.
    Switch cut;
    const Bytes whole = Switch10(ElementBytes(1, 0xFF102030, 0, "Go"), 3, {0, 1, 1, 0, 1}, 4, 5, 6, 1);
    EXPECT_FALSE(ReadControl(cut, Bytes(whole.begin(), whole.end() - 5)));
}

TEST(ControlRecordsTest, RegistryMakesEachTypeUnderEveryName)
{
    RegisterBuiltTypes();
    struct Case
    {
        const char* name;
        const char* typeName;
        const std::type_info& type;
    };
    const Case cases[] = {
        {"Label", "Label", typeid(Label)},
        {"Switch", "Switch", typeid(Switch)},
        {"switch.dll", "switch.dll", typeid(Switch)},
        {"ButtonMenu", "ButtonMenu", typeid(ButtonMenu)},
        {"LevelMonitor", "LevelMonitor", typeid(LevelMonitor)},
        {"levelMonitor.dll", "levelMonitor.dll", typeid(LevelMonitor)},
        {"ValueEdit", "ValueEdit", typeid(ValueEdit)},
        {"Selector", "Selector", typeid(Selector)},
        {"selector.dll", "selector.dll", typeid(Selector)},
        {"Scope", "Scope", typeid(Scope)},
        {"scope.dll", "scope.dll", typeid(Scope)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Control> control(ControlRegistry::Create(c.name));
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(typeid(*control), c.type) << c.name;
        EXPECT_EQ(control->GetTypeName(), c.typeName);
    }
    ControlRegistry::Clear();
}

namespace {
using FormOfEveryControlTest = ControlStage;
}

TEST_F(FormOfEveryControlTest, WrittenFormLoadsBackWithEveryControl)
{
    RegisterBuiltTypes();
    Form source;
    const char* const names[] = {"Label", "Switch", "ButtonMenu", "LevelMonitor", "Scope", "ValueEdit", "Selector"};
    int32_t id = 1;
    for (const char* name : names) {
        Control* control = ControlRegistry::Create(name);
        control->SetId(id);
        control->SetRect({0, id * 10, 30, id * 10 + 8});
        source.AddControl(control);
        ++id;
    }
    static_cast<ButtonMenu*>(source.FindControl(3))->Menu().AppendItem("1+2", nullptr, 0);
    static_cast<LevelMonitor*>(source.FindControl(4))->SetMaximum(3);
    VT::PXL::MemoryStorage storage;
    storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 0, 256);
    VT::PXL::DataStream out(&storage);
    ASSERT_TRUE(source.Write(out));
    Bytes bytes(storage.GetData(), storage.GetData() + storage.Tell());
    resources.Add("FRM", 300, bytes);
    app.SetModuleInstance(resources.Table());

    Form loaded;
    loaded.SetResourceProvider(&provider);
    ASSERT_TRUE(loaded.Load(300));
    ASSERT_EQ(loaded.Controls().size(), std::size(names));
    for (int32_t i = 1; i <= int32_t(std::size(names)); ++i) {
        Control* control = loaded.FindControl(i);
        ASSERT_NE(control, nullptr) << i;
        EXPECT_EQ(control->GetTypeName(), names[i - 1]);
        EXPECT_EQ(WriteControl(*control), WriteControl(*source.FindControl(i))) << names[i - 1];
    }
    EXPECT_EQ(static_cast<ButtonMenu*>(loaded.FindControl(3))->Menu().ItemCount(), 1);
    ControlRegistry::Clear();
}
