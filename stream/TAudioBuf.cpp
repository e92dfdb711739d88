#include "stream/TAudioBuf.h"

#include "stream/THeap.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

// Buffers are made and destroyed on control threads only (never the audio thread), so a mutex
// around the shared heap's life is harmless.
constinit std::mutex heapMutex;
constinit THeap* sharedHeap = nullptr;
constinit int32_t bufferCount = 0;

THeap& SharedHeap()
{
    std::lock_guard<std::mutex> lock(heapMutex);
    return *sharedHeap;
}

} // namespace

TAudioBuf::TAudioBuf()
{
    std::lock_guard<std::mutex> lock(heapMutex);
    if (bufferCount++ == 0)
        sharedHeap = new THeap(0);
}

TAudioBuf::TAudioBuf(int32_t isFloat, int32_t interleaved, int32_t bits, int32_t channels, int32_t rate,
                     int32_t frames, int32_t padFrames)
    : TAudioBuf()
{
    SetFormat(isFloat, interleaved, bits, channels > 2 ? 2 : channels, rate, frames, padFrames);
}

TAudioBuf::~TAudioBuf()
{
    FreeBuffers();
    std::lock_guard<std::mutex> lock(heapMutex);
    if (--bufferCount == 0) {
        delete sharedHeap;
        sharedHeap = nullptr;
    }
}

void TAudioBuf::SetFileDefaults()
{
    FreeBuffers();
    m_frames = 0;
    m_channels = 0;
    m_rate = 0;
    m_interleaved = 0;
    m_bits = 16;
    m_isFloat = 0;
    m_padFrames = 0;
}

void TAudioBuf::SetFormat(int32_t isFloat, int32_t interleaved, int32_t bits, int32_t channels, int32_t rate,
                          int32_t frames, int32_t padFrames)
{
    m_isFloat = isFloat;
    m_interleaved = interleaved;
    m_bits = bits;
    m_channels = channels;
    m_rate = rate;
    m_frames = frames;
    m_padFrames = padFrames;
    FreeBuffers();
    Allocate();
}

void TAudioBuf::Allocate()
{
    // 1/127 for 8 bits, 1/32767 for 16 bits: the factor from integer to float.
    m_scale = m_isFloat ? 1.0f : 1.0f / static_cast<float>((int64_t(1) << (8 * GetBytesPerSample() - 1)) - 1);
    SetFrames(m_frames);
    Clear();
}

void TAudioBuf::SetFrames(int32_t frames)
{
    if (frames == 0)
        return;
    if (frames < 0)
        throw std::bad_alloc();
    const size_t sampleBytes = static_cast<size_t>(GetBytesPerSample()) * static_cast<size_t>(FramesWithPads(frames));
    THeap& heap = SharedHeap();
    void* fresh[2] = {nullptr, nullptr};
    try {
        if (m_interleaved) {
            fresh[0] = heap.Alloc(sampleBytes * static_cast<size_t>(m_channels > 0 ? m_channels : 1));
        } else {
            for (int32_t c = 0; c < m_channels && c < 2; ++c)
                fresh[c] = heap.Alloc(sampleBytes);
        }
    } catch (...) {
        heap.Free(fresh[0]);
        heap.Free(fresh[1]);
        throw;
    }
    FreeBuffers();
    m_buffers[0] = fresh[0];
    m_buffers[1] = fresh[1];
    m_frames = frames;
}

void* TAudioBuf::SampleAddress(int32_t frame, int32_t channel)
{
    const int64_t bytes = GetBytesPerSample();
    if (m_interleaved)
        return static_cast<char*>(m_buffers[0]) + bytes * m_channels * (int64_t(frame) + m_padFrames) + bytes * channel;
    return static_cast<char*>(m_buffers[channel]) + bytes * (int64_t(frame) + m_padFrames);
}

void TAudioBuf::Clear()
{
    const size_t sampleBytes = static_cast<size_t>(GetBytesPerSample()) * static_cast<size_t>(AllocatedFrames());
    if (m_interleaved) {
        if (m_buffers[0] != nullptr)
            std::memset(m_buffers[0], 0, sampleBytes * static_cast<size_t>(m_channels));
        return;
    }
    for (int c = 0; c < 2; ++c)
        if (m_buffers[c] != nullptr)
            std::memset(m_buffers[c], 0, sampleBytes);
}

void TAudioBuf::FreeBuffers()
{
    if (m_buffers[0] == nullptr && m_buffers[1] == nullptr)
        return;
    THeap& heap = SharedHeap();
    heap.Free(m_buffers[0]);
    heap.Free(m_buffers[1]);
    m_buffers[0] = nullptr;
    m_buffers[1] = nullptr;
}

IAudioBuf* CreateAudioBuf(int32_t isFloat, int32_t interleaved, int32_t bits, int32_t channels, int32_t rate,
                          int32_t frames, int32_t padFrames)
{
    return new TAudioBuf(isFloat, interleaved, bits, channels, rate, frames, padFrames);
}
