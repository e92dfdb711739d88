// What the rack shows on its ticks (activity shade, meters, streaming lamp, logo pulse) and what
// its controllers, cells and the keyboard's keys tell the host and the engine.
#include "model/Instrument.h"
#include "model/Zone.h"
#include "player/Preferences.h"
#include "player_ui/PlayerFormIds.h"
#include "tests/common/FormDriver.h"
#include "tests/player_ui/PlayerWindowFixture.h"
#include "wdg/ButtonMenu.h"
#include "wdg/Label.h"
#include "wdg/LevelMonitor.h"
#include "wdg/PopupMenu.h"
#include "wdg/Selector.h"
#include "wdg/ShadeArea.h"
#include "wdg/Switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using RackDisplayTest = notara::test::PlayerWindowFixture;

constexpr int32_t kUserChange = 100001;
constexpr int32_t kFocusChange = 100002;
// The five controller knobs and the amount's text of the rack form.
constexpr int32_t kControllerKnobs[5] = {1, 8, 7, 6, 5};
constexpr int32_t kAmountText = 115;

template <typename T>
T& ControlOf(VT::WDG::Form& form, int32_t id)
{
    auto* control = dynamic_cast<T*>(form.FindControl(id));
    EXPECT_NE(control, nullptr) << id;
    return *control;
}

std::string TextOf(VT::WDG::Form& form, int32_t id)
{
    return ControlOf<VT::WDG::Label>(form, id).GetTextElement().Text().GetText();
}

// Each channel of `over` laid on `under` with alpha/255.
uint32_t Blend(uint32_t under, uint32_t over, int32_t alpha)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t u = int32_t(under >> shift & 0xFF);
        const int32_t o = int32_t(over >> shift & 0xFF);
        out |= uint32_t(u + (o - u) * alpha / 255) << shift;
    }
    return out;
}

bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t(a >> shift & 0xFF) - int32_t(b >> shift & 0xFF)) > 1)
            return false;
    return true;
}

TEST_F(RackDisplayTest, ActivityShadeBlendsOverTheCellAsItFades)
{
    Load(4);
    Open();
    RackPanel& rack = window->GetRack();
    VT::WDG::FormStack& stack = *window->GetStack();
    const VT::PXL::RegionRect& r = ControlOf<VT::WDG::ShadeArea>(rack, PlayerFormIds::kCellShades[4]).GetRect();
    // A corner of the cell, beside its name label.
    os::Point at{r.left + 1, r.top + 1};
    stack.PointToStack(&rack, at);
    Tick();
    const uint32_t idle = stack.GetBackBuffer().PixelAt(at.x, at.y) & 0xFFFFFF;
    Instrument* instrument = Engine().GetInstrument(4);
    instrument->activity.store(1);
    for (int tick = 0; tick < 9; ++tick) {
        Tick();
        const int32_t intensity = rack.ShadeIntensity(4);
        EXPECT_EQ(intensity, std::max(0xA0 - 20 * tick, 0)) << tick;
        const uint32_t shown = stack.GetBackBuffer().PixelAt(at.x, at.y) & 0xFFFFFF;
        EXPECT_TRUE(Near(shown, Blend(idle, RackPanel::kActiveShade, intensity)))
            << tick << ": " << std::hex << shown << " over " << idle;
    }
}

TEST_F(RackDisplayTest, MetersHoldThePeakAndDecayByAQuarterPerTick)
{
    Load(2);
    Open();
    RackPanel& rack = window->GetRack();
    rack.SelectSlot(2);
    auto& left = ControlOf<VT::WDG::LevelMonitor>(rack, 85);
    auto& right = ControlOf<VT::WDG::LevelMonitor>(rack, 86);
    std::vector<float> full(64, 1.0f);
    auto meter = [&](bool live) {
        for (int side = 0; side < 2; ++side)
            Engine().levelMeters[2 * 2 + side].MeterBlock(full.data(), int32_t(full.size()), live);
    };
    meter(true);
    Tick();
    EXPECT_EQ(left.GetLevel(), 256);
    EXPECT_EQ(right.GetLevel(), 256);
    float held = 1.0f;
    for (int tick = 0; tick < 4; ++tick) {
        meter(false);
        Tick();
        held *= 0.75f;
        EXPECT_EQ(left.GetLevel(), int32_t(std::cbrt(held) * 256.0f)) << tick;
        EXPECT_EQ(right.GetLevel(), left.GetLevel()) << tick;
    }
}

