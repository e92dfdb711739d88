// MIDI input bytes as a device sends them: parsed by the loopback port's input thread, then
// assembled and delivered by the MIDI driver. The first byte chooses where the bytes are split.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "aio/AudioEvent.h"
#include "aio/EventRing.h"
#include "aio/drivers/WinMidiDriver.h"
#include "os/midi/Midi.h"

namespace {

int32_t CheckInput(void* event, int32_t, void*, void*)
{
    const auto* e = static_cast<const AudioEvent*>(event);
    if (e->longBytes != nullptr) {
        // A SysEx record: one whole message, F0 to F7, shorter than the port's buffer.
        if (e->length < 2 || e->length >= MidiInPort::kSysexCapacity || e->longBytes[0] != 0xF0
            || e->longBytes[e->length - 1] != 0xF7)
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
    os::WriteLoopbackMidi(setup->loopback, data + 1, split - 1);
    os::WriteLoopbackMidi(setup->loopback, data + split, size - split);
    os::FlushMidiInput();
    AudioEvent e;
    while (setup->ring.events.TryPop(e)) {
    }
    return 0;
}
