#pragma once
// General MIDI routing for notara-host render --gm: every (channel, bank, program) that plays a
// note gets a slot of its own, loaded with instrument bank * 128 + program + 1 of the collection.

#include <cstdint>
#include <string>
#include <vector>

#include "host/SmfReader.h"

namespace notara::host {

constexpr int32_t kGmSlotCount = 32;
constexpr int32_t kGmDrumChannel = 9; // MIDI channel 10: always the drum bank
constexpr int32_t kGmDrumBank = 128;

// The collection's number of a bank's program.
constexpr int32_t GmInstrumentNumber(int32_t bank, int32_t program)
{
    return bank * 128 + program + 1;
}

struct GmProgram
{
    int32_t channel = 0;
    int32_t bank = 0;
    int32_t program = 0;
    int32_t slot = 0;
};

class GmRouting
{
public:
    // Scans the song: a channel's bank select (controller 0) and program change fix its current
    // bank and program; each distinct (channel, bank, program) that plays a note gets the next
    // slot. False, with a message, when more than 32 would be needed.
    bool Plan(const std::vector<SmfEvent>& events, std::string& error);
    const std::vector<GmProgram>& Programs() const { return programs; }

    // Back to the song's start, then during playback: the slots an event goes to, in `slots`
    // (room for kGmSlotCount), and how many. A note-on and poly pressure go to the channel's
    // current slot, a note-off to the slot that took its note-on, controllers, pitch bend and
    // channel pressure to every slot of the channel; a program change goes nowhere.
    void Rewind();
    int32_t Route(const SmfEvent& event, int32_t* slots);

private:
    void Track(const SmfEvent& event);
    int32_t CurrentSlot(int32_t channel) const;

    std::vector<GmProgram> programs;
    int32_t bank[16] = {};
    int32_t program[16] = {};
    int8_t noteSlot[16][128] = {};
};

} // namespace notara::host
