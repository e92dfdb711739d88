// The player window on the headless backend: a player with instruments written by the engine,
// the window over the library's own forms, driven with injected events and loop ticks.
#include "afw/AfwLibrary.h"
#include "afw/Application.h"
#include "afw/EventLoop.h"
#include "afw/Window.h"
#include "model/AutObj.h"
#include "model/Instrument.h"
#include "os/MessagePump.h"
#include "engine/core/ParamCurve.h"
#include "os/gui/Gui.h"
#include "player_ui/InfoDialog.h"
#include "player_ui/OptDialog.h"
#include "player_ui/PlayerFormIds.h"
#include "player_ui/PlayerWindow.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"
#include "tests/common/FormDriver.h"
#include "tests/common/WdgFixtures.h"
#include "tests/player/PlayerFixture.h"
#include "tests/player_ui/LoopPresenter.h"
#include "tests/player_ui/PlayerWindowFixture.h"
#include "wdg/ButtonMenu.h"
#include "wdg/ControlTypes.h"
#include "wdg/FormStack.h"
#include "wdg/Label.h"
#include "wdg/PopupMenu.h"
#include "wdg/ResourceProvider.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"
#include "wdg/WdgLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <utility>
#include <vector>

namespace {

using PlayerWindowTest = notara::test::PlayerWindowFixture;
using notara::test::NotifyLog;

VT::WDG::Label& LabelOf(VT::WDG::Form& form, int32_t id)
{
    auto* label = dynamic_cast<VT::WDG::Label*>(form.FindControl(id));
    EXPECT_NE(label, nullptr) << id;
    return *label;
}

std::string TextOf(VT::WDG::Form& form, int32_t id)
{
    return LabelOf(form, id).GetTextElement().Text().GetText();
}

} // namespace

TEST_F(PlayerWindowTest, OpensTheTwoFormsOnceEachAndReopens)
{
    for (int round = 0; round < 2; ++round) {
        Open();
        ASSERT_NE(window->GetNativeHandle(), 0);
        EXPECT_TRUE(window->IsVisible());
        EXPECT_TRUE(player->IsWindowVisible());
        VT::WDG::FormStack& stack = *window->GetStack();
        ASSERT_EQ(stack.LayerCount(), 2u);
        EXPECT_EQ(stack.GetLayerForm(0), &window->GetRack());
        EXPECT_EQ(stack.GetLayerForm(1), &window->GetKeyboard());
        const os::Rect client = window->GetWindowPart()->GetRect(true);
        EXPECT_EQ(client.right - client.left, 796);
        EXPECT_EQ(client.bottom - client.top, 351);
        window->Show(false);
        window->Close();
        EXPECT_EQ(window->GetNativeHandle(), 0);
    }
    // Each closing told the host and stored the position.
    int closes = 0;
    for (const auto& event : log.events)
        closes += event.first == 2 ? 1 : 0;
    EXPECT_EQ(closes, 2);
}

TEST_F(PlayerWindowTest, CommandCloseStoresThePositionAndCharactersReachTheHost)
{
    Open();
    VT::AFW::Window& part = *window->GetWindowPart();
    part.SetPosition({123, 77}, false);
    uint8_t character = 0xE9;
    part.HandleEvent(VT::AFW::kEventChar, &character);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), std::make_pair(5, intptr_t(-23)));
    int32_t command = 105;
    EXPECT_TRUE(part.HandleEvent(VT::AFW::kEventCommand, &command));
    EXPECT_EQ(window->GetNativeHandle(), 0);
    EXPECT_EQ(log.events.back(), std::make_pair(2, intptr_t(0)));
    Open();
    const os::Point at = part.GetPosition(false);
    EXPECT_EQ(at.x, 123);
    EXPECT_EQ(at.y, 77);
}

