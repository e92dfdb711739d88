// The Settings dialog: the general page acting on its player, and the streaming panel.
#include "platform/memory/PrivateHeap.h"
#include "player_ui/OptDialog.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"
#include "tests/common/FormDriver.h"
#include "tests/player_ui/FormDialogFixture.h"
#include "wdg/FormStack.h"
#include "wdg/PopupMenu.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

using namespace notara::test;
using testing::HasSubstr;

namespace {

std::vector<ControlSpec> OptionsControls()
{
    return {
        {"Selector", 13,
         [](VT::WDG::Control& c) {
             auto& s = static_cast<VT::WDG::Selector&>(c);
             s.SetMinimum(-200.0f);
             s.SetMaximum(200.0f);
             s.SetSteps(400);
         }},
        {"ValueEdit", 25,
         [](VT::WDG::Control& c) {
             auto& e = static_cast<VT::WDG::ValueEdit&>(c);
             e.SetRange(-200.0f, 200.0f);
             e.SetFormat("%+.1f ct");
         }},
        {"Switch", 22}, {"Switch", 19}, {"Switch", 18}, {"Switch", 27},
    };
}

// The panel's controls; `replaced` gives one id another type ("" drops it).
std::vector<ControlSpec> PanelControls(int32_t replaced = 0, const char* type = "")
{
    auto unit = [](int32_t steps) {
        return [steps](VT::WDG::Control& c) {
            auto& s = static_cast<VT::WDG::Selector&>(c);
            s.SetMinimum(0.0f);
            s.SetMaximum(1.0f);
            s.SetSteps(steps);
        };
    };
    std::vector<ControlSpec> controls = {
        {"Switch", 6}, {"Switch", 5}, {"Selector", 10, unit(35)}, {"Selector", 12, unit(60)},
        {"Label", 26}, {"Label", 31}, {"Label", 35},
        {"ValueEdit", 1,
         [](VT::WDG::Control& c) {
             auto& e = static_cast<VT::WDG::ValueEdit&>(c);
             e.SetDisplayType(1);
             e.SetRange(8.0f, 256.0f);
             e.SetFormat("%3.0f");
         }},
        {"ButtonMenu", 9},
    };
    std::vector<ControlSpec> result;
    for (ControlSpec& spec : controls) {
        if (spec.id == replaced) {
            if (*type)
                result.push_back({type, spec.id});
            continue;
        }
        result.push_back(std::move(spec));
    }
    return result;
}

int32_t RecordNotify(int32_t event, intptr_t value, void* user)
{
    static_cast<std::vector<std::pair<int32_t, intptr_t>>*>(user)->push_back({event, value});
    return 0;
}

class OptDialogTest : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        m_savedPaging = disableMemoryPaging;
        AddForm(OptionsPage::kFormId, 410, 170, OptionsControls());
        AddForm(QBSDialog::kFormId, 410, 170, PanelControls());
        AddForm(OptDialog::kBarFormId, 410, 50, {{"Switch", 22}});
        player->SetNotifyProc(&RecordNotify, &notified);
    }
    void TearDown() override
    {
        disableMemoryPaging = m_savedPaging;
        DialogFixture::TearDown();
    }
    // Streaming on with preload index 7, voice buffer index 15 and 64 voices.
    static void StreamingOn()
    {
        enableQBS = true;
        qbsUnavailable = 0;
        bufferSizeQBS = 8 * kQbsSizeUnit;
        bufferSizeVoiceQBS = 16 * kQbsSizeUnit;
        numVoicesQBS = 64;
    }
    template <typename T> static T& Get(VT::WDG::Form& form, int32_t id)
    {
        auto* control = dynamic_cast<T*>(form.FindControl(id));
        EXPECT_NE(control, nullptr) << id;
        return *control;
    }

    std::vector<std::pair<int32_t, intptr_t>> notified;
    bool m_savedPaging = false;
};

} // namespace

