// A draggable field that takes typing (the master tune) gets its caret from one plain click; a
// press that drags still only drags.
#include "tests/wdg/ControlStage.h"
#include "wdg/ValueEdit.h"

using namespace VT::WDG;
using namespace wdgtest;

namespace {
using ValueEditClickTest = ControlStage;
} // namespace

TEST_F(ValueEditClickTest, APlainClickTypesADragOnlyDrags)
{
    struct Case
    {
        const char* how;
        bool clickToEdit;
        int32_t releaseY;
        int32_t state;
        float value;
    };
    const Case cases[] = {
        {"click on a field that takes typing", true, 25, 1, 5.0f},
        {"drag on a field that takes typing", true, 15, 0, 7.0f},
        {"click on a drag-only field", false, 25, 0, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        form.DeleteAllControls();
        auto* field = Add(new ValueEdit(), 8, {20, 20, 80, 30});
        field->SetRange(-200, 200);
        field->SetFormat("%+.1f ct");
        field->SetClickToEdit(c.clickToEdit);
        field->SetValue(5);
        Press(50, 25);
        Move(50, c.releaseY);
        Release(50, c.releaseY);
        EXPECT_EQ(field->GetEditState(), c.state);
        EXPECT_FLOAT_EQ(field->GetValue(), c.value);
        if (c.state != 1)
            continue;
        EXPECT_EQ(Stack().GetKeyboardTarget(), field);
        EXPECT_GE(field->GetCaret(), 0);
        EXPECT_FALSE(field->HasSelection());
        // Typing goes in at the caret; Enter takes the number.
        KeyDown(22);
        KeyDown(23 | 0x10000000);
        FormDriver(Stack()).Type("-12.5");
        KeyDown(13);
        EXPECT_FLOAT_EQ(field->GetValue(), -12.5f);
        EXPECT_EQ(field->GetText(), "-12.5 ct");
    }
}