TEST(RackPanelText, MemoryUnitsSwitchAt5000And512000Bytes)
{
    const std::pair<int64_t, const char*> cases[] = {
        {4999, "4999 B"},          {5000, "4.88 kB"},        {511999, "500.00 kB"},
        {512000, "0.49 MB"},       {5368709120LL, "5120.00 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(RackPanel::MemoryText(bytes), text) << bytes;
}

TEST_F(PlayerWindowTest, SelectingShowsTheSlotAndAnEmptySlotTheEmptyState)
{
    Load(2);
    Open();
    RackPanel& rack = window->GetRack();
    EXPECT_EQ(TextOf(rack, 118), "Grand");
    rack.SelectSlot(2);
    EXPECT_EQ(rack.SelectedSlot(), 2);
    EXPECT_EQ(TextOf(rack, 151), "03");
    EXPECT_EQ(TextOf(rack, 13), "Grand");
    EXPECT_EQ(TextOf(rack, 75), "A");
    rack.SelectSlot(5);
    EXPECT_EQ(rack.SelectedSlot(), 5);
    EXPECT_EQ(TextOf(rack, 13), "");
    EXPECT_EQ(TextOf(rack, 72), "00");
    EXPECT_EQ(TextOf(rack, 115), "0 %");
    EXPECT_FALSE(rack.FindControl(2)->IsEnabled());
    // Erasing the selected slot's instrument deselects.
    rack.SelectSlot(2);
    ASSERT_EQ(player->EraseSlot(2), 1);
    EXPECT_EQ(rack.SelectedSlot(), -1);
    EXPECT_EQ(TextOf(rack, 118), "");
}

TEST_F(PlayerWindowTest, ActivityFadesInEightTicks)
{
    Load(0);
    Open();
    RackPanel& rack = window->GetRack();
    Instrument* instrument = Engine().GetInstrument(0);
    for (int i = 0; i < 3; ++i) {
        instrument->activity.store(1);
        Tick();
        EXPECT_EQ(rack.ShadeIntensity(0), 0xA0);
    }
    std::vector<int> fade;
    for (int i = 0; i < 9; ++i) {
        Tick();
        fade.push_back(rack.ShadeIntensity(0));
    }
    EXPECT_EQ(fade, (std::vector<int>{140, 120, 100, 80, 60, 40, 20, 0, 0}));
}

// Fault: the output menu's items were mapped with the layout of the moment of the choice.
TEST_F(PlayerWindowTest, OutputMenuMapsItsItemsWithTheLayoutItWasBuiltWith)
{
    Load(0);
    numOutStereo = 2;
    numOutMono = 1;
    Open();
    RackPanel& rack = window->GetRack();
    rack.SelectSlot(0);
    auto* output = dynamic_cast<VT::WDG::ButtonMenu*>(rack.FindControl(99));
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->Menu().ItemCount(), 3);
    for (const int32_t pairsNow : {2, 8}) {
        numOutStereo = pairsNow;
        output->Menu().SetSelectedIndex(2); // "5", the mono output
        rack.OnControlEvent(99, 100001, nullptr);
        EXPECT_EQ(Engine().GetInstrument(0)->output, 64) << pairsNow;
        output->Menu().SetSelectedIndex(1); // "3 / 4"
        rack.OnControlEvent(99, 100001, nullptr);
        EXPECT_EQ(Engine().GetInstrument(0)->output, 1) << pairsNow;
    }
    numOutStereo = 8;
    numOutMono = 0;
    rack.BuildOutputMenu();
    ASSERT_EQ(output->Menu().ItemCount(), 8);
    EXPECT_STREQ(output->Menu().Item(0).text.c_str(), "1 / 2");
    EXPECT_STREQ(output->Menu().Item(7).text.c_str(), "15 / 16");
}

// Fault: the selection was one integer for every rack, so two players' windows shared it.
TEST_F(PlayerWindowTest, TwoPlayersKeepTheirOwnSelectionAndKeys)
{
    Load(3);
    Player other([](Player& owner) -> PlayerHost* { return new notara::test::WatchedPlayerHost(&owner); });
    PlayerWindow otherWindow(&provider, &other);
    other.window = &otherWindow;
    Open();
    otherWindow.Open(0);
    otherWindow.Show(true);
    window->GetRack().SelectSlot(3);
    EXPECT_EQ(window->GetRack().SelectedSlot(), 3);
    EXPECT_EQ(otherWindow.GetRack().SelectedSlot(), -1);
    // The other window's keys play nothing: its own rack has no selection.
    std::vector<std::pair<int32_t, intptr_t>> before = log.events;
    EXPECT_FALSE(otherWindow.GetKeyboard().OnControlEvent(1, 100001, nullptr));
    EXPECT_EQ(log.events, before);
    otherWindow.Close();
    other.window = nullptr;
}

TEST_F(PlayerWindowTest, KeysAndWheelsPlayTheSelectedSlot)
{
    Load(0);
    Engine().GetInstrument(0)->midiChannel = 1;
    Open();
    window->GetRack().SelectSlot(0);
    KeyboardPanel& keyboard = window->GetKeyboard();
    TakePosted();
    wdgtest::FormDriver driver(*window->GetStack());
    auto* wheel = dynamic_cast<VT::WDG::Selector*>(keyboard.FindControl(2));
    ASSERT_NE(wheel, nullptr);
    const std::pair<float, std::pair<int, int>> bends[] = {{1.0f, {0x7F, 0x7F}}, {-1.0f, {0x00, 0x00}},
                                                           {0.0f, {0x00, 0x40}}};
    for (const auto& [position, bytes] : bends) {
        wheel->SetValue(position);
        keyboard.SendPitchBend();
        const auto posted = TakePosted();
        ASSERT_EQ(posted.size(), 1u) << position;
        EXPECT_EQ(posted[0].status, 0xE0);
        EXPECT_EQ(posted[0].data1, bytes.first) << position;
        EXPECT_EQ(posted[0].data2, bytes.second) << position;
        EXPECT_EQ(posted[0].channel, 1);
    }
    // The host plays note 60 twice: the key shows pressed, one release frees it completely.
    VT::WDG::Switch* key = keyboard.Key(60 - 36);
    player->keyFlags[24] = 1;
    Tick();
    player->keyFlags[24] = 1;
    Tick();
    EXPECT_GT(key->GetPressedCount(), 0u);
    player->keyFlags[24] = 0;
    Tick();
    EXPECT_EQ(key->GetPressedCount(), 0u);
    // The modulation wheel sends slot parameter 18.
    auto* modulation = dynamic_cast<VT::WDG::Selector*>(keyboard.FindControl(3));
    modulation->SetValue(0.5f);
    log.slotChanges.clear();
    keyboard.OnControlEvent(3, 100001, nullptr);
    ASSERT_EQ(log.slotChanges.size(), 1u);
    EXPECT_EQ(log.slotChanges[0], (std::vector<int32_t>{0, 18, static_cast<int32_t>(modulation->GetValue() * 127.0f)}));
}

TEST_F(PlayerWindowTest, VolumeKnobWritesTheInstrumentAndTellsTheHost)
{
    Load(1);
    Open();
    RackPanel& rack = window->GetRack();
    auto* knob = dynamic_cast<VT::WDG::Selector*>(rack.FindControl(2));
    ASSERT_NE(knob, nullptr);
    // Without a selected slot nothing is sent.
    knob->SetPosition(0.25f);
    rack.OnControlEvent(2, 100001, nullptr);
    EXPECT_TRUE(log.slotChanges.empty());
    rack.SelectSlot(1);
    knob->SetPosition(0.25f);
    rack.OnControlEvent(2, 100001, nullptr);
    ParamCurve curve;
    curve.InitFromDescriptor(116);
    curve.normalized = knob->GetValue();
    const float real = curve.GetValue();
    EXPECT_NEAR(Engine().GetInstrument(1)->masterVolume, real, 1e-3f);
    ASSERT_EQ(log.slotChanges.size(), 1u);
    EXPECT_EQ(log.slotChanges[0], (std::vector<int32_t>{1, 0, static_cast<int32_t>(real * 10000.0f)}));
    // The same position again sends nothing.
    rack.OnControlEvent(2, 100001, nullptr);
    EXPECT_EQ(log.slotChanges.size(), 1u);
    // A change made elsewhere shows on the next tick.
    Engine().GetInstrument(1)->masterVolume = 1.0f;
    Tick();
    curve.SetValue(1.0f, false);
    EXPECT_FLOAT_EQ(knob->GetPosition(), curve.normalized);
}

// A turned knob first echoes its position to the parameter's assignments (a host automation
// here, which sees the instrument not yet changed), then sets the instrument, then tells the host.
TEST_F(PlayerWindowTest, KnobsSendTheFeedbackThenTheSettingThenTellTheHost)
{
    Load(1);
    Open();
    RackPanel& rack = window->GetRack();
    rack.SelectSlot(1);
    Instrument* instrument = Engine().GetInstrument(1);
    struct Row
    {
        int32_t knob, param, slotParam;
        float Instrument::*field;
    } const rows[] = {{2, 116, 0, &Instrument::masterVolume},
                      {3, 117, 9, &Instrument::masterPan},
                      {4, 118, 10, &Instrument::masterTune}};
    // Each step: what reached the host, and whether the instrument's setting had changed by then.
    struct Sequence
    {
        std::vector<std::string> steps;
        Instrument* instrument = nullptr;
        float Instrument::*field = nullptr;
        float before = 0.0f;
        std::string Changed() const { return instrument->*field != before ? "changed" : "unchanged"; }
        static int32_t Record(int32_t event, intptr_t value, void* user)
        {
            auto* sequence = static_cast<Sequence*>(user);
            if (event == 3) {
                const auto* words = reinterpret_cast<const int32_t*>(value);
                sequence->steps.push_back("notify " + std::to_string(words[1]) + " " + std::to_string(words[2]) + " " +
                                          sequence->Changed());
            }
            return 0;
        }
    } sequence;
    sequence.instrument = instrument;
    player->SetNotifyProc(&Sequence::Record, &sequence);
    Host().onAutomated = [&](int32_t index, int32_t value) {
        sequence.steps.push_back("feedback " + std::to_string(index) + " " +
                                 std::to_string(std::bit_cast<float>(value)) + " " + sequence.Changed());
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.param);
        AutObj* object = instrument->automation.Add(&Engine(), row.param, AutObj::kTypeHostAutomation, 1, -1, 0);
        ASSERT_NE(object, nullptr);
        object->midiCC = 40 + row.knob;
        sequence.steps.clear();
        sequence.field = row.field;
        sequence.before = instrument->*row.field;
        auto* knob = dynamic_cast<VT::WDG::Selector*>(rack.FindControl(row.knob));
        ASSERT_NE(knob, nullptr);
        knob->SetPosition(0.3f);
        rack.OnControlEvent(row.knob, 100001, nullptr);
        ParamCurve curve;
        curve.InitFromDescriptor(row.param);
        curve.normalized = knob->GetValue();
        const float real = curve.GetValue();
        EXPECT_EQ(sequence.steps,
                  (std::vector<std::string>{
                      "feedback " + std::to_string(40 + row.knob) + " " + std::to_string(knob->GetValue()) + " unchanged",
                      "notify " + std::to_string(row.slotParam) + " " + std::to_string(int32_t(real * 10000.0f)) +
                          " changed"}));
        EXPECT_NEAR(instrument->*row.field, real, 1e-3f);
    }
    Host().onAutomated = nullptr;
}

