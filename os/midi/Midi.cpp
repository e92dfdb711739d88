#include "os/midi/Midi.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "os/TimeGetTime.h"
#include "os/midi/MidiFamilies.h"

namespace os {

struct MidiInPortObject
{
    int32_t loopback = -1;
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
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Item> queue;
    bool busy = false;
    bool threadRunning = false;
    std::vector<Loopback> loopbacks;
};

// Never destroyed: the input thread waits on it until the process ends.
State& S()
{
    static State* state = new State;
    return *state;
}

void MarkDone(MidiHeader* header)
{
    header->flags = (header->flags & ~kMidiHeaderInQueue) | kMidiHeaderDone;
}

// Hands the current header back with what it holds.
void FinishHeader(MidiInPortObject& port)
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
        port.callback(&port, kMimLongData, port.instance, reinterpret_cast<uintptr_t>(header), 0);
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
            FinishHeader(port);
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
        FinishHeader(port); // cut short by another status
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

void InputThread()
{
    State& s = S();
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return !s.queue.empty(); });
        Item item = std::move(s.queue.front());
        s.queue.pop_front();
        s.busy = true;
        lock.unlock();
        Process(item);
        lock.lock();
        s.busy = false;
        if (s.queue.empty())
            s.idle.notify_all();
    }
}

// Under the state's mutex.
void Post(Item item)
{
    State& s = S();
    if (!s.threadRunning) {
        std::thread(InputThread).detach();
        s.threadRunning = true;
    }
    s.queue.push_back(std::move(item));
    s.wake.notify_one();
}

bool ValidHeader(const MidiHeader* header)
{
    return header != nullptr && header->data != nullptr && header->bufferLength > 0;
}

} // namespace

namespace os {

uint32_t MidiInGetNumDevs()
{
    if (!IsMidiFamilyEnabled(MidiFamily::Loopback))
        return 0;
    std::lock_guard lock(S().mutex);
    return uint32_t(S().loopbacks.size());
}

uint32_t MidiOutGetNumDevs()
{
    return MidiInGetNumDevs();
}

static bool DeviceName(uint32_t device, char (&name)[32])
{
    std::lock_guard lock(S().mutex);
    if (device >= S().loopbacks.size())
        return false;
    std::snprintf(name, sizeof name, "%s", S().loopbacks[device].name.c_str());
    return true;
}

bool MidiInGetDevCaps(uint32_t device, char (&name)[32])
{
    return DeviceName(device, name);
}

bool MidiOutGetDevCaps(uint32_t device, char (&name)[32])
{
    return DeviceName(device, name);
}

int32_t MidiInOpen(MidiInHandle* handle, uint32_t device, MidiInCallback callback, void* instance)
{
    if (handle == nullptr || callback == nullptr)
        return kMidiErrInvalidParameter;
    *handle = nullptr;
    auto* port = new MidiInPortObject;
    port->loopback = int32_t(device);
    port->callback = callback;
    port->instance = instance;
    {
        std::lock_guard lock(S().mutex);
        if (device >= S().loopbacks.size() || S().loopbacks[device].in != nullptr) {
            delete port;
            return kMidiErrBadDevice;
        }
        Loopback& loopback = S().loopbacks[device];
        loopback.in = port;
        Post(Item{Item::kOpen, port, -1, {}});
        if (loopback.streamsWhileOpening)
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
    std::lock_guard lock(S().mutex);
    if (!handle->headers.empty() || handle->current != nullptr)
        return kMidiErrStillPlaying;
    handle->started = false;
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
    std::lock_guard lock(S().mutex);
    if (device >= S().loopbacks.size())
        return kMidiErrBadDevice;
    *handle = new MidiOutPortObject{int32_t(device)};
    return 0;
}

int32_t MidiOutShortMsg(MidiOutHandle handle, uint32_t message)
{
    if (handle == nullptr)
        return kMidiErrInvalidParameter;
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

namespace {
std::atomic<bool> g_alsaFamily{true};
std::atomic<bool> g_loopbackFamily{true};
} // namespace

namespace os {

void EnableMidiFamily(MidiFamily family, bool on)
{
    (family == MidiFamily::AlsaSequencer ? g_alsaFamily : g_loopbackFamily).store(on);
}

bool IsMidiFamilyEnabled(MidiFamily family)
{
    return (family == MidiFamily::AlsaSequencer ? g_alsaFamily : g_loopbackFamily).load();
}

} // namespace os
