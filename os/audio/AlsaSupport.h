#pragma once
// Internal to os/audio: the pieces the device list and the streams share.

#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"

#include <cstddef>
#include <functional>

typedef struct _snd_pcm snd_pcm_t;

namespace os::audio {

class AudioClock;

// Routes alsa-lib's own messages (which it would print to stderr) to the debug output. Once.
void InstallAlsaErrorHandler();

// Opens the ALSA PCM `pcm` (for a stream or a format query) as a question of ALSA's family
// (os/DeviceProbe.h): `open` runs on the question's thread while the caller waits for it within
// the time limit. True when it returned: what it opened is the caller's. False when it did not
// return in time (said once on stderr), or when a question of the last time limit found ALSA
// silent and still hangs: the device counts as absent, and `close` undoes what `open` opened
// should the question ever return. Control thread only; `open` and `close` own what they use.
bool AskAlsaDevice(const char* pcm, std::function<void()> open, std::function<void()> close);

// Tests: what moves frames to or from a stream's PCM in place of snd_pcm_writei and
// snd_pcm_readi (null: ALSA's own), answering as they do on a PCM that does not block (-EAGAIN
// while the device takes nothing). One that never returns stands for a device held up inside
// ALSA.
using AlsaTransfer = long (*)(snd_pcm_t* pcm, int16_t* frames, uint32_t count, Direction direction);
void SetAlsaTransfer(AlsaTransfer transfer);

// Whether ALSA device `index` of `direction`'s list takes the format, from what its listing (or,
// without that, one question to the device) learnt: a driver's many queries open it once in all.
// A rate outside the usual ones is asked of the device. Control thread only.
StreamResult QueryAlsaFormat(Direction direction, std::size_t index, const StreamFormat& format);

// The tests' stand-in for opening a PCM (SetAlsaPcmProbe), or null.
AlsaPcmProbe TestPcmProbe();

// The clock installed by SetNullDeviceClock, or null for CLOCK_MONOTONIC.
AudioClock* GetNullDeviceClock();

} // namespace os::audio