TEST_F(PlayerWindowTest, VoiceLimitFieldStoresWholeVoicesUpTo256)
{
    Open();
    RackPanel& rack = window->GetRack();
    auto* field = dynamic_cast<VT::WDG::ValueEdit*>(rack.FindControl(150));
    ASSERT_NE(field, nullptr);
    field->SetRange(0.0f, 2000.0f);
    const std::pair<float, int32_t> cases[] = {{0.0f, 256}, {1000.0f, 256}, {12.7f, 12}, {256.0f, 256}};
    for (const auto& [typed, stored] : cases) {
        field->SetValue(typed);
        rack.OnControlEvent(150, 100001, nullptr);
        EXPECT_EQ(globalVoiceLimit, stored) << typed;
        EXPECT_EQ(Engine().GetMulti()->engineVoiceLimit.maxNumVoices, stored) << typed;
    }
}

TEST_F(PlayerWindowTest, AudioSetupNotifiesAroundTheDialogOutsidePlaybackMode)
{
    Open();
    RackPanel& rack = window->GetRack();
    player->SetPlaybackMode(true);
    rack.OnControlEvent(11, 100001, nullptr);
    EXPECT_TRUE(log.events.empty());
    player->SetPlaybackMode(false);
    rack.OnControlEvent(11, 100001, nullptr);
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], std::make_pair(0, intptr_t(0)));
    EXPECT_EQ(log.events[1], std::make_pair(1, intptr_t(0)));
}

