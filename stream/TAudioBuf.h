#pragma once

#include "stream/IAudioBuf.h"

// The sample buffer. Sample memory comes from one private heap shared by every buffer, created
// with the first buffer and destroyed with the last.
class TAudioBuf : public TBase, public virtual IAudioBuf
{
public:
    TAudioBuf();
    TAudioBuf(int32_t isFloat, int32_t interleaved, int32_t bits, int32_t channels, int32_t rate, int32_t frames,
              int32_t padFrames);
    TAudioBuf(const TAudioBuf&) = delete;
    TAudioBuf& operator=(const TAudioBuf&) = delete;
    ~TAudioBuf() override;

    void SetFormat(int32_t isFloat, int32_t interleaved, int32_t bits, int32_t channels, int32_t rate,
                   int32_t frames, int32_t padFrames) override;
    int32_t GetFrames() const override { return m_frames; }
    int32_t GetChannels() const override { return m_channels; }
    int32_t GetSampleRate() const override { return m_rate; }
    int32_t IsInterleaved() const override { return m_interleaved; }
    int32_t GetBits() const override { return m_bits; }
    int32_t GetBytesPerSample() const override { return (m_bits + 7) >> 3; }
    int32_t IsFloat() const override { return m_isFloat; }
    // 0 keeps everything; a negative count throws std::bad_alloc. Samples are not copied.
    void SetFrames(int32_t frames) override;
    void* SampleAddress(int32_t frame, int32_t channel) override;
    void* const* GetBuffers() override { return m_buffers; }
    void Clear() override;
    int32_t DataBytes() const override { return GetBytesPerSample() * m_frames * m_channels; }

    virtual int32_t FramesWithPads(int32_t frames) const { return frames + 2 * m_padFrames; }
    virtual int32_t AllocatedFrames() const { return FramesWithPads(m_frames); }
    virtual void Allocate();

    float GetScale() const { return m_scale; }
    int32_t GetPadFrames() const { return m_padFrames; }

protected:
    void FreeBuffers();
    // The format of an audio file's own buffer before SetFormat.
    void SetFileDefaults();

private:
    int32_t m_frames = 0;
    int32_t m_channels = 2;
    int32_t m_rate = 44100;
    int32_t m_interleaved = 0;
    int32_t m_bits = 32;
    int32_t m_isFloat = 1;
    int32_t m_padFrames = 0;
    float m_scale = 1.0f;
    void* m_buffers[2] = {nullptr, nullptr};
};
