#include "AfwTestSupport.h"

#include "afw/KeyTables.h"
#include "os/gui/Gui.h"

#include <gtest/gtest.h>

using namespace VT::AFW;

namespace {

uint32_t KeyParameter(int32_t scan, bool extended)
{
    return 1u | uint32_t(scan) << 16 | (extended ? 1u << 24 : 0);
}

struct KeyCase
{
    const char* name;
    int32_t virtualKey;
    int32_t scan;
    bool extended;
    uint32_t modifiers;
    int32_t key;
    int32_t position;
};

} // namespace

TEST(KeyTablesTest, TranslatesKeysWithKeypadAndModifierBits)
{
    GuiThreadScope gui;
    ASSERT_TRUE(InitKeyTables());
    const KeyCase cases[] = {
        {"keypad 8, NumLock off", 38, 72, false, 0, 129 | kKeypadBit, 152},
        {"Up", 38, 72, true, 0, 129, 129},
        {"keypad Enter", 13, 28, true, 0, 13 | kKeypadBit, -1},
        {"Enter", 13, 28, false, 0, 13, 13},
        {"Shift", 16, 42, false, os::kModShift, -1, -1},
        {"Ctrl", 17, 29, false, os::kModControl, -1, -1},
        {"Caps Lock", 20, 58, false, 0, -1, -1},
        {"Ctrl+Shift+A", 'A', 30, false, os::kModShift | os::kModControl, 65 | kShiftBit | kCtrlBit, 65},
        {"Windows key alone is no modifier", 'A', 30, false, os::kModWindows, 65, 65},
        {"Windows key with Alt", 'A', 30, false, os::kModWindows | os::kModAlt, 65 | kAltBit | kWindowsKeyBit, 65},
        {"F11", 122, 87, false, 0, 171, 171},
        {"F12", 123, 88, false, 0, 172, 172},
        {"keypad 0", 96, 82, false, 0, 144 | kKeypadBit, 144},
        {"keypad 9", 105, 73, false, 0, 153 | kKeypadBit, 153},
        {"keypad divide", 111, 53, true, 0, 154 | kKeypadBit, 154},
        // A scan that already has bit 7 stays inside the 256-entry table.
        {"Up with scan 0xC8", 38, 0xC8, false, 0, 129 | kKeypadBit, 152},
        {"virtual key 256", 256, 1, false, 0, -1, 1},
    };
    for (const KeyCase& c : cases) {
        os::InjectKey(0, 0, false, false, c.modifiers); // no window: only sets the modifier states
        int32_t position = -2;
        EXPECT_EQ(TranslateKey(c.virtualKey, KeyParameter(c.scan, c.extended), &position), c.key) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
    }
    os::InjectKey(0, 0, false, false, 0);
}

TEST(KeyTablesTest, NamesAndTables)
{
    ASSERT_TRUE(InitKeyTables());
    ASSERT_TRUE(InitKeyNames());
    EXPECT_STREQ(KeyName(14), "Shift");
    EXPECT_STREQ(KeyName(2), "");
    EXPECT_STREQ(KeyName(kCtrlBit), "Ctrl");
    EXPECT_STREQ(KeyName(500), "");
    EXPECT_EQ(KeyToVirtualKey(171), 122);
    EXPECT_EQ(KeyToScanCode(172), 88);
    EXPECT_EQ(KeyToScanCode(144), 210);
    EXPECT_EQ(VirtualKeyToKey(96), 144);
    EXPECT_EQ(ScanCodeToKey(16), 'Q');
    EXPECT_EQ(ScanCodeToKey(11), '0');
    ClearKeyNames();
    EXPECT_STREQ(KeyName(14), "");
}