TEST_F(RackDisplayTest, StreamingLampShowsDiskActivityForTwoTicks)
{
    qbsUnavailable = 0;
    Open();
    RackPanel& rack = window->GetRack();
    auto& lamp = ControlOf<VT::WDG::LevelMonitor>(rack, 105);
    EXPECT_TRUE(lamp.IsVisible());
    Engine().diskActivity.store(1);
    std::vector<int32_t> shown;
    for (int tick = 0; tick < 4; ++tick) {
        Tick();
        shown.push_back(lamp.GetLevel());
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 1, 0, 0}));
    window->Close();
    // Without streaming the lamp and its caption are hidden.
    qbsUnavailable = 1;
    Open();
    EXPECT_FALSE(ControlOf<VT::WDG::LevelMonitor>(rack, 105).IsVisible());
    EXPECT_FALSE(ControlOf<VT::WDG::Label>(rack, 107).IsVisible());
    qbsUnavailable = 0;
}

TEST_F(RackDisplayTest, LogoPulsesOnceFromAMoveOverItAndAMoveWhilePulsingDoesNotRestart)
{
    Open();
    RackPanel& rack = window->GetRack();
    auto& logo = ControlOf<VT::WDG::Selector>(rack, 153);
    const VT::PXL::RegionRect& r = logo.GetRect();
    int32_t over[2] = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    int32_t beside[2] = {r.right + 1, r.bottom + 1};
    rack.HandleMouseEvent(1001, beside);
    Tick();
    EXPECT_EQ(logo.GetPosition(), 0.0f) << "a move elsewhere starts nothing";
    rack.HandleMouseEvent(1001, over);
    std::vector<float> values;
    for (int tick = 0; tick < 40; ++tick) {
        if (tick == 5)
            rack.HandleMouseEvent(1001, over);
        Tick();
        values.push_back(logo.GetPosition());
    }
    // Up in steps of 0.075 to the top, held there, back down to 0, and then still.
    EXPECT_NEAR(values[0], 0.0f, 1e-6f);
    EXPECT_NEAR(values[6], 0.45f, 0.01f) << "the second move did not restart the pulse";
    const auto top = std::max_element(values.begin(), values.end());
    EXPECT_NEAR(*top, 1.0f, 0.01f);
    for (auto it = values.begin() + 1; it != top; ++it)
        EXPECT_GE(*it, *(it - 1));
    EXPECT_NEAR(values.back(), 0.0f, 1e-6f);
    EXPECT_EQ(values.back(), values[values.size() - 2]);
}

TEST_F(RackDisplayTest, ControllersModeAndAmountTellTheHost)
{
    Load(1);
    Open();
    RackPanel& rack = window->GetRack();
    rack.SelectSlot(1);
    log.slotChanges.clear();
    // A controller knob at its stored value sends nothing; moved, it sends its slot parameter.
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t id = kControllerKnobs[i];
        auto& knob = ControlOf<VT::WDG::Selector>(rack, id);
        knob.SetEnabled(true);
        knob.SetPosition(float(player->GetSlot(1).values[i]) * 0.0001f);
        rack.OnControlEvent(id, kUserChange, nullptr);
        EXPECT_TRUE(log.slotChanges.empty()) << i;
        knob.SetPosition(0.5f);
        rack.OnControlEvent(id, kUserChange, nullptr);
        ASSERT_EQ(log.slotChanges.size(), 1u) << i;
        EXPECT_EQ(log.slotChanges[0], (std::vector<int32_t>{1, 13 + i, int32_t(knob.GetValue() * 10000.0f)})) << i;
        log.slotChanges.clear();
    }
    auto& mode = ControlOf<VT::WDG::ButtonMenu>(rack, 80);
    mode.Menu().SetSelectedIndex(6);
    rack.OnControlEvent(80, kUserChange, nullptr);
    auto& amount = ControlOf<VT::WDG::Selector>(rack, 9);
    amount.SetValue(-50.0f);
    rack.OnControlEvent(9, kUserChange, nullptr);
    ASSERT_EQ(log.slotChanges.size(), 2u);
    EXPECT_EQ(log.slotChanges[0], (std::vector<int32_t>{1, 19, 6}));
    EXPECT_EQ(log.slotChanges[1], (std::vector<int32_t>{1, 20, -50}));
    EXPECT_EQ(TextOf(rack, kAmountText), "-50 %");
}