TEST_F(OptDialogTest, MasterTuneFieldAndSliderFollowEachOther)
{
    Start();
    masterTuningFactor = 1.0f;
    OptDialog dialog(&provider, *player);
    OptionsPage& page = dialog.GetOptionsPage();
    auto& field = Get<VT::WDG::ValueEdit>(page, 25);
    auto& slider = Get<VT::WDG::Selector>(page, 13);
    EXPECT_EQ(field.GetText(), "+0.0 ct");

    field.SetValue(100.0f, true); // typed
    EXPECT_NEAR(masterTuningFactor.load(), std::pow(2.0f, 1.0f / 12.0f), 1e-6);
    EXPECT_NEAR(slider.GetValue(), 100.0f, 1e-3);
    EXPECT_EQ(field.GetValue(), 100.0f);

    slider.SetValue(-50.0f);
    Report(&slider);
    EXPECT_NEAR(masterTuningFactor.load(), std::pow(2.0f, -50.0f / 1200.0f), 1e-6);
    EXPECT_EQ(field.GetText(), "-50.0 ct");
    masterTuningFactor = 1.0f;
}

TEST_F(OptDialogTest, SwitchesActOnThePlayerAndWarnOnlyWhenLockingIsSwitchedOn)
{
    Start();
    player->useEcoSet = false;
    player->animateKeyboard = true;
    disableMemoryPaging = false;
    OptDialog dialog(&provider, *player);
    OptionsPage& page = dialog.GetOptionsPage();
    auto& eco = Get<VT::WDG::Switch>(page, 22);
    auto& full = Get<VT::WDG::Switch>(page, 19);
    auto& animate = Get<VT::WDG::Switch>(page, 18);
    auto& lock = Get<VT::WDG::Switch>(page, 27);
    EXPECT_EQ(eco.GetState(), 0);
    EXPECT_EQ(full.GetState(), 1);
    EXPECT_EQ(animate.GetState(), 1);
    EXPECT_EQ(lock.GetState(), 0);

    Report(&eco);
    EXPECT_EQ(eco.GetState(), 1);
    EXPECT_EQ(full.GetState(), 0);
    EXPECT_TRUE(player->useEcoSet);
    Report(&full);
    EXPECT_EQ(eco.GetState(), 0);
    EXPECT_EQ(full.GetState(), 1);
    EXPECT_FALSE(player->useEcoSet);
    animate.SetState(0);
    Report(&animate);
    EXPECT_FALSE(player->animateKeyboard);
    EXPECT_EQ(notified, (std::vector<std::pair<int32_t, intptr_t>>{{6, 1}, {6, 0}, {7, 0}}));

    // Off to on warns once; on to on and on to off do not.
    const std::pair<int32_t, size_t> steps[] = {{1, 1}, {1, 1}, {0, 1}, {1, 2}};
    for (const auto& [state, warnings] : steps) {
        lock.SetState(state);
        Report(&lock);
        EXPECT_EQ(disableMemoryPaging, state == 1);
        EXPECT_EQ(presenter.shown.size(), warnings) << state;
    }
    EXPECT_EQ(presenter.shown[0].text, "WARNING: activating this option can slow down\nthe system and / or other "
                                       "applications.\n\nBe sure to restart PlexonPlayer!!");
    EXPECT_EQ(presenter.shown[0].icon, os::MessageIcon::Question);
}

