#pragma once

#include "stream/IBase.h"

#include <cstdint>

// A block of sample frames: 8/16/24/32-bit integers or 32-bit floats, one or two channels,
// interleaved in one buffer or one buffer per channel, with optional pad frames on both sides.
class IAudioBuf : public virtual IBase
{
public:
    virtual void SetFormat(int32_t isFloat, int32_t interleaved, int32_t bits, int32_t channels, int32_t rate,
                           int32_t frames, int32_t padFrames) = 0;
    virtual int32_t GetFrames() const = 0;
    virtual int32_t GetChannels() const = 0;
    virtual int32_t GetSampleRate() const = 0;
    virtual int32_t IsInterleaved() const = 0;
    virtual int32_t GetBits() const = 0;
    virtual int32_t GetBytesPerSample() const = 0;
    virtual int32_t IsFloat() const = 0;
    virtual void SetFrames(int32_t frames) = 0;
    virtual void* SampleAddress(int32_t frame, int32_t channel) = 0;
    virtual void* const* GetBuffers() = 0;
    virtual void Clear() = 0;
    virtual int32_t DataBytes() const = 0;
};

IAudioBuf* CreateAudioBuf(int32_t isFloat, int32_t interleaved, int32_t bits, int32_t channels, int32_t rate,
                          int32_t frames, int32_t padFrames);