// The shipped controller-mode menu: item k sets mode k, and the event its text names then feeds
// the slot's controller curve.
TEST_F(RackDisplayTest, ControllerModeItemsNameTheEventThatFeedsTheCurve)
{
    Load(1);
    Open();
    RackPanel& rack = window->GetRack();
    rack.SelectSlot(1);
    struct Row
    {
        const char* text;
        uint8_t status, data1, data2;
        int32_t value;
    };
    const Row rows[] = {
        {"Velocity", 0x90, 60, 99, 99},           {"Pitchbend", 0xE0, 0x7F, 0x7F, 126},
        {"aftertouch", 0xD0, 77, 0, 77},          {"CC1 (Mod wheel)", 0xB0, 1, 55, 55},
        {"CC2 (Breath)", 0xB0, 2, 44, 44},        {"CC4 (Foot ctr.)", 0xB0, 4, 33, 33},
        {"CC64 (Pedal)", 0xB0, 64, 22, 22},
    };
    auto& mode = ControlOf<VT::WDG::ButtonMenu>(rack, 80);
    ASSERT_EQ(mode.Menu().ItemCount(), int32_t(std::size(rows)));
    for (int32_t k = 0; k < int32_t(std::size(rows)); ++k) {
        const Row& row = rows[k];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(mode.Menu().Item(k).text, row.text);
        EXPECT_EQ(mode.Menu().Item(k).value, uint32_t(k));
        mode.Menu().SetSelectedIndex(k);
        rack.OnControlEvent(80, kUserChange, nullptr);
        EXPECT_EQ(player->slots[1].controllerMode, k);
        const HostMidiEvent event{1, row.status, row.data1, row.data2, 0, 0};
        player->PlayMidi(&event);
        EXPECT_EQ(player->slots[1].controllerValue, row.value);
    }
}

TEST_F(RackDisplayTest, ACellOfAnEmptySlotTellsTheHostAndKeepsTheSelection)
{
    Load(0);
    Open();
    RackPanel& rack = window->GetRack();
    rack.SelectSlot(0);
    log.events.clear();
    int32_t focus[3] = {0, 0, 1};
    rack.OnControlEvent(PlayerFormIds::kCellSelectors[7], kFocusChange, focus);
    EXPECT_EQ(rack.SelectedSlot(), 0);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], std::make_pair(4, intptr_t(7)));
    rack.OnControlEvent(PlayerFormIds::kCellSelectors[0], kFocusChange, focus);
    EXPECT_EQ(rack.SelectedSlot(), 0);
}

TEST_F(RackDisplayTest, ClickedKeysPlayTheSelectedSlotOnItsChannel)
{
    Load(0);
    Open();
    wdgtest::FormDriver driver(*window->GetStack());
    VT::WDG::Switch* key = window->GetKeyboard().Key(60 - KeyboardPanel::kLowestNote);
    struct Case
    {
        int32_t selected;
        int32_t channel;
        size_t posted;
    };
    // No selection, an instrument on any channel (0) or on its groups' channels (-1): nothing.
    for (const Case& c : {Case{-1, 3, 0}, Case{0, 0, 0}, Case{0, -1, 0}, Case{0, 3, 2}}) {
        window->GetRack().SelectSlot(c.selected);
        Engine().GetInstrument(0)->midiChannel = c.channel;
        TakePosted();
        ASSERT_TRUE(driver.Click(key));
        const auto posted = TakePosted();
        ASSERT_EQ(posted.size(), c.posted) << c.selected << " " << c.channel;
        if (c.posted == 0)
            continue;
        // Note on with velocity 100 on press, note off on release, straight to the engine on the
        // instrument's channel.
        const int expected[2][3] = {{0x90, 60, 100}, {0x80, 60, 100}};
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(posted[k].status, expected[k][0]) << k;
            EXPECT_EQ(posted[k].data1, expected[k][1]) << k;
            EXPECT_EQ(posted[k].data2, expected[k][2]) << k;
            EXPECT_EQ(posted[k].channel, c.channel) << k;
        }
    }
}

