#pragma once

#include <cstdint>

class SamplerEngine;

namespace VT::AFW {
class Window;
}

// What the player's windows and dialogs need of their player, passed down by the player that
// owns them (the player lies above this layer).
class PlayerLink
{
public:
    // One slot record as the windows read it.
    struct SlotRecord
    {
        int32_t instrument = -1; // negative: empty
        const char* name = "";
        const char* labels[5] = {"", "", "", "", ""};
        int32_t values[5] = {};
        int32_t controllerMode = 0;
        int32_t controllerDepth = 0;
    };

    virtual ~PlayerLink() = default;
    virtual SamplerEngine* GetEngine() const = 0;
    virtual int32_t Notify(int32_t event, intptr_t value) = 0;
    virtual bool UsesEcoSet() const = 0;
    virtual bool AnimatesKeyboard() const = 0;
    virtual SlotRecord GetSlot(int32_t slot) const = 0;
    virtual bool InPlaybackMode() const = 0;
    // 61 bytes, keys 36..96.
    virtual uint8_t* KeyFlags() = 0;
    virtual float& ModWheel() = 0;
    virtual float& PitchBend() = 0;
    // The player host's MIDI road for a slot; direct leaves the key flags alone.
    virtual void SendMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t slot, bool direct) = 0;
    virtual void ShowAudioSetup(VT::AFW::Window* parent) = 0;
    virtual void GetWindowPosition(int32_t& x, int32_t& y) = 0;
    virtual void SetWindowPosition(int32_t x, int32_t y) = 0;
};
