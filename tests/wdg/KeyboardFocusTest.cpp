// The keyboard's way through a form: Tab and Shift+Tab move the focus over the controls, the
// focused control shows a frame, Space presses a focused button, a click takes the frame away; a
// field or slider Tab framed takes the keys, and a control leaving its form takes the focus along.
#include "afw/Window.h"
#include "tests/common/FormDriver.h"
#include "tests/wdg/ControlStage.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

#include <vector>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

constexpr int32_t kTab = 6;
constexpr int32_t kSpace = 19;
constexpr int32_t kShift = 0x10000000;
constexpr int32_t kCtrl = 0x20000000;
constexpr int32_t kReturn = 13;
constexpr int32_t kHome = 22;
constexpr int32_t kEnd = 23;
constexpr int32_t kPageUp = 24;
constexpr int32_t kPageDown = 25;
constexpr int32_t kUp = 129;
constexpr int32_t kDown = 130;
constexpr int32_t kLeft = 131;
constexpr int32_t kRight = 132;

class KeyboardFocusTest : public ControlStage
{
protected:
    KeyboardFocusTest()
    {
        first = Add(new Switch(), 1, {20, 20, 40, 30});
        first->SetMode(4); // a check box
        second = Add(new Switch(), 2, {60, 20, 80, 30});
        second->SetMode(4);
        field = Add(new ValueEdit(), 3, {100, 20, 160, 30});
        first->AddListener(&listener);
        second->AddListener(&listener);
    }
    // The pixels of a control's outline in the back buffer after a full composite.
    std::vector<uint32_t> Outline(const Control& control)
    {
        Composite();
        const VT::PXL::RegionRect& r = control.GetRect();
        std::vector<uint32_t> pixels;
        for (int32_t x = r.left; x < r.right; ++x) {
            pixels.push_back(Pixel(x, r.top));
            pixels.push_back(Pixel(x, r.bottom - 1));
        }
        return pixels;
    }

    Switch* first = nullptr;
    Switch* second = nullptr;
    ValueEdit* field = nullptr;
    HearingListener listener;
};

} // namespace

TEST_F(KeyboardFocusTest, TabMovesAShownFocusAndSpacePressesTheButton)
{
    const std::vector<uint32_t> plain = Outline(*first);
    EXPECT_TRUE(KeyDown(kTab));
    EXPECT_EQ(Stack().GetFocusControl(), first);
    EXPECT_TRUE(Stack().IsFocusShown());
    EXPECT_NE(Outline(*first), plain) << "the focused check box shows no frame";

    // Space toggles the focused check box, which keeps the focus and its frame.
    EXPECT_TRUE(KeyDown(kSpace));
    EXPECT_EQ(first->GetState(), 1);
    EXPECT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(Stack().GetFocusControl(), first);
    EXPECT_TRUE(Stack().IsFocusShown());

    // On through the form and round; Shift+Tab goes back.
    const std::vector<Control*> order = {second, field, first};
    for (Control* expected : order) {
        KeyDown(kTab);
        EXPECT_EQ(Stack().GetFocusControl(), expected) << expected->GetId();
    }
    KeyDown(kTab | kShift);
    EXPECT_EQ(Stack().GetFocusControl(), field);
    EXPECT_TRUE(field->IsFocused());
    KeyDown(kTab | kShift);
    EXPECT_EQ(Stack().GetFocusControl(), second);
    EXPECT_FALSE(field->IsFocused());

    // A click on another control takes the frame away; Space then presses nothing.
    const std::vector<uint32_t> framed = Outline(*second);
    Press(30, 25);
    Release(30, 25);
    EXPECT_EQ(first->GetState(), 0);
    EXPECT_FALSE(Stack().IsFocusShown());
    EXPECT_NE(Outline(*second), framed);
    listener.heard.clear();
    KeyDown(kSpace);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_EQ(second->GetState(), 0);
}

