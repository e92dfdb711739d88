// The MIDI driver over in-process loopback ports.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/DriverLayer.h"
#include "aio/DriverManager.h"
#include "aio/EventRing.h"
#include "aio/drivers/WinMidiDriver.h"
#include "os/DebugOutput.h"
#include "os/midi/Midi.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;

struct Received
{
    int32_t length;
    int32_t port;
    std::vector<uint8_t> bytes;
};

std::mutex g_mutex;
std::vector<Received> g_received;

int32_t RecordInput(void* event, int32_t, void*, void*)
{
    const auto* e = static_cast<const AudioEvent*>(event);
    Received r{e->length, e->slot, {}};
    if (e->longBytes != nullptr)
        r.bytes.assign(e->longBytes, e->longBytes + e->length);
    else
        r.bytes.assign(e->bytes, e->bytes + 3);
    std::lock_guard lock(g_mutex);
    g_received.push_back(std::move(r));
    return 0;
}

std::vector<Received> TakeReceived()
{
    os::FlushMidiInput();
    std::lock_guard lock(g_mutex);
    return std::exchange(g_received, {});
}

// Two loopback ports "Keys" and "Pads", a driver manager with its MIDI driver acquired and
// primed, and the recording input callback.
class WinMidi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keys = os::CreateLoopbackMidiPort("Keys");
        pads = os::CreateLoopbackMidiPort("Pads");
        ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
        driver = static_cast<WinMidiDriver*>(GetDriverManager()->midiDriver);
        ASSERT_NE(driver, nullptr);
        DrvSetMidiInputCallback(&RecordInput);
        ASSERT_EQ(DrvAcquire(driver->id, 1), 0);
        ASSERT_EQ(DrvPrime(driver->id, 1), 0);
        TakeReceived();
    }
    void TearDown() override
    {
        DrvDestroy();
        os::RemoveLoopbackMidiPorts();
        TakeReceived();
    }

    std::vector<char> PortList()
    {
        int32_t size = 0, kind = 0;
        EXPECT_EQ(DrvGetPropertyInfo("PortDescription", driver->id, &size, &kind), 0);
        std::vector<char> buffer(size_t(size), 0);
        EXPECT_EQ(DrvGetProperty("PortDescription", driver->id, buffer.data(), &size), 0);
        return buffer;
    }
    PortRecord Record(const std::vector<char>& list, int32_t i)
    {
        PortRecord r;
        std::memcpy(&r, list.data() + 4 + kPortRecordStride * i, sizeof r);
        return r;
    }
    int32_t SetPort(int32_t index, bool output, bool open)
    {
        struct
        {
            int32_t count = 1;
            PortRecord record{};
        } list;
        list.record.index = index;
        list.record.direction = output ? 1 : 0;
        list.record.active = list.record.enabled = open ? 1 : 0;
        return DrvSetProperty("PortDescription", driver->id, &list, sizeof list);
    }
    void Write(int32_t loopback, std::vector<uint8_t> bytes)
    {
        os::WriteLoopbackMidi(loopback, bytes.data(), bytes.size());
    }

    AioEnvironment env{false, true};
    int32_t keys = -1;
    int32_t pads = -1;
    WinMidiDriver* driver = nullptr;
};

