// The sound card tab driven through its listeners, over the scripted ASIO driver, the
// DirectSound stand-in and the MME drivers of the null device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/AudioSetupDialog.h"
#include "aio/DriverLayer.h"
#include "aio/drivers/AsioDriver.h"
#include "aio/setup/AudioSetupShared.h"
#include "aio/setup/SoundCardPage.h"
#include "os/DialogPresenter.h"
#include "os/asio/Asio.h"
#include "tests/aio/AioTestSupport.h"
#include "tests/aio/SetupFormSupport.h"
#include "wdg/Label.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"

namespace {

using notara::test::AddControl;
using notara::test::AioEnvironment;

class InputsHost : public AudioHost
{
public:
    int32_t GetNumOutputs() override { return 2; }
    int32_t GetNumInputs() override { return inputs; }
    int32_t inputs = 2;
};

class SoundCardPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
        os::EnableDeviceFamily(os::DeviceFamily::AsioTest, true);
        AsioDriver::ResetLastLatency();
        SetupShared() = AudioSetupShared{};
        manager = host.GetDeviceManager();
        manager->Init(nullptr);
        // Form 1001's controls that the page reads or moves.
        for (int32_t id : {6, 8, 10, 22})
            AddControl<VT::WDG::Label>(page, id);
        AddControl<VT::WDG::Label>(page, 9, {16, 99, 84, 115});
        AddControl<VT::WDG::Label>(page, 18, {16, 126, 116, 142});
        AddControl<VT::WDG::Label>(page, 19, {283, 124, 331, 144});
        AddControl<VT::WDG::Label>(page, 20, {16, 150, 116, 166});
        AddControl<VT::WDG::Label>(page, 25, {283, 150, 331, 170});
        AddControl<VT::WDG::Selector>(page, 2, {116, 124, 274, 144});
        AddControl<VT::WDG::Selector>(page, 3, {115, 150, 273, 170});
        for (int32_t id : {14, 15, 23, 24, 103})
            AddControl<VT::WDG::Switch>(page, id);
    }
    void TearDown() override
    {
        manager->Stop();
        SetupShared() = AudioSetupShared{};
        os::asio::SetTestDriverSetup(os::asio::TestDriverSetup{});
    }

    void Prepare()
    {
        page.manager = manager;
        page.host = &host;
        manager->ListAudioDevices(page.devices);
        page.Prepare();
    }
    std::string Text(int32_t id)
    {
        auto* label = dynamic_cast<VT::WDG::Label*>(page.FindControl(id));
        return label ? label->GetTextElement().Text().GetText() : "?";
    }
    bool Visible(int32_t id) { return page.FindControl(id)->IsVisible(); }
    std::vector<std::string> MenuTexts(int32_t menuId)
    {
        page.FillMenu(menuId);
        std::vector<std::string> texts;
        for (int32_t k = 0; k < page.menu.ItemCount(); ++k)
            texts.push_back(page.menu.Item(k).text);
        return texts;
    }
    void Choose(int32_t menuId, int32_t position)
    {
        page.FillMenu(menuId);
        page.menu.SetSelectedIndex(position);
        page.menu.NotifyListeners(100001, nullptr, false);
    }
    int32_t DeviceNamed(const char* name)
    {
        std::vector<int32_t> ids;
        manager->ListAudioDevices(ids);
        for (int32_t id : ids) {
            std::string text;
            manager->GetDeviceName(id, text);
            if (text == name)
                return id;
        }
        return -1;
    }

    AioEnvironment env;
    InputsHost host;
    AudioDeviceManager* manager = nullptr;
    SoundCardPage page;
};

