// The on-screen keyboard played by dragging across it with the button held: each key the mouse
// enters sounds, the one it leaves stops.
#include "afw/Window.h"
#include "model/Instrument.h"
#include "player_ui/PlayerWindow.h"
#include "tests/player_ui/PlayerWindowFixture.h"
#include "wdg/FormStack.h"
#include "wdg/Switch.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using KeyboardSlideTest = notara::test::PlayerWindowFixture;

} // namespace

TEST_F(KeyboardSlideTest, DraggingWithTheButtonHeldPlaysTheKeyUnderTheMouse)
{
    Load(0);
    Engine().GetInstrument(0)->midiChannel = 1;
    Open();
    window->GetRack().SelectSlot(0);
    KeyboardPanel& keyboard = window->GetKeyboard();
    VT::WDG::FormStack& stack = *window->GetStack();
    auto pointOn = [&](int32_t key, bool upper) {
        const VT::PXL::RegionRect r = keyboard.Key(key)->GetRect();
        os::Point point{(r.left + r.right) / 2, upper ? r.top + 3 : r.bottom - 4};
        stack.PointToStack(&keyboard, point);
        return point;
    };
    auto move = [&](os::Point p) {
        VT::AFW::MouseMoveInfo info{p.x, p.y, 0};
        stack.HandleEvent(VT::AFW::kEventMouseMove, &info);
    };
    auto button = [&](os::Point p, int32_t action) {
        VT::AFW::MouseButtonInfo info{p.x, p.y, 0, 1, action};
        stack.HandleEvent(VT::AFW::kEventMouseButton, &info);
    };
    auto notes = [&] {
        std::vector<std::pair<int32_t, int32_t>> heard;
        for (const auto& event : TakePosted())
            heard.emplace_back(event.status & 0xF0, event.data1);
        return heard;
    };
    const int32_t c = KeyboardPanel::kLowestNote + 24; // C at key 24, C# above its right edge, D
    TakePosted();
    // C (lower part), then up onto C# (the black key over the C), then D, then released there.
    move(pointOn(24, false));
    button(pointOn(24, false), 1);
    move(pointOn(24, false));
    move(pointOn(25, true));
    move(pointOn(26, false));
    move(pointOn(26, false));
    button(pointOn(26, false), 2);
    using Note = std::pair<int32_t, int32_t>;
    EXPECT_EQ(notes(), (std::vector<Note>{{0x90, c}, {0x80, c}, {0x90, c + 1}, {0x80, c + 1}, {0x90, c + 2}, {0x80, c + 2}}));
    for (int32_t key : {24, 25, 26})
        EXPECT_EQ(keyboard.Key(key)->GetPressedCount(), 0u) << key;
    // Without the button held, moving across the keys plays nothing.
    move(pointOn(30, false));
    move(pointOn(31, false));
    EXPECT_TRUE(notes().empty());
}