TEST_F(PlayerWindowTest, SettingsOpensTheDialogOfThisPlayerOutsidePlaybackMode)
{
    Open();
    RackPanel& rack = window->GetRack();
    std::vector<std::string> titles;
    OptDialog* shown = nullptr;
    notara::test::LoopPresenter loop([&](const os::DialogRequest& request) {
        titles.push_back(request.title);
        shown = rack.GetLastOptions();
        return os::kDialogCancel;
    });
    player->SetPlaybackMode(true);
    rack.OnControlEvent(10, 100001, nullptr);
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(rack.GetLastOptions(), nullptr);
    player->SetPlaybackMode(false);
    const int32_t savedUnavailable = qbsUnavailable;
    // The library's own forms, with and without the streaming panel.
    for (const int32_t unavailable : {1, 0}) {
        qbsUnavailable = unavailable;
        player->useEcoSet = unavailable == 0;
        titles.clear();
        rack.OnControlEvent(10, 100001, nullptr);
        ASSERT_EQ(titles, std::vector<std::string>{"Settings"}) << unavailable;
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown, rack.GetLastOptions()) << "kept after it closed";
        EXPECT_EQ(shown->HasStreamingPanel(), unavailable == 0);
        auto* eco = dynamic_cast<VT::WDG::Switch*>(shown->GetOptionsPage().FindControl(22));
        ASSERT_NE(eco, nullptr);
        EXPECT_EQ(eco->GetState(), unavailable == 0 ? 1 : 0) << "the page shows this player's set";
        EXPECT_NE(shown->GetBar().FindControl(22), nullptr);
    }
    qbsUnavailable = savedUnavailable;
}