// A click on the form's empty background, where no control lies, takes the frame away as a
// click on a control does, by each button and a double click; the focus stays where it was (only a
// control moves or clears it) and Tab shows the frame again there.
TEST_F(KeyboardFocusTest, AClickOnTheEmptyBackgroundTakesTheFrameAway)
{
    const std::vector<uint32_t> plain = Outline(*second);
    for (const int32_t button : {1, 2, 4}) {
        for (const int32_t action : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "button " << button << " action " << action);
            KeyDown(kTab | kShift);
            while (Stack().GetFocusControl() != second)
                KeyDown(kTab);
            ASSERT_TRUE(Stack().IsFocusShown());
            ASSERT_NE(Outline(*second), plain);
            Mouse(5, 5, action, button);
            Mouse(5, 5, 2, button);
            EXPECT_FALSE(Stack().IsFocusShown());
            EXPECT_EQ(Stack().GetFocusControl(), second);
            EXPECT_EQ(Outline(*second), plain) << "the frame stayed";
            listener.heard.clear();
            KeyDown(kSpace);
            EXPECT_TRUE(listener.heard.empty()) << "Space pressed a control that shows no focus";
        }
    }
    // A release alone (the press was elsewhere) leaves the frame.
    KeyDown(kTab);
    ASSERT_TRUE(Stack().IsFocusShown());
    Mouse(5, 5, 2, 1);
    EXPECT_TRUE(Stack().IsFocusShown());
}

// Space on the control Tab framed is that control's whether it presses it (a check box) or not
// (a slider): its character goes no further than the form, to the window's owner neither; a
// field Tab framed still takes it as typing.
TEST_F(KeyboardFocusTest, SpaceOnAFramedControlKeepsItsCharacter)
{
    auto* slider = Add(new Selector(), 4, {180, 20, 240, 30});
    for (Control* target : {static_cast<Control*>(first), static_cast<Control*>(slider)}) {
        SCOPED_TRACE(target->GetId());
        while (Stack().GetFocusControl() != target)
            ASSERT_TRUE(KeyDown(kTab));
        ASSERT_TRUE(Stack().IsFocusShown());
        KeyDown(kSpace);
        char space = ' ';
        EXPECT_TRUE(Stack().HandleEvent(VT::AFW::kEventChar, &space));
        // The next key's character is not held back.
        KeyDown('a');
        char letter = 'a';
        EXPECT_FALSE(Stack().HandleEvent(VT::AFW::kEventChar, &letter));
    }
    while (Stack().GetFocusControl() != field)
        KeyDown(kTab);
    KeyDown(kSpace);
    char space = ' ';
    EXPECT_TRUE(Stack().HandleEvent(VT::AFW::kEventChar, &space));
    EXPECT_EQ(field->GetEditState(), 1);
}

TEST_F(KeyboardFocusTest, DisabledAndHiddenControlsAreSkipped)
{
    second->SetEnabled(false);
    field->SetVisible(false);
    KeyDown(kTab);
    EXPECT_EQ(Stack().GetFocusControl(), first);
    KeyDown(kTab);
    EXPECT_EQ(Stack().GetFocusControl(), first) << "the only tab stop keeps the focus";
}

TEST_F(KeyboardFocusTest, AButtonThatLeavesItsFormOnSpaceTakesTheFocusAlong)
{
    // The check box's action takes it off the form; the test deletes it afterwards, as an owner
    // that removes a control would. Nothing may still point at it.
    class Detacher : public ControlListener
    {
    public:
        explicit Detacher(Form& form) : m_form(form) {}
        bool OnControlEvent(int32_t controlId, int32_t, void*) override
        {
            if (!detached)
                detached = m_form.RemoveControl(controlId);
            return true;
        }
        Control* detached = nullptr;

    private:
        Form& m_form;
    } detacher(form);
    first->AddListener(&detacher);
    KeyDown(kTab);
    ASSERT_EQ(Stack().GetFocusControl(), first);
    KeyDown(kSpace);
    ASSERT_EQ(detacher.detached, first);
    EXPECT_EQ(Stack().GetFocusControl(), nullptr);
    EXPECT_FALSE(Stack().IsFocusShown());
    first->RemoveListener(&detacher);
    first->RemoveListener(&listener);
    delete first;
    first = nullptr;
    KeyDown(kTab);
    EXPECT_EQ(Stack().GetFocusControl(), second);
}

