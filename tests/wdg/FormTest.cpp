#include "afw/Application.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "tests/common/RecordingListener.h"
#include "tests/common/WdgFixtures.h"
#include "tests/common/WindowlessHost.h"
#include "platform/pxl/RegionPool.h"
#include "wdg/Control.h"
#include "wdg/ControlRegistry.h"
#include "wdg/Form.h"
#include "wdg/ResourceCache.h"
#include "wdg/ResourceProvider.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

// A test control: its record adds a colour it fills its rectangle with; it counts paints and
// deletions, records the events it gets and answers them as told.
class Box : public Control
{
public:
    ~Box() override { ++deleted; }
    bool ReadRecord(VT::PXL::DataStream& stream) override
    {
        if (!Control::ReadRecord(stream))
            return false;
        colour = stream.ReadUInt32();
        return stream.GetStorage()->GetState() != VT::PXL::IStorage::kError;
    }
    bool WriteRecord(VT::PXL::DataStream& stream) override
    {
        Control::WriteRecord(stream);
        stream.WriteInt32(int32_t(colour));
        return true;
    }
    bool HandleEvent(int32_t code, void* data) override
    {
        Control::HandleEvent(code, data);
        events.push_back(code);
        log.push_back({GetId(), code});
        // The handler may delete this control: nothing of it is touched afterwards.
        const bool answer = handles;
        if (onEvent) {
            const std::function<void(int32_t)> handler = onEvent;
            handler(code);
        }
        return answer;
    }
    void Paint(VT::AFW::Picture& picture) override
    {
        ++paints;
        const VT::PXL::RegionRect& r = GetRect();
        picture.FillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, colour);
    }

    static Control* Make() { return new Box(); }
    static inline int deleted = 0;
    static inline std::vector<std::pair<int32_t, int32_t>> log;

    uint32_t colour = 0;
    int paints = 0;
    bool handles = false;
    std::vector<int32_t> events;
    std::function<void(int32_t)> onEvent;
};

class Failing : public Control
{
public:
    bool ReadRecord(VT::PXL::DataStream&) override { return false; }
    static Control* Make() { return new Failing(); }
};

Bytes BoxEntry(int32_t id, const std::string& type, const std::string& second, int32_t layer,
               VT::PXL::RegionRect r = {0, 0, 10, 10}, uint32_t colour = 0xFF0000FF)
{
    return ByteWriter()
        .Int32(1)
        .Int32(id)
        .String(type)
        .String(second)
        .Append(ControlBaseRecordBytes(r.left, r.top, r.right, r.bottom, layer))
        .Int32(int32_t(colour))
        .Get();
}

// A legacy entry: header rectangle, then a base record of version 0 naming the module.
Bytes LegacyEntry(int32_t id, const std::string& module, VT::PXL::RegionRect r)
{
    return ByteWriter()
        .Int32(id)
        .Int32(r.left)
        .Int32(r.top)
        .Int32(r.right)
        .Int32(r.bottom)
        .Int32(0)
        .Byte(uint8_t(module.size()))
        .Append(Bytes(module.begin(), module.end()))
        .Int32(0)
        .Int32(int32_t(0xFF00FF00))
        .Get();
}

Bytes FormBytes(int32_t version, const std::vector<Bytes>& entries, Bytes background = AreaRecordBytes(1, 0xFF345094, 0),
                int32_t width = 400, int32_t height = 40)
{
    ByteWriter out;
    out.Int32(version);
    if (version == 1)
        out.Int32(70);
    else
        out.Append(background);
    if (version >= 3)
        out.Int32(width).Int32(height);
    out.Int32(int32_t(entries.size()));
    for (const Bytes& entry : entries)
        out.Append(entry);
    return out.Get();
}

