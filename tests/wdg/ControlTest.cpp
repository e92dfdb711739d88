#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "platform/pxl/RegionPool.h"
#include "wdg/Control.h"
#include "wdg/Form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VT::WDG;
using VT::PXL::DataStream;
using VT::PXL::MemoryStorage;
using VT::PXL::RegionRect;

namespace {

// Records what the control asks of its form.
class FormSpy : public Form
{
public:
    void ReorderControl(Control*) override { ++reorders; }
    void AddDirtyRegion(const VT::PXL::RectRegion& region) override
    {
        dirty.push_back(region.extents);
        dirtyEmpty.push_back(region.IsEmpty());
    }
    void RequestUpdate() override { ++updates; }
    void RequestKeyboardFocus(Control* control, bool take) override { focus.push_back({control, take}); }
    void OnControlVisibleChanged(Control*) override { ++visibleChanges; }
    void OnControlEnabledChanged(Control*) override { ++enabledChanges; }

    int reorders = 0;
    int updates = 0;
    int visibleChanges = 0;
    int enabledChanges = 0;
    std::vector<RegionRect> dirty;
    std::vector<bool> dirtyEmpty;
    std::vector<std::pair<Control*, bool>> focus;
};

class ControlTest : public testing::Test
{
protected:
    ControlTest() { VT::PXL::AcquireRegionPool(); }
    ~ControlTest() override { VT::PXL::ReleaseRegionPool(); }
};

std::string Le32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    return s;
}

bool ReadFrom(Control& control, const std::string& bytes, int64_t* consumed = nullptr)
{
    MemoryStorage storage;
    storage.OpenOver(MemoryStorage::kModeRead, bytes.data(), int32_t(bytes.size()));
    DataStream stream(&storage);
    const bool ok = control.ReadRecord(stream);
    if (consumed)
        *consumed = storage.Tell();
    return ok;
}

bool SameRect(const RegionRect& a, const RegionRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

TEST_F(ControlTest, RecordVersion6RoundTripsByteForByte)
{
    Control source;
    source.SetRect({-5, 10, 300, 40});
    source.SetTransparent(false);
    ASSERT_TRUE(ReadFrom(source, Le32(6) + Le32(-5) + Le32(10) + Le32(300) + Le32(40) + std::string(1, '\0') +
                                     Le32(0x11) + Le32(9)));
    EXPECT_EQ(source.GetLayer(), 9); // stored as read, without the 0-7 check

    MemoryStorage out;
    out.OpenAlloc(MemoryStorage::kModeReadWrite, 0, 64);
    DataStream writer(&out);
    ASSERT_TRUE(source.WriteRecord(writer));
    const std::string expected = Le32(6) + Le32(-5) + Le32(10) + Le32(300) + Le32(40) + std::string(1, '\0') +
                                 Le32(0x11) + Le32(9);
    ASSERT_EQ(out.Tell(), 29);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), 29), expected);

    Control copy;
    int64_t consumed = 0;
    ASSERT_TRUE(ReadFrom(copy, expected, &consumed));
    EXPECT_EQ(consumed, 29);
    EXPECT_TRUE(SameRect(copy.GetRect(), {-5, 10, 300, 40}));
    EXPECT_FALSE(copy.IsTransparent());
    EXPECT_EQ(copy.GetAnchors(), 0x11);
    EXPECT_EQ(copy.GetLayer(), 9);

    // A negative version counts as large: read as the current layout.
    Control negative;
    ASSERT_TRUE(ReadFrom(negative, Le32(-1) + expected.substr(4)));
    EXPECT_EQ(negative.GetAnchors(), 0x11);
}

