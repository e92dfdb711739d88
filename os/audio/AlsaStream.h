#pragma once
// An ALSA PCM as an endpoint: blocking writes (reads) of one period into a buffer of four.

#include "os/Thread.h"
#include "os/audio/AudioStream.h"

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

private:
    AlsaStream(snd_pcm_t* pcm, Direction direction, const StreamFormat& format,
               StreamClient* client);
    static uint32_t ThreadMain(void* self);
    void Run();

    snd_pcm_t* pcm_;
    Direction direction_;
    std::vector<int16_t> buffer_;
    std::atomic<bool> stopping_{false};
    ThreadHandle thread_ = nullptr;
};

} // namespace os::audio
