#pragma once

// A player with its window on the headless backend over the library's own forms; events are
// injected and the loop advanced by ticks. The notify events are recorded.
#include "afw/AfwLibrary.h"
#include "afw/Application.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "player_ui/PlayerWindow.h"
#include "tests/common/WdgFixtures.h"
#include "tests/player/PlayerFixture.h"
#include "wdg/ControlTypes.h"
#include "wdg/FormStack.h"
#include "wdg/ResourceProvider.h"
#include "wdg/WdgLibrary.h"

#include <memory>
#include <utility>
#include <vector>

extern const os::ResourceTable notara_library_resources;

namespace notara::test {

struct NotifyLog
{
    std::vector<std::pair<int32_t, intptr_t>> events;
    std::vector<std::vector<int32_t>> slotChanges; // the records of event 3

    static int32_t Record(int32_t event, intptr_t value, void* user)
    {
        auto* log = static_cast<NotifyLog*>(user);
        log->events.emplace_back(event, value);
        if (event == 3) {
            const auto* words = reinterpret_cast<const int32_t*>(value);
            log->slotChanges.push_back({words[0], words[1], words[2]});
        }
        return 0;
    }
};

class PlayerWindowFixture : public PlayerFixture
{
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        os::SetGuiThread();
        application.SetModuleInstance(&notara_library_resources);
        ASSERT_TRUE(VT::AFW::AfwInit(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId));
        ASSERT_TRUE(os::SelectGuiBackend(backend) || os::ActiveGuiBackend() == backend);
        ASSERT_EQ(VT::WDG::InitWdg(VT::WDG::kWdgVersion, VT::WDG::kWdgBuildId), 1);
        using namespace VT::WDG;
        for (void (*registration)() : {RegisterLevelMonitor, RegisterSelector, RegisterShadeArea, RegisterSwitch,
                                       RegisterLabel, RegisterButtonMenu, RegisterValueEdit})
            registration();
        ASSERT_TRUE(provider.Init(1, 1));
        window = std::make_unique<PlayerWindow>(&provider, player.get());
        player->window = window.get();
        player->SetNotifyProc(&NotifyLog::Record, &log);
    }
    void TearDown() override
    {
        player->window = nullptr;
        window.reset();
        provider.Release();
        VT::WDG::DeinitWdg();
        VT::AFW::AfwDeinit();
        os::ClearGuiThread();
        PlayerFixture::TearDown();
    }

    // Loads instrument 1 of "Demo" into the slot.
    void Load(int32_t slot)
    {
        WritePatch("Demo", 1, "Grand\nA\nB\n\n\n\n", true);
        ASSERT_EQ(player->LoadSlot(slot, 1), 1);
    }

    // Opens the window through the player's road: the window, its rack rows, its selection.
    void Open() { player->OpenWindow(0); }

    void Tick() { window->GetStack()->HandleEvent(VT::WDG::kEventFormTick, nullptr); }

    // The X11 tests set theirs before SetUp.
    os::GuiBackend backend = os::GuiBackend::kHeadless;
    wdgtest::TableApplication application;
    VT::WDG::ResourceProvider provider;
    std::unique_ptr<PlayerWindow> window;
    NotifyLog log;
};

} // namespace notara::test
