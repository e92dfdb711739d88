#pragma once

#include <cstdint>

// The framework's key codes: a key named by its meaning in the low 16 bits, with bits for the
// keypad and the modifiers held, and tables to and from virtual keys and scan codes.
namespace VT::AFW {

constexpr int32_t kKeypadBit = 0x800000;
constexpr int32_t kWindowsKeyBit = 0x1000000;
constexpr int32_t kShiftBit = 0x10000000;
constexpr int32_t kCtrlBit = 0x20000000;
constexpr int32_t kAltBit = 0x40000000;

// Defines every key once; later calls answer true at once.
bool InitKeyTables();
bool InitKeyNames();
void ClearKeyNames();
// The key's name, or "" for a code without one.
const char* KeyName(int32_t code);
// The key code (with keypad and modifier bits) of a key message, or -1; positionKey gets the key
// code of the physical position, or -1.
int32_t TranslateKey(int32_t virtualKey, uint32_t parameter, int32_t* positionKey);
// The modifier bits of the keys held now.
int32_t GetModifiers();

// The table entries (tests): -1 where undefined.
int32_t KeyToVirtualKey(int32_t key);
int32_t KeyToScanCode(int32_t key);
int32_t VirtualKeyToKey(int32_t virtualKey);
int32_t ScanCodeToKey(int32_t scan);

} // namespace VT::AFW
