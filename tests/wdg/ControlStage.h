#pragma once

// A form in a window-less stack with the test pictures and font loaded, for the control tests:
// events go in through the stack as the window would send them, pixels come out of the back
// buffer.
#include "afw/Picture.h"
#include "afw/Window.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "platform/pxl/RegionPool.h"
#include "tests/common/FormDriver.h"
#include "tests/common/WdgFixtures.h"
#include "tests/common/WindowlessHost.h"
#include "wdg/Control.h"
#include "wdg/Form.h"
#include "wdg/FormStack.h"
#include "wdg/ResourceProvider.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace wdgtest {

constexpr uint32_t kStagePaper = 0xFF000000;
// Picture ids of the stage.
constexpr int32_t kFontPicture = 50;
constexpr int32_t kTestFont = 7;
constexpr int32_t kStrip4 = 60;      // 4 frames of 10 x 6, stacked
constexpr int32_t kStrip7 = 61;      // 7 frames of 10 x 6, stacked
constexpr int32_t kMeterStrip = 62;  // 35 frames of 4 x 8, side by side
constexpr int32_t kStretched = 63;   // one 12 x 9 frame with stretchable left/right borders
constexpr int32_t kStrip3 = 64;      // 3 frames of 5 x 5, stacked
constexpr int32_t kKnobStrip = 65;   // 90 frames of 3 x 3, stacked

// What a listener heard: the control, the code and one value the test picks out of the record.
struct Heard
{
    int32_t id;
    int32_t code;
    int32_t value;
};

class HearingListener : public VT::WDG::ControlListener
{
public:
    explicit HearingListener(std::function<int32_t(int32_t, void*)> pick = nullptr) : m_pick(std::move(pick)) {}
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override
    {
        heard.push_back({controlId, code, m_pick && data ? m_pick(code, data) : 0});
        return handles;
    }
    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> codes;
        for (const Heard& h : heard)
            codes.push_back(h.code);
        return codes;
    }

    std::vector<Heard> heard;
    bool handles = false;

private:
    std::function<int32_t(int32_t, void*)> m_pick;
};

class ControlStage : public testing::Test
{
protected:
    ControlStage()
    {
        VT::PXL::AcquireRegionPool();
        resources.Add("PM", 1,
                      PictureMapBytes({{kFontPicture, true},
                                       {kStrip4, false, 1, 4},
                                       {kStrip7, false, 1, 7},
                                       {kMeterStrip, false, 2, 35},
                                       {kStretched, false, 1, 0, 2, 0, 0, 3, 3},
                                       {kStrip3, false, 1, 3},
                                       {kKnobStrip, false, 1, 90}}));
        resources.Add("FM", 1, FontMapBytes({kTestFont}));
        resources.Add("PICTURE", kFontPicture, TestFontTga(4));
        resources.Add("PICTURE", kStrip4, ColourStripTga(4, 10, 6, 1));
        resources.Add("PICTURE", kStrip7, ColourStripTga(7, 10, 6, 1));
        resources.Add("PICTURE", kMeterStrip, ColourStripTga(35, 4, 8, 2));
        resources.Add("PICTURE", kStretched, ColourStripTga(1, 12, 9, 1));
        resources.Add("PICTURE", kStrip3, ColourStripTga(3, 5, 5, 1));
        resources.Add("PICTURE", kKnobStrip, ColourStripTga(90, 3, 3, 1));
        resources.Add("FNT", kTestFont, FontRecordBytes(kFontPicture));
        app.SetModuleInstance(resources.Table());
        provider.Init(1, 1);
        host.SetProvider(&provider);
        form.SetResourceProvider(&provider);
        form.SetBackgroundColour(kStagePaper);
        form.SetSize({200, 120});
        form.OnLoaded();
        Stack().AddLayerBelow(&form, true);
    }
    // The controls go before the fixture's own members (listeners the tests add), which a
    // control may still notify while it is taken down.
    void TearDown() override
    {
        if (host.GetStack())
            Stack().RemoveAllLayers();
        form.DeleteAllControls();
    }
    ~ControlStage() override
    {
        if (host.GetStack())
            Stack().RemoveAllLayers();
        form.DeleteAllControls();
        host.SetStack(nullptr, true);
        provider.Release();
        VT::PXL::ReleaseRegionPool();
    }
    VT::WDG::FormStack& Stack() { return *host.GetStack(); }
    // Adds the control to the form (which attaches it) and returns it.
    template <typename T>
    T* Add(T* control, int32_t id, VT::PXL::RegionRect rect)
    {
        control->SetId(id);
        control->SetRect(rect);
        form.AddControl(control);
        return control;
    }
    void Composite() { Stack().Composite(Stack().GetBackBuffer(), false); }
    uint32_t Pixel(int32_t x, int32_t y) { return Stack().GetBackBuffer().PixelAt(x, y); }
    bool Mouse(int32_t x, int32_t y, int32_t action, int32_t button = 1, int32_t modifiers = 0)
    {
        VT::AFW::MouseButtonInfo info{x, y, modifiers, button, action};
        return Stack().HandleEvent(VT::AFW::kEventMouseButton, &info);
    }
    bool Press(int32_t x, int32_t y, int32_t button = 1) { return Mouse(x, y, 1, button); }
    bool Release(int32_t x, int32_t y, int32_t button = 1) { return Mouse(x, y, 2, button); }
    bool Move(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        VT::AFW::MouseMoveInfo info{x, y, modifiers};
        return Stack().HandleEvent(VT::AFW::kEventMouseMove, &info);
    }
    bool Wheel(int32_t x, int32_t y, int32_t delta, int32_t modifiers = 0)
    {
        VT::AFW::MouseWheelInfo info{x, y, modifiers, delta};
        return Stack().HandleEvent(VT::AFW::kEventMouseWheel, &info);
    }
    bool KeyDown(int32_t key)
    {
        VT::AFW::KeyDownInfo info;
        info.key = key;
        info.firstPress = 1;
        return Stack().HandleEvent(VT::AFW::kEventKeyDown, &info);
    }
    void Tick(int32_t count = 1) { FormDriver(Stack()).Tick(count); }

    TableApplication app;
    ResourceSet resources;
    VT::WDG::ResourceProvider provider;
    WindowlessHost host;
    VT::WDG::Form form;
};

// Reads a control's record from bytes; false when the read fails.
inline bool ReadControl(VT::WDG::Control& control, const Bytes& bytes, int64_t* consumed = nullptr)
{
    VT::PXL::MemoryStorage storage;
    storage.OpenOver(VT::PXL::IStorage::kModeRead, bytes.data(), int32_t(bytes.size()));
    VT::PXL::DataStream in(&storage);
    const bool good = control.ReadRecord(in);
    if (consumed)
        *consumed = storage.Tell();
    return good;
}

// The bytes a control writes.
inline Bytes WriteControl(VT::WDG::Control& control)
{
    VT::PXL::MemoryStorage storage;
    storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 0, 256);
    VT::PXL::DataStream out(&storage);
    EXPECT_TRUE(control.WriteRecord(out));
    const uint8_t* begin = storage.GetData();
    return Bytes(begin, begin + storage.Tell());
}

} // namespace wdgtest