TEST_F(SoundCardPageTest, PrepareOpensTheDefaultDeviceAndShowsItsNameTypeAndRate)
{
    ASSERT_EQ(SetupShared().currentDevice, -1);
    Prepare();
    const int32_t asio = DeviceNamed("ASIO Test");
    ASSERT_NE(asio, -1);
    EXPECT_EQ(SetupShared().currentDevice, asio);
    EXPECT_EQ(manager->GetAudioDevice(), asio);
    EXPECT_EQ(Text(6), "ASIO Test");
    EXPECT_EQ(Text(8), "ASIO");
    EXPECT_EQ(SetupShared().interfaceType, 1);
    EXPECT_EQ(Text(22), "44100");
    // The driver's panel button shows for ASIO; its latency is read-only, so no sliders.
    EXPECT_TRUE(Visible(103));
    EXPECT_FALSE(Visible(2));
    EXPECT_FALSE(Visible(3));
    EXPECT_EQ(Text(19), std::to_string(manager->GetDeviceLatency(asio)) + " ms");
}

TEST_F(SoundCardPageTest, InterfaceAndDeviceMenus)
{
    Prepare();
    // Each type once, in the order of its first device; the device menu only of the shown type.
    EXPECT_EQ(MenuTexts(5558), (std::vector<std::string>{"ASIO", "DirectSound", "MultiMedia"}));
    EXPECT_EQ(MenuTexts(5555), std::vector<std::string>{"ASIO Test"});
    page.DisableType(1);
    EXPECT_EQ(MenuTexts(5558), (std::vector<std::string>{"DirectSound", "MultiMedia"}));

    // Choosing a type opens its (last) device.
    Choose(5558, 0);
    const int32_t ds = DeviceNamed("DS Null Output");
    EXPECT_EQ(SetupShared().currentDevice, ds);
    EXPECT_EQ(manager->GetAudioDevice(), ds);
    EXPECT_EQ(Text(6), "DS Null Output");
    EXPECT_EQ(Text(8), "DirectSound");
    EXPECT_EQ(MenuTexts(5555), std::vector<std::string>{"DS Null Output"});
    EXPECT_TRUE(Visible(2));
    EXPECT_FALSE(Visible(103));

    // The type already shown does nothing, even with the device switched behind its back.
    const int32_t mme = DeviceNamed("MME Null Output");
    ASSERT_NE(mme, -1);
    SetupShared().currentDevice = mme;
    Choose(5558, 0);
    EXPECT_EQ(SetupShared().currentDevice, mme);
}

// DirectSound lists its rates out of order; the menu lists them rising, and a pick sets the
// rate under it.
TEST_F(SoundCardPageTest, RateMenuListsRisingAndPicksTheRateShown)
{
    Prepare();
    Choose(5558, 1); // DirectSound
    EXPECT_EQ(MenuTexts(5557), (std::vector<std::string>{"22050", "32000", "44100", "48000", "88200", "96000"}));
    Choose(5557, 1);
    EXPECT_EQ(manager->GetDeviceSampleRate(SetupShared().currentDevice), 32000);
    EXPECT_EQ(Text(22), "32000");
}

// A rate chosen keeps the latency in milliseconds: the page shows the latency that is stored,
// the one a start at that rate sets, on every rate of each interface whose latency is set.
TEST_F(SoundCardPageTest, RateChoiceKeepsTheLatencyShownAndStored)
{
    Prepare();
    for (const char* type : {"MultiMedia", "DirectSound"}) {
        const std::vector<std::string> types = MenuTexts(5558);
        const auto at = std::find(types.begin(), types.end(), type);
        ASSERT_NE(at, types.end()) << type;
        Choose(5558, int32_t(at - types.begin()));
        const int32_t device = SetupShared().currentDevice;
        manager->SetDeviceLatency(device, 10);
        SetupShared().outputLatency = 10;
        page.UpdateControls(true);
        const int32_t input = manager->GetDeviceInputLatency(device);
        const std::vector<std::string> rates = MenuTexts(5557);
        ASSERT_GE(rates.size(), 2u) << type;
        // Every rate, from each rate before it (rising, then back to the first).
        for (size_t k = 0; k <= rates.size(); ++k) {
            const size_t index = k % rates.size();
            Choose(5557, int32_t(index));
            const std::string what = std::string(type) + " at " + rates[index];
            EXPECT_EQ(manager->GetDeviceSampleRate(device), std::stoi(rates[index])) << what;
            EXPECT_EQ(manager->GetLatency(), 10) << what;
            EXPECT_EQ(manager->GetDeviceLatency(device), 10) << what;
            EXPECT_EQ(Text(19), "10 ms") << what;
            EXPECT_EQ(manager->GetDeviceInputLatency(device), input) << what;
        }
    }
}

