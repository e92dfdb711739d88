#include "os/midi/Midi.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "os/DebugOutput.h"
#include "os/audio/AlsaSupport.h"
#include "os/TimeGetTime.h"
#include "os/DeviceFamilies.h"

namespace os {

struct MidiInPortObject
{
    int32_t loopback = -1;
    int ownPort = -1; // our sequencer port subscribed from an ALSA device, else -1
    MidiInCallback callback = nullptr;
    void* instance = nullptr;
    bool started = false;      // under the state's mutex
    uint64_t startMs = 0;
    std::deque<MidiHeader*> headers; // under the state's mutex
    MidiHeader* current = nullptr;   // the header SysEx bytes go to; under the state's mutex

    // The byte parser; the input thread only.
    uint8_t status = 0;
    uint8_t data[2] = {};
    int need = 0;
    int have = 0;
    bool inSysex = false;
};

struct MidiOutPortObject
{
    int32_t loopback = -1;
    int ownPort = -1; // our sequencer port connected to an ALSA device, else -1
    snd_midi_event_t* encoder = nullptr;
};

} // namespace os

namespace {

using namespace os;

struct Loopback
{
    std::string name;
    std::vector<uint32_t> sent;
    bool streamsWhileOpening = false;
    MidiInPortObject* in = nullptr;
};

struct Item
{
    enum Kind { kOpen, kNoise, kBytes, kClose } kind;
    MidiInPortObject* port = nullptr;
    int32_t loopback = -1;
    std::vector<uint8_t> bytes;
};

struct State
{
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Item> queue;
    bool busy = false;
    bool stopping = false; // the input thread leaves at its next wake-up
    std::thread thread;
    std::vector<Loopback> loopbacks;
    int wakeFd = -1;
};

// A sequencer port of another client.
struct AlsaDevice
{
    int client;
    int port;
    std::string name;
};

// The sequencer client "NotaraLib", opened at the first use. Its calls are made under its own
// mutex; the input thread reads events under it too.
struct Sequencer
{
    std::mutex mutex;
    bool tried = false;
    snd_seq_t* seq = nullptr;
    int self = -1;
    snd_midi_event_t* decoder = nullptr;
    std::vector<AlsaDevice> inputs;
    std::vector<AlsaDevice> outputs;
    std::vector<std::pair<int, MidiInPortObject*>> open; // our port -> input port
};

// The process-wide MIDI state. It ends when the library is unloaded or the process exits: the
// input thread is stopped and joined first, so no code of ours runs after the unload.
struct Runtime
{
    State state;
    Sequencer sequencer;
    ~Runtime();
};

Runtime& TheRuntime()
{
    static Runtime runtime;
    return runtime;
}

State& S()
{
    return TheRuntime().state;
}

Sequencer& Seq()
{
    return TheRuntime().sequencer;
}


// Under the sequencer's mutex. False when there is no sequencer.
bool OpenSequencer(Sequencer& q)
{
    if (!q.tried) {
        q.tried = true;
        // alsa-lib's own complaint (no /dev/snd/seq on a machine without a sequencer) goes to the
        // debug output with the rest of ALSA's, not to stderr on every start.
        os::audio::InstallAlsaErrorHandler();
        if (snd_seq_open(&q.seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            q.seq = nullptr;
            os::WriteDebugOutput("no ALSA sequencer: no ALSA MIDI devices\n");
        } else {
            snd_seq_set_client_name(q.seq, "NotaraLib");
            q.self = snd_seq_client_id(q.seq);
            snd_midi_event_new(4096, &q.decoder);
            snd_midi_event_no_status(q.decoder, 1);
        }
    }
    return q.seq != nullptr;
}

// Re-reads the devices: ports of other clients (client 0 and ours excluded) that can be read
// from (inputs) or written to (outputs) with subscription, in client and port order.
void ScanSequencer()
{
    Sequencer& q = Seq();
    std::lock_guard lock(q.mutex);
    q.inputs.clear();
    q.outputs.clear();
    if (!os::IsDeviceFamilyEnabled(os::DeviceFamily::MidiAlsa) || !OpenSequencer(q))
        return;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(q.seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == 0 || id == q.self)
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(q.seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            AlsaDevice device{id, snd_seq_port_info_get_port(port),
                              std::string(snd_seq_client_info_get_name(client)) + ":"
                                  + snd_seq_port_info_get_name(port)};
            if ((caps & SND_SEQ_PORT_CAP_READ) && (caps & SND_SEQ_PORT_CAP_SUBS_READ))
                q.inputs.push_back(device);
            if ((caps & SND_SEQ_PORT_CAP_WRITE) && (caps & SND_SEQ_PORT_CAP_SUBS_WRITE))
                q.outputs.push_back(device);
        }
    }
}


void MarkDone(MidiHeader* header)
{
    header->flags = (header->flags & ~kMidiHeaderInQueue) | kMidiHeaderDone;
}

// Hands the current header back with what it holds: as long data, or as a long error when the
// message it holds the start or the rest of was cut short.
void FinishHeader(MidiInPortObject& port, uint32_t message = kMimLongData)
{
    MidiHeader* header = nullptr;
    {
        std::lock_guard lock(S().mutex);
        header = port.current;
        port.current = nullptr;
        if (header != nullptr)
            MarkDone(header);
    }
    if (header != nullptr)
        port.callback(&port, message, port.instance, reinterpret_cast<uintptr_t>(header), 0);
}

void SysexByte(MidiInPortObject& port, uint8_t b)
{
    bool full = false;
    {
        std::lock_guard lock(S().mutex);
        if (port.current == nullptr) {
            if (port.headers.empty())
                return; // no buffer given: the byte is lost, as with a real device
            port.current = port.headers.front();
            port.headers.pop_front();
            port.current->bytesRecorded = 0;
        }
        MidiHeader* h = port.current;
        h->data[h->bytesRecorded++] = b;
        full = h->bytesRecorded >= h->bufferLength;
    }
    if (full)
        FinishHeader(port);
}

void Short(MidiInPortObject& port, uint8_t status, uint8_t d1, uint8_t d2)
{
    const uint32_t word = uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16;
    port.callback(&port, kMimData, port.instance, word, uintptr_t(TimeGetTime() - port.startMs));
}

// Data bytes that follow a status byte; -1 for a status that carries none and is ignored.
int DataBytes(uint8_t status)
{
    if (status < 0xF0)
        return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    case 0xF6: return 0;
    default: return -1;
    }
}

