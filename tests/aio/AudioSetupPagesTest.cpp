// The routing and MIDI tabs of the audio setup driven through their listeners with the records
// their lists send.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/AudioSetupDialog.h"
#include "aio/setup/AudioSetupShared.h"
#include "aio/setup/AudioSetupLists.h"
#include "aio/setup/MidiPage.h"
#include "aio/setup/RoutingPage.h"
#include "os/midi/Midi.h"
#include "tests/aio/AioTestSupport.h"
#include "tests/aio/SetupFormSupport.h"
#include "wdg/List.h"
#include "wdg/Switch.h"

namespace {

using notara::test::TwoOutputHost;

using notara::test::AddControl;
using notara::test::AioEnvironment;

// A click on a cell of a row, as a list reports it.
bool Click(VT::WDG::Control& list, int32_t row, int32_t column = 0)
{
    VT::WDG::ListEvent event;
    event.eventCode = 1000;
    event.row = row;
    event.column = column;
    return list.NotifyListeners(100101, &event, false);
}

std::vector<std::string> Column(const VT::WDG::List& list, int32_t column)
{
    std::vector<std::string> texts;
    for (int32_t r = 0; r < list.RowCount(); ++r)
        texts.push_back(list.Row(r).texts[size_t(column)]);
    return texts;
}

class RoutingPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        os::audio::NullDeviceOptions options;
        options.maxChannels = 4;
        os::audio::SetNullDeviceOptions(options);
        manager = host.GetDeviceManager();
        manager->Init(nullptr);
        std::vector<int32_t> devices;
        manager->ListAudioDevices(devices);
        ASSERT_FALSE(devices.empty());
        device = devices.front();
        ASSERT_NE(manager->AcquireDevice(device, true), 0);
        ASSERT_EQ(manager->GetPortCount(device, true), 4);
        list = AddControl<AudioRoutingList>(page, 1);
        inputs = AddControl<VT::WDG::Switch>(page, 116, {22, 18, 102, 41});
        outputs = AddControl<VT::WDG::Switch>(page, 117, {108, 18, 188, 41});
        page.manager = manager;
        page.host = &host;
        page.Prepare();
        page.SetDevice(device);
    }
    void TearDown() override { manager->Stop(); }

    std::string PortName(int32_t n)
    {
        std::string name;
        manager->GetPortName(device, true, n, name);
        return name;
    }
    void Choose(int32_t row, int32_t position)
    {
        Click(*list, row);
        page.menu.SetSelectedIndex(position);
        page.menu.NotifyListeners(100001, nullptr, false);
    }

    AioEnvironment env;
    TwoOutputHost host;
    AudioDeviceManager* manager = nullptr;
    int32_t device = -1;
    RoutingPage page;
    AudioRoutingList* list = nullptr;
    VT::WDG::Switch* inputs = nullptr;
    VT::WDG::Switch* outputs = nullptr;
};

TEST_F(RoutingPageTest, APlayerHostShowsOnlyOutputsInTheInputsPlace)
{
    EXPECT_FALSE(inputs->IsVisible());
    EXPECT_FALSE(inputs->IsEnabled());
    const VT::PXL::RegionRect r = outputs->GetRect();
    EXPECT_EQ(r.left, 22);
    EXPECT_EQ(r.top, 18);
    EXPECT_EQ(r.right, 102);
    EXPECT_EQ(r.bottom, 41);
    EXPECT_FALSE(page.showInputs);
}

TEST_F(RoutingPageTest, IdentityMapAndThePortMenu)
{
    EXPECT_EQ(Column(*list, 0), (std::vector<std::string>{"Out 1", "Out 2"}));
    EXPECT_EQ(Column(*list, 1), (std::vector<std::string>{" 1: " + PortName(0), " 2: " + PortName(1)}));
    EXPECT_EQ(page.outputChannels[2], -1);
    EXPECT_EQ(page.inputChannels[0], -1);

    Click(*list, 0);
    ASSERT_EQ(page.menu.ItemCount(), 5);
    EXPECT_EQ(page.menu.Item(0).text, "- not connected -");
    // Port 2, which channel 2 uses, names it: choosing it takes it from there.
    for (int32_t k = 1; k <= 4; ++k)
        EXPECT_EQ(page.menu.Item(k).text, std::to_string(k) + ": " + PortName(k - 1) + (k == 2 ? "  (Out 2)" : ""));
    Click(*list, 1);
    for (int32_t k = 1; k <= 4; ++k)
        EXPECT_EQ(page.menu.Item(k).text, std::to_string(k) + ": " + PortName(k - 1) + (k == 1 ? "  (Out 1)" : ""));
}

// The port menu opens on the row's port, "- not connected -" for none, so that Return keeps it.
TEST_F(RoutingPageTest, ThePortMenuOpensOnTheRowsPort)
{
    for (int32_t row : {0, 1}) {
        Click(*list, row);
        EXPECT_EQ(page.menu.GetSelectedIndex(), row + 1) << row;
    }
    Choose(1, 3);
    Click(*list, 1);
    EXPECT_EQ(page.menu.GetSelectedIndex(), 3);
    Choose(0, 0);
    Click(*list, 0);
    EXPECT_EQ(page.menu.GetSelectedIndex(), 0);
}