TEST_F(WinMidi, PortsAreListedInputsFirstAndOpenOnRequest)
{
    int32_t size = 0, kind = 0;
    EXPECT_EQ(DrvGetManagerPropertyInfo("MIDIDeviceList", &size, &kind), 0);
    EXPECT_EQ(size, 4);
    std::vector<int32_t> devices(1);
    EXPECT_EQ(DrvGetManagerProperty("MIDIDeviceList", devices.data(), &size), 0);
    EXPECT_EQ(devices[0], driver->id);
    char name[16] = {};
    size = sizeof name;
    EXPECT_EQ(DrvGetProperty("DeviceName", driver->id, name, &size), 0);
    EXPECT_STREQ(name, "WinMidi");

    std::vector<char> list = PortList();
    int32_t count = 0;
    std::memcpy(&count, list.data(), 4);
    ASSERT_EQ(count, 4);
    const std::vector<std::pair<int, std::string>> expected = {{0, "Keys"}, {0, "Pads"}, {1, "Keys"}, {1, "Pads"}};
    for (int32_t i = 0; i < 4; ++i) {
        const PortRecord r = Record(list, i);
        EXPECT_EQ(r.direction, expected[size_t(i)].first);
        EXPECT_EQ(r.index, i % 2);
        EXPECT_EQ(r.name, expected[size_t(i)].second);
        EXPECT_EQ(r.active, 0);
    }
    EXPECT_EQ(SetPort(1, false, true), 0);
    EXPECT_EQ(SetPort(0, true, true), 0);
    list = PortList();
    EXPECT_EQ(Record(list, 1).active, 1);
    EXPECT_EQ(Record(list, 1).enabled, 1);
    EXPECT_EQ(Record(list, 2).active, 1);
    EXPECT_EQ(Record(list, 0).active, 0);
    EXPECT_EQ(SetPort(1, false, false), 0);
    EXPECT_EQ(Record(PortList(), 1).active, 0);

    // A device someone else holds cannot be opened.
    os::MidiInHandle other = nullptr;
    ASSERT_EQ(os::MidiInOpen(&other, uint32_t(keys), [](os::MidiInHandle, uint32_t, void*, uintptr_t, uintptr_t) {},
                             nullptr), 0);
    EXPECT_EQ(SetPort(0, false, true), kDrvErrUnknownDevice);
    os::MidiInClose(other);
    os::FlushMidiInput();
    EXPECT_EQ(SetPort(0, false, true), 0);
}

TEST_F(WinMidi, ShortMessagesArriveAsThreeBytesInTheRingAndTheCallback)
{
    ASSERT_EQ(SetPort(1, false, true), 0);
    // Running status, a program change, active sensing and a clock between data bytes, all in
    // awkward splits.
    Write(pads, {0x90, 60});
    Write(pads, {100, 62, 90, 0xC3});
    Write(pads, {5, 0xFE, 0xB0, 7, 0xF8, 64});
    Write(keys, {0x90, 1, 1}); // port not open: nothing
    const std::vector<std::vector<uint8_t>> expected = {
        {0x90, 60, 100}, {0x90, 62, 90}, {0xC3, 5, 0}, {0xF8, 0, 0}, {0xB0, 7, 64}};
    const std::vector<Received> got = TakeReceived();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].length, 3);
        EXPECT_EQ(got[i].port, 1);
        EXPECT_EQ(got[i].bytes, expected[i]) << i;
    }
    EventRing& ring = GetDriverManager()->ring;
    AudioEvent e;
    std::vector<uint8_t> statuses;
    while (ring.events.TryPop(e)) {
        statuses.push_back(e.bytes[0]);
        EXPECT_EQ(e.kind, AudioEvent::kKindQueued);
        EXPECT_EQ(e.time % 1000, 0u);
    }
    EXPECT_EQ(statuses, (std::vector<uint8_t>{0x90, 0x90, 0xC3, 0xF8, 0xB0}));

    // Not primed: read from the device and discarded.
    ASSERT_EQ(DrvPrime(driver->id, 0), 0);
    Write(pads, {0x80, 60, 0});
    EXPECT_TRUE(TakeReceived().empty());
    EXPECT_FALSE(ring.events.TryPop(e));
}

TEST_F(WinMidi, SysExIsAssembledAcrossHeadersAndTooLongOnesAreDropped)
{
    ASSERT_EQ(SetPort(0, false, true), 0);
    auto sysex = [](size_t length) {
        std::vector<uint8_t> bytes(length, 0x11);
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        return bytes;
    };
    const std::vector<uint8_t> split = sysex(700); // over two 512-byte headers
    Write(keys, std::vector<uint8_t>(split.begin(), split.begin() + 300));
    Write(keys, std::vector<uint8_t>(split.begin() + 300, split.end()));
    Write(keys, {0x90, 60, 1});
    Write(keys, sysex(32767));
    Write(keys, sysex(32768));
    Write(keys, {0xF7, 0x90, 61, 2});
    const std::vector<Received> got = TakeReceived();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].length, 700);
    EXPECT_EQ(got[0].bytes, split);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x90, 60, 1}));
    EXPECT_EQ(got[2].length, 32767);
    EXPECT_EQ(got[2].bytes, sysex(32767));
    EXPECT_EQ(got[3].bytes, (std::vector<uint8_t>{0x90, 61, 2}));
}

