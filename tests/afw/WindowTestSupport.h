#pragma once

#include "AfwTestSupport.h"

#include "afw/AfwLibrary.h"
#include "afw/GdiContext.h"
#include "afw/KeyTables.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "os/gui/Gui.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

extern const os::ResourceTable afw_test_resources;

// A started framework on a GUI thread with a hand-stepped clock, and the test pictures as the
// application's module.
class WindowFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        application.SetModuleInstance(&afw_test_resources);
        ASSERT_TRUE(VT::AFW::AfwInit(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId));
        ASSERT_TRUE(os::SelectGuiBackend(os::GuiBackend::kHeadless));
    }
    void TearDown() override { VT::AFW::AfwDeinit(); }

    // Pumps without moving the clock.
    int32_t Pump() { return OsPumpMessages(0); }

    GuiThreadScope gui;
    RecordingApplication application;
};

// A window that records its events and answers them through a handler.
template <class Base>
class Recording : public Base
{
public:
    ~Recording() override
    {
        // Events of the destruction no longer reach the handler of a destroyed test.
        onEvent = nullptr;
    }
    bool HandleEvent(int32_t code, void* data) override
    {
        events.push_back(code);
        if (onEvent)
            return onEvent(code, data);
        return Base::HandleEvent(code, data);
    }
    std::vector<int32_t> events;
    std::function<bool(int32_t, void*)> onEvent;
};

using RecordingTopWindow = Recording<VT::AFW::TopWindow>;
using RecordingFormWindow = Recording<VT::AFW::FormWindowBase>;

// A pop-up with the client size given at a position.
inline VT::AFW::WindowDesc PopupDesc(int32_t x, int32_t y, int32_t width, int32_t height)
{
    VT::AFW::WindowDesc desc;
    desc.flags |= VT::AFW::WindowDesc::kSizeGiven | VT::AFW::WindowDesc::kClientSize |
                  VT::AFW::WindowDesc::kPositionGiven | VT::AFW::WindowDesc::kClientPosition;
    desc.rect = {x, y, x + width, y + height};
    return desc;
}