TEST_F(RoutingPageTest, ChoicesMoveAndDisconnectChannels)
{
    struct Case
    {
        int32_t row, position;
        int32_t out0, out1;
    };
    const Case cases[] = {
        {0, 2, 1, -1},   // port 2 for channel 1: channel 2, on port 2 before, is disconnected
        {1, 4, 1, 3},    // a free port
        {1, -1, 1, 3},   // no choice changes nothing
        {0, 0, -1, 3},   // "not connected"
    };
    for (const Case& c : cases) {
        Choose(c.row, c.position);
        EXPECT_EQ(page.outputChannels[0], c.out0) << c.row << " " << c.position;
        EXPECT_EQ(page.outputChannels[1], c.out1) << c.row << " " << c.position;
    }
    EXPECT_EQ(Column(*list, 1), (std::vector<std::string>{" - not connected -", " 4: " + PortName(3)}));
}

TEST(MidiPageTest, RowsToggleAndStopAtThirtyTwoPorts)
{
    AioEnvironment env(false, true);
    for (int32_t i = 0; i < 34; ++i)
        os::CreateLoopbackMidiPort(("Port " + std::to_string(i)).c_str());
    TwoOutputHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    ASSERT_GE(manager.GetMidiDevice(), 0);
    ASSERT_EQ(manager.GetPortCount(manager.GetMidiDevice(), false), 34);

    MidiPage page;
    auto* in = AddControl<AudioMidiList>(page, 1);
    auto* out = AddControl<AudioMidiList>(page, 2);
    page.manager = &manager;
    page.midiDevice = manager.GetMidiDevice();
    page.outputFlags[1] = 1;
    page.Prepare();

    ASSERT_EQ(in->RowCount(), 32);
    ASSERT_EQ(out->RowCount(), 32);
    EXPECT_EQ(in->Row(0).texts[0], "Port 0");
    EXPECT_EQ(out->Row(1).texts[1], "on");
    Click(*in, 3);
    Click(*out, 1);
    EXPECT_EQ(page.inputFlags[3], 1);
    EXPECT_EQ(in->Row(3).texts[1], "on");
    EXPECT_EQ(out->Row(1).texts[1], "off");
    Click(*in, 3);
    EXPECT_EQ(in->Row(3).texts[1], "off");
    // Rows past the flags, and header clicks, change nothing.
    Click(*in, 33);
    Click(*in, 40);
    VT::WDG::ListEvent header;
    header.eventCode = 1000;
    header.row = 2;
    header.column = 0;
    header.onHeader = 1;
    in->NotifyListeners(100101, &header, false);
    for (int32_t r = 0; r < 32; ++r)
        EXPECT_EQ(page.inputFlags[r], 0) << r;
    // Prepared again, as the next opening of the dialog does: one click still toggles once.
    page.Prepare();
    Click(*in, 5);
    EXPECT_EQ(page.inputFlags[5], 1);
    manager.Stop();
    os::RemoveLoopbackMidiPorts();
}

// Without MIDI ports each list says so in one row, and a click on that row toggles nothing.
TEST(MidiPageTest, ListsWithoutPortsSaySoAndIgnoreClicks)
{
    AioEnvironment env;
    TwoOutputHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    MidiPage page;
    auto* in = AddControl<AudioMidiList>(page, 1);
    auto* out = AddControl<AudioMidiList>(page, 2);
    page.manager = &manager;
    page.midiDevice = manager.GetMidiDevice();
    page.Prepare();
    EXPECT_EQ(Column(*in, 0), std::vector<std::string>{MidiPage::kNoInputPorts});
    EXPECT_EQ(Column(*out, 0), std::vector<std::string>{MidiPage::kNoOutputPorts});
    Click(*in, 0);
    Click(*out, 0);
    EXPECT_EQ(page.inputFlags[0], 0);
    EXPECT_EQ(page.outputFlags[0], 0);
    EXPECT_EQ(Column(*in, 1), std::vector<std::string>{""});
    manager.Stop();
}

// OK applies the working copies and writes them; a dialog ended by Esc or its close box after
// an earlier OK is still Cancel: the preferences' device and channels come back.
TEST(AudioSetupDialogTest, OkAppliesAndACloseAfterOkIsCancel)
{
    AioEnvironment env;
    TwoOutputHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    ASSERT_TRUE(host.RestoreDevice());
    const int32_t device = manager.GetAudioDevice();
    ASSERT_NE(device, -1);

    AudioSetupDialog dialog;
    dialog.manager = &manager;
    dialog.host = &host;
    {
        notara::test::ScriptedDialogs ok(os::kDialogOk);
        EXPECT_EQ(dialog.Run("Audio Setup"), 1);
    }
    EXPECT_EQ(dialog.result, 1);
    EXPECT_EQ(SetupShared().currentDevice, device);
    EXPECT_EQ(SetupShared().routingPage, nullptr);
    EXPECT_TRUE(manager.IsRunning());

    for (int answer : {os::kDialogCancel, 7}) {
        notara::test::ScriptedDialogs close(answer);
        EXPECT_EQ(dialog.Run("Audio Setup"), 0) << answer;
        EXPECT_EQ(dialog.result, 0);
        EXPECT_EQ(manager.GetAudioDevice(), device);
        EXPECT_TRUE(manager.IsRunning());
    }
    manager.Stop();
}

} // namespace