TEST_F(ControlTest, OlderRecordsReadTheirOwnLayouts)
{
    const std::string name = std::string(1, '\3') + "lbl";
    struct Case
    {
        int32_t version;
        std::string body;  // after the version word and the legacy name
        int64_t consumed;  // bytes read in all
        bool transparent;
        int32_t anchors;
    };
    const Case cases[] = {
        {0, Le32(7), 4 + 4 + 4, true, 0},
        {1, Le32(7), 4 + 4 + 4, true, 0},
        {2, Le32(7) + Le32(8), 4 + 4 + 8, true, 0},
        {3, Le32(7) + Le32(1) + Le32(8), 4 + 4 + 12, true, 0},
        {4, Le32(7) + Le32(2), 4 + 4 + 8, true, 0},
        {5, Le32(7) + Le32(1) + Le32(0x22), 4 + 4 + 12, true, 0x22},
    };
    for (const Case& c : cases) {
        Control control;
        int64_t consumed = 0;
        const std::string bytes = Le32(c.version) + name + c.body + Le32(0x7777);
        EXPECT_TRUE(ReadFrom(control, bytes, &consumed)) << c.version;
        EXPECT_EQ(consumed, c.consumed) << c.version;
        EXPECT_EQ(control.IsTransparent(), c.transparent) << c.version;
        EXPECT_EQ(control.GetAnchors(), c.anchors) << c.version;
        EXPECT_EQ(control.GetLayer(), 3) << c.version;
        EXPECT_TRUE(control.GetRect().IsEmpty()) << c.version;
    }
}

TEST_F(ControlTest, ShortRecordIsReported)
{
    Control control;
    EXPECT_FALSE(ReadFrom(control, Le32(6) + Le32(1) + Le32(2)));
    EXPECT_FALSE(ReadFrom(control, Le32(4) + std::string(1, '\x20') + "ab"));
    EXPECT_FALSE(ReadFrom(control, ""));
}

TEST_F(ControlTest, LayerInvalidationAndDirtyRegion)
{
    Control control;
    FormSpy form;
    control.AttachToForm(&form);
    control.SetLayer(9);
    EXPECT_EQ(control.GetLayer(), 6);
    control.SetLayer(7);
    EXPECT_EQ(control.GetLayer(), 7);
    control.SetLayer(7);
    EXPECT_EQ(form.reorders, 2); // only changes reorder

    control.Invalidate(0);
    EXPECT_EQ(control.GetPendingInvalidation(), 0x0000FFFFu);
    control.Invalidate(0x10000);
    EXPECT_EQ(control.GetPendingInvalidation(), 0x0001FFFFu);
    control.ClearInvalidation();
    EXPECT_EQ(control.GetPendingInvalidation(), 0u);

    control.SetVisible(true);
    EXPECT_EQ(control.GetPendingInvalidation(), 0x0000FFFFu);
    EXPECT_EQ(form.visibleChanges, 1);
    VT::PXL::RectRegion region;
    EXPECT_FALSE(control.GetDirtyRegion(region, 0));
    EXPECT_TRUE(control.GetDirtyRegion(region, 1));
    EXPECT_TRUE(region.IsEmpty()); // empty rectangle
    EXPECT_FALSE(control.GetOpaqueRegion(region)); // transparent by default
    control.SetTransparent(false);
    control.SetRect({0, 0, 10, 10});
    EXPECT_TRUE(control.GetOpaqueRegion(region));
    EXPECT_TRUE(SameRect(region.extents, {0, 0, 10, 10}));
    region.Clear();
}

TEST_F(ControlTest, MovingAnAttachedControlRepaintsTheUncoveredPart)
{
    Control control;
    control.SetRect({0, 0, 10, 10}); // detached: only stored
    EXPECT_EQ(control.GetPendingInvalidation(), 0x0000FFFFu);
    control.ClearInvalidation();
    control.SetRect({0, 0, 10, 10});
    EXPECT_EQ(control.GetPendingInvalidation(), 0u); // unchanged: nothing

    FormSpy form;
    control.AttachToForm(&form);
    control.SetRect({5, 0, 15, 10});
    EXPECT_EQ(control.GetPendingInvalidation(), 0x0000FFFFu);
    ASSERT_EQ(form.dirty.size(), 1u);
    EXPECT_TRUE(SameRect(form.dirty[0], {0, 0, 5, 10}));
    EXPECT_EQ(form.updates, 1);
    control.SetRect({0, 0, 20, 20}); // covers the old place: nothing uncovered
    ASSERT_EQ(form.dirtyEmpty.size(), 2u);
    EXPECT_TRUE(form.dirtyEmpty[1]);
}

