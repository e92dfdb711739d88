#pragma once
// The Windows MIDI port calls over the ALSA sequencer (client "NotaraLib"; the ports of other
// clients, in client and port order) and in-process loopback ports listed after them. One MIDI
// input thread per process delivers every input callback of every port.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct MidiInPortObject;
struct MidiOutPortObject;
using MidiInHandle = MidiInPortObject*;
using MidiOutHandle = MidiOutPortObject*;

// Results: 0 success, else one of these.
constexpr int32_t kMidiErrBadDevice = 2;
constexpr int32_t kMidiErrInvalidParameter = 11;
constexpr int32_t kMidiErrStillPlaying = 65;

// Messages of the input callback.
constexpr uint32_t kMimOpen = 0x3C1;
constexpr uint32_t kMimClose = 0x3C2;
constexpr uint32_t kMimData = 0x3C3;
constexpr uint32_t kMimLongData = 0x3C4;
constexpr uint32_t kMimLongError = 0x3C6;

constexpr uint32_t kMidiHeaderDone = 0x1;
constexpr uint32_t kMidiHeaderPrepared = 0x2;
constexpr uint32_t kMidiHeaderInQueue = 0x4;

// A buffer for system-exclusive input, given to the port with MidiInAddBuffer.
struct MidiHeader
{
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uint32_t flags = 0;
};

// Called on the MIDI input thread. Data: p1 the message word (status | data1 << 8 | data2 << 16),
// p2 milliseconds since MidiInStart. Long data and long error: p1 the header. A system-exclusive
// message cut short by a status byte (another F0 included) hands back the header holding its
// last bytes as a long error; its earlier headers came as long data.
using MidiInCallback = void (*)(MidiInHandle handle, uint32_t message, void* instance, uintptr_t p1,
                                uintptr_t p2);

uint32_t MidiInGetNumDevs();
// The product name, at most 31 characters; false for an unknown device.
bool MidiInGetDevCaps(uint32_t device, char (&name)[32]);
// Opens the device; the open message reaches the callback before this returns.
int32_t MidiInOpen(MidiInHandle* handle, uint32_t device, MidiInCallback callback, void* instance);
// Driver messages are accepted and ignored.
int32_t MidiInMessage(MidiInHandle handle, uint32_t message, uintptr_t p1, uintptr_t p2);
int32_t MidiInPrepareHeader(MidiInHandle handle, MidiHeader* header);
int32_t MidiInUnprepareHeader(MidiInHandle handle, MidiHeader* header);
int32_t MidiInAddBuffer(MidiInHandle handle, MidiHeader* header);
int32_t MidiInStart(MidiInHandle handle);
int32_t MidiInStop(MidiInHandle handle);
// Stops input and marks every queued header done.
int32_t MidiInReset(MidiInHandle handle);
// The close message reaches the callback on the input thread; the handle is invalid afterwards.
int32_t MidiInClose(MidiInHandle handle);

uint32_t MidiOutGetNumDevs();
bool MidiOutGetDevCaps(uint32_t device, char (&name)[32]);
int32_t MidiOutOpen(MidiOutHandle* handle, uint32_t device);
int32_t MidiOutShortMsg(MidiOutHandle handle, uint32_t message);
int32_t MidiOutClose(MidiOutHandle handle);

// ---- Loopback ports (tests and in-process senders) -------------------------------------------

// Adds an input and an output device of that name, listed after every other device. Returns
// the loopback number.
int32_t CreateLoopbackMidiPort(const char* name);
// Removes every loopback port; none may be open.
void RemoveLoopbackMidiPorts();
// Bytes arriving at the loopback input, in any split; the MIDI input thread parses and delivers
// them to the open port (running status, real-time bytes between others, SysEx into headers).
void WriteLoopbackMidi(int32_t loopback, const uint8_t* bytes, size_t count);
// Messages sent to the loopback output, as message words.
std::vector<uint32_t> LoopbackMidiSent(int32_t loopback);
// While set, the device sends a clock message whenever the port is being opened.
void SetLoopbackStreamsWhileOpening(int32_t loopback, bool on);
// Waits until the MIDI input thread has delivered everything written so far.
void FlushMidiInput();

} // namespace os