// What the selected slot's row shows: controller values rounded to the nearest percent (a host
// value of 6000 is 60, though 0.6 is a hair less in single precision), the pan's unit only beside
// a side's share, the output button's choice, and a mark on a slot whose samples are missing.
TEST_F(RackDisplayTest, TheSlotRowRoundsMarksAndShowsItsChoices)
{
    Load(1);
    Open();
    RackPanel& rack = window->GetRack();
    rack.SelectSlot(1);

    const struct
    {
        int32_t host;
        const char* shown;
    } percents[] = {{6000, "60"}, {5940, "59"}, {10000, "100"}, {0, "0"}, {1, "0"}, {60, "1"}};
    for (const auto& row : percents) {
        player->slots[1].values[0] = row.host;
        rack.UpdateSelectedSlotControls();
        EXPECT_EQ(TextOf(rack, 94), row.shown) << row.host;
    }

    Instrument& instrument = *Engine().GetInstrument(1);
    const struct
    {
        float pan;
        const char* text;
        const char* unit;
    } pans[] = {{0.5f, "[c]", ""}, {0.75f, "50 r", "%"}, {0.0f, "100 l", "%"}, {0.5f, "[c]", ""}};
    for (const auto& row : pans) {
        instrument.masterPan = row.pan;
        rack.UpdateSelectedSlotControls();
        EXPECT_EQ(TextOf(rack, 92), row.text) << row.pan;
        EXPECT_EQ(TextOf(rack, 100), row.unit) << row.pan;
    }

    // The output: what the slot plays through when selected, then the user's pick.
    auto& output = ControlOf<VT::WDG::ButtonMenu>(rack, 99);
    const auto caption = [&output] { return std::string(output.GetTextElement().Text().GetText()); };
    EXPECT_EQ(caption(), "1 / 2");
    VT::WDG::MenuNotice notice{100001, nullptr, 1, &output.Menu()};
    output.Menu().SetSelectedIndex(1);
    output.Menu().NotifyListeners(100001, &notice, false);
    EXPECT_EQ(instrument.output, 1);
    EXPECT_EQ(caption(), "3 / 4");
    rack.SelectSlot(-1);
    EXPECT_EQ(caption(), "");
    rack.SelectSlot(1);
    EXPECT_EQ(caption(), "3 / 4");

    // A sample skipped while loading: the cell and the name say so.
    ASSERT_GT(instrument.zoneCount, 0);
    SampleData* sample = instrument.zones[0]->sample;
    instrument.zones[0]->sample = nullptr;
    rack.UpdateSlotRow(1);
    EXPECT_EQ(TextOf(rack, PlayerFormIds::kCellNames[1]), "! Grand");
    EXPECT_EQ(TextOf(rack, 13), "Grand (1 sample missing)");
    instrument.zones[0]->sample = sample;
    rack.UpdateSlotRow(1);
    EXPECT_EQ(TextOf(rack, PlayerFormIds::kCellNames[1]), "Grand");
    EXPECT_EQ(TextOf(rack, 13), "Grand");
    // Samples the load skipped (Ignore) took their zones with them: the count says so.
    instrument.skippedSamples = 2;
    rack.UpdateSlotRow(1);
    EXPECT_EQ(TextOf(rack, PlayerFormIds::kCellNames[1]), "! Grand");
    EXPECT_EQ(TextOf(rack, 13), "Grand (2 samples missing)");
    instrument.skippedSamples = 0;
    rack.UpdateSlotRow(1);
    EXPECT_EQ(TextOf(rack, 13), "Grand");
}

} // namespace