TEST_F(ControlTest, LeftPressMovesTheFocus)
{
    FormSpy form;
    Control plain, focusable;
    focusable.SetFocusable(true);
    plain.AttachToForm(&form);
    focusable.AttachToForm(&form);
    struct Case
    {
        int32_t button;
        int32_t action;
        bool asks;
    };
    const Case cases[] = {{1, 1, true}, {1, 3, true}, {1, 2, false}, {2, 1, false}, {4, 1, false}};
    for (const Case& c : cases) {
        for (Control* control : {&plain, &focusable}) {
            form.focus.clear();
            MouseEvent event{3, 4, 0, c.button, c.action};
            EXPECT_FALSE(control->SendEvent(kEventMouse, &event));
            ASSERT_EQ(form.focus.size(), c.asks ? 1u : 0u) << c.button << "/" << c.action;
            if (c.asks) {
                EXPECT_EQ(form.focus[0].first, control);
                EXPECT_EQ(form.focus[0].second, control == &focusable); // a plain control clears it
            }
        }
    }
    Control detached;
    MouseEvent press{0, 0, 0, 1, 1};
    EXPECT_FALSE(detached.SendEvent(kEventMouse, &press));
}

TEST_F(ControlTest, FocusChangeReachesTheHookAndTheListeners)
{
    class Hooked : public Control
    {
    public:
        void OnFocusChanged() override { ++changes; }
        int changes = 0;
    };
    struct Listener : ControlListener
    {
        bool OnControlEvent(int32_t id, int32_t code, void* data) override
        {
            events.push_back({id, code, static_cast<int32_t*>(data)[2]});
            return true;
        }
        std::vector<std::vector<int32_t>> events;
    };
    Hooked control;
    Listener listener;
    control.SetId(42);
    control.AddListener(&listener);
    EXPECT_TRUE(control.SendEvent(kEventFocusChanged, nullptr));
    EXPECT_EQ(control.changes, 1);
    EXPECT_FALSE(control.SendEvent(kEventCaptureLost, nullptr));

    control.SetFocused(true); // not focusable: nothing
    EXPECT_TRUE(listener.events.empty());
    control.SetFocusable(true);
    control.SetFocused(true);
    EXPECT_TRUE(control.IsFocused());
    EXPECT_EQ(control.GetPendingInvalidation(), 0x0000FFFFu);
    EXPECT_EQ(listener.events, (std::vector<std::vector<int32_t>>{{42, kEventFocusChanged, 1}}));
}

TEST_F(ControlTest, ListenersMayLeaveDuringANotification)
{
    struct Listener : ControlListener
    {
        bool OnControlEvent(int32_t, int32_t, void*) override
        {
            ++calls;
            if (removeWho)
                owner->RemoveListener(removeWho);
            return handles;
        }
        Control* owner = nullptr;
        ControlListener* removeWho = nullptr;
        bool handles = false;
        int calls = 0;
    };
    Control control;
    Listener first, second, third;
    for (Listener* l : {&first, &second, &third}) {
        l->owner = &control;
        control.AddListener(l);
    }
    first.removeWho = &first;   // itself
    second.removeWho = &third;  // one not yet called
    second.handles = true;
    EXPECT_TRUE(control.NotifyListeners(100001, nullptr, false));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(third.calls, 0);
    EXPECT_EQ(control.ListenerCount(), 1u);

    second.removeWho = nullptr;
    Listener fourth;
    fourth.handles = true;
    control.AddListener(&fourth);
    EXPECT_TRUE(control.NotifyListeners(100001, nullptr, true));
    EXPECT_EQ(fourth.calls, 0); // stopped at the first that handled it
    EXPECT_TRUE(control.NotifyListenersValue(1, 2));
    EXPECT_EQ(fourth.calls, 1);
}
