// The MIDI driver over the ALSA sequencer: runs only where the sequencer opens.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "aio/DriverLayer.h"
#include "aio/DriverManager.h"
#include "aio/drivers/WinMidiDriver.h"
#include "os/midi/Midi.h"
#include "os/DeviceFamilies.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;

std::vector<uint8_t> g_notes;
std::mutex g_notesMutex;

int32_t RecordNote(void* event, int32_t, void*, void*)
{
    std::lock_guard lock(g_notesMutex);
    g_notes.push_back(static_cast<const AudioEvent*>(event)->bytes[1]);
    return 0;
}

TEST(AlsaSequencerMidi, AnotherClientsPortIsListedHeardAndReached)
{
    snd_seq_t* probe = nullptr;
    if (snd_seq_open(&probe, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
        GTEST_SKIP() << "no ALSA sequencer (snd-seq not loaded)";
    snd_seq_set_client_name(probe, "NotaraProbe");
    const int port = snd_seq_create_simple_port(
        probe, "probe", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE
                            | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);

    AioEnvironment env;
    os::EnableDeviceFamily(os::DeviceFamily::MidiAlsa, true);
    ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
    auto* driver = static_cast<WinMidiDriver*>(GetDriverManager()->midiDriver);
    ASSERT_NE(driver, nullptr);
    DrvSetMidiInputCallback(&RecordNote);
    ASSERT_EQ(DrvAcquire(driver->id, 1), 0);
    ASSERT_EQ(DrvPrime(driver->id, 1), 0);
    int32_t input = -1;
    for (int32_t i = 0; i < driver->InputCount(); ++i) {
        char name[32] = {};
        ASSERT_TRUE(os::MidiInGetDevCaps(uint32_t(i), name));
        if (std::string(name) == "NotaraProbe:probe")
            input = i;
    }
    ASSERT_GE(input, 0);

    struct
    {
        int32_t count = 2;
        PortRecord records[2] = {};
    } list;
    list.records[0].index = input;
    list.records[1].index = input; // the same client is listed in the same place among outputs
    list.records[1].direction = 1;
    list.records[0].active = list.records[1].active = 1;
    ASSERT_EQ(DrvSetProperty("PortDescription", driver->id, &list, sizeof list), 0);

    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_source(&event, port);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_ev_set_noteon(&event, 0, 69, 100);
    ASSERT_GE(snd_seq_event_output_direct(probe, &event), 0);
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(g_notesMutex);
            if (!g_notes.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard lock(g_notesMutex);
        EXPECT_EQ(g_notes, std::vector<uint8_t>{69});
    }

    const uint8_t record[12] = {3, 0, 0, 0, uint8_t(input), 0, 0, 0, 0x90, 70, 100, 0};
    EXPECT_EQ(DrvSendMidi(record), 0);
    snd_seq_event_t* received = nullptr;
    ASSERT_GE(snd_seq_event_input(probe, &received), 0);
    EXPECT_EQ(received->type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(received->data.note.note, 70);

    DrvDestroy();
    snd_seq_close(probe);
}

} // namespace
