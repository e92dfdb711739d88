#include "host/GmRouting.h"

#include <cstring>

namespace notara::host {

namespace {

bool IsNoteOn(const SmfEvent& event)
{
    return (event.status & 0xF0) == 0x90 && event.data2 > 0;
}

bool IsNoteOff(const SmfEvent& event)
{
    return (event.status & 0xF0) == 0x80 || ((event.status & 0xF0) == 0x90 && event.data2 == 0);
}

} // namespace

void GmRouting::Rewind()
{
    for (int32_t c = 0; c < 16; ++c) {
        bank[c] = c == kGmDrumChannel ? kGmDrumBank : 0;
        program[c] = 0;
    }
    std::memset(noteSlot, -1, sizeof noteSlot);
}

void GmRouting::Track(const SmfEvent& event)
{
    const int32_t channel = event.status & 0x0F;
    const int32_t kind = event.status & 0xF0;
    if (kind == 0xB0 && event.data1 == 0 && channel != kGmDrumChannel)
        bank[channel] = event.data2;
    else if (kind == 0xC0)
        program[channel] = event.data1 & 0x7F;
}

int32_t GmRouting::CurrentSlot(int32_t channel) const
{
    for (const GmProgram& p : programs)
        if (p.channel == channel && p.bank == bank[channel] && p.program == program[channel])
            return p.slot;
    return -1;
}

bool GmRouting::Plan(const std::vector<SmfEvent>& events, std::string& error)
{
    programs.clear();
    Rewind();
    for (const SmfEvent& event : events) {
        Track(event);
        const int32_t channel = event.status & 0x0F;
        if (!IsNoteOn(event) || CurrentSlot(channel) >= 0)
            continue;
        if (int32_t(programs.size()) == kGmSlotCount) {
            error = "the song plays more than 32 distinct channel programs";
            return false;
        }
        programs.push_back({channel, bank[channel], program[channel], int32_t(programs.size())});
    }
    Rewind();
    return true;
}

int32_t GmRouting::Route(const SmfEvent& event, int32_t* slots)
{
    Track(event);
    const int32_t channel = event.status & 0x0F;
    const int32_t kind = event.status & 0xF0;
    const int32_t key = event.data1 & 0x7F;
    if (IsNoteOff(event)) {
        const int32_t slot = noteSlot[channel][key];
        noteSlot[channel][key] = -1;
        if (slot < 0)
            return 0;
        slots[0] = slot;
        return 1;
    }
    if (IsNoteOn(event) || kind == 0xA0) {
        const int32_t slot = CurrentSlot(channel);
        if (slot < 0)
            return 0;
        if (IsNoteOn(event))
            noteSlot[channel][key] = int8_t(slot);
        slots[0] = slot;
        return 1;
    }
    if (kind == 0xB0 || kind == 0xD0 || kind == 0xE0) {
        int32_t count = 0;
        for (const GmProgram& p : programs)
            if (p.channel == channel)
                slots[count++] = p.slot;
        return count;
    }
    return 0;
}

} // namespace notara::host
