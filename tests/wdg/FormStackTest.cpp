#include "afw/Application.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "tests/common/FormDriver.h"
#include "tests/common/RecordingListener.h"
#include "tests/common/WdgFixtures.h"
#include "tests/common/WindowlessHost.h"
#include "platform/pxl/RegionPool.h"
#include "wdg/Control.h"
#include "wdg/Form.h"
#include "wdg/FormStack.h"

#include <gtest/gtest.h>

#include <memory>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

constexpr uint32_t kSentinel = 0xFF0A0B0C;

// A control that fills its rectangle, counts paints and deletions, logs events and answers as
// told.
class Tile : public Control
{
public:
    Tile(int32_t id, VT::PXL::RegionRect rect, uint32_t colour) : colour(colour)
    {
        SetId(id);
        SetRect(rect);
    }
    ~Tile() override { ++deleted; }
    bool HandleEvent(int32_t code, void* data) override
    {
        Control::HandleEvent(code, data);
        events.push_back(code);
        if (code == 1000 && captureOnPress)
            CaptureMouse();
        return handles;
    }
    void Paint(VT::AFW::Picture& picture) override
    {
        ++paints;
        const VT::PXL::RegionRect& r = GetRect();
        picture.FillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, colour);
    }

    static inline int deleted = 0;
    uint32_t colour;
    int paints = 0;
    bool handles = false;
    bool captureOnPress = false;
    std::vector<int32_t> events;
};

// A form that counts its paints and the rectangles it was asked to paint.
class CountingForm : public Form
{
public:
    CountingForm(int32_t width, int32_t height, uint32_t colour)
    {
        SetBackgroundColour(colour);
        SetSize({width, height});
    }
    bool Paint(VT::AFW::Picture& picture, const VT::PXL::RectRegion& clip) override
    {
        ++paints;
        lastClipCount = clip.count;
        return Form::Paint(picture, clip);
    }
    int paints = 0;
    int32_t lastClipCount = 0;
};

class FormStackTest : public testing::Test
{
protected:
    FormStackTest() { VT::PXL::AcquireRegionPool(); }
    ~FormStackTest() override
    {
        host.SetStack(nullptr, false); // the stack's regions go before the pool
        VT::PXL::ReleaseRegionPool();
    }
    FormStack& Stack() { return *host.GetStack(); }
    void FillBackBuffer()
    {
        VT::AFW::Picture& buffer = Stack().GetBackBuffer();
        buffer.ResetClip();
        buffer.FillArea(0, 0, buffer.Width(), buffer.Height(), kSentinel);
    }
    uint32_t Pixel(int32_t x, int32_t y) { return Stack().GetBackBuffer().PixelAt(x, y); }

    WindowlessHost host;
};

} // namespace

TEST_F(FormStackTest, LayersBelowEachOtherCloseUpWhenOneIsDeactivated)
{
    CountingForm top(796, 180, 0xFF111111);
    CountingForm bottom(796, 48, 0xFF222222);
    Stack().AddLayerBelow(&top, true);
    Stack().AddLayerBelow(&bottom, true);
    EXPECT_EQ(Stack().GetLayerRect(&bottom).top, 180);
    EXPECT_EQ(Stack().GetExtent().height, 228);
    EXPECT_EQ(Stack().GetBackBuffer().Height(), 228);
    Stack().SetLayerActive(&top, false);
    EXPECT_EQ(Stack().GetLayerRect(&bottom).top, 0);
    EXPECT_EQ(Stack().GetExtent().height, 48);
    EXPECT_EQ(Stack().GetExtent().width, 796);
    Stack().RemoveAllLayers();
}

TEST_F(FormStackTest, IncrementalCompositeRepaintsOnlyDirtyAreas)
{
    CountingForm form(40, 30, 0xFF336699);
    auto* a = new Tile(1, {2, 2, 6, 6}, 0xFFAA0000);
    auto* b = new Tile(2, {20, 20, 24, 24}, 0xFF00AA00);
    form.AddControl(a);
    form.AddControl(b);
    form.OnLoaded();
    Stack().AddLayerBelow(&form, true);
    ASSERT_TRUE(Stack().Composite(Stack().GetBackBuffer(), false));
    EXPECT_EQ(Pixel(21, 21), 0xFF00AA00);
    FillBackBuffer();
    a->Invalidate(0);
    ASSERT_TRUE(Stack().Composite(Stack().GetBackBuffer(), true));
    EXPECT_EQ(Pixel(3, 3), 0xFFAA0000);
    EXPECT_EQ(Pixel(21, 21), kSentinel);
    EXPECT_EQ(Pixel(10, 10), kSentinel);
    EXPECT_EQ(b->paints, 1);
    Stack().RemoveAllLayers();
}