TEST_F(SoundCardPageTest, InputDeviceMenuChoosesByListPosition)
{
    Prepare();
    Choose(5558, 1); // DirectSound
    const std::vector<std::string> items = MenuTexts(5559);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "no device");
    DeviceListEntry active{};
    Choose(5559, 1);
    ASSERT_EQ(manager->GetActiveInputDevice(SetupShared().currentDevice, &active), 0);
    EXPECT_EQ(active.index, 0);
    EXPECT_EQ(std::string(active.name), items[1]);
    EXPECT_EQ(Text(10), items[1]);
    EXPECT_TRUE(page.hasInputDevices);
    Choose(5559, 0);
    ASSERT_EQ(manager->GetActiveInputDevice(SetupShared().currentDevice, &active), 0);
    EXPECT_EQ(active.index, -1);
    // A choice past the list reads nothing.
    page.FillMenu(5559);
    page.menu.SetSelectedIndex(7);
    page.menu.NotifyListeners(100001, nullptr, false);
    ASSERT_EQ(manager->GetActiveInputDevice(SetupShared().currentDevice, &active), 0);
    EXPECT_EQ(active.index, -1);
}

TEST_F(SoundCardPageTest, LatencySlidersWriteAtOnceWithinTheDeviceRange)
{
    Prepare();
    Choose(5558, 1); // DirectSound: adjustable, 7..97 ms
    const int32_t device = SetupShared().currentDevice;
    auto* output = dynamic_cast<VT::WDG::Selector*>(page.FindControl(2));
    EXPECT_EQ(output->GetMinimum(), 7.0f);
    EXPECT_EQ(output->GetMaximum(), 97.0f);
    output->SetSteps(90); // one step a millisecond, as the form's selector has

    // A move writes at once.
    output->SetValue(40.0f);
    output->NotifyListeners(100001, nullptr, false);
    EXPECT_EQ(SetupShared().outputLatency, 40);
    EXPECT_EQ(manager->GetDeviceLatency(device), 40);
    EXPECT_EQ(Text(19), "40 ms");

    // A stored latency outside the device's range takes the nearest end, on the device too.
    for (const auto& [stored, expected] : {std::pair{300, 97}, std::pair{1, 7}}) {
        SetupShared().outputLatency = stored;
        page.UpdateControls(true);
        EXPECT_EQ(SetupShared().outputLatency, expected) << stored;
        EXPECT_EQ(manager->GetDeviceLatency(device), expected) << stored;
        EXPECT_EQ(output->GetValue(), float(expected)) << stored;
        EXPECT_EQ(Text(19), std::to_string(expected) + " ms") << stored;
    }
}

TEST_F(SoundCardPageTest, AHostWithoutInputsMovesTheLatencyRowUp)
{
    host.inputs = 0;
    Prepare();
    Choose(5558, 1); // DirectSound, which has capture devices
    for (int repeat = 0; repeat < 2; ++repeat) {
        page.UpdateControls(false);
        EXPECT_EQ(page.FindControl(18)->GetRect().top, 99);
        EXPECT_EQ(page.FindControl(2)->GetRect().top, 97);
        EXPECT_EQ(page.FindControl(19)->GetRect().top, 97);
        for (int32_t id : {9, 10, 15, 20, 3, 25}) {
            EXPECT_FALSE(page.FindControl(id)->IsVisible()) << id;
            EXPECT_FALSE(page.FindControl(id)->IsEnabled()) << id;
        }
    }
}

} // namespace