TEST_F(OptDialogTest, WithoutStreamingOnlyTheGeneralPageAndTheBarShowAndClosingAsksNothing)
{
    Start();
    qbsUnavailable = 1;
    OptDialog dialog(&provider, *player);
    EXPECT_FALSE(dialog.HasStreamingPanel());
    VT::WDG::FormStack& stack = *dialog.GetStack();
    ASSERT_EQ(stack.LayerCount(), 2u);
    EXPECT_EQ(stack.GetLayerForm(0)->GetFormId(), OptionsPage::kFormId);
    EXPECT_EQ(stack.GetLayerForm(1)->GetFormId(), OptDialog::kBarFormId);
    EXPECT_EQ(stack.GetExtent().height, 220);
    Report(dialog.GetBar().FindControl(22));
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(OptDialogTest, PresetsShowTheirMemoryAndDisabledStreamingShowsNothing)
{
    StreamingOn();
    Start();
    OptDialog dialog(&provider, *player);
    ASSERT_TRUE(dialog.HasStreamingPanel());
    QBSDialog& panel = dialog.GetStreamingPanel();
    EXPECT_EQ(LabelText(panel, 26), "192.00 kB");
    EXPECT_EQ(LabelText(panel, 31), "384.00 kB");
    EXPECT_EQ(LabelText(panel, 35), "24.00 MB");
    EXPECT_FALSE(panel.IsChanged());
    auto& menu = Get<VT::WDG::ButtonMenu>(panel, 9);
    ASSERT_EQ(menu.Menu().ItemCount(), 4);
    EXPECT_EQ(menu.Menu().Item(1).caption, "high perf.");

    menu.Menu().SetSelectedIndex(1);
    Report(&menu);
    EXPECT_EQ(LabelText(panel, 26), "384.00 kB");
    EXPECT_EQ(LabelText(panel, 31), "0.75 MB");
    EXPECT_EQ(LabelText(panel, 35), "48.00 MB");
    EXPECT_TRUE(panel.IsEdited());
    EXPECT_TRUE(panel.IsChanged());

    // The enable switch turns streaming off: three "n/a" and the field's undefined text.
    auto& enable = Get<VT::WDG::Switch>(panel, 6);
    enable.SetState(0);
    Report(&enable);
    EXPECT_FALSE(enableQBS.load());
    EXPECT_EQ(Engine().editLockDepth, 0);
    for (int32_t id : {26, 31, 35})
        EXPECT_EQ(LabelText(panel, id), "n/a") << id;
    EXPECT_EQ(Get<VT::WDG::ValueEdit>(panel, 1).GetText(), "???");
}

TEST_F(OptDialogTest, ClosingAfterAnEditAsksOnceAndOnlyYesApplies)
{
    for (const bool yes : {false, true}) {
        PreferenceGlobalsGuard::Restore();
        StreamingOn();
        presenter.shown.clear();
        presenter.Answer(yes ? os::MessageAnswer::Yes : os::MessageAnswer::No);
        if (!yes)
            Start();
        OptDialog dialog(&provider, *player);
        QBSDialog& panel = dialog.GetStreamingPanel();
        auto& voices = Get<VT::WDG::ValueEdit>(panel, 1);
        voices.SetValue(256.0f, true); // typed: 256 asks for more than the engine takes
        Report(dialog.GetBar().FindControl(22));
        ASSERT_EQ(presenter.shown.size(), 1u) << yes;
        EXPECT_EQ(presenter.shown[0].text, "Apply QBS changes?\n(settings will be lost otherwise)");
        EXPECT_EQ(presenter.shown[0].buttons, os::MessageButtons::YesNo);
        EXPECT_EQ(GetQbsVoiceCountSetting(), yes ? 248 : 64) << yes;
        // Applied edits leave nothing to ask at the next close.
        EXPECT_EQ(panel.IsEdited(), !yes);
        Report(dialog.GetBar().FindControl(22));
        EXPECT_EQ(presenter.shown.size(), yes ? 1u : 2u) << yes;
    }
    // A count below the least is raised to it.
    PreferenceGlobalsGuard::Restore();
    StreamingOn();
    OptDialog dialog(&provider, *player);
    auto& voices = Get<VT::WDG::ValueEdit>(dialog.GetStreamingPanel(), 1);
    voices.SetValue(3.0f, true);
    Report(dialog.GetStreamingPanel().FindControl(5));
    EXPECT_EQ(GetQbsVoiceCountSetting(), 8);
}

TEST_F(OptDialogTest, FormsWithoutTheBoundControlsAreFatal)
{
    struct Case
    {
        int32_t formId;
        int32_t id;
        const char* type;
        const char* expected;
    };
    const Case cases[] = {
        {301, 26, "Switch", "Error QBSDialog:165"}, {302, 31, "", "Error QBSDialog:166"},
        {303, 35, "Switch", "Error QBSDialog:167"}, {304, 1, "Label", "Error QBSDialog:168"},
        {305, 10, "Label", "Error QBSDialog:169"},  {306, 12, "", "Error QBSDialog:170"},
        {307, 6, "Label", "Error QBSDialog:205"},   {308, 5, "", "Error QBSDialog:206"},
        {309, 9, "Switch", "Error QBSDialog:232"},
    };
    for (const Case& c : cases)
        AddForm(c.formId, 410, 170, PanelControls(c.id, c.type));
    std::vector<ControlSpec> withoutLock = OptionsControls();
    withoutLock.back().type = "Label";
    AddForm(310, 410, 170, withoutLock);
    Start();
    presenter.onPresent = [](const os::MessageRequest& request) { std::fprintf(stderr, "%s\n", request.text); };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        auto load = [&] {
            QBSDialog panel;
            panel.SetResourceProvider(&provider);
            panel.Load(c.formId);
        };
        EXPECT_EXIT(load(), testing::ExitedWithCode(1), HasSubstr(c.expected)) << c.id;
    }
    auto loadOptions = [&] {
        OptionsPage page(*player);
        page.SetResourceProvider(&provider);
        page.Load(310);
    };
    EXPECT_EXIT(loadOptions(), testing::ExitedWithCode(1), HasSubstr("Error OptDialog:101"));
}

