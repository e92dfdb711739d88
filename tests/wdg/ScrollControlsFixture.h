#pragma once

// A form in a window-less stack with the test font and picture strips, for the scrolling
// controls (list, text field, tree view): add a control, send it mouse, wheel and key events
// through the stack, composite and read pixels; and record helpers.
#include "afw/KeyTables.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "os/Clipboard.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "platform/pxl/RegionPool.h"
#include "tests/common/FormDriver.h"
#include "tests/common/RecordingListener.h"
#include "tests/common/WdgFixtures.h"
#include "tests/common/WindowlessHost.h"
#include "wdg/Control.h"
#include "wdg/Form.h"
#include "wdg/FormStack.h"
#include "wdg/ResourceProvider.h"

#include <gtest/gtest.h>

#include <memory>

namespace wdgtest {

constexpr int32_t kFont4 = 7;     // test font, glyphs 4 pixels high
constexpr int32_t kFont12 = 8;    // test font, glyphs 12 pixels high
constexpr int32_t kIconStrip = 60; // 3 frames of 6 x 6, stacked

// Keeps every notice's code and its record as the control passed it; focus notices (whose record
// is another) are left out.
template <typename Record>
class TypedListener : public VT::WDG::ControlListener
{
public:
    bool OnControlEvent(int32_t, int32_t code, void* data) override
    {
        if (code == VT::WDG::kEventFocusChanged)
            return false;
        codes.push_back(code);
        records.push_back(data ? *static_cast<const Record*>(data) : Record{});
        return false;
    }
    void Clear()
    {
        codes.clear();
        records.clear();
    }
    std::vector<int32_t> codes;
    std::vector<Record> records;
};

class ScrollControlsTest : public testing::Test
{
protected:
    ScrollControlsTest()
    {
        VT::PXL::AcquireRegionPool();
        os::Clipboard::ClearForTest();
        resources.Add("PM", 1, PictureMapBytes({{50, true}, {51, true}, {kIconStrip, false, 1, 3}}));
        resources.Add("FM", 1, FontMapBytes({kFont4, kFont12}));
        resources.Add("PICTURE", 50, TestFontTga(4));
        resources.Add("PICTURE", 51, TestFontTga(12));
        resources.Add("PICTURE", kIconStrip, ColourStripTga(3, 6, 6, 1));
        resources.Add("FNT", kFont4, FontRecordBytes(50));
        resources.Add("FNT", kFont12, FontRecordBytes(51));
        app.SetModuleInstance(resources.Table());
        provider.Init(1, 1);
        form.SetResourceProvider(&provider);
        form.SetBackgroundColour(kPaper);
        form.SetSize({200, 150});
        form.OnLoaded();
        Stack().AddLayerBelow(&form, true);
    }
    // Before the derived fixtures' listeners go: removing the layers moves the focus, which
    // notifies them.
    void TearDown() override
    {
        Stack().RemoveAllLayers();
        form.DeleteAllControls();
        form.ClearUpdate();
        provider.Release();
        host.SetStack(nullptr, false);
        os::Clipboard::ClearForTest();
    }
    ~ScrollControlsTest() override { VT::PXL::ReleaseRegionPool(); }

    VT::WDG::FormStack& Stack() { return *host.GetStack(); }
    // Adds (and attaches) the control with the rectangle; the form owns it.
    template <typename T>
    T* Add(T* control, VT::PXL::RegionRect rect, int32_t id = 1)
    {
        control->SetId(id);
        control->SetRect(rect);
        form.AddControl(control);
        return control;
    }
    void Button(int32_t x, int32_t y, int32_t action, int32_t modifiers = 0, int32_t button = 1)
    {
        VT::AFW::MouseButtonInfo info{x, y, modifiers, button, action};
        Stack().HandleEvent(VT::AFW::kEventMouseButton, &info);
    }
    void Click(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        Button(x, y, 1, modifiers);
        Button(x, y, 2, modifiers);
    }
    void Move(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        VT::AFW::MouseMoveInfo info{x, y, modifiers};
        Stack().HandleEvent(VT::AFW::kEventMouseMove, &info);
    }
    void Wheel(int32_t x, int32_t y, int32_t delta, int32_t modifiers = 0)
    {
        VT::AFW::MouseWheelInfo info{x, y, modifiers, delta};
        Stack().HandleEvent(VT::AFW::kEventMouseWheel, &info);
    }
    void KeyDown(int32_t key, bool firstPress = true)
    {
        VT::AFW::KeyDownInfo down;
        down.key = key;
        down.firstPress = firstPress ? 1 : 0;
        Stack().HandleEvent(VT::AFW::kEventKeyDown, &down);
    }
    void Char(char c)
    {
        Stack().HandleEvent(VT::AFW::kEventChar, &c);
    }
    void TypeText(const char* text)
    {
        for (const char* p = text; *p; ++p) {
            KeyDown(uint8_t(*p));
            Char(*p);
        }
    }
    void Tick(int32_t count = 1) { FormDriver(Stack()).Tick(count); }
    void Composite()
    {
        VT::AFW::Picture& buffer = Stack().GetBackBuffer();
        buffer.ResetClip();
        buffer.FillArea(0, 0, buffer.Width(), buffer.Height(), 0xFF0A0B0C);
        ASSERT_TRUE(Stack().Composite(buffer, false));
    }
    uint32_t Pixel(int32_t x, int32_t y) { return Stack().GetBackBuffer().PixelAt(x, y); }
    // The columns of row y in [left, right) holding the colour.
    int32_t CountInRow(int32_t y, int32_t left, int32_t right, uint32_t colour)
    {
        int32_t count = 0;
        for (int32_t x = left; x < right; ++x)
            count += Pixel(x, y) == colour ? 1 : 0;
        return count;
    }

    static constexpr uint32_t kPaper = 0xFF000000;

    TableApplication app;
    ResourceSet resources;
    VT::WDG::ResourceProvider provider;
    VT::WDG::Form form;
    WindowlessHost host;
};

// Writes the control's record and reads it into a fresh control of the same type.
template <typename T>
std::unique_ptr<T> RoundTrip(T& control)
{
    VT::PXL::MemoryStorage storage;
    storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 0, 256);
    VT::PXL::DataStream out(&storage);
    EXPECT_TRUE(control.WriteRecord(out));
    const int64_t written = storage.Tell();
    storage.Seek(0, 0);
    VT::PXL::DataStream in(&storage);
    auto copy = std::make_unique<T>();
    EXPECT_TRUE(copy->ReadRecord(in));
    EXPECT_EQ(storage.Tell(), written);
    return copy;
}

// Reads a record (base record of version 6 first) into the control; the read's result.
inline bool ReadInto(VT::WDG::Control& control, const Bytes& derived)
{
    Bytes bytes = ControlBaseRecordBytes(0, 0, 60, 40, 3);
    bytes.insert(bytes.end(), derived.begin(), derived.end());
    VT::PXL::MemoryStorage storage;
    storage.OpenOver(VT::PXL::IStorage::kModeRead, bytes.data(), int32_t(bytes.size()));
    VT::PXL::DataStream in(&storage);
    return control.ReadRecord(in);
}

} // namespace wdgtest