TEST_F(FormStackTest, RegionsBeyondTheLimitArePaintedAsTheirBoundingRectangle)
{
    for (int32_t count : {200, 201}) {
        CountingForm form(1000, 10, 0xFF336699);
        Stack().AddLayerBelow(&form, true);
        Stack().Composite(Stack().GetBackBuffer(), false);
        form.paints = 0;
        // count separate one-pixel rectangles in one row
        for (int32_t i = 0; i < count; ++i)
            form.AddDirtyRect({i * 3, 0, i * 3 + 1, 1});
        FillBackBuffer();
        Stack().Composite(Stack().GetBackBuffer(), true);
        EXPECT_EQ(form.paints, 1) << count;
        EXPECT_EQ(form.lastClipCount, count == 200 ? 200 : 0) << count;
        EXPECT_EQ(Pixel(1, 0), count == 200 ? kSentinel : 0xFF336699u) << count;
        Stack().RemoveAllLayers();
    }
}

TEST_F(FormStackTest, CaptureAcrossLayersAndTheKeyboardTarget)
{
    CountingForm upper(100, 20, 0xFF111111);
    CountingForm lower(100, 20, 0xFF222222);
    auto* grab = new Tile(1, {0, 0, 50, 20}, 0xFFFFFFFF);
    auto* other = new Tile(2, {0, 0, 50, 20}, 0xFFFFFFFF);
    grab->captureOnPress = true;
    upper.AddControl(grab);
    lower.AddControl(other);
    upper.OnLoaded();
    lower.OnLoaded();
    Stack().AddLayerBelow(&upper, true);
    Stack().AddLayerBelow(&lower, true);
    MouseEvent press{10, 10, 0, 1, 1};
    Stack().SendEvent(1000, &press);
    EXPECT_EQ(Stack().GetCaptureForm(), &upper);
    VT::AFW::MouseMoveInfo move{10, 30, 0};
    Stack().SendEvent(1001, &move);
    EXPECT_EQ(std::count(other->events.begin(), other->events.end(), 1001), 0);
    EXPECT_EQ(std::count(grab->events.begin(), grab->events.end(), 1001), 1);
    EXPECT_EQ(move.y, 30); // the point comes back unchanged
    grab->ReleaseMouse();
    EXPECT_EQ(Stack().GetCaptureForm(), nullptr);

    // Focus moves with notices; a click nothing handles ends the target's editing.
    RecordingListener listener;
    grab->SetFocusable(true);
    other->SetFocusable(true);
    grab->AddListener(&listener);
    other->AddListener(&listener);
    grab->BeginEditing();
    EXPECT_EQ(Stack().GetFocusControl(), grab);
    EXPECT_EQ(Stack().GetKeyboardTarget(), grab);
    grab->events.clear();
    MouseEvent elsewhere{80, 10, 0, 2, 1}; // right button, over no control
    EXPECT_FALSE(Stack().SendEvent(1000, &elsewhere));
    EXPECT_EQ(std::count(grab->events.begin(), grab->events.end(), kEventFocusChanged), 1);
    EXPECT_EQ(Stack().GetKeyboardTarget(), nullptr);
    MouseEvent onOther{10, 30, 0, 1, 1};
    Stack().SendEvent(1000, &onOther);
    EXPECT_EQ(Stack().GetFocusControl(), other);
    ASSERT_EQ(listener.notices.size(), 3u);
    EXPECT_EQ(listener.notices[1].controlId, 1);
    EXPECT_EQ(listener.notices[1].record, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(listener.notices[2].controlId, 2);
    EXPECT_EQ(listener.notices[2].record, (std::vector<int32_t>{0, 0, 1}));
    Stack().RemoveAllLayers();
}

TEST_F(FormStackTest, OverlayRepaintsTheLayersBeneathThenItself)
{
    CountingForm form(40, 20, 0xFF336699);
    Stack().AddLayerBelow(&form, true);
    Stack().Composite(Stack().GetBackBuffer(), false);
    Tile popup(7, {5, 5, 10, 10}, 0xFFEEEEEE);
    Stack().ShowOverlayControl(&popup);
    Stack().Composite(Stack().GetBackBuffer(), true);
    FillBackBuffer();
    form.paints = 0;
    popup.Invalidate(0);
    Stack().Composite(Stack().GetBackBuffer(), true);
    EXPECT_EQ(form.paints, 1);
    EXPECT_EQ(Pixel(6, 6), 0xFFEEEEEE);
    EXPECT_EQ(Pixel(20, 6), kSentinel);
    Stack().HideOverlayControl();
    EXPECT_EQ(popup.GetForm(), nullptr);
    Stack().RemoveAllLayers();
}

TEST_F(FormStackTest, SixtyFifthLayerIsRefusedAndTheOverlayControlOutlivesTheStack)
{
    std::vector<std::unique_ptr<CountingForm>> forms;
    for (int i = 0; i < 65; ++i)
        forms.push_back(std::make_unique<CountingForm>(10, 1, 0xFF000000));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Stack().AddLayerBelow(forms[size_t(i)].get(), true), uint32_t(i + 1));
    EXPECT_EQ(Stack().AddLayerBelow(forms[64].get(), true), 64u);
    EXPECT_EQ(forms[64]->GetHost(), nullptr);
    Stack().RemoveAllLayers();

    Tile::deleted = 0;
    Tile popup(9, {0, 0, 5, 5}, 0xFFFFFFFF);
    {
        WindowlessHost other;
        other.GetStack()->ShowOverlayControl(&popup);
    }
    EXPECT_EQ(Tile::deleted, 0);
    EXPECT_EQ(popup.GetForm(), nullptr);
}