class FormTest : public testing::Test
{
protected:
    FormTest()
    {
        VT::PXL::AcquireRegionPool();
        ControlRegistry::Clear();
        ControlRegistry::Register("Box", Box::Make);
        ControlRegistry::Register("switch.dll", Box::Make);
        ControlRegistry::Register("SpecialBox", Box::Make);
        ControlRegistry::Register("Failing", Failing::Make);
        Box::deleted = 0;
        Box::log.clear();
        resources.Add("PM", 1, PictureMapBytes({{70, false}, {71, true, 1, 0, 1, 2, 2, 0, 0}, {72, false, 1, 2}}));
        resources.Add("FM", 1, FontMapBytes({}));
        resources.Add("PICTURE", 70, ColourStripTga(1, 30, 20, 1));
        resources.Add("PICTURE", 71, ColourStripTga(1, 30, 20, 1));
        resources.Add("PICTURE", 72, ColourStripTga(2, 30, 20, 1));
    }
    ~FormTest() override
    {
        form.DeleteAllControls();
        form.ClearUpdate();
        provider.Release();
        ControlRegistry::Clear();
        VT::PXL::ReleaseRegionPool();
    }
    void Start()
    {
        app.SetModuleInstance(resources.Table());
        ASSERT_TRUE(provider.Init(1, 1));
        form.SetResourceProvider(&provider);
    }
    Box* BoxAt(size_t index) { return static_cast<Box*>(form.Controls().at(index)); }
    Box* AddBox(int32_t id, int32_t layer, VT::PXL::RegionRect rect)
    {
        auto* box = new Box();
        box->SetId(id);
        box->SetLayer(layer);
        box->SetRect(rect);
        form.AddControl(box);
        return box;
    }

    TableApplication app;
    ResourceSet resources;
    ResourceProvider provider;
    Form form;
};

} // namespace

TEST_F(FormTest, ReadsEveryFormVersion)
{
    Bytes truncated = FormBytes(4, {BoxEntry(1, "Box", "", 3), BoxEntry(2, "Box", "", 3)});
    truncated.resize(truncated.size() - 3);
    struct Case
    {
        const char* name;
        int32_t id;
        Bytes bytes;
        std::vector<int32_t> ids;
        int32_t width;
        int32_t height;
        int32_t backgroundMode;
    };
    const std::vector<Case> cases = {
        {"version 0", 100, FormBytes(0, {LegacyEntry(4, "C:\\Controls\\switch.dll", {1, 2, 11, 12})}), {4}, 300, 200, 1},
        {"version 1", 101, FormBytes(1, {LegacyEntry(5, "D:/x/switch.dll", {0, 0, 5, 5})}), {5}, 30, 20, 2},
        {"version 2", 102, FormBytes(2, {LegacyEntry(6, "switch.dll", {0, 0, 5, 5})}), {6}, 300, 200, 1},
        {"version 3", 103, FormBytes(3, {LegacyEntry(7, "switch.dll", {0, 0, 5, 5})}), {7}, 400, 40, 1},
        {"version 4", 104, FormBytes(4, {BoxEntry(2, "Box", "", 3), BoxEntry(1, "Box", "", 3)}), {2, 1}, 400, 40, 1},
        {"unknown type", 105, FormBytes(4, {BoxEntry(1, "Box", "", 3), BoxEntry(2, "Nothing", "", 3), BoxEntry(3, "Box", "", 3)}), {1}, 400, 40, 1},
        {"failing record", 106, FormBytes(4, {BoxEntry(1, "Box", "", 3), BoxEntry(2, "Failing", "", 3)}), {1}, 400, 40, 1},
        {"truncated", 107, truncated, {1}, 400, 40, 1},
        {"unknown legacy module", 108, FormBytes(0, {LegacyEntry(4, "C:\\knob.dll", {0, 0, 5, 5})}), {}, 300, 200, 1},
    };
    for (const Case& c : cases)
        resources.Add("FRM", c.id, c.bytes);
    Start();
    for (const Case& c : cases) {
        // A fresh form each time: versions without size words keep the size the form had.
        Form form;
        form.SetResourceProvider(&provider);
        EXPECT_TRUE(form.Load(c.id)) << c.name;
        EXPECT_EQ(form.GetFormId(), c.id) << c.name;
        EXPECT_TRUE(form.IsLoaded()) << c.name;
        std::vector<int32_t> ids;
        for (Control* control : form.Controls())
            ids.push_back(control->GetId());
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(form.GetSize().width, c.width) << c.name;
        EXPECT_EQ(form.GetSize().height, c.height) << c.name;
        EXPECT_EQ(form.GetBackground().GetMode(), c.backgroundMode) << c.name;
        for (Control* control : form.Controls())
            EXPECT_EQ(control->GetForm(), &form) << c.name;
    }
    // The legacy header gives the rectangle and the registered name the type.
    ASSERT_TRUE(form.Load(100));
    EXPECT_EQ(form.Controls()[0]->GetRect().right, 11);
    EXPECT_EQ(form.Controls()[0]->GetTypeName(), "switch.dll");
    EXPECT_EQ(BoxAt(0)->colour, 0xFF00FF00);
    // A missing resource empties the form.
    EXPECT_FALSE(form.Load(999));
    EXPECT_EQ(form.GetFormId(), -1);
    EXPECT_TRUE(form.Controls().empty());
}

