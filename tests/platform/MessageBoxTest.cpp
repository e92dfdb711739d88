#include "platform/pxl/MessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/ScriptedPresenter.h"

namespace {

using os::MessageAnswer;
using os::MessageButtons;
using os::MessageIcon;
using VT::PXL::MessageBox;

TEST(MessageBoxTest, StyleChoosesButtonsAndIconAndTheAnswerIsMapped)
{
    struct Case {
        int style;
        MessageButtons buttons;
        MessageIcon icon;
        MessageAnswer pressed;
        int result;
    };
    const Case cases[] = {
        {0x42, MessageButtons::YesNoCancel, MessageIcon::Error, MessageAnswer::Yes, 3},
        {0x15, MessageButtons::Ok, MessageIcon::Information, MessageAnswer::Ok, 1},
        {0x70, MessageButtons::Ok, MessageIcon::None, MessageAnswer::Ok, 1},
        {0x10, MessageButtons::Ok, MessageIcon::None, MessageAnswer::Ok, 1},
        {0x23, MessageButtons::OkCancel, MessageIcon::Warning, MessageAnswer::Cancel, 2},
        {0x34, MessageButtons::YesNo, MessageIcon::Question, MessageAnswer::No, 4},
        {0x50, MessageButtons::RetryCancel, MessageIcon::None, MessageAnswer::Retry, 5},
        {0x66, MessageButtons::AbortRetryIgnore, MessageIcon::None, MessageAnswer::Ignore, 6},
        {0x61, MessageButtons::AbortRetryIgnore, MessageIcon::None, MessageAnswer::Abort, 0},
        {0x142, MessageButtons::YesNoCancel, MessageIcon::Error, MessageAnswer::Failed, 0},
    };
    for (const Case& c : cases) {
        notara::test::ScriptedPresenter presenter;
        presenter.Answer(c.pressed);
        MessageBox box;
        EXPECT_EQ(box.Show("question?", c.style), c.result) << std::hex << c.style;
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_EQ(presenter.shown[0].text, "question?");
        EXPECT_EQ(presenter.shown[0].buttons, c.buttons) << std::hex << c.style;
        EXPECT_EQ(presenter.shown[0].icon, c.icon) << std::hex << c.style;
        EXPECT_EQ(presenter.shown[0].defaultButton, 0);
        EXPECT_FALSE(presenter.shown[0].foreground);
    }
}

TEST(MessageBoxTest, EmptyCaptionShowsTheMakersName)
{
    notara::test::ScriptedPresenter presenter;
    MessageBox plain;
    plain.Show("a", 0x15);
    MessageBox empty;
    empty.caption = HeapString("");
    empty.Show("b", 0x15);
    MessageBox named;
    named.caption = "Sample search";
    named.Show("c", 0x15);
    ASSERT_EQ(presenter.shown.size(), 3u);
    EXPECT_EQ(presenter.shown[0].caption, "Veltrane");
    EXPECT_EQ(presenter.shown[1].caption, "Veltrane");
    EXPECT_EQ(presenter.shown[2].caption, "Sample search");
}

TEST(MessageBoxTest, OpenFlagIsSetOnlyWhileTheBoxIsUp)
{
    notara::test::ScriptedPresenter presenter;
    int seenInside = -1;
    presenter.onPresent = [&](const os::MessageRequest&) {
        seenInside = VT::PXL::messageBoxOpen.load();
    };
    EXPECT_EQ(VT::PXL::messageBoxOpen.load(), 0);
    MessageBox box;
    box.Show("low memory", 0x15);
    EXPECT_EQ(seenInside, 1);
    EXPECT_EQ(VT::PXL::messageBoxOpen.load(), 0);
}

} // namespace