void Feed(MidiInPortObject& port, uint8_t b)
{
    if (b >= 0xF8) {
        Short(port, b, 0, 0);
        return;
    }
    if (b == 0xF0) {
        if (port.inSysex)
            FinishHeader(port, kMimLongError); // cut short by the next message's start
        port.inSysex = true;
        port.status = 0;
        SysexByte(port, b);
        return;
    }
    if (port.inSysex) {
        if (b < 0x80 || b == 0xF7) {
            SysexByte(port, b);
            if (b == 0xF7) {
                FinishHeader(port);
                port.inSysex = false;
            }
            return;
        }
        FinishHeader(port, kMimLongError); // cut short by another status
        port.inSysex = false;
    }
    if (b >= 0x80) {
        const int need = DataBytes(b);
        port.status = need > 0 ? b : 0;
        port.need = need;
        port.have = 0;
        if (need == 0)
            Short(port, b, 0, 0);
        return;
    }
    if (port.status == 0)
        return;
    port.data[port.have++] = b;
    if (port.have < port.need)
        return;
    Short(port, port.status, port.data[0], port.need > 1 ? port.data[1] : 0);
    port.have = 0;
    if (port.status >= 0xF0)
        port.status = 0; // running status holds for channel messages only
}

void Process(Item& item)
{
    State& s = S();
    switch (item.kind) {
    case Item::kOpen:
        item.port->callback(item.port, kMimOpen, item.port->instance, 0, 0);
        break;
    case Item::kNoise:
        item.port->callback(item.port, kMimData, item.port->instance, 0xF8, 0);
        break;
    case Item::kClose:
        item.port->callback(item.port, kMimClose, item.port->instance, 0, 0);
        delete item.port;
        break;
    case Item::kBytes: {
        MidiInPortObject* port = nullptr;
        {
            std::lock_guard lock(s.mutex);
            if (item.loopback >= 0 && item.loopback < int32_t(s.loopbacks.size()))
                port = s.loopbacks[size_t(item.loopback)].in;
            if (port != nullptr && !port->started)
                port = nullptr; // a stopped port drops its input
        }
        if (port != nullptr)
            for (uint8_t b : item.bytes)
                Feed(*port, b);
        break;
    }
    }
}