// A rectangle of a record is held to kMaxRecordCoordinate where the form is read, in the base
// record and in a legacy entry's header, so that a control's width and height (and the sums its
// drawing makes) stay inside 32 bits; a plain rectangle stays as it is.
TEST_F(FormTest, RecordRectanglesAreBoundedWhereTheFormIsRead)
{
    const int32_t m = kMaxRecordCoordinate;
    resources.Add("FRM", 1, FormBytes(4, {BoxEntry(1, "Box", "", 3, {INT32_MIN + 1, -5, 10, INT32_MAX}),
                                          BoxEntry(2, "Box", "", 3, {1, 2, 3, 4})}));
    resources.Add("FRM", 2, FormBytes(0, {LegacyEntry(3, "switch.dll", {INT32_MIN, INT32_MIN, INT32_MAX, 7})}));
    Start();
    struct Case
    {
        int32_t form;
        int32_t id;
        VT::PXL::RegionRect rect;
    };
    const Case cases[] = {{1, 1, {-m, -5, 10, m}}, {1, 2, {1, 2, 3, 4}}, {2, 3, {-m, -m, m, 7}}};
    for (const Case& c : cases) {
        ASSERT_TRUE(form.Load(c.form)) << c.id;
        const Control* control = form.FindControl(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        const VT::PXL::RegionRect& r = control->GetRect();
        EXPECT_EQ(r.left, c.rect.left) << c.id;
        EXPECT_EQ(r.top, c.rect.top) << c.id;
        EXPECT_EQ(r.right, c.rect.right) << c.id;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.id;
    }
}

TEST_F(FormTest, SecondNamePicksTheTypeWhenRegistered)
{
    resources.Add("FRM", 1, FormBytes(4, {BoxEntry(1, "Box", "SpecialBox", 3), BoxEntry(2, "Box", "AudioMidiList", 3)}));
    Start();
    ASSERT_TRUE(form.Load(1));
    ASSERT_EQ(form.Controls().size(), 2u);
    EXPECT_EQ(form.FindControl(1)->GetTypeName(), "SpecialBox");
    EXPECT_EQ(form.FindControl(1)->GetSecondName(), "SpecialBox");
    EXPECT_EQ(form.FindControl(2)->GetTypeName(), "Box");
    EXPECT_EQ(form.FindControl(2)->GetSecondName(), "AudioMidiList");
}

TEST_F(FormTest, WriteGivesWhatReadReads)
{
    resources.Add("FRM", 1, FormBytes(4, {BoxEntry(3, "Box", "", 2, {1, 2, 3, 4}, 0xFF112233),
                                          BoxEntry(-1, "Box", "", 3), BoxEntry(4, "Box", "AudioMidiList", 6)}));
    Start();
    ASSERT_TRUE(form.Load(1));
    ASSERT_EQ(form.Controls().size(), 3u);
    VT::PXL::MemoryStorage storage;
    storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 0, 256);
    VT::PXL::DataStream out(&storage);
    ASSERT_TRUE(form.Write(out));
    const Bytes expected = FormBytes(4, {BoxEntry(3, "Box", "", 2, {1, 2, 3, 4}, 0xFF112233),
                                         BoxEntry(4, "Box", "AudioMidiList", 6)});
    ASSERT_EQ(storage.Tell(), int64_t(expected.size()));
    EXPECT_EQ(Bytes(storage.GetData(), storage.GetData() + expected.size()), expected);
}

