#include "afw/KeyTables.h"

#include "os/gui/Gui.h"

#include <algorithm>
#include <string>

namespace VT::AFW {
namespace {

constexpr int32_t kKeyCount = 173;

struct Tables
{
    int32_t keyToVirtual[kKeyCount];
    int32_t keyToScan[kKeyCount];
    int32_t virtualToKey[256];
    int32_t scanToKey[256];
};

constinit Tables g_tables{};
constinit bool g_tablesReady = false;
constinit bool g_namesReady = false;

struct NamedKey
{
    int32_t key;
    const char* name;
    int32_t virtualKey;
    int32_t scan;
};

constexpr NamedKey kNamedKeys[] = {
    {1, "Esc", 27, 1},       {2, nullptr, 192, 41},    {3, nullptr, 189, 12},    {4, nullptr, 187, 13},
    {5, "BkSp", 8, 14},      {6, "Tab", 9, 15},        {7, nullptr, 219, 26},    {8, nullptr, 221, 27},
    {9, "CapsLock", -1, -1}, {10, nullptr, 186, 39},   {11, nullptr, 222, 40},   {12, nullptr, 220, 43},
    {13, "Enter", 13, 28},   {14, "Shift", -1, -1},    {15, nullptr, 188, 51},   {16, nullptr, 190, 52},
    {17, nullptr, 191, 53},  {18, "Ctrl", -1, -1},     {19, "Space", 32, 57},    {20, "Ins", 45, 82},
    {21, "Del", 46, 83},     {22, "Home", 36, 71},     {23, "End", 35, 79},      {24, "PgUp", 33, 73},
    {25, "PgDn", 34, 81},    {128, "NumLock", 144, 197}, {129, "Up", 38, 72},    {130, "Down", 40, 80},
    {131, "Left", 37, 75},   {132, "Right", 39, 77},   {154, nullptr, 111, 181}, {155, nullptr, 106, 183},
    {156, nullptr, 109, 202}, {157, nullptr, 107, 206},
};

// Set-1 scan codes of the letters A to Z.
constexpr int32_t kLetterScans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// Keypad 0 to 9: the set-1 codes with bit 7 set.
constexpr int32_t kKeypadScans[10] = {210, 207, 208, 209, 203, 204, 205, 199, 200, 201};

void DefineKey(int32_t key, int32_t virtualKey, int32_t scan)
{
    if (key < 0 || key >= kKeyCount)
        return;
    g_tables.keyToVirtual[key] = virtualKey;
    g_tables.keyToScan[key] = scan;
    if (virtualKey >= 0 && virtualKey < 256)
        g_tables.virtualToKey[virtualKey] = key;
    if (scan >= 0 && scan < 256)
        g_tables.scanToKey[scan] = key;
}

std::string* g_names = nullptr; // kKeyCount entries while the name table is filled

} // namespace

bool InitKeyTables()
{
    if (g_tablesReady)
        return true;
    std::fill(std::begin(g_tables.keyToVirtual), std::end(g_tables.keyToVirtual), -1);
    std::fill(std::begin(g_tables.keyToScan), std::end(g_tables.keyToScan), -1);
    std::fill(std::begin(g_tables.virtualToKey), std::end(g_tables.virtualToKey), -1);
    std::fill(std::begin(g_tables.scanToKey), std::end(g_tables.scanToKey), -1);
    for (const NamedKey& named : kNamedKeys)
        DefineKey(named.key, named.virtualKey, named.scan);
    for (int32_t digit = 0; digit < 10; ++digit)
        DefineKey(48 + digit, 48 + digit, digit == 0 ? 11 : digit + 1);
    for (int32_t letter = 0; letter < 26; ++letter)
        DefineKey(65 + letter, 65 + letter, kLetterScans[letter]);
    for (int32_t digit = 0; digit < 10; ++digit)
        DefineKey(144 + digit, 96 + digit, kKeypadScans[digit]);
    for (int32_t f = 0; f < 10; ++f)
        DefineKey(161 + f, 112 + f, 59 + f);
    DefineKey(171, 122, 87);
    DefineKey(172, 123, 88);
    g_tablesReady = true;
    return true;
}

bool InitKeyNames()
{
    if (!g_names)
        g_names = new std::string[kKeyCount];
    for (const NamedKey& named : kNamedKeys)
        if (named.name)
            g_names[named.key] = named.name;
    g_namesReady = true;
    return true;
}

void ClearKeyNames()
{
    delete[] g_names;
    g_names = nullptr;
    g_namesReady = false;
}

const char* KeyName(int32_t code)
{
    switch (code) {
    case kKeypadBit:
        return "Num";
    case kShiftBit:
        return "Shift";
    case kCtrlBit:
        return "Ctrl";
    case kAltBit:
        return "Alt";
    default:
        break;
    }
    if (!g_names || code < 0 || code >= kKeyCount)
        return "";
    return g_names[code].c_str();
}

int32_t KeyToVirtualKey(int32_t key)
{
    return key >= 0 && key < kKeyCount ? g_tables.keyToVirtual[key] : -1;
}

int32_t KeyToScanCode(int32_t key)
{
    return key >= 0 && key < kKeyCount ? g_tables.keyToScan[key] : -1;
}

int32_t VirtualKeyToKey(int32_t virtualKey)
{
    return virtualKey >= 0 && virtualKey < 256 ? g_tables.virtualToKey[virtualKey] : -1;
}

int32_t ScanCodeToKey(int32_t scan)
{
    return scan >= 0 && scan < 256 ? g_tables.scanToKey[scan] : -1;
}

int32_t GetModifiers()
{
    auto held = [](int32_t virtualKey) { return (os::GetKeyState(virtualKey) & 0x8000) != 0; };
    int32_t bits = 0;
    if (held(os::kVkShift))
        bits |= kShiftBit;
    if (held(os::kVkControl))
        bits |= kCtrlBit;
    if (held(os::kVkMenu))
        bits |= kAltBit;
    if (bits && (held(os::kVkLWin) || held(os::kVkRWin)))
        bits |= kWindowsKeyBit;
    return bits;
}

int32_t TranslateKey(int32_t virtualKey, uint32_t parameter, int32_t* positionKey)
{
    const int32_t key = VirtualKeyToKey(virtualKey);
    const bool extended = (parameter & (1u << 24)) != 0;
    int32_t keypad = 0;
    switch (virtualKey) {
    case 13:
        keypad = extended ? kKeypadBit : 0;
        break;
    case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40: case 45: case 46:
        keypad = extended ? 0 : kKeypadBit;
        break;
    default:
        keypad = virtualKey >= 96 && virtualKey <= 111 ? kKeypadBit : 0;
        break;
    }
    int32_t scan = int32_t((parameter >> 16) & 0xFF);
    if (keypad)
        scan |= 0x80; // a scan that already has bit 7 stays inside the table
    if (positionKey)
        *positionKey = ScanCodeToKey(scan);
    if (key < 0)
        return -1;
    return key | keypad | GetModifiers();
}

} // namespace VT::AFW