// The overlay shows a control that its owner keeps, even one whose id changes while it is shown
// (a menu refilled for another drop-down): hiding it lets go of that very control, and neither
// hiding nor the stack's end deletes it, whatever was shown or hidden before.
TEST_F(FormStackTest, OverlayLetsGoOfItsControlWhateverItsIdBecame)
{
    for (const bool hideFirst : {true, false}) {
        Tile::deleted = 0;
        Tile first(3, {0, 0, 5, 5}, 0xFFFFFFFF);
        Tile popup(4, {0, 0, 5, 5}, 0xFFFFFFFF);
        {
            WindowlessHost host;
            FormStack& stack = *host.GetStack();
            CountingForm form(40, 20, 0xFF336699);
            stack.AddLayerBelow(&form, true);
            stack.ShowOverlayControl(&first);
            first.SetId(5);
            stack.ShowOverlayControl(&popup);
            EXPECT_EQ(first.GetForm(), nullptr) << hideFirst;
            popup.SetId(6);
            if (hideFirst) {
                stack.HideOverlayControl();
                EXPECT_EQ(popup.GetForm(), nullptr);
                EXPECT_TRUE(stack.GetOverlayForm().Controls().empty());
            }
            stack.RemoveAllLayers();
        }
        EXPECT_EQ(Tile::deleted, 0) << hideFirst;
        EXPECT_EQ(popup.GetForm(), nullptr) << hideFirst;
    }
}

// Removing a layer forgets every pointer into it: the next mouse move reaches no removed form.
TEST_F(FormStackTest, RemovedLayerLeavesNoPointerBehind)
{
    auto form = std::make_unique<CountingForm>(100, 20, 0xFF111111);
    auto* tile = new Tile(1, {0, 0, 50, 20}, 0xFFFFFFFF);
    tile->captureOnPress = true;
    tile->SetFocusable(true);
    form->AddControl(tile);
    form->OnLoaded();
    CountingForm below(100, 20, 0xFF222222);
    Stack().AddLayerBelow(form.get(), true);
    Stack().AddLayerBelow(&below, true);
    VT::AFW::MouseMoveInfo move{10, 10, 0};
    Stack().SendEvent(1001, &move);
    EXPECT_EQ(Stack().GetHoverForm(), form.get());
    MouseEvent press{10, 10, 0, 1, 1};
    Stack().SendEvent(1000, &press);
    tile->BeginEditing();
    EXPECT_EQ(Stack().GetCaptureForm(), form.get());
    Stack().RemoveLayer(form.get());
    EXPECT_EQ(Stack().GetHoverForm(), nullptr);
    EXPECT_EQ(Stack().GetCaptureForm(), nullptr);
    EXPECT_EQ(Stack().GetFocusControl(), nullptr);
    EXPECT_EQ(Stack().GetKeyboardTarget(), nullptr);
    form.reset();
    move = {10, 5, 0}; // now over the remaining layer, at the top
    Stack().SendEvent(1001, &move);
    Stack().SendEvent(1100, nullptr);
    EXPECT_EQ(Stack().GetHoverForm(), &below);
    Stack().RemoveAllLayers();
}

TEST_F(FormStackTest, DriverClicksTypesAndTicksThroughTheStack)
{
    CountingForm upper(100, 20, 0xFF111111);
    CountingForm lower(100, 30, 0xFF222222);
    auto* button = new Tile(4, {40, 10, 60, 30}, 0xFFFFFFFF);
    button->handles = true;
    lower.AddControl(button);
    lower.OnLoaded();
    Stack().AddLayerBelow(&upper, true);
    Stack().AddLayerBelow(&lower, true);
    FormDriver driver(Stack());
    EXPECT_FALSE(driver.Click(99));
    ASSERT_TRUE(driver.Click(4));
    EXPECT_EQ(button->events, (std::vector<int32_t>{1001, 1003, 1000, 1000}));
    button->SetFocusable(true);
    button->BeginEditing();
    button->events.clear();
    driver.Type("ab");
    EXPECT_EQ(button->events, (std::vector<int32_t>{1100, 1102, 1101, 1100, 1102, 1101}));
    button->events.clear();
    button->AddTimer(0, 1);
    driver.Tick(4);
    EXPECT_EQ(button->events, (std::vector<int32_t>{2, 2}));
    Stack().RemoveAllLayers();
}