TEST_F(PlayerWindowTest, LogoReleaseOpensTheInfoDialog)
{
    Open();
    RackPanel& rack = window->GetRack();
    std::vector<std::string> titles;
    notara::test::LoopPresenter loop([&](const os::DialogRequest& request) {
        titles.push_back(request.title);
        return os::kDialogCancel;
    });
    VT::WDG::MouseEvent mouse{0, 0, 0, 1, 1};
    VT::WDG::SelectorNotice notice{1000, &mouse, 0, 0.0f};
    rack.OnControlEvent(153, 100001, &notice); // the press opens nothing
    EXPECT_TRUE(titles.empty());
    mouse.action = 2;
    rack.OnControlEvent(153, 100001, &notice);
    EXPECT_EQ(titles, std::vector<std::string>{"About PlexonPlayer"});
}

TEST_F(PlayerWindowTest, InfoPagesOfTheLibraryCarryTheButtonsAndVersionTexts)
{
    InfoDialog dialog("About PlexonPlayer", nullptr, &provider, nullptr, "C:\\Plexon");
    for (int32_t k = 0; k < InfoPage::kKindCount; ++k) {
        InfoPage& page = dialog.GetPage(InfoPage::Kind(k));
        for (const int32_t id : {1, 2, 4, 5, 6})
            EXPECT_NE(dynamic_cast<VT::WDG::Switch*>(page.FindControl(id)), nullptr) << k << " " << id;
    }
    InfoPage& main = dialog.GetPage(InfoPage::kMain);
    EXPECT_EQ(TextOf(main, 9), "SOFTWARE:");
    EXPECT_EQ(TextOf(main, 15), "- none -");
    EXPECT_EQ(TextOf(main, 18), "Aurel 1.0");
    EXPECT_NE(TextOf(main, 17).find("SSE support"), std::string::npos);
    // The tab of links page A switches to it.
    VT::WDG::SwitchNotice press{1000, nullptr, 1};
    main.FindControl(6)->NotifyListeners(100001, &press, false);
    EXPECT_EQ(dialog.GetVisiblePage(), InfoPage::kLinksA);
}

// The buttons that open a modal dialog from a mouse press, clicked through the window system as a
// person clicks them: when the dialog has ended, nothing holds the mouse, and the next click
// reaches the control under the pointer instead of the button, which stays closed.
TEST_F(PlayerWindowTest, ButtonsLetGoOfTheMouseBeforeTheirDialogRuns)
{
    Load(0);
    Load(1);
    Open();
    const os::Hwnd handle = os::Hwnd(window->GetNativeHandle());
    ASSERT_NE(handle, 0u);
    RackPanel& rack = window->GetRack();
    auto centreOf = [&](int32_t id) {
        VT::WDG::Control* control = rack.FindControl(id);
        EXPECT_NE(control, nullptr) << id;
        const VT::PXL::RegionRect r = control ? control->GetRect() : VT::PXL::RegionRect{};
        os::Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        window->GetStack()->PointToStack(&rack, centre);
        return centre;
    };
    // A button still held when its dialog comes up is let go over the dialog's owner, where the
    // window that holds the mouse would get the release.
    bool held = false;
    os::Point pointer;
    auto release = [&] {
        held = false;
        os::InjectMouse(handle, pointer.x, pointer.y, os::MouseButton::kLeft, os::MouseAction::kUp, 0);
        os::PumpWindowMessages();
    };
    auto click = [&](os::Point at) {
        pointer = at;
        os::InjectMouse(handle, at.x, at.y, os::MouseButton::kNone, os::MouseAction::kMove, 0);
        os::InjectMouse(handle, at.x, at.y, os::MouseButton::kLeft, os::MouseAction::kDown, 0);
        held = true;
        os::PumpWindowMessages();
        if (held)
            release();
    };
    std::vector<std::string> titles;
    std::vector<os::Hwnd> captures;
    notara::test::LoopPresenter loop([&](const os::DialogRequest& request) {
        titles.push_back(request.title);
        captures.push_back(os::GetCapture());
        if (held)
            release();
        return os::kDialogCancel;
    });
    // Settings opens on the press, the Info dialog on the release.
    const std::pair<int32_t, const char*> buttons[] = {{10, "Settings"}, {153, "About PlexonPlayer"}};
    for (const auto& [id, title] : buttons) {
        titles.clear();
        captures.clear();
        log.events.clear();
        click(centreOf(id));
        ASSERT_EQ(titles, std::vector<std::string>{title}) << id;
        EXPECT_EQ(captures, std::vector<os::Hwnd>{0}) << id << ": the dialog ran while the button held the mouse";
        EXPECT_EQ(os::GetCapture(), 0u) << id;
        for (const int32_t slot : {1, 0}) {
            click(centreOf(PlayerFormIds::kCellSelectors[slot]));
            EXPECT_EQ(titles.size(), 1u) << id << ": a click on slot " << slot << " opened the dialog again";
            EXPECT_EQ(log.events.back(), std::make_pair(4, intptr_t(slot))) << id;
        }
    }
}