TEST_F(OptDialogTest, EachDialogActsOnItsOwnPlayer)
{
    Start();
    Player other([](Player& owner) -> PlayerHost* { return new WatchedPlayerHost(&owner); });
    std::vector<std::pair<int32_t, intptr_t>> otherNotified;
    other.SetNotifyProc(&RecordNotify, &otherNotified);
    player->useEcoSet = false;
    other.useEcoSet = false;
    OptDialog dialog(&provider, *player); // the other player is the current one now
    Report(dialog.GetOptionsPage().FindControl(22));
    EXPECT_TRUE(player->useEcoSet);
    EXPECT_FALSE(other.useEcoSet);
    EXPECT_EQ(notified.size(), 1u);
    EXPECT_TRUE(otherNotified.empty());
}

TEST_F(OptDialogTest, AReloadedPanelActsOnItsNewControls)
{
    StreamingOn();
    Start();
    QBSDialog panel;
    panel.SetResourceProvider(&provider);
    ASSERT_TRUE(panel.Load(QBSDialog::kFormId));
    ASSERT_TRUE(panel.Load(QBSDialog::kFormId));
    auto& menu = Get<VT::WDG::ButtonMenu>(panel, 9);
    EXPECT_EQ(menu.Menu().ItemCount(), 4);
    menu.Menu().SetSelectedIndex(3);
    Report(&menu);
    EXPECT_EQ(LabelText(panel, 35), "48.00 MB"); // 128 voices of 16 units
    panel.Unload();
}

TEST_F(OptDialogTest, ReservedVoicesTakeAClickTypingAndTheArrowKeys)
{
    StreamingOn();
    Start();
    OptDialog dialog(&provider, *player);
    QBSDialog& panel = dialog.GetStreamingPanel();
    auto& voices = Get<VT::WDG::ValueEdit>(panel, 1);
    ASSERT_EQ(voices.GetValue(), 64.0f);
    wdgtest::FormDriver driver(*dialog.GetStack());
    // One click gives the caret; the number typed over the text is taken with Enter.
    ASSERT_TRUE(driver.Click(&voices));
    ASSERT_EQ(voices.GetEditState(), 1);
    driver.Key(22);
    driver.Key(23 | 0x10000000);
    driver.Type("100");
    driver.Key(13);
    EXPECT_EQ(voices.GetValue(), 100.0f);
    EXPECT_TRUE(panel.IsEdited());
    // The field keeps the focus: Up and Page Down step the count.
    driver.Key(129);
    EXPECT_EQ(voices.GetValue(), 101.0f);
    driver.Key(25);
    EXPECT_EQ(voices.GetValue(), 91.0f);
}

// Escape (the dialog manager's cancel) and the window manager's close take the Close switch's
// way: pending streaming edits are asked about once, and a count typed but not yet entered is one
// of them, not dropped.
TEST_F(OptDialogTest, EscapeAndTheWindowManagersCloseAskAsTheCloseSwitchDoes)
{
    StreamingOn();
    Start();
    // Streaming as at first, and Yes the answer to the question.
    auto afresh = [this] {
        PreferenceGlobalsGuard::Restore();
        StreamingOn();
        presenter.shown.clear();
        presenter.Answer(os::MessageAnswer::Yes);
    };
    for (const int32_t query : {VT::AFW::kEventCancelQuery, VT::AFW::kEventCloseQuery}) {
        SCOPED_TRACE(query);
        afresh();
        OptDialog dialog(&provider, *player);
        auto& menu = Get<VT::WDG::ButtonMenu>(dialog.GetStreamingPanel(), 9);
        menu.Menu().SetSelectedIndex(3); // "small inst.": 128 voices
        Report(&menu);
        uint8_t close = 1;
        EXPECT_TRUE(dialog.HandleEvent(query, &close));
        EXPECT_EQ(close, 0) << "the dialog manager would close it a second time";
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_EQ(presenter.shown[0].text, "Apply QBS changes?\n(settings will be lost otherwise)");
        EXPECT_EQ(GetQbsVoiceCountSetting(), 128);
    }

    afresh();
    OptDialog dialog(&provider, *player);
    auto& voices = Get<VT::WDG::ValueEdit>(dialog.GetStreamingPanel(), 1);
    wdgtest::FormDriver driver(*dialog.GetStack());
    ASSERT_TRUE(driver.Click(&voices));
    driver.Key(22);
    driver.Key(23 | 0x10000000);
    driver.Type("100");
    uint8_t close = 1;
    dialog.HandleEvent(VT::AFW::kEventCloseQuery, &close);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(voices.GetEditState(), 0);
    EXPECT_EQ(GetQbsVoiceCountSetting(), 100);
}