// Bytes of the sequencer's pending events to the input ports they were sent to.
void ReadSequencer()
{
    Sequencer& q = Seq();
    for (;;) {
        MidiInPortObject* port = nullptr;
        uint8_t bytes[4096];
        long count = 0;
        {
            std::lock_guard lock(q.mutex);
            snd_seq_event_t* event = nullptr;
            if (q.seq == nullptr || snd_seq_event_input(q.seq, &event) < 0 || event == nullptr)
                return;
            for (const auto& [own, in] : q.open)
                if (own == event->dest.port)
                    port = in;
            if (port != nullptr)
                count = snd_midi_event_decode(q.decoder, bytes, sizeof bytes, event);
        }
        if (port == nullptr || count <= 0)
            continue;
        {
            std::lock_guard lock(S().mutex);
            if (!port->started)
                continue;
        }
        for (long i = 0; i < count; ++i)
            Feed(*port, bytes[i]);
    }
}

void InputThread()
{
    State& s = S();
    for (;;) {
        pollfd fds[16];
        nfds_t n = 0;
        fds[n++] = pollfd{s.wakeFd, POLLIN, 0};
        {
            Sequencer& q = Seq();
            std::lock_guard lock(q.mutex);
            if (q.seq != nullptr) {
                const int more = snd_seq_poll_descriptors_count(q.seq, POLLIN);
                if (more > 0 && more < 16)
                    n += nfds_t(snd_seq_poll_descriptors(q.seq, fds + 1, unsigned(more), POLLIN));
            }
        }
        // The sequencer may be opened while this waits: a short limit picks it up.
        poll(fds, n, 100);
        if (n > 1)
            ReadSequencer();
        uint64_t wakes = 0;
        if (read(s.wakeFd, &wakes, sizeof wakes) < 0) {
            // nothing pending
        }
        std::unique_lock lock(s.mutex);
        if (s.stopping)
            return;
        while (!s.queue.empty()) {
            Item item = std::move(s.queue.front());
            s.queue.pop_front();
            s.busy = true;
            lock.unlock();
            Process(item);
            lock.lock();
            s.busy = false;
        }
        s.idle.notify_all();
    }
}

// Under the state's mutex.
void Post(Item item)
{
    State& s = S();
    if (!s.thread.joinable()) {
        s.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        s.thread = std::thread(InputThread);
    }
    s.queue.push_back(std::move(item));
    const uint64_t one = 1;
    if (write(s.wakeFd, &one, sizeof one) < 0) {
        // the counter cannot overflow with one pending wake-up per item
    }
}

Runtime::~Runtime()
{
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
        if (state.wakeFd >= 0) {
            const uint64_t one = 1;
            if (write(state.wakeFd, &one, sizeof one) < 0) {
                // the thread also wakes within its poll limit
            }
        }
    }
    if (state.thread.joinable())
        state.thread.join();
    // Ports closed but not yet handed back: their owners are gone, so no callback is made.
    for (Item& item : state.queue)
        if (item.kind == Item::kClose)
            delete item.port;
    if (state.wakeFd >= 0)
        close(state.wakeFd);
    if (sequencer.decoder != nullptr)
        snd_midi_event_free(sequencer.decoder);
    if (sequencer.seq != nullptr)
        snd_seq_close(sequencer.seq);
}