// A field and a slider Tab brought the focus to take the keyboard, whatever their records say
// about keyboard stepping: the field steps with Up, Down, Page Up/Down, Home and End, takes typing
// over its text (Ctrl+A selects it all), Return enters it and a refused number leaves the value;
// the slider steps with the four arrows and Page Up/Down, Home and End go to its ends.
TEST_F(KeyboardFocusTest, AFieldAndASliderReachedByTabTakeTheKeys)
{
    auto* slider = Add(new Selector(), 4, {20, 50, 120, 60});
    slider->SetMinimum(-200.0f);
    slider->SetMaximum(200.0f);
    slider->SetSteps(400);
    slider->SetValue(0.0f);
    field->SetRange(-200.0f, 200.0f);
    field->SetFormat("%+.1f ct");
    field->SetValue(0.0f);
    wdgtest::FormDriver keys(Stack());
    KeyDown(kTab);
    KeyDown(kTab);
    KeyDown(kTab);
    ASSERT_EQ(Stack().GetFocusControl(), field);
    struct Step
    {
        int32_t key;
        float value;
    };
    for (const Step& step : {Step{kUp, 1.0f}, Step{kUp, 2.0f}, Step{kDown, 1.0f}, Step{kPageUp, 11.0f},
                             Step{kPageDown, 1.0f}, Step{kHome, 200.0f}, Step{kEnd, -200.0f}}) {
        KeyDown(step.key);
        EXPECT_EQ(field->GetValue(), step.value) << step.key;
    }
    keys.Type("15");
    EXPECT_EQ(field->GetText(), "15");
    keys.Key(kReturn);
    EXPECT_EQ(field->GetValue(), 15.0f);
    EXPECT_EQ(field->GetText(), "+15.0 ct");
    EXPECT_EQ(Stack().GetFocusControl(), field);
    EXPECT_TRUE(Stack().IsFocusShown());
    // Ctrl+A and typing replace the whole text; "nan" is no number.
    KeyDown('A' | kCtrl);
    EXPECT_TRUE(field->HasSelection());
    keys.Type("nan");
    keys.Key(kReturn);
    EXPECT_EQ(field->GetValue(), 15.0f);
    EXPECT_EQ(field->GetText(), "+15.0 ct");
    keys.Key(kUp);
    EXPECT_EQ(field->GetValue(), 16.0f);
    // Tab enters what was typed and moves on.
    keys.Type("-7");
    KeyDown(kTab);
    EXPECT_EQ(field->GetValue(), -7.0f);
    ASSERT_EQ(Stack().GetFocusControl(), slider);
    EXPECT_EQ(field->GetEditState(), 0);
    EXPECT_EQ(Stack().GetKeyboardTarget(), nullptr);

    for (const Step& step : {Step{kRight, 1.0f}, Step{kRight, 2.0f}, Step{kLeft, 1.0f}, Step{kUp, 2.0f},
                             Step{kDown, 1.0f}, Step{kPageUp, 11.0f}, Step{kPageDown, 1.0f}, Step{kHome, 200.0f},
                             Step{kEnd, -200.0f}}) {
        KeyDown(step.key);
        EXPECT_NEAR(slider->GetValue(), step.value, 1e-3) << step.key;
    }
    // A click takes the frame away: the slider, whose record asks for no keys, steps no more.
    Press(30, 55);
    Release(30, 55);
    const float clicked = slider->GetValue();
    KeyDown(kRight);
    EXPECT_EQ(slider->GetValue(), clicked);
}
