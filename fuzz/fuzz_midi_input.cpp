// MIDI input bytes as a device sends them: parsed by the loopback port's input thread, then
// assembled and delivered by the MIDI driver. The first byte chooses where the bytes are split.
// Every SysEx record delivered must be one whole message of the input: F0, data bytes only, F7,
// found as it stands in the input once the real-time bytes (which may come between any two
// bytes and are delivered on their own) are taken out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "aio/AudioEvent.h"
#include "aio/EventRing.h"
#include "aio/drivers/WinMidiDriver.h"
#include "os/midi/Midi.h"

namespace {

// The input of the run without its real-time bytes.
std::vector<uint8_t> g_message;

int32_t CheckInput(void* event, int32_t, void*, void*)
{
    const auto* e = static_cast<const AudioEvent*>(event);
    if (e->longBytes != nullptr) {
        // A SysEx record: one whole message, F0 to F7, shorter than the port's buffer.
        if (e->length < 2 || e->length >= MidiInPort::kSysexCapacity || e->longBytes[0] != 0xF0
            || e->longBytes[e->length - 1] != 0xF7)
            std::abort();
        const uint8_t* begin = e->longBytes;
        const uint8_t* end = begin + e->length;
        if (std::any_of(begin + 1, end - 1, [](uint8_t b) { return b >= 0x80; }))
            std::abort();
        if (std::search(g_message.begin(), g_message.end(), begin, end) == g_message.end())
            std::abort();
    } else if (e->length != 3 || e->bytes[0] < 0x80 || e->bytes[0] == 0xFE) {
        std::abort();
    }
    return 0;
}

MidiInputCallback g_callback = &CheckInput;

struct Setup
{
    Setup() : driver(&g_callback)
    {
        loopback = os::CreateLoopbackMidiPort("Fuzz");
        driver.ring = &ring;
        driver.Acquire(true);
        driver.Prime(true);
        struct
        {
            int32_t count = 1;
            PortRecord record{};
        } list;
        list.record.active = list.record.enabled = 1;
        if (driver.SetProperty("PortDescription", &list, sizeof list) != 0)
            std::abort();
    }
    EventRing ring;
    WinMidiDriver driver;
    int32_t loopback = -1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup* setup = new Setup;
    if (size == 0)
        return 0;
    const size_t split = 1 + data[0] % size;
    // An end of exclusive closes a message the input leaves open, so that no record runs on
    // into the next input; outside a message it is ignored.
    static const uint8_t end = 0xF7;
    g_message.clear();
    for (size_t i = 1; i < size; ++i)
        if (data[i] < 0xF8)
            g_message.push_back(data[i]);
    g_message.push_back(end);
    os::WriteLoopbackMidi(setup->loopback, data + 1, split - 1);
    os::WriteLoopbackMidi(setup->loopback, data + split, size - split);
    os::WriteLoopbackMidi(setup->loopback, &end, 1);
    os::FlushMidiInput();
    AudioEvent e;
    while (setup->ring.events.TryPop(e)) {
    }
    return 0;
}
