#pragma once
// An ALSA PCM as an endpoint: writes (reads) of one period into a buffer of four, which wait on
// the device 20 ms at a time. A device that takes no frame for kDeviceStallLimit
// has stopped taking audio (ReportStoppedAudioDevices says so); a stop that ALSA holds up longer
// than a device question's limit is left behind, and the thread it leaves never reaches the
// client again. A device that moves frames faster than real time is held to the system clock.

#include "os/Thread.h"
#include "os/audio/AudioStream.h"

#include <memory>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace os::audio {

class AlsaStream final : public AudioStream
{
public:
    static std::unique_ptr<AudioStream> Open(const char* pcmName, Direction direction,
                                             const StreamFormat& format, StreamClient* client,
                                             StreamResult* result);
    static StreamResult QueryFormat(const char* pcmName, Direction direction,
                                    const StreamFormat& format);

    ~AlsaStream() override;
    StreamResult Start() override;
    void Stop() override;

    struct Device;

private:
    struct Running
    {
        std::shared_ptr<Device> device;
        AlsaStream* stream;
    };
    AlsaStream(snd_pcm_t* pcm, const char* pcmName, Direction direction, const StreamFormat& format,
               StreamClient* client);
    static uint32_t ThreadMain(void* running);
    static void Run(const std::shared_ptr<Device>& device, AlsaStream* stream);

    std::shared_ptr<Device> device_;
    ThreadHandle thread_ = nullptr;
};

} // namespace os::audio
