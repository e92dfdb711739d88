// The Audio Setup dialog on its own resources: the five forms load with every control, and the
// dialog stacks them, switches pages with its tabs and ends through its buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "afw/Picture.h"
#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/AudioSetupDialog.h"
#include "aio/setup/AudioSetupShared.h"
#include "os/DialogPresenter.h"
#include "tests/aio/SetupDialogFixture.h"
#include "tests/aio/SetupFormSupport.h"
#include "tests/common/FormDriver.h"
#include "tests/player_ui/LoopPresenter.h"
#include "wdg/FormStack.h"
#include "wdg/Label.h"
#include "wdg/List.h"
#include "wdg/ResourceCache.h"
#include "wdg/PopupMenu.h"
#include "wdg/Switch.h"
#include "aio/setup/AudioSetupLists.h"

namespace {

using notara::test::TwoOutputHost;

using notara::test::SetupDialogFixture;

struct ControlRow
{
    int32_t form;
    int32_t id;
    const char* type;
    const char* secondName;
    VT::PXL::RegionRect rect;
    const char* text; // null: no text to compare
};

const ControlRow kControls[] = {
    {1007, 100, "Switch", "", {6, 7, 84, 30}, "SoundCard"},
    {1007, 103, "Switch", "", {84, 7, 162, 30}, "Routing"},
    {1007, 104, "Switch", "", {162, 7, 240, 30}, "MIDI"},
    {1002, 1, "Switch", "", {231, 7, 307, 30}, "OK"},
    {1002, 2, "Switch", "", {311, 7, 387, 30}, "Cancel"},
    {1001, 26, "Label", "", {11, 12, 391, 196}, ""},
    // Two captions reach to just left of their fields, so that their texts are whole in the white
    // font.
    {1001, 7, "Label", "", {18, 21, 70, 37}, "Interface"},
    {1001, 8, "Label", "", {202, 19, 282, 39}, "MultiMedia"},
    {1001, 24, "Switch", "", {282, 19, 298, 39}, ""},
    {1001, 21, "Label", "", {16, 47, 116, 63}, "Sample Rate"},
    {1001, 22, "Label", "", {143, 46, 283, 66}, "44100 Hz"},
    {1001, 23, "Switch", "", {283, 46, 299, 66}, ""},
    {1001, 5, "Label", "", {16, 72, 90, 88}, "Output Device"},
    {1001, 6, "Label", "", {91, 72, 283, 92}, "- not selected -"},
    {1001, 14, "Switch", "", {283, 72, 299, 92}, ""},
    {1001, 103, "Switch", "", {305, 70, 385, 93}, "ASIO Config"},
    {1001, 9, "Label", "", {16, 99, 84, 115}, "Input Device"},
    {1001, 10, "Label", "", {91, 98, 283, 118}, "- not selected -"},
    {1001, 15, "Switch", "", {283, 98, 299, 118}, ""},
    {1001, 18, "Label", "", {16, 126, 116, 142}, "Output Latency"},
    {1001, 2, "Selector", "", {116, 124, 274, 144}, nullptr},
    {1001, 19, "Label", "", {283, 124, 331, 144}, "20 ms"},
    {1001, 20, "Label", "", {16, 150, 116, 166}, "Input Latency"},
    {1001, 3, "Selector", "", {115, 150, 273, 170}, nullptr},
    {1001, 25, "Label", "", {283, 150, 331, 170}, "20 ms"},
    {1006, 26, "Label", "", {11, 12, 391, 196}, ""},
    {1006, 116, "Switch", "", {22, 18, 102, 41}, "Inputs"},
    {1006, 117, "Switch", "", {108, 18, 188, 41}, "Outputs"},
    {1006, 1, "AudioRoutingList", "AudioRoutingList", {19, 46, 383, 186}, nullptr},
    {1008, 26, "Label", "", {9, 9, 389, 199}, ""},
    {1008, 7, "Label", "", {21, 10, 121, 26}, "Input Interface"},
    {1008, 1, "AudioMidiList", "AudioMidiList", {21, 28, 371, 98}, nullptr},
    {1008, 8, "Label", "", {21, 103, 121, 119}, "Output Interface"},
    {1008, 2, "AudioMidiList", "AudioMidiList", {21, 123, 371, 193}, nullptr},
};

std::string TextOf(VT::WDG::Control& control)
{
    if (auto* label = dynamic_cast<VT::WDG::Label*>(&control))
        return label->GetTextElement().Text().GetText();
    if (auto* button = dynamic_cast<VT::WDG::Switch*>(&control))
        return button->GetTextElement().Text().GetText();
    return "<no text>";
}

using SetupResourcesTest = SetupDialogFixture;

// Every form loads from the library's resources at its size with the controls of its table, at
// their rectangles once attached to their pictures, the audio lists created under their own type.
TEST_F(SetupResourcesTest, FormsLoadWithEveryControl)
{
    const struct
    {
        int32_t id;
        int32_t height;
    } forms[] = {{1001, 205}, {1002, 40}, {1006, 205}, {1007, 32}, {1008, 205}};
    for (const auto& entry : forms) {
        VT::WDG::Form form;
        form.SetResourceProvider(&provider);
        ASSERT_TRUE(form.Load(entry.id)) << entry.id;
        const VT::WDG::FormSize size = form.GetSize();
        EXPECT_EQ(size.width, 400) << entry.id;
        EXPECT_EQ(size.height, entry.height) << entry.id;
        int32_t rows = 0;
        for (const ControlRow& row : kControls) {
            if (row.form != entry.id)
                continue;
            ++rows;
            VT::WDG::Control* control = form.FindControl(row.id);
            ASSERT_NE(control, nullptr) << row.form << "/" << row.id;
            EXPECT_EQ(control->GetTypeName(), row.type) << row.form << "/" << row.id;
            EXPECT_EQ(control->GetSecondName(), row.secondName) << row.form << "/" << row.id;
            const VT::PXL::RegionRect& r = control->GetRect();
            EXPECT_TRUE(r.left == row.rect.left && r.top == row.rect.top && r.right == row.rect.right &&
                        r.bottom == row.rect.bottom)
                << row.form << "/" << row.id << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
            if (row.text) {
                EXPECT_EQ(TextOf(*control), row.text) << row.form << "/" << row.id;
            }
            if (std::string(row.secondName) == "AudioRoutingList") {
                EXPECT_NE(dynamic_cast<AudioRoutingList*>(control), nullptr);
            }
            if (std::string(row.secondName) == "AudioMidiList") {
                EXPECT_NE(dynamic_cast<AudioMidiList*>(control), nullptr);
            }
        }
        int32_t count = 0;
        for (const ControlRow& row : kControls)
            count += row.form == entry.id && form.FindControl(row.id) ? 1 : 0;
        EXPECT_EQ(int32_t(form.Controls().size()), rows) << entry.id;
        EXPECT_EQ(count, rows);
    }
    // The lists are stored as plain lists: without the audio types they load as such, their
    // second name kept.
    VT::WDG::ControlRegistry::Clear();
    VT::WDG::RegisterLabel();
    VT::WDG::RegisterSwitch();
    VT::WDG::RegisterSelector();
    VT::WDG::RegisterList();
    for (const ControlRow& row : kControls) {
        if (*row.secondName == 0)
            continue;
        VT::WDG::Form form;
        form.SetResourceProvider(&provider);
        ASSERT_TRUE(form.Load(row.form));
        VT::WDG::Control* control = form.FindControl(row.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetTypeName(), "List");
        EXPECT_EQ(control->GetSecondName(), row.secondName);
    }
}

// The pictures of the dialog load through map 1000 with the frames the controls need.
TEST_F(SetupResourcesTest, PicturesLoadWithTheirFrames)
{
    const struct
    {
        int32_t id;
        int32_t frames;
        int32_t width;
        int32_t height;
    } pictures[] = {{1001, 1, 16, 16}, {1002, 1, 16, 16}, {1003, 2, 16, 16}, {1004, 1, 10, 20}, {1005, 1, 16, 20},
                    {1006, 1, 16, 16}, {1007, 2, 16, 20}, {1010, 1, 16, 16},  {1011, 3, 16, 16}};
    VT::WDG::PictureCache* cache = provider.GetPictureCache();
    ASSERT_NE(cache, nullptr);
    for (const auto& entry : pictures) {
        auto* picture = static_cast<VT::AFW::Picture*>(cache->Acquire(entry.id, false));
        ASSERT_NE(picture, nullptr) << entry.id;
        EXPECT_EQ(std::max(picture->FrameCount(), 1), entry.frames) << entry.id;
        EXPECT_EQ(picture->FrameWidth(), entry.width) << entry.id;
        EXPECT_EQ(picture->FrameHeight(), entry.height) << entry.id;
        cache->Release(entry.id);
    }
}

// Answers each question of the modal loop with the test's step, given the iteration, and counts
// the questions.
struct StepPresenter
{
    explicit StepPresenter(std::function<int(int32_t)> step)
        : presenter([this, step](const os::DialogRequest& request) {
              ++asked;
              return step(request.iteration);
          })
    {
    }
    int32_t asked = 0;
    notara::test::LoopPresenter presenter;
};

// A press and release at the centre of the form's control, through the dialog's stack (the
// pages hold controls with the buttons' ids).
bool ClickIn(AudioSetupDialog& dialog, VT::WDG::Form& form, int32_t id)
{
    VT::WDG::Control* control = form.FindControl(id);
    if (!control)
        return false;
    const VT::PXL::RegionRect& r = control->GetRect();
    os::Point point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    VT::WDG::FormStack& stack = *dialog.GetStack();
    stack.PointToStack(&form, point);
    VT::AFW::MouseMoveInfo move{point.x, point.y, 0};
    stack.HandleEvent(VT::AFW::kEventMouseMove, &move);
    VT::AFW::MouseButtonInfo press{point.x, point.y, 0, 1, 1};
    stack.HandleEvent(VT::AFW::kEventMouseButton, &press);
    VT::AFW::MouseButtonInfo release{point.x, point.y, 0, 1, 2};
    stack.HandleEvent(VT::AFW::kEventMouseButton, &release);
    return true;
}

// A click on the port cell of a row of the routing page's list, as the stack delivers it.
void ClickPortCell(AudioSetupDialog& dialog, VT::WDG::List& list, int32_t row)
{
    const VT::PXL::RegionRect cell = list.CellRect(row, 1);
    os::Point point{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    VT::WDG::FormStack& stack = *dialog.GetStack();
    stack.PointToStack(&dialog.routing, point);
    VT::AFW::MouseButtonInfo press{point.x, point.y, 0, 1, 1};
    stack.HandleEvent(VT::AFW::kEventMouseButton, &press);
    VT::AFW::MouseButtonInfo release{point.x, point.y, 0, 1, 2};
    stack.HandleEvent(VT::AFW::kEventMouseButton, &release);
}

template <class Host> class SetupDialogOn : public SetupDialogFixture
{
protected:
    void SetUp() override
    {
        SetupDialogFixture::SetUp();
        SetupShared() = AudioSetupShared{};
        manager = host.GetDeviceManager();
        manager->Init(nullptr);
        ASSERT_TRUE(host.RestoreDevice());
    }
    void TearDown() override
    {
        manager->Stop();
        SetupShared() = AudioSetupShared{};
        SetupDialogFixture::TearDown();
    }
    static bool IsShown(VT::WDG::Form& form) { return form.IsActive(); }

    Host host;
    AudioDeviceManager* manager = nullptr;
};
using SetupDialogTest = SetupDialogOn<TwoOutputHost>;

// A host with two inputs as well: the routing page shows its Inputs switch.
class TwoWayHost : public TwoOutputHost
{
public:
    int32_t GetNumInputs() override { return 2; }
    void GetInputPortName(int32_t channel, char* text, int32_t size) override
    {
        std::snprintf(text, size_t(size), "In %d", channel + 1);
    }
};
using SetupDialogTwoWayTest = SetupDialogOn<TwoWayHost>;

// The five forms stack tab bar, sound card page, buttons; the tabs switch the page shown and mark
// their own switch; without the tab bar only the page and the buttons remain.
TEST_F(SetupDialogTest, TabsSwitchThePagesAndTheStackFitsThem)
{
    AudioSetupDialog dialog(&provider);
    ASSERT_TRUE(dialog.HasForms());
    dialog.manager = manager;
    dialog.host = &host;
    VT::WDG::FormStack& stack = *dialog.GetStack();
    EXPECT_EQ(stack.LayerCount(), 5u);
    EXPECT_EQ(dialog.CurrentPage(), &dialog.soundCard);
    EXPECT_EQ(stack.GetExtent().width, 400);
    EXPECT_EQ(stack.GetExtent().height, 32 + 205 + 40);

    auto tabState = [&](int32_t id) {
        return static_cast<VT::WDG::Switch*>(dialog.TabBar().FindControl(id))->GetState();
    };
    std::vector<std::string> seen;
    StepPresenter presenter([&](int32_t iteration) {
        wdgtest::FormDriver driver(dialog);
        EXPECT_NE(dialog.GetChild().GetNativeHandle(), 0u);
        const int32_t tabs[] = {103, 104, 100};
        VT::WDG::Form* pages[] = {&dialog.routing, &dialog.midi, &dialog.soundCard};
        if (iteration < 3) {
            EXPECT_TRUE(driver.Click(tabs[iteration]));
            EXPECT_EQ(dialog.CurrentPage(), pages[iteration]);
            for (VT::WDG::Form* page : pages)
                EXPECT_EQ(IsShown(*page), page == pages[iteration]) << iteration;
            for (int32_t tab : tabs)
                EXPECT_EQ(tabState(tab), tab == tabs[iteration] ? 1 : 0) << iteration;
            EXPECT_EQ(stack.GetExtent().height, 32 + 205 + 40);
            return os::kDialogContinue;
        }
        return os::kDialogCancel;
    });
    EXPECT_EQ(dialog.Run("Audio Setup"), 0);
    EXPECT_EQ(presenter.asked, 4);

    dialog.showTabs = 0;
    StepPresenter noTabs([&](int32_t) {
        EXPECT_FALSE(dialog.TabBar().IsActive());
        EXPECT_TRUE(dialog.soundCard.IsActive());
        EXPECT_TRUE(dialog.ButtonBar().IsActive());
        EXPECT_EQ(stack.GetExtent().height, 205 + 40);
        EXPECT_EQ(wdgtest::FormDriver(dialog).Find(103), dialog.soundCard.FindControl(103));
        return os::kDialogCancel;
    });
    EXPECT_EQ(dialog.Run("Audio Setup"), 0);
    EXPECT_EQ(noTabs.asked, 1);
}

// OK clicked applies and writes; Cancel clicked, the close box and an end the buttons did not
// make are all Cancel: the preferences' device comes back.
TEST_F(SetupDialogTest, ButtonsEndTheDialog)
{
    const int32_t device = manager->GetAudioDevice();
    ASSERT_NE(device, -1);
    const struct
    {
        int32_t button; // 0: no click
        int answer;     // after the click
        int32_t result;
    } cases[] = {
        {AudioSetupDialog::kOk, os::kDialogContinue, 1},
        {AudioSetupDialog::kCancel, os::kDialogContinue, 0},
        {0, os::kDialogCancel, 0},
        {0, os::DialogEnd(1), 0},
    };
    for (const auto& c : cases) {
        AudioSetupDialog dialog(&provider);
        dialog.manager = manager;
        dialog.host = &host;
        StepPresenter presenter([&](int32_t iteration) {
            if (iteration > 3)
                return os::kDialogCancel; // the click did not end it
            if (c.button != 0) {
                EXPECT_TRUE(ClickIn(dialog, dialog.ButtonBar(), c.button));
            }
            return c.answer;
        });
        EXPECT_EQ(dialog.Run("Audio Setup"), c.result) << c.button << " " << c.answer;
        EXPECT_EQ(presenter.asked, 1) << c.button << " " << c.answer;
        EXPECT_EQ(manager->GetAudioDevice(), device);
        EXPECT_TRUE(manager->IsRunning());
    }
}

// The host's entry opens the window on the library's resources, with its title.
TEST_F(SetupDialogTest, TheHostOpensTheWindow)
{
    std::vector<std::string> titles;
    int32_t extentHeight = 0;
    notara::test::LoopPresenter recorder([&](const os::DialogRequest& request) {
        if (request.iteration == 0)
            titles.push_back(request.title ? request.title : "");
        // The client area is the stack's extent, 277 rows high (dialog units alone round it down).
        os::Rect client{};
        if (request.window && os::GetClientRect(request.window, &client))
            extentHeight = client.bottom - client.top;
        return request.iteration < 2 ? os::kDialogContinue : os::kDialogCancel;
    });
    EXPECT_EQ(host.ShowSetupDialog(nullptr, 1, "Setup of the Test"), 0);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Setup of the Test");
    EXPECT_EQ(extentHeight, 32 + 205 + 40);
}

// The routing page's list as loaded: every row's port column shows the first frame of the list's
// own picture (the arrow) at the cell's top-left corner, the channel and port columns keep their
// texts, and a press on a row's cell opens the port menu for that row.
TEST_F(SetupDialogTest, RoutingListPaintsItsArrowAndOpensTheMenuOfTheRowPressed)
{
    AudioSetupDialog dialog(&provider);
    ASSERT_TRUE(dialog.HasForms());
    dialog.manager = manager;
    dialog.host = &host;
    auto* list = dynamic_cast<AudioRoutingList*>(dialog.routing.FindControl(1));
    ASSERT_NE(list, nullptr);
    const VT::AFW::Picture* arrow = list->GetIconPicture();
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(list->GetIconPictureId(0), 1007);

    StepPresenter presenter([&](int32_t iteration) {
        if (iteration > 0)
            return os::kDialogCancel;
        wdgtest::FormDriver driver(dialog);
        EXPECT_TRUE(driver.Click(103));
        EXPECT_EQ(list->RowCount(), 2);
        if (list->RowCount() != 2)
            return os::kDialogCancel;
        EXPECT_EQ(list->Row(0).texts[0], "Out 1");

        VT::AFW::Picture target;
        EXPECT_TRUE(target.SetSize(400, 205, true));
        target.FillArea(0, 0, 400, 205, 0xFF000000);
        list->Paint(target);
        for (int32_t row = 0; row < 2; ++row) {
            const VT::PXL::RegionRect cell = list->CellRect(row, 2);
            EXPECT_EQ(cell.right - cell.left, 18);
            for (const auto& [x, y] : {std::pair{1, 1}, std::pair{7, 8}, std::pair{8, 11}, std::pair{14, 4}})
                EXPECT_EQ(target.PixelAt(cell.left + x, cell.top + y), arrow->PixelAt(x, y))
                    << row << " " << x << "," << y;
        }

        // A press on the port cell of row 1, as the stack delivers it.
        const VT::PXL::RegionRect cell = list->CellRect(1, 1);
        os::Point point{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        dialog.GetStack()->PointToStack(&dialog.routing, point);
        VT::AFW::MouseMoveInfo move{point.x, point.y, 0};
        dialog.GetStack()->HandleEvent(VT::AFW::kEventMouseMove, &move);
        VT::AFW::MouseButtonInfo press{point.x, point.y, 0, 1, 1};
        dialog.GetStack()->HandleEvent(VT::AFW::kEventMouseButton, &press);
        EXPECT_EQ(dialog.routing.menuRow, 1);
        EXPECT_TRUE(dialog.routing.menu.IsOpen());
        return os::kDialogContinue;
    });
    EXPECT_EQ(dialog.Run("Audio Setup"), 0);
    EXPECT_EQ(presenter.asked, 2);
}

// Every drop-down of the sound card page opened from another's open menu (the page's one menu
// refilled), with the menu left open or closed by Escape, then the dialog ended by OK, Cancel or
// the close box: the menu shows the second drop-down's choices under its field, the stack's
// overlay lets go of it, and the dialog ends and goes without touching it. The routing rows'
// menu the same, row from row.
TEST_F(SetupDialogTest, EveryDropDownOpenedFromAnotherEndsWithTheDialog)
{
    struct DropDown
    {
        int32_t arrow;
        int32_t field;
        int32_t menuId;
    };
    const DropDown dropDowns[] = {{14, 6, 5555}, {24, 8, 5558}, {23, 22, 5557}, {15, 10, 5559}};
    enum Close { kOkClicked, kCancelClicked, kCloseBox };
    int32_t runs = 0;
    for (const DropDown& first : dropDowns)
        for (const DropDown& second : dropDowns)
            for (const bool escape : {true, false})
                for (const Close close : {kOkClicked, kCancelClicked, kCloseBox}) {
                    if (first.arrow == second.arrow)
                        continue;
                    const std::string what = std::to_string(first.arrow) + " then " + std::to_string(second.arrow) +
                                             (escape ? ", Escape, " : ", ") + std::to_string(int(close));
                    AudioSetupDialog dialog(&provider);
                    ASSERT_TRUE(dialog.HasForms());
                    dialog.manager = manager;
                    dialog.host = &host;
                    StepPresenter presenter([&](int32_t iteration) {
                        if (iteration > 0)
                            return os::kDialogCancel; // the click did not end it
                        VT::WDG::FormStack& stack = *dialog.GetStack();
                        VT::WDG::PopupMenu& menu = dialog.soundCard.menu;
                        VT::WDG::Control* secondField = dialog.soundCard.FindControl(second.field);
                        if (!dialog.soundCard.FindControl(first.arrow)->IsVisible() ||
                            !dialog.soundCard.FindControl(second.arrow)->IsVisible() || !secondField)
                            return os::kDialogCancel; // a host without inputs has no input drop-down
                        ++runs;
                        EXPECT_TRUE(ClickIn(dialog, dialog.soundCard, first.arrow)) << what;
                        EXPECT_EQ(VT::WDG::PopupMenu::GetOpenMenu(), &menu) << what;
                        EXPECT_TRUE(ClickIn(dialog, dialog.soundCard, second.arrow)) << what;
                        EXPECT_EQ(VT::WDG::PopupMenu::GetOpenMenu(), &menu) << what;
                        EXPECT_EQ(menu.GetId(), second.menuId) << what;
                        EXPECT_EQ(stack.GetOverlayForm().Controls(), std::vector<VT::WDG::Control*>{&menu}) << what;
                        os::Rect field{secondField->GetRect().left, secondField->GetRect().top,
                                       secondField->GetRect().right, secondField->GetRect().bottom};
                        stack.RectToStack(&dialog.soundCard, field);
                        // Under the field, or moved up to end at the stack's bottom.
                        EXPECT_EQ(menu.GetRect().left, field.left) << what;
                        EXPECT_TRUE(menu.GetRect().top == field.bottom ||
                                    menu.GetRect().bottom == stack.GetExtent().height)
                            << what << ": " << menu.GetRect().top << " " << field.bottom;
                        if (escape) {
                            VT::AFW::KeyDownInfo key{1, 0, 1};
                            EXPECT_TRUE(stack.HandleEvent(VT::AFW::kEventKeyDown, &key)) << what;
                            EXPECT_EQ(VT::WDG::PopupMenu::GetOpenMenu(), nullptr) << what;
                            EXPECT_TRUE(stack.GetOverlayForm().Controls().empty()) << what;
                        }
                        if (close == kCloseBox)
                            return os::kDialogCancel;
                        EXPECT_TRUE(ClickIn(dialog, dialog.ButtonBar(),
                                            close == kOkClicked ? AudioSetupDialog::kOk : AudioSetupDialog::kCancel))
                            << what;
                        return os::kDialogContinue;
                    });
                    dialog.Run("Audio Setup");
                    EXPECT_EQ(presenter.asked, 1) << what;
                }
    EXPECT_GE(runs, 6 * 2 * 3);

    // The routing page: the port menu of row 0 opened from row 1's (whose menu covers the rows
    // below it), then the dialog cancelled.
    for (const bool escape : {true, false}) {
        AudioSetupDialog dialog(&provider);
        dialog.manager = manager;
        dialog.host = &host;
        StepPresenter presenter([&](int32_t) {
            wdgtest::FormDriver driver(dialog);
            EXPECT_TRUE(driver.Click(103));
            auto* list = dynamic_cast<AudioRoutingList*>(dialog.routing.FindControl(1));
            if (!list || list->RowCount() < 2)
                return os::kDialogCancel;
            VT::WDG::FormStack& stack = *dialog.GetStack();
            for (int32_t row : {1, 0}) {
                ClickPortCell(dialog, *list, row);
                EXPECT_EQ(dialog.routing.menuRow, row);
                EXPECT_EQ(VT::WDG::PopupMenu::GetOpenMenu(), &dialog.routing.menu);
            }
            EXPECT_EQ(stack.GetOverlayForm().Controls(), std::vector<VT::WDG::Control*>{&dialog.routing.menu});
            if (escape) {
                VT::AFW::KeyDownInfo key{1, 0, 1};
                stack.HandleEvent(VT::AFW::kEventKeyDown, &key);
                EXPECT_TRUE(stack.GetOverlayForm().Controls().empty());
            }
            return os::kDialogCancel;
        });
        dialog.Run("Audio Setup");
        EXPECT_EQ(presenter.asked, 1);
    }
    EXPECT_EQ(VT::WDG::PopupMenu::GetOpenMenu(), nullptr);
}

// A menu open while its page changes what it shows: each sound card drop-down's menu and the
// routing page's port menu of an output, then another tab clicked (or, on the routing page, a
// direction switch). The click does what it says and the menu closes with the page that opened it: no
// choices of a hidden page or of the other direction stay open over the dialog.
TEST_F(SetupDialogTwoWayTest, AMenuClosesWhenItsPageOrDirectionChanges)
{
    constexpr int32_t kInputs = 116;
    constexpr int32_t kOutputs = 117;
    struct Row
    {
        const char* opener; // "arrow <id>" on the sound card page, "row <n>" of the routing page's outputs
        int32_t arrowOrRow;
        int32_t tab; // clicked on the tab bar; 0: the routing page's Inputs switch, -1: its Outputs switch
    };
    const Row rows[] = {
        {"arrow", 14, 103}, {"arrow", 14, 104}, {"arrow", 24, 103}, {"arrow", 23, 104}, {"row", 1, 100},
        {"row", 0, 104},    {"row", 1, 0},      {"row", 0, 0},      {"row", 1, -1},
    };
    int32_t opened = 0;
    for (const Row& row : rows) {
        const std::string what = std::string(row.opener) + " " + std::to_string(row.arrowOrRow) + ", then " +
                                 (row.tab > 0 ? "tab " + std::to_string(row.tab)
                                  : row.tab == 0 ? std::string("the Inputs switch")
                                                 : std::string("the Outputs switch"));
        AudioSetupDialog dialog(&provider);
        ASSERT_TRUE(dialog.HasForms());
        dialog.manager = manager;
        dialog.host = &host;
        StepPresenter presenter([&](int32_t iteration) {
            if (iteration > 0)
                return os::kDialogCancel;
            VT::WDG::FormStack& stack = *dialog.GetStack();
            VT::WDG::PopupMenu* menu = &dialog.soundCard.menu;
            VT::WDG::Form* page = &dialog.soundCard;
            if (std::string(row.opener) == "arrow") {
                EXPECT_TRUE(ClickIn(dialog, dialog.soundCard, row.arrowOrRow)) << what;
            } else {
                page = &dialog.routing;
                menu = &dialog.routing.menu;
                EXPECT_TRUE(ClickIn(dialog, dialog.TabBar(), 103)) << what;
                EXPECT_FALSE(dialog.routing.showInputs) << what;
                auto* list = dynamic_cast<AudioRoutingList*>(dialog.routing.FindControl(1));
                if (!list || list->RowCount() <= row.arrowOrRow)
                    return os::kDialogCancel;
                ClickPortCell(dialog, *list, row.arrowOrRow);
            }
            EXPECT_EQ(VT::WDG::PopupMenu::GetOpenMenu(), menu) << what;
            if (VT::WDG::PopupMenu::GetOpenMenu() != menu)
                return os::kDialogCancel;
            ++opened;
            if (row.tab > 0) {
                EXPECT_TRUE(ClickIn(dialog, dialog.TabBar(), row.tab)) << what;
                EXPECT_NE(dialog.CurrentPage(), page) << what;
            } else {
                // The Outputs switch while the outputs show: the same direction, yet a click
                // beside the menu.
                EXPECT_TRUE(ClickIn(dialog, dialog.routing, row.tab == 0 ? kInputs : kOutputs)) << what;
                EXPECT_EQ(dialog.routing.showInputs, row.tab == 0) << what;
            }
            EXPECT_EQ(VT::WDG::PopupMenu::GetOpenMenu(), nullptr) << what;
            EXPECT_FALSE(menu->IsOpen()) << what;
            EXPECT_TRUE(stack.GetOverlayForm().Controls().empty()) << what;
            // The page shown takes the next click, as no menu lies over it.
            EXPECT_TRUE(ClickIn(dialog, dialog.ButtonBar(), AudioSetupDialog::kCancel)) << what;
            return os::kDialogContinue;
        });
        EXPECT_EQ(dialog.Run("Audio Setup"), 0) << what;
        EXPECT_EQ(presenter.asked, 1) << what;
    }
    EXPECT_EQ(opened, int32_t(std::size(rows)));
    EXPECT_EQ(VT::WDG::PopupMenu::GetOpenMenu(), nullptr);
}

} // namespace