// A SysEx message cut short by a status byte (another F0 included) is dropped, whether it fits
// in one header or spans two; it is never joined to the message after it, the short message that
// cut it plays, and the headers of the dropped messages come back for later messages.
TEST_F(WinMidi, SysExCutShortIsDroppedNeverJoinedToTheNext)
{
    ASSERT_EQ(SetPort(0, false, true), 0);
    std::vector<uint8_t> long600(600, 0x22);
    long600.front() = 0xF0;
    struct Case
    {
        const char* what;
        std::vector<uint8_t> cut; // the cut-short start, then what cuts it
        std::vector<std::vector<uint8_t>> expected;
    };
    const Case cases[] = {
        {"note", {0xF0, 0x43, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
        {"start", {0xF0, 0x43}, {}},
        {"two headers", long600, {}},
        {"program change", {0xF0, 0x43, 0x10, 0xC2, 0x05}, {{0xC2, 0x05, 0x00}}},
    };
    for (int round = 0; round < 2; ++round) { // more cut messages than the port has headers
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Write(keys, c.cut);
            Write(keys, {0xF0, 0x7E, 0xF7});
            std::vector<std::vector<uint8_t>> expected = c.expected;
            expected.push_back({0xF0, 0x7E, 0xF7});
            std::vector<std::vector<uint8_t>> got;
            for (const Received& r : TakeReceived())
                got.push_back(r.bytes);
            EXPECT_EQ(got, expected);
        }
    }
}

TEST_F(WinMidi, ADeviceThatSendsWhileOpeningIsGivenUpAfterTenAttempts)
{
    int opens = 0;
    os::SetDebugOutputSink(
        [](const char* text, void* context) {
            if (std::strcmp(text, "\nMidi Open") == 0)
                ++*static_cast<int*>(context);
        },
        &opens);
    os::SetLoopbackStreamsWhileOpening(keys, true);
    EXPECT_EQ(SetPort(0, false, true), kDrvErrUnknownDevice);
    os::SetDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(opens, 10);
    os::SetLoopbackStreamsWhileOpening(keys, false);
    EXPECT_EQ(SetPort(0, false, true), 0);
}

TEST_F(WinMidi, OutputsSendOneWordPerMessageOfOneToThreeBytes)
{
    struct Record
    {
        int32_t length;
        int32_t port;
        uint8_t bytes[4];
    };
    const Record records[] = {
        {3, 1, {0x90, 60, 100, 9}}, {2, 1, {0xC0, 5, 7, 9}}, {1, 1, {0xF8, 1, 2, 3}},
        {4, 1, {0x90, 1, 2, 3}},    {0, 1, {0x90, 1, 2, 3}}, {3, 0, {0x80, 1, 2, 3}}, // port 0 closed
        {3, 7, {0x80, 1, 2, 3}},
    };
    ASSERT_EQ(SetPort(1, true, true), 0);
    for (const Record& r : records)
        EXPECT_EQ(DrvSendMidi(&r), 0);
    EXPECT_EQ(DrvSendMidi(nullptr), 0);
    EXPECT_EQ(os::LoopbackMidiSent(pads), (std::vector<uint32_t>{0x643C90, 0x05C0, 0xF8}));
    EXPECT_TRUE(os::LoopbackMidiSent(keys).empty());
}

// The device manager opens the stored ports of its MIDI device; the host hears them while the
// audio library runs.
class MidiHost : public AudioHost
{
public:
    int32_t OnMidiInput(const MidiMessage& m) override
    {
        std::lock_guard lock(g_mutex);
        notes.push_back(m.bytes[1]);
        return 0;
    }
    void OnSysEx(const MidiMessage& m) override
    {
        std::lock_guard lock(g_mutex);
        sysex.emplace_back(m.sysExBytes, m.sysExBytes + m.type);
    }
    void Process(float**, float**, int32_t, int32_t, int32_t) override {}
    std::vector<uint8_t> notes;
    std::vector<std::vector<uint8_t>> sysex;
};

// SysEx of four bytes or fewer reaches the host as SysEx, with its own bytes, never as a short
// message; short messages around it are unaffected.
TEST(WinMidiDeviceManager, ShortSysExReachesTheHostAsSysEx)
{
    AioEnvironment env(false, true);
    const int32_t loopback = os::CreateLoopbackMidiPort("Keys");
    AioEnvironment::WriteInt("QK MidiInPort 0", 1);
    {
        MidiHost host;
        AudioDeviceManager& manager = *host.GetDeviceManager();
        manager.Init(nullptr);
        ASSERT_GT(manager.GetMidiDevice(), 0);
        EXPECT_EQ(manager.RestoreDevice(), 1);
        const std::vector<std::vector<uint8_t>> sent{
            {0xF0, 0xF7}, {0xF0, 0x7E, 0xF7}, {0xF0, 0x43, 0x10, 0xF7}, {0xF0, 0x43, 0x10, 0x4C, 0xF7}};
        for (const std::vector<uint8_t>& bytes : sent)
            os::WriteLoopbackMidi(loopback, bytes.data(), bytes.size());
        const uint8_t note[] = {0x90, 64, 100};
        os::WriteLoopbackMidi(loopback, note, sizeof note);
        os::FlushMidiInput();
        {
            std::lock_guard lock(g_mutex);
            EXPECT_EQ(host.sysex, sent);
            EXPECT_EQ(host.notes, std::vector<uint8_t>{64});
        }
        manager.Stop();
    }
    DrvDestroy();
    os::RemoveLoopbackMidiPorts();
}

TEST(WinMidiDeviceManager, StoredPortsOpenAtRestoreForTheFirstInstanceOnly)
{
    AioEnvironment env(false, true);
    const int32_t loopback = os::CreateLoopbackMidiPort("Keys");
    const int32_t pads = os::CreateLoopbackMidiPort("Pads");
    AioEnvironment::WriteInt("QK MidiInPort 0", 1);
    AioEnvironment::WriteInt("QK MidiOutPort 1", 1);
    {
        MidiHost host;
        AudioDeviceManager& manager = *host.GetDeviceManager();
        manager.Init(nullptr);
        ASSERT_GT(manager.GetMidiDevice(), 0);
        EXPECT_EQ(manager.RestoreDevice(), 1);
        const uint8_t note[] = {0x90, 69, 100};
        os::WriteLoopbackMidi(loopback, note, sizeof note);
        os::FlushMidiInput();
        {
            std::lock_guard lock(g_mutex);
            EXPECT_EQ(host.notes, std::vector<uint8_t>{69});
        }
        // Output: only to ports switched on, with the byte count of the status.
        struct Case
        {
            int32_t port;
            uint8_t status;
        };
        for (const Case c : {Case{1, 0x93}, Case{1, 0xC1}, Case{1, 0xF8}, Case{1, 0xF0}, Case{0, 0x90}, Case{1, 0x45}}) {
            MidiMessage m;
            m.type = MidiMessage::kShortMessage;
            m.port = c.port;
            m.bytes[0] = c.status;
            m.bytes[1] = 10;
            m.bytes[2] = 20;
            manager.SendMidiOut(m);
        }
        EXPECT_EQ(os::LoopbackMidiSent(pads), (std::vector<uint32_t>{0x140A93, 0x0AC1, 0xF8}));
        EXPECT_TRUE(os::LoopbackMidiSent(loopback).empty());
        {
            MidiHost second;
            second.GetDeviceManager()->Init(nullptr);
            EXPECT_EQ(second.GetDeviceManager()->GetMidiDevice(), -1);
            second.GetDeviceManager()->Stop();
        }
        manager.Stop();
    }
    DrvDestroy();
    os::RemoveLoopbackMidiPorts();
}

} // namespace