// The voice buffer is never below the preload: a preload moved above the voice buffer takes the
// voice buffer up with it, and a voice buffer moved below the preload stays at the preload. What
// the panel shows is what Apply (its switch, or Yes to the question at Escape) stores, and what a
// new dialog shows again. Indexes: (index + 1) x 24 kB; streaming starts at 7 / 15 (192 / 384 kB).
TEST_F(OptDialogTest, TheVoiceBufferShownIsTheOneApplied)
{
    struct Case
    {
        int32_t preload; // the preload selector moved to this index (-1: left)
        int32_t voiceBuffer; // then the voice buffer selector (-1: left)
        int32_t shownPreload;
        int32_t shownVoiceBuffer;
    };
    const Case cases[] = {
        {19, -1, 19, 19}, // 480 kB over 384 kB: both 480 kB
        {35, -1, 35, 35}, // the largest preload
        {15, -1, 15, 15}, // equal to the voice buffer
        {3, -1, 3, 15},   // below it: the voice buffer stays
        {-1, 2, 7, 7},    // a voice buffer moved below the preload stays at it
        {-1, 40, 7, 40},
        {19, 10, 19, 19}, // a voice buffer moved below a raised preload
        {0, 0, 0, 0},
    };
    StreamingOn();
    Start();
    auto kB = [](int32_t index) { return StreamingMemoryText(int64_t(index + 1) * kQbsSizeUnit); };
    for (const bool byEscape : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.preload) + " / " + std::to_string(c.voiceBuffer) +
                         (byEscape ? " by Escape" : " by Apply"));
            PreferenceGlobalsGuard::Restore();
            StreamingOn();
            presenter.shown.clear();
            presenter.Answer(os::MessageAnswer::Yes);
            {
                OptDialog dialog(&provider, *player);
                QBSDialog& panel = dialog.GetStreamingPanel();
                auto& preload = Get<VT::WDG::Selector>(panel, 10);
                auto& voiceBuffer = Get<VT::WDG::Selector>(panel, 12);
                if (c.preload >= 0) {
                    preload.SetValue(float(c.preload) / 35.0f);
                    Report(&preload);
                }
                if (c.voiceBuffer >= 0) {
                    voiceBuffer.SetValue(float(c.voiceBuffer) / 60.0f);
                    Report(&voiceBuffer);
                }
                EXPECT_EQ(LabelText(panel, 26), kB(c.shownPreload));
                EXPECT_EQ(LabelText(panel, 31), kB(c.shownVoiceBuffer));
                EXPECT_EQ(LabelText(panel, 35), StreamingMemoryText(int64_t(c.shownVoiceBuffer + 1) * kQbsSizeUnit * 64));
                if (byEscape) {
                    uint8_t close = 1;
                    dialog.HandleEvent(VT::AFW::kEventCancelQuery, &close);
                    EXPECT_EQ(presenter.shown.size(), 1u);
                } else {
                    Report(panel.FindControl(5));
                }
            }
            EXPECT_EQ(bufferSizeQBS, (c.shownPreload + 1) * kQbsSizeUnit);
            EXPECT_EQ(bufferSizeVoiceQBS, (c.shownVoiceBuffer + 1) * kQbsSizeUnit);
            OptDialog again(&provider, *player);
            EXPECT_EQ(LabelText(again.GetStreamingPanel(), 26), kB(c.shownPreload));
            EXPECT_EQ(LabelText(again.GetStreamingPanel(), 31), kB(c.shownVoiceBuffer));
            EXPECT_FALSE(again.GetStreamingPanel().IsChanged());
        }
    }
}