// The Audio Setup dialog that the host opens through the player comes up owned by the player
// window while it is open, and without an owner when it is closed.
TEST_F(PlayerWindowTest, AudioSetupIsOwnedByThePlayerWindowWhileItIsOpen)
{
    std::vector<std::pair<std::string, os::Hwnd>> shown;
    notara::test::LoopPresenter loop([&](const os::DialogRequest& request) {
        shown.emplace_back(request.title, os::GetOwner(request.window));
        return os::kDialogCancel;
    });
    Open();
    const os::Hwnd handle = os::Hwnd(window->GetNativeHandle());
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(player->OpenOptions(), 0);
    window->GetRack().OnControlEvent(11, 100001, nullptr);
    window->Close();
    EXPECT_EQ(player->OpenOptions(), 0);
    using Shown = std::pair<std::string, os::Hwnd>;
    EXPECT_EQ(shown, (std::vector<Shown>{{"Audio Setup", handle}, {"Audio Setup", handle}, {"Audio Setup", 0}}));
}

// The on-screen keyboard of the shipped form reads as a piano: white keys side by side, black keys
// narrower and about 60 % as high over the line between two white keys; a press anywhere on a key
// as it is drawn plays that key's note, a black key where it covers a white one included.
TEST_F(PlayerWindowTest, KeyboardKeysLieAsOnAPianoAndAPressPlaysTheKeyDrawnThere)
{
    Load(0);
    Engine().GetInstrument(0)->midiChannel = 1;
    Open();
    window->GetRack().SelectSlot(0);
    KeyboardPanel& keyboard = window->GetKeyboard();
    std::vector<VT::PXL::RegionRect> whites;
    std::vector<VT::PXL::RegionRect> blacks;
    for (int32_t i = 0; i < KeyboardPanel::kKeys; ++i) {
        const int32_t pitchClass = i % 12;
        const bool black = pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
        (black ? blacks : whites).push_back(keyboard.Key(i)->GetRect());
    }
    ASSERT_EQ(whites.size(), 36u);
    for (size_t i = 1; i < whites.size(); ++i) {
        EXPECT_EQ(whites[i].left, whites[i - 1].right) << "white key " << i;
        EXPECT_EQ(whites[i].top, whites[0].top);
        EXPECT_EQ(whites[i].bottom, whites[0].bottom);
    }
    const int32_t whiteWidth = whites[0].right - whites[0].left;
    const int32_t whiteHeight = whites[0].bottom - whites[0].top;
    for (const VT::PXL::RegionRect& key : blacks) {
        EXPECT_LT(key.right - key.left, whiteWidth);
        EXPECT_NEAR(double(key.bottom - key.top) / whiteHeight, 0.6, 0.05);
        EXPECT_EQ(key.top, whites[0].top);
        const int32_t middle = (key.left + key.right) / 2;
        EXPECT_TRUE(std::any_of(whites.begin(), whites.end(), [&](const auto& w) { return w.left == middle; }))
            << "a black key at " << key.left << " does not sit on the line between two white keys";
    }
    TakePosted();
    for (int32_t i = 0; i < KeyboardPanel::kKeys; ++i) {
        const VT::PXL::RegionRect r = keyboard.Key(i)->GetRect();
        const bool black = r.bottom - r.top < whiteHeight;
        // A black key at its centre and at its corners, over the white keys it covers; a white
        // key in its lower part, which no black key covers.
        std::vector<os::Point> points;
        if (black)
            points = {{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, {r.left + 1, r.top + 2}, {r.right - 1, r.bottom - 1}};
        else
            points = {{(r.left + r.right) / 2, r.bottom - 5}, {r.left + 2, r.bottom - 20}};
        for (os::Point point : points) {
            window->GetStack()->PointToStack(&keyboard, point);
            VT::AFW::MouseMoveInfo move{point.x, point.y, 0};
            window->GetStack()->HandleEvent(VT::AFW::kEventMouseMove, &move);
            VT::AFW::MouseButtonInfo press{point.x, point.y, 0, 1, 1};
            window->GetStack()->HandleEvent(VT::AFW::kEventMouseButton, &press);
            VT::AFW::MouseButtonInfo release{point.x, point.y, 0, 1, 2};
            window->GetStack()->HandleEvent(VT::AFW::kEventMouseButton, &release);
            const auto posted = TakePosted();
            ASSERT_FALSE(posted.empty()) << "key " << i;
            EXPECT_EQ(posted[0].status & 0xF0, 0x90) << "key " << i;
            EXPECT_EQ(posted[0].data1, KeyboardPanel::kLowestNote + i)
                << "a press at (" << point.x << ", " << point.y << ") on key " << i << " played another note";
        }
    }
}

// Tab once round the player window: it selects the occupied slot it passes and tells the host,
// but an empty cell it passes is no choice of a slot for the host.
TEST_F(PlayerWindowTest, TabRoundTheRackTellsTheHostOnlyOfOccupiedSlots)
{
    Load(2);
    Open();
    VT::WDG::FormStack& stack = *window->GetStack();
    wdgtest::FormDriver keys(stack);
    log.events.clear();
    keys.Key(6);
    VT::WDG::Control* first = stack.GetFocusControl();
    ASSERT_NE(first, nullptr);
    int32_t stops = 1;
    for (keys.Key(6); stack.GetFocusControl() != first && stops < 2000; keys.Key(6))
        ++stops;
    ASSERT_EQ(stack.GetFocusControl(), first);
    std::vector<intptr_t> told;
    for (const auto& event : log.events)
        if (event.first == 4)
            told.push_back(event.second);
    EXPECT_EQ(told, std::vector<intptr_t>{2}) << stops << " tab stops";
    EXPECT_EQ(window->GetRack().SelectedSlot(), 2);
}

// The host's stop ends Settings and Audio Setup as their Cancel would, asking nothing: Settings
// takes no value still being typed and applies no streaming edit. While either runs, the window
// manager's close of the player window is held back: the window stays open and the host hears of
// no closing.
TEST_F(PlayerWindowTest, AStopEndsSettingsAndAudioSetupAsCancelledAndTheWindowWaitsForThem)
{
    Open();
    const os::Hwnd handle = os::Hwnd(window->GetNativeHandle());
    ASSERT_NE(handle, 0u);
    RackPanel& rack = window->GetRack();
    const int32_t savedUnavailable = qbsUnavailable;
    qbsUnavailable = 0;
    player->useEcoSet = true;
    masterTuningFactor = 1.0f;
    const int32_t voices = GetQbsVoiceCountSetting();
    std::vector<std::string> titles;
    int iterations = 0;
    notara::test::LoopPresenter loop([&](const os::DialogRequest& request) {
        if (request.iteration == 0) {
            titles.push_back(request.title);
            EXPECT_FALSE(os::InjectClose(handle)) << request.title;
            if (OptDialog* settings = rack.GetLastOptions(); settings && std::string(request.title) == "Settings") {
                EXPECT_TRUE(settings->HasStreamingPanel());
                // A preset picked, and a tune typed but not entered.
                if (auto* menu = dynamic_cast<VT::WDG::ButtonMenu*>(settings->GetStreamingPanel().FindControl(9))) {
                    menu->Menu().SetSelectedIndex(3);
                    VT::WDG::ValueEditNotice notice{0, nullptr, 0.0f, 1};
                    menu->NotifyListeners(100001, &notice, false);
                }
                EXPECT_TRUE(settings->GetStreamingPanel().IsEdited());
                auto* tune = dynamic_cast<VT::WDG::ValueEdit*>(settings->GetOptionsPage().FindControl(25));
                EXPECT_NE(tune, nullptr);
                wdgtest::FormDriver driver(*settings->GetStack());
                EXPECT_TRUE(driver.Click(tune));
                driver.Key(22);               // to the start,
                driver.Key(23 | 0x10000000);  // the whole text selected,
                driver.Type("50");            // and replaced
                EXPECT_NE(tune ? tune->GetEditState() : 0, 0) << "the tune is not being typed";
            }
            return os::kDialogContinue;
        }
        ++iterations;
        OsRequestStop();
        return os::kDialogContinue;
    });
    rack.OnControlEvent(10, 100001, nullptr);
    os::ClearStopRequest();
    rack.OnControlEvent(11, 100001, nullptr);
    os::ClearStopRequest();
    EXPECT_EQ(titles, (std::vector<std::string>{"Settings", "Audio Setup"}));
    EXPECT_EQ(iterations, 2) << "each dialog ended at the stop";
    EXPECT_TRUE(presenter.shown.empty()) << presenter.shown[0].text;
    EXPECT_EQ(masterTuningFactor.load(), 1.0f) << "the tune being typed was taken";
    EXPECT_EQ(GetQbsVoiceCountSetting(), voices) << "the streaming edit was applied";
    os::PumpWindowMessages();
    EXPECT_EQ(window->GetNativeHandle(), handle);
    for (const auto& event : log.events)
        EXPECT_NE(event.first, 2) << "the host heard the window close";
    qbsUnavailable = savedUnavailable;
}

// A key the window took for itself (Tab and Shift+Tab moving the focus, Space pressing the
// control Tab brought it to, Return ending a value field's typing, the digits typed into it) does
// not reach the host as a character; any other key still does, the one right after those too.
TEST_F(PlayerWindowTest, KeysTheWindowTookDoNotReachTheHostAsCharacters)
{
    constexpr int32_t kTab = 6;
    constexpr int32_t kSpace = 19;
    constexpr int32_t kReturn = 13;
    constexpr int32_t kShift = 0x10000000;
    Load(2);
    Open();
    VT::AFW::Window& part = *window->GetWindowPart();
    VT::WDG::FormStack& stack = *window->GetStack();
    const auto press = [&](int32_t key, char character) {
        VT::AFW::KeyDownInfo down;
        down.key = key;
        down.firstPress = 1;
        part.HandleEvent(VT::AFW::kEventKeyDown, &down);
        part.HandleEvent(VT::AFW::kEventChar, &character);
        VT::AFW::KeyUpInfo up;
        up.key = key;
        part.HandleEvent(VT::AFW::kEventKeyUp, &up);
    };
    const auto characters = [&] {
        std::vector<intptr_t> told;
        for (const auto& event : log.events)
            if (event.first == 5)
                told.push_back(event.second);
        log.events.clear();
        return told;
    };
    log.events.clear();
    press('A', 'a');
    EXPECT_EQ(characters(), std::vector<intptr_t>{'a'}) << "nothing focused: the host's";
    press(kTab, '\t');
    ASSERT_NE(stack.GetFocusControl(), nullptr);
    press(kTab | kShift, '\t');
    EXPECT_EQ(characters(), std::vector<intptr_t>{}) << "Tab and Shift+Tab";
    press('A', 'a');
    EXPECT_EQ(characters(), std::vector<intptr_t>{'a'}) << "the key after a Tab";
    press(kSpace, ' ');
    EXPECT_EQ(characters(), std::vector<intptr_t>{}) << "Space on the focused control";

    // Tab to the voice limit field, type into it and end with Return.
    auto* field = dynamic_cast<VT::WDG::ValueEdit*>(window->GetRack().FindControl(150));
    ASSERT_NE(field, nullptr);
    for (int32_t stops = 0; stack.GetFocusControl() != field && stops < 2000; ++stops)
        press(kTab, '\t');
    ASSERT_EQ(stack.GetFocusControl(), field);
    EXPECT_EQ(characters(), std::vector<intptr_t>{}) << "Tab to the field";
    press('1', '1');
    press('2', '2');
    press(kReturn, '\r');
    EXPECT_EQ(characters(), std::vector<intptr_t>{}) << "typing into the field and Return";
    EXPECT_EQ(field->GetValue(), 12.0f);
}