namespace {

// A presenter that runs a step inside the modal loop, then answers.
class ActingPresenter : public os::DialogPresenter
{
public:
    ActingPresenter(std::function<void()> step, int answer) : step_(std::move(step)), answer_(answer)
    {
        previous_ = os::SetDialogPresenter(this);
    }
    ~ActingPresenter() override { os::SetDialogPresenter(previous_); }
    int Present(const os::DialogRequest&) override
    {
        step_();
        return answer_;
    }

private:
    std::function<void()> step_;
    int answer_;
    os::DialogPresenter* previous_;
};

// Another device chosen on the sound card tab, with its own latency, and Cancel: the stored
// device and latency come back.
TEST(AudioSetupDialogSoundCard, CancelAfterAnotherDeviceRestoresTheStoredOne)
{
    AioEnvironment env;
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
    SetupShared() = AudioSetupShared{};
    InputsHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    AioEnvironment::WriteText("QK AudioDevice", "MME Null Output");
    AioEnvironment::WriteInt("QK Latency", 40);
    ASSERT_TRUE(host.RestoreDevice());
    const int32_t stored = manager.GetAudioDevice();
    ASSERT_NE(stored, -1);
    ASSERT_EQ(manager.GetLatency(), 40);

    AudioSetupDialog dialog;
    dialog.manager = &manager;
    dialog.host = &host;
    int32_t chosen = -1;
    {
        ActingPresenter cancel(
            [&] {
                // Interface menu: "DirectSound", "MultiMedia".
                dialog.soundCard.FillMenu(5558);
                ASSERT_EQ(dialog.soundCard.menu.ItemCount(), 2);
                dialog.soundCard.menu.SetSelectedIndex(0);
                dialog.soundCard.menu.NotifyListeners(100001, nullptr, false);
                chosen = manager.GetAudioDevice();
                manager.SetDeviceLatency(chosen, 70);
            },
            os::kDialogCancel);
        EXPECT_EQ(dialog.Run("Audio Setup"), 0);
    }
    EXPECT_NE(chosen, stored);
    EXPECT_EQ(manager.GetAudioDevice(), stored);
    EXPECT_EQ(manager.GetLatency(), 40);
    EXPECT_TRUE(manager.IsRunning());
    manager.Stop();
    SetupShared() = AudioSetupShared{};
}

// Cancel puts back what the dialog changed on any device, not only the stored one: a rate chosen
// on DirectSound and cancelled is gone when DirectSound is chosen again and confirmed. OK writes
// the store's file at once.
TEST(AudioSetupDialogSoundCard, CancelPutsBackEveryDeviceAndOkWritesTheFileAtOnce)
{
    AioEnvironment env;
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
    SetupShared() = AudioSetupShared{};
    InputsHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    AioEnvironment::WriteText("QK AudioDevice", "MME Null Output");
    ASSERT_TRUE(host.RestoreDevice());
    const int32_t stored = manager.GetAudioDevice();
    const float shownRate = SetupShared().sampleRate;

    AudioSetupDialog dialog;
    dialog.manager = &manager;
    dialog.host = &host;
    SoundCardPage& page = dialog.soundCard;
    const auto choose = [&page](int32_t menuId, uint32_t value) {
        page.FillMenu(menuId);
        for (int32_t k = 0; k < page.menu.ItemCount(); ++k)
            if (page.menu.Item(k).value == value) {
                page.menu.SetSelectedIndex(k);
                page.menu.NotifyListeners(100001, nullptr, false);
                return true;
            }
        return false;
    };
    int32_t directSound = -1;
    int32_t before = 0;
    {
        ActingPresenter cancel(
            [&] {
                ASSERT_TRUE(choose(5558, 3)); // DirectSound
                directSound = manager.GetAudioDevice();
                before = manager.GetDeviceSampleRate(directSound);
                ASSERT_NE(before, 48000);
                ASSERT_TRUE(choose(5557, 48000));
                ASSERT_EQ(manager.GetDeviceSampleRate(directSound), 48000);
            },
            os::kDialogCancel);
        EXPECT_EQ(dialog.Run("Audio Setup"), 0);
    }
    ASSERT_NE(directSound, stored);
    EXPECT_EQ(manager.GetAudioDevice(), stored);
    EXPECT_EQ(SetupShared().sampleRate, shownRate);

    const std::string file = env.UserFile();
    std::filesystem::remove(file);
    int32_t again = 0;
    {
        ActingPresenter ok(
            [&] {
                ASSERT_TRUE(choose(5558, 3));
                again = manager.GetDeviceSampleRate(manager.GetAudioDevice());
            },
            os::kDialogOk);
        EXPECT_EQ(dialog.Run("Audio Setup"), 1);
    }
    EXPECT_EQ(again, before);
    EXPECT_EQ(AioEnvironment::ReadInt("QK SampleRate", 0), before);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("sz QK AudioDevice=DS "), std::string::npos) << text;
    manager.Stop();
    SetupShared() = AudioSetupShared{};
}