TEST_F(FormTest, ControlsAreKeptByLayer)
{
    Start();
    Box* a = AddBox(1, 3, {});
    Box* b = AddBox(2, 0, {});
    Box* c = AddBox(3, 3, {});
    Box* d = AddBox(4, 1, {});
    EXPECT_EQ(form.Controls(), (std::vector<Control*>{b, d, a, c}));
    form.BringControlToFront(a);
    EXPECT_EQ(form.Controls(), (std::vector<Control*>{b, d, c, a}));
    form.OnLoaded(); // attaches: layer changes now re-sort
    b->SetLayer(9);
    EXPECT_EQ(b->GetLayer(), 6);
    EXPECT_EQ(form.Controls(), (std::vector<Control*>{d, c, a, b}));
    a->BringToFront();
    EXPECT_EQ(form.Controls(), (std::vector<Control*>{d, c, a, b}));
}

TEST_F(FormTest, LoadedSizeAndTransparencyFollowTheBackground)
{
    struct Case
    {
        Bytes background;
        int32_t width;
        int32_t height;
        bool transparent;
    };
    const Case cases[] = {
        {AreaRecordBytes(0, 0xFFB0B0B0, 0), 400, 40, true},
        {AreaRecordBytes(1, 0xFF345094, 0), 400, 40, false},
        {AreaRecordBytes(1, 0x80345094, 0), 400, 40, true},
        {AreaRecordBytes(2, 0xFFB0B0B0, 72), 30, 20, false},  // the frame size (two frames of 20)
        {AreaRecordBytes(2, 0xFFB0B0B0, 0), 400, 40, false},  // no picture
        {AreaRecordBytes(3, 0xFFB0B0B0, 70), 30, 20, false},  // no borders: the frame size
        {AreaRecordBytes(3, 0xFFB0B0B0, 71), 30, 40, true},   // top and bottom borders keep the height
        {AreaRecordBytes(5, 0xFFB0B0B0, 0), 400, 40, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        resources.Add("FRM", int32_t(i + 1), FormBytes(4, {}, cases[i].background));
    Start();
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(form.Load(int32_t(i + 1)));
        EXPECT_EQ(form.GetSize().width, cases[i].width) << i;
        EXPECT_EQ(form.GetSize().height, cases[i].height) << i;
        EXPECT_EQ(form.GetMinimumSize().width, cases[i].width) << i;
        EXPECT_EQ(form.IsTransparent(), cases[i].transparent) << i;
    }
    form.Unload();
    EXPECT_EQ(provider.GetPictureCache()->UseCount(71), 0u);
}

TEST_F(FormTest, ControlTimersFireEveryIntervalPlusOneTicks)
{
    Start();
    Box* fast = AddBox(1, 3, {});
    Box* slow = AddBox(2, 3, {});
    form.OnLoaded();
    fast->AddTimer(0, 0);
    slow->AddTimer(0, 2);
    for (int i = 0; i < 6; ++i)
        form.SendEvent(kEventFormTick, nullptr);
    EXPECT_EQ(std::count(fast->events.begin(), fast->events.end(), kEventFormTick), 6);
    EXPECT_EQ(std::count(slow->events.begin(), slow->events.end(), kEventFormTick), 2);
    slow->RemoveTimer(0);
    EXPECT_EQ(form.TimerCount(), 1u);
}

// Deleting, removing or detaching a control takes its timers with it; a tick handler may delete
// controls with timers of their own.
TEST_F(FormTest, TimersDoNotOutliveTheirControl)
{
    Start();
    Box* a = AddBox(1, 3, {});
    Box* b = AddBox(2, 3, {});
    Box* c = AddBox(3, 3, {});
    form.OnLoaded();
    a->AddTimer(0, 0);
    b->AddTimer(0, 0);
    b->AddTimer(1, 0);
    c->AddTimer(0, 0);
    form.DeleteControl(1);
    EXPECT_EQ(form.TimerCount(), 3u);
    form.SendEvent(kEventFormTick, nullptr); // ASan: no event reaches the deleted control
    Control* removed = form.RemoveControl(3);
    EXPECT_EQ(form.TimerCount(), 2u);
    delete removed;
    // A handler that deletes its own control during the walk.
    b->onEvent = [this](int32_t code) {
        if (code == kEventFormTick)
            form.DeleteControl(2);
    };
    form.SendEvent(kEventFormTick, nullptr);
    EXPECT_EQ(form.TimerCount(), 0u);
    AddBox(4, 3, {})->AddTimer(0, 0);
    form.DeleteAllControls();
    EXPECT_EQ(form.TimerCount(), 0u);
    form.SendEvent(kEventFormTick, nullptr);
}

TEST_F(FormTest, MouseGoesToEveryEnabledControlUnderThePoint)
{
    Start();
    Box* lower = AddBox(1, 3, {0, 0, 20, 20});
    Box* upper = AddBox(2, 3, {5, 5, 25, 25});
    form.OnLoaded();
    MouseEvent press{10, 10, 0, 1, 1};
    EXPECT_FALSE(form.SendEvent(1000, &press));
    EXPECT_EQ(Box::log, (std::vector<std::pair<int32_t, int32_t>>{{2, 1000}, {1, 1000}, {2, 1003}}));
    EXPECT_EQ(form.GetHoverControl(), upper);

    // Disabled: no mouse, but commands; invisible and enabled: mouse.
    Box::log.clear();
    upper->SetEnabled(false);
    lower->SetVisible(false);
    EXPECT_EQ(form.GetHoverControl(), nullptr);
    form.SendEvent(1000, &press);
    form.SendEvent(1200, nullptr);
    EXPECT_EQ(Box::log, (std::vector<std::pair<int32_t, int32_t>>{{1, 1000}, {1, 1003}, {2, 1200}}));
}

TEST_F(FormTest, CaptureKeysAndDeletionDuringDispatch)
{
    Start();
    Box* lower = AddBox(1, 3, {0, 0, 20, 20});
    Box* upper = AddBox(2, 3, {30, 0, 50, 20});
    Box* top = AddBox(3, 4, {60, 0, 80, 20});
    form.OnLoaded();
    VT::AFW::MouseMoveInfo move{10, 10, 0};
    form.SendEvent(1001, &move);
    ASSERT_EQ(form.GetHoverControl(), lower);
    lower->CaptureMouse();
    EXPECT_TRUE(lower->HasMouseCapture());
    Box::log.clear();
    move.x = 40;
    form.SendEvent(1001, &move);
    EXPECT_EQ(Box::log, (std::vector<std::pair<int32_t, int32_t>>{{1, 1001}}));
    EXPECT_EQ(form.GetHoverControl(), lower);
    lower->ReleaseMouse();
    EXPECT_EQ(form.GetCaptureControl(), nullptr);

    // Keys: the topmost visible, enabled control that takes them, and no other.
    Box::log.clear();
    upper->handles = true;
    top->SetEnabled(false);
    EXPECT_TRUE(form.SendEvent(1100, nullptr));
    EXPECT_EQ(Box::log, (std::vector<std::pair<int32_t, int32_t>>{{2, 1100}}));

    // A control that deletes another during a broadcast: the walk goes on below it.
    AddBox(5, 0, {});
    Box::log.clear();
    top->SetEnabled(true);
    upper->onEvent = [this](int32_t code) {
        if (code == 1250)
            form.DeleteControl(5);
    };
    form.SendEvent(1250, nullptr);
    EXPECT_EQ(Box::log, (std::vector<std::pair<int32_t, int32_t>>{{3, 1250}, {2, 1250}, {1, 1250}}));
    EXPECT_EQ(form.FindControl(5), nullptr);
}

TEST_F(FormTest, UpdateRegionAndPaint)
{
    Start();
    Box* inside = AddBox(1, 3, {2, 2, 6, 6});
    Box* outside = AddBox(2, 3, {20, 20, 30, 30});
    inside->colour = 0xFFAA0000;
    outside->colour = 0xFF00AA00;
    form.SetSize({40, 40});
    VT::PXL::RectRegion region;
    form.MarkFullRepaint();
    EXPECT_TRUE(form.GetUpdateRegion(region));
    EXPECT_EQ(region.extents.right, 40);
    EXPECT_EQ(inside->GetPendingInvalidation(), 0u);
    // Incremental: the dirty controls only.
    inside->Invalidate(0);
    EXPECT_TRUE(form.GetUpdateRegion(region));
    EXPECT_EQ(region.extents.left, 2);
    EXPECT_EQ(region.extents.right, 6);
    EXPECT_FALSE(form.GetUpdateRegion(region));
    // A form 0 wide: an empty region, yet true.
    form.SetSize({0, 40});
    form.MarkFullRepaint();
    EXPECT_TRUE(form.GetUpdateRegion(region));
    EXPECT_TRUE(region.IsEmpty());

    form.SetSize({40, 40});
    VT::AFW::Picture picture;
    picture.SetSize(40, 40, true);
    picture.FillArea(0, 0, 40, 40, 0xFF000001);
    picture.SetClip({0, 0, 40, 40});
    VT::PXL::RectRegion clip;
    clip.extents = {0, 0, 10, 10};
    form.Paint(picture, clip);
    EXPECT_EQ(inside->paints, 1);
    EXPECT_EQ(outside->paints, 0);
    EXPECT_EQ(picture.PixelAt(3, 3), 0xFFAA0000);
    EXPECT_EQ(picture.PixelAt(8, 8), 0xFFB0B0B0); // the background
    EXPECT_EQ(picture.PixelAt(15, 15), 0xFF000001u); // outside the clip: untouched
}

TEST_F(FormTest, ItemLookups)
{
    Start();
    Box* a = AddBox(1, 3, {0, 0, 10, 10});
    Box* b = AddBox(2, 3, {5, 5, 15, 15});
    a->SetItemId(40);
    b->SetItemId(41);
    int32_t itemId = -1;
    EXPECT_EQ(form.FindItemAt(7, 7, itemId), b);
    EXPECT_EQ(itemId, 41);
    EXPECT_EQ(form.FindItemAt(2, 2, itemId), a);
    EXPECT_EQ(itemId, 40);
    EXPECT_EQ(form.FindItemAt(50, 50, itemId), nullptr);
    b->SetEnabled(false);
    EXPECT_EQ(form.FindItemAt(7, 7, itemId), a);
    EXPECT_EQ(form.FindControlByItem(41), b);
    EXPECT_EQ(form.FindControlByItem(-1), nullptr);
    EXPECT_EQ(form.FindControlByItem(42), nullptr);

    // A control without item id that shows a stack of its own answers through it.
    struct Container : Box
    {
        FormStack* sub = nullptr;
        FormStack* GetSubStack() const override { return sub; }
    };
    wdgtest::WindowlessHost inner;
    Form page;
    auto* item = new Box();
    item->SetId(9);
    item->SetRect({30, 30, 40, 40});
    item->SetItemId(77);
    page.AddControl(item);
    inner.GetStack()->AddLayer(&page, 0, 0, 100, 100, true);
    auto* container = new Container();
    container->SetId(8);
    container->SetRect({20, 20, 60, 60});
    container->sub = inner.GetStack();
    form.AddControl(container);
    EXPECT_EQ(form.FindItemAt(35, 35, itemId), item);
    EXPECT_EQ(itemId, 77);
    EXPECT_EQ(form.FindControlByItem(77), item);
    inner.GetStack()->RemoveAllLayers();
}
