#pragma once
// The waveOut/waveIn calls of the Windows multimedia interface, over the audio endpoints of
// os/audio. Device indices are positions in the os/audio lists (EnumerateAudioDevices).
//
// Output: written headers queue in a lock-free ring; the device thread takes frames from the
// head header and, once its last frame is taken, marks it done (release order) and sets the
// open's done event. An empty queue plays silence; a pause plays silence without consuming.
// Input: added buffers are filled in order and marked done when full; input that finds no
// buffer is dropped and counted. The stream period is rate / 200 frames.
//
// An output's stream starts with the first write that is not paused, or with a restart, so
// its first period already carries the first header; a reset stops it until the next write.
// An input's stream runs between WaveInStart and WaveInStop.

#include "os/Event.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace os::wave {

// The stand-in's results. Codes from kWaveErrAlsa on carry the ALSA error: code - kWaveErrAlsa
// is the (positive) errno, and the error text names it.
using WaveResult = uint32_t;
inline constexpr WaveResult kWaveNoError = 0;
inline constexpr WaveResult kWaveErrBadDeviceId = 2;
inline constexpr WaveResult kWaveErrBusy = 4;          // device refused the open
inline constexpr WaveResult kWaveErrInvalidHandle = 5; // null handle
inline constexpr WaveResult kWaveErrInvalidParam = 11; // null or unprepared header, full queue
inline constexpr WaveResult kWaveErrBadFormat = 32;    // format not supported
inline constexpr WaveResult kWaveErrStillPlaying = 33; // close while headers are queued
// The device's sound system did not answer in time, or was not asked (os::audio's NotAnswering):
// where it was found silent, that was said once on stderr with what holds it up.
inline constexpr WaveResult kWaveErrNotAnswering = 0x800;
inline constexpr WaveResult kWaveErrAlsa = 0x1000;

// One buffer handed to a device. The caller owns data and the header; between a write (or an
// add) and the done flag the device thread reads or fills data.
struct WaveHeader
{
    void* data = nullptr;              // interleaved S16 frames
    uint32_t length = 0;               // bytes
    uint32_t bytesRecorded = 0;        // input: bytes filled when done
    std::atomic<bool> done{false};     // set by the device thread with release order
    std::atomic<bool> prepared{false};
    std::atomic<bool> queued{false};
};

// 16-bit PCM only, as the driver uses it.
struct WaveFormat
{
    uint16_t channels = 2;
    uint32_t samplesPerSecond = 44100;
    uint16_t bitsPerSample = 16;
};

struct WaveOutCaps
{
    char productName[32] = {};
    uint16_t channels = 0;
};
using WaveInCaps = WaveOutCaps;

struct WaveOutDevice;
struct WaveInDevice;
using WaveOutHandle = WaveOutDevice*;
using WaveInHandle = WaveInDevice*;

// Error texts for both directions: at most size - 1 characters, always terminated.
WaveResult WaveOutGetErrorText(WaveResult error, char* text, uint32_t size);
WaveResult WaveInGetErrorText(WaveResult error, char* text, uint32_t size);

// ---- output
uint32_t WaveOutGetNumDevs();
WaveResult WaveOutGetDevCaps(uint32_t device, WaveOutCaps* caps);
// With `query` only checks the format and opens nothing (*handle may be null then).
// doneEvent (may be null) is set each time a header is marked done.
WaveResult WaveOutOpen(WaveOutHandle* handle, uint32_t device, const WaveFormat& format,
                       os::Event* doneEvent, bool query);
WaveResult WaveOutPrepareHeader(WaveOutHandle handle, WaveHeader* header);
WaveResult WaveOutUnprepareHeader(WaveOutHandle handle, WaveHeader* header); // still playing while queued
WaveResult WaveOutWrite(WaveOutHandle handle, WaveHeader* header);
// With a refill set, the device thread marks the headers a period emptied done without the done
// event and then calls refill(context) itself, which may write headers again at once: an owner
// that renders on that thread needs no wake per header. Null restores the event. A reset still
// sets the event. Set it while no period runs, or before the headers are written.
WaveResult WaveOutSetRefill(WaveOutHandle handle, void (*refill)(void*), void* context);
WaveResult WaveOutPause(WaveOutHandle handle);
WaveResult WaveOutRestart(WaveOutHandle handle);
// Marks every queued header done, sets the event and zeroes the position.
WaveResult WaveOutReset(WaveOutHandle handle);
// kWaveErrStillPlaying while headers are queued; the handle stays open then.
WaveResult WaveOutClose(WaveOutHandle handle);
// Frames taken from headers since the open or the last reset.
WaveResult WaveOutGetPosition(WaveOutHandle handle, uint32_t* samples);

// ---- input
uint32_t WaveInGetNumDevs();
WaveResult WaveInGetDevCaps(uint32_t device, WaveInCaps* caps);
WaveResult WaveInOpen(WaveInHandle* handle, uint32_t device, const WaveFormat& format,
                      os::Event* doneEvent, bool query);
WaveResult WaveInPrepareHeader(WaveInHandle handle, WaveHeader* header);
WaveResult WaveInUnprepareHeader(WaveInHandle handle, WaveHeader* header);
WaveResult WaveInAddBuffer(WaveInHandle handle, WaveHeader* header);
WaveResult WaveInStart(WaveInHandle handle);
// Stops recording; the partly filled buffer is marked done, empty ones stay queued.
WaveResult WaveInStop(WaveInHandle handle);
// Stops recording and marks every queued buffer done.
WaveResult WaveInReset(WaveInHandle handle);
WaveResult WaveInClose(WaveInHandle handle);
// Frames the device delivered to buffers since the open or the last reset.
WaveResult WaveInGetPosition(WaveInHandle handle, uint32_t* samples);
// Frames that arrived while no buffer was queued.
uint64_t WaveInDroppedFrames(WaveInHandle handle);

// Endpoint counters of an open output (periods, underruns, xruns, frames); zeros for null.
// skippedFrames: the frames of the time a late null device dropped when it restarted its clock;
// underrunFrames and underrunSpells: the silence the device played in real time while no buffer
// was queued, and the spells of it (see os::audio::StreamCounters).
struct WaveCounters
{
    uint64_t periods = 0, underruns = 0, xruns = 0, frames = 0, skippedFrames = 0;
    uint64_t underrunFrames = 0, underrunSpells = 0;
};
WaveCounters WaveOutGetCounters(WaveOutHandle handle);

} // namespace os::wave