// Another interface chosen and OK: the latency stored is the one the page shows for the device
// now chosen (its own), not the one of the device before; both ways between the interfaces.
TEST(AudioSetupDialogSoundCard, OkAfterAnotherInterfaceStoresTheLatencyShown)
{
    AioEnvironment env;
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
    SetupShared() = AudioSetupShared{};
    InputsHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    AioEnvironment::WriteText("QK AudioDevice", "MME Null Output");
    AioEnvironment::WriteInt("QK Latency", 40);
    ASSERT_TRUE(host.RestoreDevice());
    ASSERT_EQ(manager.GetLatency(), 40);
    // Interface menu: "DirectSound", "MultiMedia".
    for (const auto& choice : {std::pair{0, "DirectSound"}, std::pair{1, "MultiMedia"}}) {
        const int32_t interfaceIndex = choice.first;
        const char* const name = choice.second;
        AudioSetupDialog dialog;
        dialog.manager = &manager;
        dialog.host = &host;
        int32_t shown = -1;
        int32_t slider = -1;
        int32_t before = -1;
        {
            ActingPresenter ok(
                [&] {
                    before = manager.GetLatency();
                    dialog.soundCard.FillMenu(5558);
                    ASSERT_EQ(dialog.soundCard.menu.ItemCount(), 2);
                    dialog.soundCard.menu.SetSelectedIndex(interfaceIndex);
                    dialog.soundCard.menu.NotifyListeners(100001, nullptr, false);
                    // What the page's latency text and slider show.
                    shown = manager.GetDeviceLatency(manager.GetAudioDevice());
                    slider = SetupShared().outputLatency;
                },
                os::kDialogOk);
            EXPECT_EQ(dialog.Run("Audio Setup"), 1) << name;
        }
        EXPECT_GT(shown, 0) << name;
        EXPECT_NE(shown, before) << name << ": the interfaces' latencies must differ for this test";
        EXPECT_EQ(slider, shown) << name;
        EXPECT_EQ(AioEnvironment::ReadInt("QK Latency", 0), shown) << name;
    }
    manager.Stop();
    SetupShared() = AudioSetupShared{};
}

} // namespace

// Each drop-down opens on the entry in use, so that Return (or a click on the highlighted row)
// keeps it: the interface type, the device, the rate and the input device, after choices too.
TEST_F(SoundCardPageTest, EachMenuOpensOnTheEntryInUse)
{
    Prepare();
    const auto selected = [&](int32_t menuId) {
        page.FillMenu(menuId);
        const int32_t k = page.menu.GetSelectedIndex();
        return k >= 0 && k < page.menu.ItemCount() ? page.menu.Item(k).text : std::string("(none)");
    };
    EXPECT_EQ(selected(5558), "ASIO");
    EXPECT_EQ(selected(5555), "ASIO Test");
    EXPECT_EQ(selected(5557), "44100");
    Choose(5558, 1); // DirectSound
    EXPECT_EQ(selected(5558), "DirectSound");
    EXPECT_EQ(selected(5555), "DS Null Output");
    Choose(5557, 1);
    EXPECT_EQ(selected(5557), "32000");
    Choose(5559, 0);
    EXPECT_EQ(selected(5559), "no device");
    const std::vector<std::string> inputs = MenuTexts(5559);
    ASSERT_EQ(inputs.size(), 2u);
    Choose(5559, 1);
    EXPECT_EQ(selected(5559), inputs[1]);
}