bool ValidHeader(const MidiHeader* header)
{
    return header != nullptr && header->data != nullptr && header->bufferLength > 0;
}

} // namespace

namespace os {

uint32_t MidiInGetNumDevs()
{
    ScanSequencer();
    const uint32_t alsa = uint32_t(Seq().inputs.size());
    if (!IsDeviceFamilyEnabled(DeviceFamily::MidiLoopback))
        return alsa;
    std::lock_guard lock(S().mutex);
    return alsa + uint32_t(S().loopbacks.size());
}

uint32_t MidiOutGetNumDevs()
{
    ScanSequencer();
    const uint32_t alsa = uint32_t(Seq().outputs.size());
    if (!IsDeviceFamilyEnabled(DeviceFamily::MidiLoopback))
        return alsa;
    std::lock_guard lock(S().mutex);
    return alsa + uint32_t(S().loopbacks.size());
}

// The ALSA devices come first, then the loopback ports. Sets either device or loopback.
static bool Resolve(uint32_t index, bool output, AlsaDevice* device, int32_t* loopback)
{
    {
        Sequencer& q = Seq();
        std::lock_guard lock(q.mutex);
        const std::vector<AlsaDevice>& list = output ? q.outputs : q.inputs;
        if (index < list.size()) {
            *device = list[index];
            *loopback = -1;
            return true;
        }
        index -= uint32_t(list.size());
    }
    std::lock_guard lock(S().mutex);
    if (!IsDeviceFamilyEnabled(DeviceFamily::MidiLoopback) || index >= S().loopbacks.size())
        return false;
    *loopback = int32_t(index);
    return true;
}

static bool DeviceName(uint32_t index, bool output, char (&name)[32])
{
    AlsaDevice device{};
    int32_t loopback = -1;
    if (!Resolve(index, output, &device, &loopback))
        return false;
    if (loopback < 0) {
        std::snprintf(name, sizeof name, "%s", device.name.c_str());
        return true;
    }
    std::lock_guard lock(S().mutex);
    std::snprintf(name, sizeof name, "%s", S().loopbacks[size_t(loopback)].name.c_str());
    return true;
}

bool MidiInGetDevCaps(uint32_t device, char (&name)[32])
{
    return DeviceName(device, false, name);
}

bool MidiOutGetDevCaps(uint32_t device, char (&name)[32])
{
    return DeviceName(device, true, name);
}

// Our own sequencer port: subscribed from the device for input, connected to it for output.
static int OpenSequencerPort(const AlsaDevice& device, bool output)
{
    Sequencer& q = Seq();
    std::lock_guard lock(q.mutex);
    if (q.seq == nullptr)
        return -1;
    const unsigned caps = output ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                 : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    const int own = snd_seq_create_simple_port(q.seq, output ? "NotaraLib out" : "NotaraLib in", caps,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (own < 0)
        return -1;
    const int connected = output ? snd_seq_connect_to(q.seq, own, device.client, device.port)
                                 : snd_seq_connect_from(q.seq, own, device.client, device.port);
    if (connected < 0) {
        snd_seq_delete_simple_port(q.seq, own);
        return -1;
    }
    return own;
}

static void CloseSequencerPort(int own)
{
    Sequencer& q = Seq();
    std::lock_guard lock(q.mutex);
    if (q.seq == nullptr || own < 0)
        return;
    std::erase_if(q.open, [&](const auto& entry) { return entry.first == own; });
    snd_seq_delete_simple_port(q.seq, own);
}

int32_t MidiInOpen(MidiInHandle* handle, uint32_t device, MidiInCallback callback, void* instance)
{
    if (handle == nullptr || callback == nullptr)
        return kMidiErrInvalidParameter;
    *handle = nullptr;
    AlsaDevice alsa{};
    int32_t loopback = -1;
    if (!Resolve(device, false, &alsa, &loopback))
        return kMidiErrBadDevice;
    auto* port = new MidiInPortObject;
    port->loopback = loopback;
    port->callback = callback;
    port->instance = instance;
    if (loopback < 0) {
        port->ownPort = OpenSequencerPort(alsa, false);
        if (port->ownPort < 0) {
            delete port;
            return kMidiErrBadDevice;
        }
        std::lock_guard lock(Seq().mutex);
        Seq().open.emplace_back(port->ownPort, port);
    }
    {
        std::lock_guard lock(S().mutex);
        if (loopback >= 0) {
            Loopback& entry = S().loopbacks[size_t(loopback)];
            if (entry.in != nullptr) {
                delete port;
                return kMidiErrBadDevice;
            }
            entry.in = port;
        }
        Post(Item{Item::kOpen, port, -1, {}});
        if (loopback >= 0 && S().loopbacks[size_t(loopback)].streamsWhileOpening)
            Post(Item{Item::kNoise, port, -1, {}});
    }
    FlushMidiInput();
    *handle = port;
    return 0;
}

int32_t MidiInMessage(MidiInHandle handle, uint32_t, uintptr_t, uintptr_t)
{
    return handle != nullptr ? 0 : kMidiErrInvalidParameter;
}

int32_t MidiInPrepareHeader(MidiInHandle handle, MidiHeader* header)
{
    if (handle == nullptr || !ValidHeader(header))
        return kMidiErrInvalidParameter;
    std::lock_guard lock(S().mutex);
    header->flags = (header->flags & ~kMidiHeaderDone) | kMidiHeaderPrepared;
    return 0;
}

int32_t MidiInUnprepareHeader(MidiInHandle handle, MidiHeader* header)
{
    if (handle == nullptr || !ValidHeader(header))
        return kMidiErrInvalidParameter;
    std::lock_guard lock(S().mutex);
    if (header->flags & kMidiHeaderInQueue)
        return kMidiErrStillPlaying;
    header->flags &= ~kMidiHeaderPrepared;
    return 0;
}

int32_t MidiInAddBuffer(MidiInHandle handle, MidiHeader* header)
{
    if (handle == nullptr || !ValidHeader(header))
        return kMidiErrInvalidParameter;
    std::lock_guard lock(S().mutex);
    if (!(header->flags & kMidiHeaderPrepared))
        return kMidiErrInvalidParameter;
    header->flags = (header->flags & ~kMidiHeaderDone) | kMidiHeaderInQueue;
    header->bytesRecorded = 0;
    handle->headers.push_back(header);
    return 0;
}

int32_t MidiInStart(MidiInHandle handle)
{
    if (handle == nullptr)
        return kMidiErrInvalidParameter;
    std::lock_guard lock(S().mutex);
    if (!handle->started) {
        handle->started = true;
        handle->startMs = TimeGetTime();
    }
    return 0;
}

int32_t MidiInStop(MidiInHandle handle)
{
    if (handle == nullptr)
        return kMidiErrInvalidParameter;
    std::lock_guard lock(S().mutex);
    handle->started = false;
    return 0;
}

int32_t MidiInReset(MidiInHandle handle)
{
    if (handle == nullptr)
        return kMidiErrInvalidParameter;
    std::lock_guard lock(S().mutex);
    handle->started = false;
    for (MidiHeader* header : handle->headers)
        MarkDone(header);
    handle->headers.clear();
    if (handle->current != nullptr)
        MarkDone(handle->current);
    handle->current = nullptr;
    return 0;
}

int32_t MidiInClose(MidiInHandle handle)
{
    if (handle == nullptr)
        return kMidiErrInvalidParameter;
    {
        std::lock_guard lock(S().mutex);
        if (!handle->headers.empty() || handle->current != nullptr)
            return kMidiErrStillPlaying;
        handle->started = false;
    }
    CloseSequencerPort(handle->ownPort);
    std::lock_guard lock(S().mutex);
    for (Loopback& loopback : S().loopbacks)
        if (loopback.in == handle)
            loopback.in = nullptr;
    Post(Item{Item::kClose, handle, -1, {}});
    return 0;
}

int32_t MidiOutOpen(MidiOutHandle* handle, uint32_t device)
{
    if (handle == nullptr)
        return kMidiErrInvalidParameter;
    *handle = nullptr;
    AlsaDevice alsa{};
    int32_t loopback = -1;
    if (!Resolve(device, true, &alsa, &loopback))
        return kMidiErrBadDevice;
    auto* port = new MidiOutPortObject;
    port->loopback = loopback;
    if (loopback < 0) {
        port->ownPort = OpenSequencerPort(alsa, true);
        if (port->ownPort < 0 || snd_midi_event_new(16, &port->encoder) < 0) {
            CloseSequencerPort(port->ownPort);
            delete port;
            return kMidiErrBadDevice;
        }
    }
    *handle = port;
    return 0;
}

int32_t MidiOutShortMsg(MidiOutHandle handle, uint32_t message)
{
    if (handle == nullptr)
        return kMidiErrInvalidParameter;
    if (handle->ownPort >= 0) {
        const uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_midi_event_reset_encode(handle->encoder);
        bool complete = false;
        for (uint8_t b : bytes)
            if (!complete && snd_midi_event_encode_byte(handle->encoder, b, &event) == 1)
                complete = true;
        if (!complete)
            return kMidiErrInvalidParameter;
        snd_seq_ev_set_source(&event, handle->ownPort);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        Sequencer& q = Seq();
        std::lock_guard lock(q.mutex);
        return q.seq != nullptr && snd_seq_event_output_direct(q.seq, &event) >= 0 ? 0 : kMidiErrBadDevice;
    }
    std::lock_guard lock(S().mutex);
    if (handle->loopback < 0 || handle->loopback >= int32_t(S().loopbacks.size()))
        return kMidiErrBadDevice;
    S().loopbacks[size_t(handle->loopback)].sent.push_back(message);
    return 0;
}

int32_t MidiOutClose(MidiOutHandle handle)
{
    if (handle == nullptr)
        return kMidiErrInvalidParameter;
    if (handle->ownPort >= 0)
        CloseSequencerPort(handle->ownPort);
    if (handle->encoder != nullptr)
        snd_midi_event_free(handle->encoder);
    delete handle;
    return 0;
}

int32_t CreateLoopbackMidiPort(const char* name)
{
    std::lock_guard lock(S().mutex);
    Loopback loopback;
    loopback.name = name != nullptr ? name : "";
    S().loopbacks.push_back(std::move(loopback));
    return int32_t(S().loopbacks.size()) - 1;
}

void RemoveLoopbackMidiPorts()
{
    FlushMidiInput();
    std::lock_guard lock(S().mutex);
    S().loopbacks.clear();
}

void WriteLoopbackMidi(int32_t loopback, const uint8_t* bytes, size_t count)
{
    if (bytes == nullptr || count == 0)
        return;
    std::lock_guard lock(S().mutex);
    Post(Item{Item::kBytes, nullptr, loopback, std::vector<uint8_t>(bytes, bytes + count)});
}

std::vector<uint32_t> LoopbackMidiSent(int32_t loopback)
{
    std::lock_guard lock(S().mutex);
    if (loopback < 0 || loopback >= int32_t(S().loopbacks.size()))
        return {};
    return S().loopbacks[size_t(loopback)].sent;
}

void SetLoopbackStreamsWhileOpening(int32_t loopback, bool on)
{
    std::lock_guard lock(S().mutex);
    if (loopback >= 0 && loopback < int32_t(S().loopbacks.size()))
        S().loopbacks[size_t(loopback)].streamsWhileOpening = on;
}

void FlushMidiInput()
{
    State& s = S();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&] { return s.queue.empty() && !s.busy; });
}

} // namespace os

